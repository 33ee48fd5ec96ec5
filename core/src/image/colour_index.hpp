#pragma once
// C64 colour numbers as the pictures, the settings and the solvers hold them.

#include <cstdint>
#include <optional>

namespace vardello {

// A C64 colour number 0-15 in one byte.
using ColourIndex = std::uint8_t;
using OptionalColour = std::optional<ColourIndex>;
// Bit n for colour n: the colours a pixel, a cell or a picture may use.
using ColourSet = std::uint16_t;
inline constexpr ColourSet kAllColours = 0xFFFF;

} // namespace vardello
