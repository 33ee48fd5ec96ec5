#pragma once
// Parsed JSON values. A value is nlohmann::json: null, a boolean, a number of one of three
// kinds (unsigned 64-bit, negative 64-bit, 64-bit float) that it keeps, a string, an array or
// an object whose members stand in ascending bytewise order of their names. Parsing goes
// through the engine's own reader, so a parse fails with the same messages and positions as
// every record reader, refuses the 128th level of nesting, and keeps the later of two members
// with the same name.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace vardello::json {

using Json = nlohmann::json;

class TextReader;

// The whole text as one JSON value; only whitespace may follow it.
Result<Json> parse_json(std::string_view text);
// The same for JSON bytes (strings must be valid UTF-8).
Result<Json> parse_json_bytes(std::span<const std::uint8_t> bytes);

// One value at the reader's place, leaving the reader after it.
Result<Json> read_json_value(TextReader& reader);

// How a reader's message names the value ("integer `5`", "map", "string \"x\"").
std::string found_value(const Json& value);

} // namespace vardello::json
