#pragma once
// Which solver converts each mode: one row a mode, in `Mode` order.

#include "pipeline/solve.hpp"
#include "settings/settings.hpp"

namespace vardello {

// The solver of the mode. A value outside the enumeration is a broken contract.
ModeSolver mode_solver(Mode mode);

} // namespace vardello
