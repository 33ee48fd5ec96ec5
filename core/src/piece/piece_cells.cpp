#include "piece/piece_cells.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"

namespace vardello {

namespace {

// Cells a task searches with one set of buffers.
constexpr std::size_t kCellsPerTask = 8;

} // namespace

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
    const CellPairColumns blocks(lab, w, h, palette, spread, rule.cw, rule.ch, dither);
    // Each task makes its cells' blocks and searches them with the same buffers.
    struct Task {
        CellPairColumns::Maker maker;
        SharedColourSearcher searcher;
        std::vector<float> own;
    };
    parallel::for_each_chunk_with_state(
        sets.size(), kCellsPerTask, [&] { return Task{CellPairColumns::Maker(blocks), {}, {}}; },
        [&](Task& task, std::size_t cell) {
            const float* block = task.maker.block(cell);
            const std::size_t x0 = cell % cells_x * rule.cw;
            const std::size_t y0 = cell / cells_x * rule.ch;
            const auto outside = [&](std::size_t r) { return mask[(y0 + r / rule.cw) * w + x0 + r % rule.cw] == 0; };
            bool any_outside = false;
            for (std::size_t r = 0; r < rows; ++r) any_outside = any_outside || outside(r);
            if (any_outside) {
                // Pair k's error of row r is at k * rows + r.
                task.own.assign(block, block + rows * kColourPairCount);
                for (std::size_t r = 0; r < rows; ++r)
                    if (outside(r))
                        for (std::size_t k = 0; k < kColourPairCount; ++k) task.own[k * rows + r] = 0.0f;
                block = task.own.data();
            }
            const std::vector<SetResult>& best = task.searcher.search(block, rows, free, candidates, add, 1);
            if (!best.empty()) sets[cell] = best.front().set;
        });
    return cell_values_to_pixels(sets, w, h, rule.cw, rule.ch);
}

} // namespace vardello
