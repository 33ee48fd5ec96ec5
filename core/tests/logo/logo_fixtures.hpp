#pragma once
// Letter masks for the charset logo tests, built cell by cell from glyph values.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.hpp"
#include "logo/glyphs.hpp"

namespace vardello::testing {

// A mask of columns × rows cells holding `cells` row by row; cells past the list are letter-free.
inline IndexImage mask_of(std::size_t columns, std::size_t rows, const std::vector<std::uint64_t>& cells) {
    IndexImage mask(columns * 8, rows * 8);
    for (std::size_t i = 0; i < columns * rows; ++i)
        ecm_write_glyph(mask, i % columns, i / columns, i < cells.size() ? cells[i] : kFullGlyph);
    return mask;
}

// A glyph that is neither blank nor full, distinct for every k below 2^56.
inline std::uint64_t pattern(std::uint64_t k) { return (k + 1) << 4; }

} // namespace vardello::testing
