#pragma once
// Colours written as text in the settings: the matte colour is "#rrggbb".

#include <array>
#include <cstdint>
#include <string_view>

namespace vardello {

// The colour a "#rrggbb" text names (white space around it allowed); black for any other text.
std::array<std::uint8_t, 3> parse_hex_colour(std::string_view text);

} // namespace vardello
