#pragma once
// Hexadecimal digits in texts: "#rrggbb" colours and percent-encoded bytes.

#include <cstdint>
#include <optional>

namespace vardello {

// The value 0-15 of a hexadecimal digit (0-9, a-f, A-F); none for any other character.
std::optional<std::uint8_t> hex_digit(char c);

// The byte two hexadecimal digits (0-9, a-f, A-F) write, high digit first; none for any other
// character.
std::optional<std::uint8_t> hex_byte(char high, char low);

} // namespace vardello
