#pragma once
// The records the commands send back, as parsed JSON values built with the record engine's
// rules (objects keep their members in bytewise order, 32-bit floats widened exactly, a
// non-finite float is null, enumerations as their keys), and the member writers replies are
// assembled from. The number kinds of single members are json/value_map's.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colour/palette.hpp"
#include "export/targets.hpp"
#include "json/value.hpp"
#include "json/value_map.hpp"
#include "presets/preset.hpp"
#include "settings/settings.hpp"

namespace vardello::api {

// The settings in their JSON form: every member, frame's place and clock_choice only when set,
// custom_palette null when unset.
json::Json settings_to_api_value(const Settings& settings);
// Sixteen [r, g, b] arrays, entry n for colour n.
json::Json rgb16_to_api_value(const Rgb16& colours);
// One {description, ext, id, kind, name} object per target, in the list's order.
json::Json export_targets_to_api_value(std::span<const ExportTarget> targets);
// The groups' keys in the list's order.
json::Json preset_group_names_to_api_value(std::span<const PresetGroup> groups);
std::string dither_method_name(DitherMethod method);

using json::value_map_put_bool;
using json::value_map_put_f32;
using json::value_map_put_f64;
using json::value_map_put_i32;
using json::value_map_put_opt_u8;
using json::value_map_put_string;
using json::value_map_put_u32;
using json::value_map_put_u64;

// The mode's key as text.
void value_map_put_mode(json::Json& object, std::string_view key, Mode mode);
// Member "kind" with a text.
void value_map_put_kind(json::Json& object, std::string_view kind);
// Member "clocks": the clocks as unsigned integers.
void value_map_put_clock_list(json::Json& object, std::span<const std::uint32_t> clocks);
// Member "picture": four signed integers in stored order.
void value_map_put_picture(json::Json& object, const std::array<std::int32_t, 4>& picture);
// Four numbers in stored order, each null when not finite.
void value_map_put_serialized(json::Json& object, std::string_view key, const std::array<double, 4>& numbers);

} // namespace vardello::api
