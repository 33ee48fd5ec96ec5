#pragma once
// C64 colour numbers as the pictures, the settings and the solvers hold them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vardello {

// A C64 colour number 0-15 in one byte.
using ColourIndex = std::uint8_t;
using OptionalColour = std::optional<ColourIndex>;
// Bit n for colour n: the colours a pixel, a cell or a picture may use.
using ColourSet = std::uint16_t;
inline constexpr ColourSet kAllColours = 0xFFFF;

// The colours' names as the user reads them in notes, colour 0 first.
inline constexpr std::array<std::string_view, 16> c64_colour_names = {
    "black",  "white", "red",       "cyan",      "purple", "green",       "blue",       "yellow",
    "orange", "brown", "light red", "dark gray", "gray",   "light green", "light blue", "light gray"};

// The colours that are present, in list order.
inline std::vector<ColourIndex> collect_present_colours(std::span<const OptionalColour> colours) {
    std::vector<ColourIndex> out;
    for (const OptionalColour& c : colours)
        if (c) out.push_back(*c);
    return out;
}

} // namespace vardello
