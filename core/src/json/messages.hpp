#pragma once
// The texts of the JSON readers' failures. Every record reader, whatever it reads from, words
// its failures with these, so that one fault reads the same from text, bytes or a parsed value.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vardello::json {

// The wording of the JSON value met, as "invalid type" and "invalid value" name it.
std::string found_null();
std::string found_bool(bool value);
std::string found_unsigned(std::uint64_t value);
std::string found_signed(std::int64_t value);
std::string found_float(double value);
// "string" and the text in double quotes, quotes, backslashes and control characters escaped;
// a text of more than 300 characters is quoted up to there, marked as cut, with its length.
std::string found_string(std::string_view text);
inline std::string found_sequence() { return "sequence"; }
inline std::string found_map() { return "map"; }

// The failures of the record rules. The errors carry no position; a reader of JSON text adds
// the place where it stood.
EngineError invalid_type(const std::string& found, std::string_view expected);
EngineError invalid_value(const std::string& found, std::string_view expected);
EngineError invalid_length(std::size_t length, std::string_view expected);
EngineError unknown_variant(std::string_view key, std::span<const std::string_view> keys);
EngineError missing_field(std::string_view key);
EngineError duplicate_field(std::string_view key);

// Expected texts of the shapes the readers know.
std::string expected_record(std::string_view name);                          // "struct Pin"
std::string expected_record_elements(std::string_view name, std::size_t n);  // "struct Pin with 5 elements"
std::string expected_array_of_length(std::size_t n);                         // "an array of length 4"
std::string expected_tuple_of_size(std::size_t n);                           // "a tuple of size 2"
std::string expected_string_of_at_most(std::size_t n);                       // "a string of at most 4096 bytes"

} // namespace vardello::json
