#pragma once
// The viewer programs of the modes that have no result object of their own: the picture turned
// into what the mode's viewer builder takes, then built.

#include "base/error.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "prg/program.hpp"

namespace vardello {

// `picture` is the conversion's picture with the hand edits laid over it. hires and koala build
// the plain bitmap viewer; the raced modes' viewers aren't built here yet.
Result<C64Program> bitmap_mode_program(const Conversion& conversion, const IndexImage& picture);

} // namespace vardello
