/*
 * Turns hexadecimal digits into numbers, singly or as a pair.
 */
#include "base/hex_text.hpp"

namespace vardello {

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

std::optional<std::uint8_t> hex_byte(char high, char low) {
    const auto h = hex_digit(high);
    const auto l = hex_digit(low);
    if (!h || !l) return std::nullopt;
    // The largest pair, FF, gives 15 * 16 + 15 = 255, so the cast loses nothing.
    return static_cast<std::uint8_t>(*h * 16 + *l);
}

} // namespace vardello
