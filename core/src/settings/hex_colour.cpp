/*
 * Turns a settings text into three colour bytes: white space is trimmed, and a wrong length, a
 * missing # or a bad digit pair gives black.
 */
#include "settings/hex_colour.hpp"

#include "base/hex_text.hpp"
#include "base/white_space.hpp"

namespace vardello {

std::array<std::uint8_t, 3> parse_hex_colour(std::string_view text) {
    text = trim_white_space(text);
    if (text.size() != 7 || text[0] != '#') return {0, 0, 0};
    std::array<std::uint8_t, 3> rgb{};
    for (int i = 0; i < 3; ++i) {
        const auto byte = hex_byte(text[1 + 2 * i], text[2 + 2 * i]);
        if (!byte) return {0, 0, 0};
        rgb[i] = *byte;
    }
    return rgb;
}

} // namespace vardello
