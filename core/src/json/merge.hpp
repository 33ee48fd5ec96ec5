#pragma once
// Laying one parsed JSON value over another, as presets lay their values over settings.

#include "json/value.hpp"

namespace vardello::json {

// When target and patch are both objects, each member of the patch is laid over the target's
// member of the same name by this same rule (a name the target lacks is added with a copy of
// the patch's member); otherwise the target becomes a copy of the patch, so null, numbers,
// texts and arrays replace whatever was there, arrays whole. Cannot fail.
void json_merge_values(Json& target, const Json& patch);

} // namespace vardello::json
