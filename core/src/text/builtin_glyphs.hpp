#pragma once
// The two built-in bitmap fonts: 76 glyphs of 3 × 5 pixels (capitals, digits, punctuation, a few
// signs) and 96 glyphs of 8 × 8 in the style of the C64's own character set (capitals and digits
// two pixels thick in columns 1 to 6 and rows 0 to 6, descenders in row 7). Both are drawn by
// this project.

#include <array>
#include <cstdint>
#include <span>

namespace vardello {

// One row a byte, top row first; the leftmost column is the row's highest bit (bit 2 of a 3 × 5
// row, bit 7 of an 8 × 8 row).
struct Glyph3x5 {
    char32_t code_point;
    std::array<std::uint8_t, 5> rows;
};
struct Glyph8x8 {
    char32_t code_point;
    std::array<std::uint8_t, 8> rows;
};

// In ascending code point order.
std::span<const Glyph3x5> glyphs_3x5();
std::span<const Glyph8x8> glyphs_8x8();

// The glyph of exactly that character, or the glyph of "?" when the font has none.
const std::array<std::uint8_t, 5>& glyph_3x5(char32_t code_point);
const std::array<std::uint8_t, 8>& glyph_8x8(char32_t code_point);

} // namespace vardello
