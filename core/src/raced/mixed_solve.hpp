#pragma once
// The mixed mode's conversion: each band solved at one pixel a block (the hires band at 48 MHz
// as Hires 240) and stitched into the whole picture, with the raced result object.

#include "pipeline/solve.hpp"

namespace vardello {

// The mode solver of `mixed`.
Result<SolvedPicture> solve_mixed_mode(const SolveContext& context);

} // namespace vardello
