#pragma once
// The threshold map each dither method uses, by pixel step and wide-pixel variant.

#include <cstdint>

#include "quantize/threshold_map.hpp"
#include "settings/settings.hpp"

namespace vardello {

// The map of a dither method for pixels of step_x x step_y (wide when step_y < step_x). Only the
// ordered and pair methods have maps of their own; every other method gets bayer4's. The result
// is the caller's own copy.
ThresholdMatrix threshold_matrix(DitherMethod method, std::uint32_t step_x, std::uint32_t step_y,
                                 DitherWide wide);

} // namespace vardello
