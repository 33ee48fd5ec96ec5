#pragma once
// The cell codec of the character modes: a picture of colour indexes turned into one encoded
// character cell a position (cells that break the mode's rules recoloured by a fixed fallback,
// ECM cells flipped to their inverted form where that saves glyphs), and cells drawn back into
// pixels.
//
// A glyph is the character's eight bytes as one u64, row 0 in the low byte, the leftmost pixel
// in bit 7 of its byte (multicolor: the leftmost bit pair).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "colour/palette.hpp"
#include "image/colour_index.hpp"
#include "image/image.hpp"

namespace vardello {

enum class CharsKind : std::uint8_t { hires = 0, multi = 1, ecm = 2 };

// What every operation of the character modes takes of a picture.
struct CharsStyle {
    // One colour a character: glyphs that differ only in colour are different glyphs.
    bool per_char = false;
    CharsKind kind = CharsKind::hires;
    // $D021 (the background), then $D022, $D023 (multicolor) or the ECM backgrounds to $D024.
    std::array<ColourIndex, 4> colors{};

    bool operator==(const CharsStyle&) const = default;
};

// One encoded cell.
struct CellGlyph {
    std::uint64_t bits = 0;
    // ECM: the background number 0-3 (the screen code's bits 6-7); 0 otherwise.
    std::uint8_t bg = 0;
    // The cell's own colour (its colour RAM value); none when it shows none.
    OptionalColour colour;

    bool operator==(const CellGlyph&) const = default;
};

struct CharLayout {
    std::vector<CellGlyph> cells;       // cell order: row by row
    std::vector<std::uint8_t> fallback; // 1 where the cell broke the rules and was recoloured
    std::size_t columns = 0;
    std::size_t rows = 0;
};

// A cell's pixels row by row: 64 in hires and ECM (8 × 8), the first 32 in multicolor (4 × 8).
using CellPixels = std::array<std::uint8_t, 64>;

inline constexpr std::uint64_t kPairLowBits = 0x5555555555555555ull;

// Pixels across a cell: 8, or 4 for multicolor.
std::size_t chars_cell_width(CharsKind kind);
// Pixels in a cell: 64, or 32 for multicolor.
std::size_t chars_cell_pixels(CharsKind kind);
// Whether the bits can show the cell's own colour: a pixel %11 in multicolor, any set bit else.
bool chars_shows_foreground(CharsKind kind, std::uint64_t bits);

// The cell encoded; none when its colours don't fit the kind's rules.
std::optional<CellGlyph> chars_encode_cell(const CharsStyle& style, std::span<const std::uint8_t> pixels);

// Among the colours not excluded, the most counted (the lower on equal counts); none only when
// every colour is excluded.
std::optional<std::uint8_t> most_used_colour_except(const std::array<std::uint32_t, 16>& counts,
                                                    std::span<const std::uint8_t> excluded);
// The squared distances of every two palette colours in 8-bit RGB, which the fallback
// recolouring compares.
struct CharsRgbDistances {
    explicit CharsRgbDistances(const Rgb16& palette);
    std::array<std::array<std::uint32_t, 16>, 16> of{};
    std::array<std::array<float, 16>, 16> as_float{}; // the same, exact (each below 2^18)
};

// Each pixel as the candidate whose palette colour is nearest (the earlier on ties).
CellPixels snap_to_candidates(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> candidates,
                              const Rgb16& palette);
CellPixels snap_to_candidates(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> candidates,
                              const CharsRgbDistances& palette);
// The fallback recolouring that makes a cell encodable.
CellPixels chars_recolor_cell(const CharsStyle& style, const Rgb16& palette, std::span<const std::uint8_t> pixels);
CellPixels chars_recolor_cell(const CharsStyle& style, const CharsRgbDistances& palette,
                              std::span<const std::uint8_t> pixels);

struct EncodedCell {
    CellGlyph glyph;
    bool fallback = false; // the cell broke the rules and was recoloured
};
// Cell i of the picture (column i mod columns, row i div columns) encoded, recoloured first
// where it must be; before any ECM inversion.
EncodedCell chars_encode_picture_cell(const CharsStyle& style, const CharsRgbDistances& palette,
                                     const IndexImage& picture, std::size_t columns, std::size_t cell);

// Every whole cell of the picture encoded, recoloured where it must be; no ECM inversion.
CharLayout chars_encode_picture(const CharsStyle& style, const Rgb16& palette, const IndexImage& picture);
// Every whole cell of the picture encoded, recoloured where it must be; ECM cells then take the
// inverted form where the rest of the picture already uses its glyph.
CharLayout chars_build_charset(const CharsStyle& style, const Rgb16& palette, const IndexImage& picture);

// The ECM cells whose colour is one of the backgrounds turned round (inverted bits, the colours
// swapped) where the other form's glyph is the one the rest of the picture already uses.
void chars_ecm_inversion_pass(const CharsStyle& style, std::vector<CellGlyph>& cells);

// The cell's pixels; a cell without its own colour shows `fallback` where its glyph asks for it.
CellPixels chars_glyph_pixels(const CharsStyle& style, const CellGlyph& cell, std::uint8_t fallback);
// The colour that cells without an own colour show: the most common own colour of the cells
// that show one, else a colour that none of the kind's shared colours is.
std::uint8_t chars_fallback_colour(const CharsStyle& style, std::span<const CellGlyph> cells);

// Cell i drawn into the picture at column i mod columns, row i div columns.
void chars_draw_cell(IndexImage& picture, CharsKind kind, std::size_t columns, std::size_t cell,
                     const CellPixels& pixels);

} // namespace vardello
