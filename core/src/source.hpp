#pragma once
// The user's picture before framing: decoding, alpha, compositing over the matte.

#include <array>
#include <cstdint>
#include <string_view>

namespace vardello {

// The colour a "#rrggbb" text names (white space around it allowed); black for any other text.
std::array<std::uint8_t, 3> parse_hex_colour(std::string_view text);

} // namespace vardello
