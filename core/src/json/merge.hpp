#pragma once
// Laying one parsed JSON value over another, as presets lay their values over settings; whether
// one holds another; putting a value under a member path.

#include <span>
#include <string_view>

#include "json/value.hpp"

namespace vardello::json {

// When target and patch are both objects, each member of the patch is laid over the target's
// member of the same name by this same rule (a name the target lacks is added with a copy of
// the patch's member); otherwise the target becomes a copy of the patch, so null, numbers,
// texts and arrays replace whatever was there, arrays whole. Cannot fail.
void json_merge_values(Json& target, const Json& patch);

// Whether `whole` holds `part`: a part that is no object equals the whole (numbers of one kind
// and value: an unsigned 1 and a float 1.0 differ); an object part's members are each held by
// the whole's member of the same name, or by null when the whole lacks it.
bool json_contains_value(const Json& part, const Json& whole);

// Puts `value` under the member path (never empty) of `target`, making the objects on the way.
void json_insert_at_path(Json& target, std::span<const std::string_view> path, Json value);

} // namespace vardello::json
