#pragma once
// The mixed mode's conversion: each band solved at one pixel a block (the hires band at 48 MHz
// as Hires 240) and stitched into the whole picture.

#include "convert/conversion.hpp"
#include "convert/free_colour.hpp"

namespace vardello {

SolvedPixels solve_mixed_bands(const SolveContext& context);

} // namespace vardello
