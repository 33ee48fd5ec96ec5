#pragma once
// The two-state cells of a charset logo: a letter mask (1 letter, 0 not) read as 8 × 8 glyphs,
// the logo's distinct glyphs and their uses, the cells nobody else shares, the flip of stray
// pixels, and the reduction that merges the rarest glyphs into their nearest neighbours.
//
// A glyph is one 64-bit value: pixel row r in byte r (byte 0 the least significant), the
// leftmost pixel in bit 7 of its byte, a bit set where the pixel is NOT letter. So the blank
// glyph (all letter) is 0 and the full glyph (no letter) is all ones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/image.hpp"
#include "pipeline/converted_picture.hpp"

namespace vardello {

inline constexpr std::uint64_t kBlankGlyph = 0;
inline constexpr std::uint64_t kFullGlyph = ~std::uint64_t{0};
// The cell entries of the blank and the full glyph in `EcmGlyphCount::cell_glyphs`.
inline constexpr std::int32_t kBlankCell = -1;
inline constexpr std::int32_t kFullCell = -2;

// Any nonzero index becomes 1: hand edits in any colour count as letter.
IndexImage ecm_letter_mask(const IndexImage& picture);

// The glyph of cell (column, row); any nonzero pixel counts as letter. The cell lies inside.
std::uint64_t ecm_cell_glyph(const IndexImage& mask, std::size_t column, std::size_t row);
// One glyph a whole cell, row by row (empty when the mask is narrower or lower than 8 pixels).
std::vector<std::uint64_t> ecm_cell_glyphs(const IndexImage& mask);
// Writes a glyph's pixels into a cell: 1 where its bit is clear.
void ecm_write_glyph(IndexImage& mask, std::size_t column, std::size_t row, std::uint64_t glyph);

struct EcmGlyphCount {
    // The distinct glyphs other than blank and full, ascending; a glyph's position is its number.
    std::vector<std::uint64_t> glyphs;
    // A cell's glyph number, or kBlankCell / kFullCell.
    std::vector<std::int32_t> cell_glyphs;
    // Cells using each glyph number.
    std::vector<std::uint64_t> uses;
    std::size_t columns = 0;
    std::size_t rows = 0;
};

EcmGlyphCount ecm_count_glyphs(const IndexImage& mask);

// The cells whose glyph (neither blank nor full) no other cell uses, in cell order.
std::vector<ClashCell> ecm_single_use_cells(const EcmGlyphCount& count);

// Flips every pixel that differs from all four neighbours (a neighbour outside counts as the
// pixel itself, so edge pixels never flip).
IndexImage ecm_clean_mask(const IndexImage& mask);

struct EcmReduction {
    std::vector<std::uint8_t> changed;  // a flag a cell, 1 where the cell was rewritten
    std::optional<IndexImage> mask;     // present when a glyph was merged
    std::size_t merged = 0;
};

// Merges the cheapest glyphs (distance to their nearest times their uses) until at most
// `budget` distinct glyphs other than blank and full remain.
EcmReduction ecm_reduce_glyphs(const IndexImage& mask, std::size_t budget);

} // namespace vardello
