#include "settings/hex_colour.hpp"

#include "base/white_space.hpp"

namespace vardello {

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::array<std::uint8_t, 3> parse_hex_colour(std::string_view text) {
    text = trim_white_space(text);
    if (text.size() != 7 || text[0] != '#') return {0, 0, 0};
    std::array<std::uint8_t, 3> rgb{};
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[1 + 2 * i]);
        const int lo = hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return {0, 0, 0};
        rgb[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return rgb;
}

} // namespace vardello
