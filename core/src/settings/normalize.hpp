#pragma once
// Settings normalisation: turns any settings record a user, preset or file supplies into the
// effective settings every later stage reads. Never fails, never rejects: out-of-range values
// are clamped, replaced by their defaults or dropped. Pure and idempotent.

#include <vector>

#include "settings/settings.hpp"

namespace vardello {

// A copy of the settings with the size fitted to the mode, the mixed band and the clock made
// consistent, every float finite and in range, the matte written as "#rrggbb", every colour
// index a real colour and every pin id unique and non-zero.
Settings normalize_settings(const Settings& settings);

// The mixed band (y0, y1) fitted to a picture of h lines: y0 at most h, y1 not below y0 (y0 when
// the asked y1 is below it) and at most h, both on block rows unless they are clamped to h.
void normalize_mixed_band(Mixed& mixed, std::uint64_t h);

// Gives every pin a unique non-zero id. The first pin holding a non-zero id keeps it; zeros and
// later duplicates get the largest id + 1, + 2, ... in list order, or, once that would pass the
// largest 32-bit id, the smallest id that no pin holds.
void assign_pin_ids(std::vector<Pin>& pins);

} // namespace vardello
