#pragma once
// Putting one member into a parsed JSON object under construction, with the number kinds of
// the record engine: unsigned integers as unsigned numbers, a signed one as a negative number
// only below zero, a 32-bit float widened exactly to 64 bits, a non-finite float as null.
// Putting a name that is already there replaces its value. The object may also be a null value,
// which becomes an empty object first; anything else is a broken contract.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.hpp"

namespace vardello::json {

void value_map_put_bool(Json& object, std::string_view key, bool value);
void value_map_put_u32(Json& object, std::string_view key, std::uint32_t value);
void value_map_put_u64(Json& object, std::string_view key, std::uint64_t value);
// The same as u64, for counts and sizes.
void value_map_put_usize(Json& object, std::string_view key, std::size_t value);
void value_map_put_i32(Json& object, std::string_view key, std::int32_t value);
// A colour index, or null when there is none.
void value_map_put_opt_u8(Json& object, std::string_view key, std::optional<std::uint8_t> value);
void value_map_put_f32(Json& object, std::string_view key, float value);
void value_map_put_f64(Json& object, std::string_view key, double value);
void value_map_put_string(Json& object, std::string_view key, std::string_view value);
// Any value already built (a nested object or array).
void value_map_put(Json& object, std::string_view key, Json value);

} // namespace vardello::json
