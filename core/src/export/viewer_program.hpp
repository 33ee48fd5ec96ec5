#pragma once
// The viewer program of a converted picture: its result object's, or the plain bitmap viewer.

#include <optional>

#include "base/error.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "prg/program.hpp"

namespace vardello {

// `picture` is the conversion's picture with the hand edits laid over it. None for a conversion
// whose mode has neither a result object nor a viewer of its own.
std::optional<Result<C64Program>> viewer_program(const Conversion& conversion, const IndexImage& picture);

} // namespace vardello
