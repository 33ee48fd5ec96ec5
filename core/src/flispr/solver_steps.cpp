/*
 * Supplies the steps the solvers build a picture from: choosing the shared and band colours,
 * dithering the left strip of bug blocks, rendering under per-pixel colour masks, and picking each
 * cell's two screen colours. The choices go by summed costs, and the colours chosen early limit
 * the later ones: the shared colours are needed for sprite 0's band colours, and both for the bug
 * blocks. The block colours then go into the render, where a second version may compete on mean
 * palette error. All state is in the context and the arguments.
 */
#include "flispr/solver_steps.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/infinity.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/metric.hpp"
#include "flispr/colour_steps.hpp"
#include "flispr/shapes.hpp"
#include "quantize/dispatch.hpp"

namespace vardello {
namespace {

// Adds to each colour how much it would lower the items' costs if it were available too. An item's
// starting cost is the least of its current cost and those of the colours already present. With
// current 9, a present colour at 6 and a candidate at 4 the gain is 2; a candidate at 7 adds
// nothing. Present colours therefore never gain.
void add_gains(const ColourCostList& list, std::span<const ColourIndex> present, std::array<double, 16>& gains) {
    ensure(list.colours.size() == list.current.size() * 16, "16 colour costs an item");
    for (std::size_t i = 0; i < list.current.size(); ++i) {
        const float* cost = &list.colours[i * 16];
        float v = list.current[i];
        for (const ColourIndex p : present) v = std::min(v, cost[p]);
        for (std::size_t c = 0; c < 16; ++c) {
            const float d = v - cost[c];
            if (d > 0.0f) gains[c] += static_cast<double>(d);
        }
    }
}

// Gives the context's protect mask when there is one and an empty span otherwise. The span points
// into the context, which must outlive it.
std::span<const std::uint8_t> no_edges(const FliSpritesContext& context) {
    return context.protect_mask ? std::span<const std::uint8_t>(*context.protect_mask) : std::span<const std::uint8_t>();
}

// Draws the whole picture with the left 12 * n pixels of each line fixed to the block colours. A
// block is n pixels wide and 2 lines high: with n = 2, pixel x = 5, y = 3 reads entry 1 * 12 + 2 =
// 14.
std::vector<std::uint8_t> render(const FliSpritesContext& context, std::span<const std::uint8_t> bug_colours,
                                 std::size_t n, std::vector<ColourSet>& masks, bool stepped) {
    const std::size_t w = context.width;
    ensure(masks.size() == w * kLines && context.picture.pixels.size() == w * kLines, "one mask a working pixel");
    ensure(bug_colours.size() == kBugBlocks && 12 * n <= w, "1,200 bug block colours");
    auto bug_colour = [&](std::size_t x, std::size_t y) { return bug_colours[(y / 2) * kBugBlocksPerLinePair + x / n]; };
    if (stepped) {
        // The strip's masks are narrowed to one colour each, so the dither itself can pick nothing
        // else there. This changes the caller's masks.
        for (std::size_t y = 0; y < kLines; ++y)
            for (std::size_t x = 0; x < 12 * n; ++x) masks[y * w + x] = colour_bit(bug_colour(x, y));
        return dither_indexes(context.picture, context.lab_palette, context.dither, masks, no_edges(context),
                              static_cast<unsigned>(context.x_step), static_cast<unsigned>(context.y_step));
    }
    std::vector<std::uint8_t> out =
        dither_indexes_square(context.picture, context.lab_palette, context.dither, masks, no_edges(context));
    // Here the strip is dithered under the masks as passed in, and the block colours are written
    // over it afterwards; the masks stay unchanged.
    for (std::size_t y = 0; y < kLines; ++y)
        for (std::size_t x = 0; x < 12 * n; ++x) out[y * w + x] = bug_colour(x, y);
    return out;
}

} // namespace

std::array<ColourIndex, 2> choose_shared_colours(const Fli& fli, ColourSet allowed, const ColourCostList& first,
                                                 const ColourCostList& second) {
    std::array<OptionalColour, 2> shared = {fli.d025, fli.d026};
    // A colour set by the user is kept. The loop writes through a reference, so the second choice
    // already counts the first as present and gains only from what that one leaves uncovered.
    for (OptionalColour& colour : shared) {
        if (colour) continue;
        const std::vector<ColourIndex> present = collect_present_colours(shared);
        std::array<double, 16> gains{};
        add_gains(first, present, gains);
        add_gains(second, present, gains);
        colour = pick_colour_by_gain(gains, allowed, present);
    }
    ensure(*shared[0] < 16 && *shared[1] < 16, "shared colours below 16");
    return {*shared[0], *shared[1]};
}

// Sets the own colour of sprite 0's bands only; the other entries of owns stay as they are. Each
// candidate is summed over the blocks of the line pairs that belong to the band.
void choose_bug_band_colours(const FliSpritesContext& context, std::span<const float> bug_sums,
                             const std::array<ColourIndex, 2>& shared, std::array<ColourIndex, kSpriteBandCount>& owns) {
    ensure(bug_sums.size() == kBugBlocks * kPairs, "136 sums a bug block");
    const PairIndex& index = pair_index();
    const SpriteBands& bands = sprite_bands();
    const BandGrid& grid = band_grid();
    for (std::size_t k = 0; k < kSpriteBandCount; ++k) {
        if (bands[k].sprite != 0) continue;
        std::array<double, 16> sums{};
        for (std::size_t r = 0; r < kFliSpriteLinePairs; ++r) {
            if (grid.bug_band[r] != k) continue;
            for (std::size_t j = 0; j < kBugBlocksPerLinePair; ++j) {
                const float* p = &bug_sums[(r * kBugBlocksPerLinePair + j) * kPairs];
                const float base = p[index[shared[0]][shared[1]]];
                // A block may use any two of the three colours, so its cost is the least of the
                // three pairs. If shared with shared costs 8 and the pairs with c cost 5 and 9,
                // the block adds 5.
                for (std::size_t c = 0; c < 16; ++c)
                    sums[c] += static_cast<double>(
                        std::min(std::min(base, p[index[shared[0]][c]]), p[index[shared[1]][c]]));
            }
        }
        // On a tie the lowest colour index wins, as only a smaller sum replaces the best. With no
        // allowed colour the result is 0.
        std::optional<std::size_t> best;
        for (std::size_t c = 0; c < 16; ++c)
            if ((context.allowed & colour_bit(c)) != 0 && (!best || sums[c] < sums[*best])) best = c;
        owns[k] = static_cast<ColourIndex>(best.value_or(0));
    }
}

std::vector<std::uint8_t> half_cell_band_colours(const std::array<ColourIndex, kSpriteBandCount>& owns) {
    const BandGrid& grid = band_grid();
    std::vector<std::uint8_t> out(kHalfCells);
    // The at() call checks the band number and throws if it is out of range.
    for (std::size_t k = 0; k < kHalfCells; ++k) out[k] = owns.at(grid.band_of[k]);
    return out;
}

// Shrinks the strip to an image of one pixel a block, 12 wide and one row a line pair, and dithers
// that. The result has one colour a block in the order the render steps expect for their block
// colours.
std::vector<std::uint8_t> dither_bug_blocks(const FliSpritesContext& context, const std::array<ColourIndex, 2>& shared,
                                            const std::array<ColourIndex, kSpriteBandCount>& owns, std::size_t n) {
    const std::size_t w = context.width;
    ensure(n >= 1 && 12 * n <= w && context.picture.pixels.size() == w * kLines, "bug blocks inside the picture");
    RgbImage blocks(kBugBlocksPerLinePair, kFliSpriteLinePairs);
    // A block averages n pixels on each of 2 lines, so n = 2 divides by 4.
    const float count = static_cast<float>(2 * n);
    for (std::size_t r = 0; r < kFliSpriteLinePairs; ++r)
        for (std::size_t j = 0; j < kBugBlocksPerLinePair; ++j) {
            Rgb sum = {0.0f, 0.0f, 0.0f};
            for (std::size_t y = 2 * r; y <= 2 * r + 1; ++y)
                for (std::size_t x = n * j; x < n * (j + 1); ++x)
                    for (std::size_t ch = 0; ch < 3; ++ch) sum[ch] += context.picture.pixels[y * w + x][ch];
            for (std::size_t ch = 0; ch < 3; ++ch) sum[ch] /= count;
            blocks.pixels[r * kBugBlocksPerLinePair + j] = sum;
        }
    const BandGrid& grid = band_grid();
    std::vector<ColourSet> masks(kBugBlocks);
    // Each block may take the two shared colours or the own colour of the band at its line pair.
    for (std::size_t i = 0; i < kBugBlocks; ++i)
        masks[i] = static_cast<ColourSet>(colour_bit(shared[0]) | colour_bit(shared[1]) |
                                          colour_bit(owns.at(grid.bug_band[i / kBugBlocksPerLinePair])));
    // The steps give a block's size in hires pixels. A 320-wide picture with n = 2 and a 160-wide
    // one with n = 1 both make it 2 by 2.
    if (context.stepped_dither)
        return dither_indexes(blocks, context.lab_palette, context.dither, masks, {},
                              static_cast<unsigned>(n * context.x_step), 2);
    return dither_indexes_square(blocks, context.lab_palette, context.dither, masks, {});
}

// Under stepped dithering the masks of the bug strip are overwritten, so they come back changed.
std::vector<std::uint8_t> render_with_masks(const FliSpritesContext& context, std::span<const std::uint8_t> bug_colours,
                                            std::size_t n, std::vector<ColourSet>& masks) {
    return render(context, bug_colours, n, masks, context.stepped_dither);
}

// Takes the masks by value, so the caller's copy isn't touched. Without stepped dithering the main
// render is the square one already, and there is nothing to compare.
std::optional<std::vector<std::uint8_t>> render_square_alternative(const FliSpritesContext& context,
                                                                   std::span<const std::uint8_t> bug_colours,
                                                                   std::size_t n, std::vector<ColourSet> masks) {
    if (!context.stepped_dither) return std::nullopt;
    return render(context, bug_colours, n, masks, false);
}

float mean_palette_error(const FliSpritesContext& context, const std::vector<std::uint8_t>& indexes) {
    IndexImage image;
    image.w = context.width;
    image.h = kLines;
    image.pixels = indexes;
    return palette_error(context.picture, image, context.palette, static_cast<std::uint32_t>(context.x_step),
                         static_cast<std::uint32_t>(context.y_step));
}

// The alternative has to be strictly better: on a tie, or when either error is NaN, the main
// render stays.
std::vector<std::uint8_t> choose_better_render(const FliSpritesContext& context, std::vector<std::uint8_t> main,
                                               std::optional<std::vector<std::uint8_t>> alternative) {
    if (!alternative) return main;
    const float main_error = mean_palette_error(context, main);
    const float alternative_error = mean_palette_error(context, *alternative);
    return alternative_error < main_error ? std::move(*alternative) : std::move(main);
}

// Gives a cell's cost for every choice of its two screen colours u and s, summed over its two half
// cells. Columns 0-2 cost nothing whatever the choice, and column 39 takes its ready-made costs,
// as no sprite colour is counted there.
PairCosts fli_cell_pair_costs(std::span<const PairCosts> half_cells, std::span<const PairCosts> column39,
                              SpriteColourTables tables, std::size_t line_pair, std::size_t column) {
    ensure(half_cells.size() == kHalfCells && column39.size() == kFliSpriteLinePairs, "hires cost tables");
    ensure(line_pair < kFliSpriteLinePairs && column < kFliSpriteCellColumns, "a cell of the picture");
    PairCosts costs{};
    if (column < 3) return costs;
    if (column == kFliSpriteCellColumns - 1) return column39[line_pair];
    // Half cells are counted from column 3 on, two a column, so column 5 starts 4 into its line
    // pair.
    const std::size_t first = kHalfCellsPerLinePair * line_pair + 2 * (column - 3);
    for (std::size_t h = first; h <= first + 1; ++h) {
        const PairCosts& m = half_cells[h];
        for (std::size_t u = 0; u < 16; ++u) {
            // The cheapest sprite colour that can stand in for s beside u. It stays infinite when
            // no table has a colour here, and then only the screen colour counts. With s at 7 and
            // sprite colours at 5 and 6, the half cell adds 5.
            float back = kInfinity;
            for (const std::span<const std::uint8_t> table : tables) {
                const std::uint8_t c = table[h];
                if (c != kNoSpriteColour) back = std::min(back, m[u][c]);
            }
            for (std::size_t s = 0; s < 16; ++s) costs[u][s] += std::min(m[u][s], back);
        }
    }
    return costs;
}

// Returns the line pair's u colours in entries 0-39 and its s colours in entries 40-79, each found
// by trying all 256 combinations.
std::array<std::uint8_t, 80> solve_line_pair_cells(std::span<const PairCosts> half_cells,
                                                   std::span<const PairCosts> column39, SpriteColourTables tables,
                                                   std::size_t line_pair) {
    ensure(line_pair < kFliSpriteLinePairs - 1, "line pairs 0-98 are solved");
    std::array<std::uint8_t, 80> out{};
    for (std::size_t c = 0; c < kFliSpriteCellColumns; ++c) {
        PairCosts costs = fli_cell_pair_costs(half_cells, column39, tables, line_pair, c);
        // The last line pair isn't solved by itself. Its costs are added to those of the one
        // before, so that a single choice of colours serves both.
        if (line_pair == kFliSpriteLinePairs - 2) {
            const PairCosts next = fli_cell_pair_costs(half_cells, column39, tables, line_pair + 1, c);
            for (std::size_t u = 0; u < 16; ++u)
                for (std::size_t s = 0; s < 16; ++s) costs[u][s] += next[u][s];
        }
        std::size_t best = 0;
        // Combination e stands for u = e / 16 and s = e % 16, so 37 means 2 and 5. Only a smaller
        // cost replaces the best, so ties go to the lowest e, and columns 0-2, where all costs are
        // 0, get colour 0 twice.
        for (std::size_t e = 1; e < 256; ++e)
            if (costs[e / 16][e % 16] < costs[best / 16][best % 16]) best = e;
        out[c] = static_cast<std::uint8_t>(best / 16);
        out[40 + c] = static_cast<std::uint8_t>(best % 16);
    }
    return out;
}

} // namespace vardello
