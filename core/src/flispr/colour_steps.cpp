/*
 * Turns summed pixel errors into single colour choices and into the cost tables that later solver
 * steps read. Sprites 1-6 get their bands' colours from gains added up over half-cells, while the
 * pixels under sprite 0 are first summed into blocks of 136 pair errors, then reduced to a cost a
 * colour and to each band's cheapest colour. The half-cell rows depend on the current cell
 * colours, so they go stale as soon as those colours change.
 */
#include "flispr/colour_steps.hpp"

#include <algorithm>
#include <optional>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "flispr/layer.hpp"
#include "flispr/shapes.hpp"

namespace vardello {
namespace {

bool in_set(ColourSet set, std::size_t colour) { return ((set >> colour) & 1u) != 0; }

} // namespace

ColourIndex pick_colour_by_gain(const std::array<double, 16>& gains, ColourSet allowed,
                                std::span<const ColourIndex> excluded) {
    std::optional<std::size_t> kept;
    for (std::size_t c = 0; c < 16; ++c) {
        if (!in_set(allowed, c) || std::find(excluded.begin(), excluded.end(), c) != excluded.end()) continue;
        // The first colour that passes the filter is kept whatever its gain, so a colour is
        // returned even when all gains are 0. The strict comparison leaves the lowest index on a
        // tie.
        if (!kept || gains[c] > gains[*kept]) kept = c;
    }
    if (kept) return static_cast<ColourIndex>(*kept);
    for (std::size_t c = 0; c < 16; ++c)
        if (in_set(allowed, c)) return static_cast<ColourIndex>(c);
    return 0;
}

void choose_band_own_colours(const FliSpritesContext& context, std::span<const float> gains,
                             const std::array<ColourIndex, 2>& shared, std::array<ColourIndex, kSpriteBandCount>& owns) {
    ensure(gains.size() == kHalfCells * 16, "16 gains a half-cell");
    const BandGrid& grid = band_grid();
    std::array<std::array<double, 16>, kSpriteBandCount> sums{};
    for (std::size_t i = 0; i < kHalfCells; ++i) {
        // A gain in a half-cell where the band's colour can't show would pull the band towards a
        // colour that does nothing there.
        if (!grid.own_shown[i]) continue;
        std::array<double, 16>& band = sums.at(grid.band_of[i]);
        for (std::size_t c = 0; c < 16; ++c) band[c] += static_cast<double>(gains[i * 16 + c]);
    }
    const SpriteBands& bands = sprite_bands();
    // Entries of sprite 0 keep what the caller had in them, since their sums are empty here: the
    // half-cells belong to sprites 1-6 alone.
    for (std::size_t b = 0; b < kSpriteBandCount; ++b)
        if (bands[b].sprite != 0) owns[b] = pick_colour_by_gain(sums[b], context.allowed, shared);
}

std::array<float, 136> bug_block_pair_sum(std::size_t block, std::size_t block_width, const FliSpritesContext& context) {
    ensure(block < kBugBlocks && block_width >= 1, "a bug block of 0-1,199");
    const std::size_t w = context.width;
    ensure(context.pair_errors.size() == w * 200 * kPairs && block_width * kBugBlocksPerLinePair <= w,
           "pair errors of the context's picture");
    const std::size_t r = block / kBugBlocksPerLinePair, j = block % kBugBlocksPerLinePair;
    std::array<float, 136> sums{};
    for (std::size_t y = 2 * r; y <= 2 * r + 1; ++y)
        for (std::size_t x = block_width * j; x < block_width * (j + 1); ++x)
            add_pair_row(sums.data(), &context.pair_errors[(y * w + x) * kPairs]);
    return sums;
}

std::vector<float> bug_block_pair_sums(const FliSpritesContext& context, std::size_t block_width) {
    std::vector<float> out(kBugBlocks * kPairs);
    parallel::for_each_index(kBugBlocks, [&](std::size_t i) {
        const std::array<float, 136> sums = bug_block_pair_sum(i, block_width, context);
        // Each index writes only its own 136 floats, so the tasks need no lock between them.
        std::copy(sums.begin(), sums.end(), out.begin() + static_cast<std::ptrdiff_t>(i * kPairs));
    });
    return out;
}

BugBlockCosts bug_block_colour_costs(const FliSpritesContext& context, std::span<const float> sums) {
    ensure(sums.size() == kBugBlocks * kPairs, "136 sums a bug block");
    const PairIndex& index = pair_index();
    BugBlockCosts out;
    out.colours.resize(kBugBlocks * 16);
    out.chosen.assign(kBugBlocks, 0.0f);
    // The pair of a colour with itself is the block drawn in that one colour.
    for (std::size_t i = 0; i < kBugBlocks; ++i)
        for (std::size_t c = 0; c < 16; ++c) out.colours[i * 16 + c] = sums[i * kPairs + index[c][c]];
    const SpriteBands& bands = sprite_bands();
    const BandGrid& grid = band_grid();
    for (std::size_t b = 0; b < kSpriteBandCount; ++b) {
        if (bands[b].sprite != 0) continue;
        std::array<double, 16> totals{};
        for (std::size_t r = 0; r < kFliSpriteLinePairs; ++r) {
            // Sprite 0's bands come first in the band table, so the numbers in bug_band are table
            // positions and compare directly with b.
            if (grid.bug_band[r] != b) continue;
            for (std::size_t j = 0; j < kBugBlocksPerLinePair; ++j)
                for (std::size_t c = 0; c < 16; ++c)
                    totals[c] += static_cast<double>(out.colours[(r * kBugBlocksPerLinePair + j) * 16 + c]);
        }
        std::optional<std::size_t> best;
        for (std::size_t c = 0; c < 16; ++c)
            if (in_set(context.allowed, c) && (!best || totals[c] < totals[*best])) best = c;
        // An empty allowed set leaves no best colour, and colour 0 stands in so that every block
        // still gets a cost.
        const std::size_t colour = best.value_or(0);
        for (std::size_t r = 0; r < kFliSpriteLinePairs; ++r) {
            if (grid.bug_band[r] != b) continue;
            for (std::size_t j = 0; j < kBugBlocksPerLinePair; ++j) {
                const std::size_t i = r * kBugBlocksPerLinePair + j;
                out.chosen[i] = out.colours[i * 16 + colour];
            }
        }
    }
    return out;
}

HalfCellRows half_cell_rows(std::span<const PairCosts> half_cells, std::span<const std::uint8_t> upper,
                            std::span<const std::uint8_t> lower) {
    constexpr std::size_t kCells = kFliSpriteLinePairs * kFliSpriteCellColumns;
    ensure(half_cells.size() == kHalfCells && upper.size() == kCells && lower.size() == kCells,
           "7,200 half-cell tables and 4,000 cell colours");
    HalfCellRows out;
    out.cur.resize(kHalfCells);
    out.rows.resize(kHalfCells * 16);
    for (std::size_t i = 0; i < kHalfCells; ++i) {
        const std::size_t p = i / kHalfCellsPerLinePair, h = i % kHalfCellsPerLinePair;
        // Two half-cells share one cell, and the sprites' first cell is column 3. Half-cell 79 is
        // p = 1 and h = 7, which gives o = 40 + 3 + 3 = 46, column 6 of line pair 1.
        const std::size_t o = p * kFliSpriteCellColumns + h / 2 + 3;
        const std::uint8_t u = upper[o], l = lower[o];
        // Both values index a 16 x 16 table next, so this check has to come before the copy.
        ensure(u < 16 && l < 16, "cell colours below 16");
        std::copy(half_cells[i][u].begin(), half_cells[i][u].end(), out.rows.begin() + static_cast<std::ptrdiff_t>(i * 16));
        out.cur[i] = half_cells[i][u][l];
    }
    return out;
}

} // namespace vardello
