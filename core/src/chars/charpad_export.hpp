#pragma once
// The CharPad part of a character picture: CharPad colours one colour a character, so each
// screen code must keep to one colour; the project is then written by the CTM writer.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "chars/codec.hpp"
#include "chars/picture.hpp"
#include "image/image.hpp"

namespace vardello {

// One colour a screen code (in colour RAM form) for codes 0 to N − 1 (N: 256 in ECM, else the
// highest code + 1); none when a screen code would need two colours.
std::optional<std::vector<std::uint8_t>> chars_char_colours(CharsKind kind, std::span<const CellGlyph> cells,
                                                            std::span<const std::uint8_t> screen,
                                                            std::uint8_t fallback);

// Whether the shown picture can become a CharPad project.
bool chars_fit_charpad(const CharsPicture& picture, const IndexImage& shown);

// The CharPad project (CTM version 7) of the shown picture.
Result<std::vector<std::uint8_t>> write_chars_charpad(const CharsPicture& picture, const IndexImage& shown);

} // namespace vardello
