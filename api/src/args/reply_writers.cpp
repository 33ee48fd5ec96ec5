/*
 * Builds the JSON parts of command replies, mostly through the record engine's to_value, so that a
 * value is spelled the same in a reply as in a record. One group of functions returns a finished
 * value; the value_map_put group adds one member to an object that the caller owns and goes on
 * filling.
 */
#include "api/args/reply_writers.hpp"

#include "json/record.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_value.hpp"

namespace vardello::api {

json::Json settings_to_api_value(const Settings& settings) { return settings_to_value(settings); }

json::Json rgb16_to_api_value(const Rgb16& colours) { return json::to_value(colours); }

json::Json export_targets_to_api_value(std::span<const ExportTarget> targets) {
    // Made an array explicitly, so that an empty list is sent as []; a default Json is null.
    json::Json out = json::Json::array();
    for (const ExportTarget& target : targets) out.push_back(json::to_value(target));
    return out;
}

json::Json preset_group_names_to_api_value(std::span<const PresetGroup> groups) {
    json::Json out = json::Json::array();
    for (const PresetGroup group : groups) out.push_back(json::to_value(group));
    return out;
}

// An enumeration's JSON form is its key as a text, which is why it can be taken out as a string.
std::string dither_method_name(DitherMethod method) { return json::to_value(method).get<std::string>(); }

void value_map_put_mode(json::Json& object, std::string_view key, Mode mode) {
    json::value_map_put(object, key, json::to_value(mode));
}

void value_map_put_kind(json::Json& object, std::string_view kind) { json::value_map_put_string(object, "kind", kind); }

void value_map_put_clock_list(json::Json& object, std::span<const std::uint32_t> clocks) {
    json::Json list = json::Json::array();
    for (const std::uint32_t clock : clocks) list.push_back(clock);
    json::value_map_put(object, "clocks", std::move(list));
}

void value_map_put_picture(json::Json& object, const std::array<std::int32_t, 4>& picture) {
    json::value_map_put(object, "picture", json::to_value(picture));
}

void value_map_put_serialized(json::Json& object, std::string_view key, const std::array<double, 4>& numbers) {
    json::value_map_put(object, key, json::to_value(numbers));
}

} // namespace vardello::api
