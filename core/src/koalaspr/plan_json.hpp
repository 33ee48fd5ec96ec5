#pragma once
// The sprites-per-line summary of a sprite mode as the reports carry it.

#include <nlohmann/json.hpp>

#include "prg/usage.hpp"

namespace vardello {

// {"bands": [[first, last, count], ...], "hardware", "most", "placed", "roles": [...]}.
nlohmann::json sprite_plan_json(const SpritePlanSummary& summary);

} // namespace vardello
