#pragma once
// The CharPad part of a character picture: CharPad colours one colour a character, so each
// screen code must keep to one colour (the picture's charpad_project writes the project).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chars/codec.hpp"

namespace vardello {

// One colour a screen code (in colour RAM form) for codes 0 to N − 1 (N: 256 in ECM, else the
// highest code + 1); none when a screen code would need two colours.
std::optional<std::vector<std::uint8_t>> chars_char_colours(CharsKind kind, std::span<const CellGlyph> cells,
                                                            std::span<const std::uint8_t> screen,
                                                            std::uint8_t fallback);

} // namespace vardello
