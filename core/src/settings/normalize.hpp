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

// Gives every pin a unique non-zero id. The first pin holding a non-zero id keeps it; zeros and
// later duplicates get the largest id + 1, + 2, ... in list order, or, once that would pass the
// largest 32-bit id, the smallest id that no pin holds.
void assign_pin_ids(std::vector<Pin>& pins);

} // namespace vardello
