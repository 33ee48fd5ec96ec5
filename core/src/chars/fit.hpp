#pragma once
// Charset fitting: merges the glyphs whose loss costs least until the rest fit the budget, then
// gives every cell that lost its glyph the best surviving glyph. A change costs the colour error
// it causes in the cells that use the glyph, as distances between palette colours in CIELAB.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "chars/codec.hpp"
#include "colour/lab.hpp"

namespace vardello {

struct FittedCells {
    std::vector<CellGlyph> cells;
    std::vector<std::uint8_t> changed; // 1 for the cells whose glyph was merged away
};

// `budget`: the glyphs allowed besides the blank glyph.
FittedCells chars_fit_glyphs(const CharsStyle& style, const std::array<Lab, 16>& palette_lab,
                             std::span<const CellGlyph> cells, std::size_t budget);

// N[v][u]: the pixel positions where glyph a has value v and glyph b value u (values 0-1, or
// 0-3 in multicolor), from population counts.
std::array<std::array<std::uint32_t, 4>, 4> chars_value_counts(CharsKind kind, std::uint64_t a, std::uint64_t b);

} // namespace vardello
