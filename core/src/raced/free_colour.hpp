#pragma once
// The free-colour modes (hires16, chunky160, chunky80, hires240), whose pixels may each take any
// allowed colour: the working picture dithered at the mode's pixel shape (Hires 240's through its
// squeezed picture), with the raced result object.

#include "pipeline/solve.hpp"

namespace vardello {

// hires16, chunky160 and chunky80 at the settings' working size.
Result<SolvedPicture> solve_free_colour_mode(const SolveContext& context);

// hires240 at the settings' working size.
Result<SolvedPicture> solve_hires240_mode(const SolveContext& context);

} // namespace vardello
