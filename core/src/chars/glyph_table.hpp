#pragma once
// The charset and screen map of a list of encoded cells: the distinct glyphs in the order of
// their first use after the blank glyph, how many cells use each, and each cell's glyph number;
// and the two questions the render report asks of it: which cells use a glyph of their own,
// and which lose their glyph when the charset has no room.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "chars/codec.hpp"
#include "image/colour_index.hpp"

namespace vardello {

// One distinct glyph: its bits and, under per-character colouring, its colour (in ECM with
// per_char: the colour's position among the glyph's colours on its background).
struct GlyphKey {
    std::uint64_t bits = 0;
    OptionalColour colour;

    bool operator==(const GlyphKey&) const = default;
};

struct GlyphTable {
    std::vector<GlyphKey> glyphs;      // glyph 0 is the blank glyph, always
    std::vector<std::uint64_t> counts; // cells using each glyph
    std::vector<std::uint32_t> screen; // each cell's glyph number
};

// A cell of the picture, as (column, row).
struct CellPosition {
    std::uint32_t column = 0;
    std::uint32_t row = 0;

    bool operator==(const CellPosition&) const = default;
};

GlyphTable chars_glyph_table(const CharsStyle& style, std::span<const CellGlyph> cells);
// The key is (bits, the colour when per_char and the cell shows foreground).
GlyphTable chars_glyph_table_plain(const CharsStyle& style, std::span<const CellGlyph> cells);
// Each screen code carries its own colour, so one glyph serves a colour on each background.
GlyphTable chars_glyph_table_ecm_per_char(std::span<const CellGlyph> cells);

// The cells whose glyph no other cell uses (the blank glyph aside), in cell order.
std::vector<CellPosition> chars_lone_cells(const GlyphTable& table, std::size_t columns);

// The cells whose glyph loses its place when `max` characters, `reserved` of them kept free and
// one the blank glyph, can't hold them all: the rarest glyphs go first, edited cells' glyphs
// before others of the same count, then the later glyphs. `edited` has a flag a cell (missing
// flags count as not edited).
std::vector<CellPosition> chars_overflow_cells(const GlyphTable& table, std::size_t max, std::size_t reserved,
                                               std::size_t columns, std::span<const std::uint8_t> edited);

} // namespace vardello
