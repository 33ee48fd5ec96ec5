#include "piece/piece_cells.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"

namespace vardello {

std::vector<ColourSet> choose_cell_sets(std::span<const Lab> lab, std::size_t w, std::size_t h,
                                        std::span<const std::uint8_t> mask, const PieceCellRule& rule,
                                        ColourSet allowed, const LabPalette& palette, float spread,
                                        const CellDither& dither) {
    ensure(rule.cw > 0 && rule.ch > 0 && w % rule.cw == 0 && h % rule.ch == 0,
           "the piece is a whole number of cells");
    ensure(lab.size() == mask.size(), "one mask byte a pixel");
    std::vector<std::uint8_t> free;
    std::vector<std::uint8_t> candidates;
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (rule.free >> c & 1u)
            free.push_back(c);
        else if (allowed >> c & 1u)
            candidates.push_back(c);
    }
    const std::size_t add = static_cast<std::size_t>(std::min<std::uint64_t>(rule.n, candidates.size()));
    // The first combination in lexicographic order: what a cell keeps when no total is below
    // infinity (a piece of NaN or overflowing colours), as a search that starts from it would.
    ColourSet first = rule.free;
    for (std::size_t i = 0; i < add; ++i) first = static_cast<ColourSet>(first | (1u << candidates[i]));

    const std::size_t cells_x = w / rule.cw;
    std::vector<ColourSet> sets(cells_x * (h / rule.ch), first);
    const std::size_t rows = rule.cw * rule.ch;
    for_each_cell_pair_errors(lab, w, h, palette, spread, rule.cw, rule.ch, dither,
                              [&](std::size_t cell, const float* errors) {
        std::vector<float> own(errors, errors + rows * kColourPairCount);
        const std::size_t x0 = cell % cells_x * rule.cw;
        const std::size_t y0 = cell / cells_x * rule.ch;
        for (std::size_t r = 0; r < rows; ++r) {
            if (mask[(y0 + r / rule.cw) * w + x0 + r % rule.cw] != 0) continue;
            std::fill_n(own.begin() + static_cast<std::ptrdiff_t>(r * kColourPairCount), kColourPairCount, 0.0f);
        }
        const std::vector<SetResult> best = search_shared_colours(own, free, candidates, add, 1);
        if (!best.empty()) sets[cell] = best.front().set;
    });
    return cell_values_to_pixels(sets, w, h, rule.cw, rule.ch);
}

} // namespace vardello
