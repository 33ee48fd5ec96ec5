/*
 * Typed puts turn their argument into a Json value, through to_value except for text, and hand it
 * to value_map_put, the one place that checks the target and stores the member.
 */
#include "json/value_map.hpp"

#include <string>

#include "base/error.hpp"
#include "json/record.hpp"

namespace vardello::json {

void value_map_put(Json& object, std::string_view key, Json value) {
    ensure(object.is_object() || object.is_null(), "members are put into an object");
    // The index operator makes an object of a null and adds a missing name, so one assignment both
    // inserts and replaces. On other types it would throw, hence the check first.
    object[std::string(key)] = std::move(value);
}

void value_map_put_bool(Json& object, std::string_view key, bool value) { value_map_put(object, key, to_value(value)); }

void value_map_put_u32(Json& object, std::string_view key, std::uint32_t value) {
    value_map_put(object, key, to_value(value));
}

void value_map_put_u64(Json& object, std::string_view key, std::uint64_t value) {
    value_map_put(object, key, to_value(value));
}

void value_map_put_usize(Json& object, std::string_view key, std::size_t value) {
    // The cast settles the to_value overload whatever type size_t is on the platform.
    value_map_put(object, key, to_value(static_cast<std::uint64_t>(value)));
}

void value_map_put_i32(Json& object, std::string_view key, std::int32_t value) {
    value_map_put(object, key, to_value(value));
}

void value_map_put_opt_u8(Json& object, std::string_view key, std::optional<std::uint8_t> value) {
    value_map_put(object, key, to_value(value));
}

void value_map_put_f32(Json& object, std::string_view key, float value) { value_map_put(object, key, to_value(value)); }

void value_map_put_f64(Json& object, std::string_view key, double value) {
    value_map_put(object, key, to_value(value));
}

void value_map_put_string(Json& object, std::string_view key, std::string_view value) {
    value_map_put(object, key, Json(std::string(value)));
}

} // namespace vardello::json
