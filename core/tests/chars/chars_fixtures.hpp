#pragma once
// Small character pictures for the character-mode tests, drawn cell by cell.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "chars/codec.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"

namespace vardello::testing {

inline const Rgb16& colodore() { return palette_table()[0].rgb; }

inline CharsStyle style_of(CharsKind kind, std::array<std::uint8_t, 4> colors, bool per_char = false) {
    return CharsStyle{per_char, kind, colors};
}

// A picture of columns × rows cells whose pixel p of cell i is pixel(i, p).
inline IndexImage cells_picture(CharsKind kind, std::size_t columns, std::size_t rows,
                                const std::function<std::uint8_t(std::size_t, std::size_t)>& pixel) {
    const std::size_t cw = chars_cell_width(kind);
    IndexImage picture(columns * cw, rows * 8);
    for (std::size_t i = 0; i < columns * rows; ++i)
        for (std::size_t p = 0; p < cw * 8; ++p)
            picture.pixels[(i / columns * 8 + p / cw) * picture.w + i % columns * cw + p % cw] = pixel(i, p);
    return picture;
}

// A cell's pixels: `ink` where the pattern's bit p is set, `paper` elsewhere (64 or 32 pixels).
inline CellPixels two_colour_cell(std::uint64_t pattern, std::uint8_t paper, std::uint8_t ink) {
    CellPixels out{};
    for (std::size_t p = 0; p < 64; ++p) out[p] = (pattern >> p & 1u) ? ink : paper;
    return out;
}

// The hires bit of pixel p (row p / 8, column p % 8).
inline std::uint64_t pixel_bit(std::size_t p) { return std::uint64_t{1} << (8 * (p / 8) + 7 - p % 8); }

} // namespace vardello::testing
