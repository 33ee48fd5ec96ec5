#pragma once
// The viewer program of a converted picture: its result object's, or the plain bitmap or raced
// viewer of the modes that have none.

#include "base/error.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "prg/program.hpp"

namespace vardello {

// `picture` is the conversion's picture with the hand edits laid over it. Refused with "this
// format has no program" for a conversion whose mode has neither a result object nor a viewer
// of its own.
Result<C64Program> viewer_program(const Conversion& conversion, const IndexImage& picture);

} // namespace vardello
