/*
 * Solves a 320 x 200 picture as cells of two colours with sprite colours showing behind the
 * bitmap. Pair costs are measured once; a first solve without sprites gives the shared colours,
 * and a fixed number of rounds then alternates between the bands' own colours and the cells'
 * colours. The result becomes one set of permitted colours a pixel, which is rendered in two ways,
 * the first optionally refined, and the better render is returned. Each step reads the colours
 * left by the one before, so the half-cell rows are rebuilt whenever the cells change.
 */
#include "flispr/hires_solve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>

#include "base/error.hpp"
#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "flispr/bands.hpp"
#include "flispr/colour_steps.hpp"
#include "flispr/layer.hpp"
#include "flispr/shapes.hpp"
#include "flispr/solver_steps.hpp"

namespace vardello {
namespace {

constexpr std::size_t kHiresWidth = 320;
constexpr std::size_t kLinePairCells = kFliSpriteLinePairs * kColumns;
constexpr std::size_t kHiresBugWidth = 2; // a bug block's width in working pixels
constexpr std::size_t kIterations = 3;
// The last two line pairs are refined as one item, hence 99 rows of items and not 100.
constexpr std::size_t kCellItems = kRefinedColumns * (kFliSpriteLinePairs - 1);
constexpr std::size_t kCellPairTrials = 24;

// Pixels 312-319 lie to the right of sprite 6, so this column has no half-cells and is measured as
// whole cells of 8 x 2 pixels.
std::vector<PairCosts> column39_costs(const FliSpritesContext& context) {
    std::vector<PairCosts> out(kFliSpriteLinePairs);
    for (std::size_t p = 0; p < kFliSpriteLinePairs; ++p) {
        std::array<float, kPairs> sums{};
        for (std::size_t y = 2 * p; y <= 2 * p + 1; ++y)
            for (std::size_t x = 312; x < kHiresWidth; ++x)
                add_pair_row(sums.data(), &context.pair_errors[(y * kHiresWidth + x) * kPairs]);
        out[p] = pair_costs_from_sums(sums.data());
    }
    return out;
}

struct CellColours {
    std::vector<std::uint8_t> upper; // 100 line pairs x 40
    std::vector<std::uint8_t> lower;
};

CellColours solve_fli_line_pairs(std::span<const PairCosts> half_cells, std::span<const PairCosts> column39,
                                 SpriteColourTables tables) {
    const std::vector<std::array<std::uint8_t, 80>> rows = parallel::map(
        kFliSpriteLinePairs - 1, [&](std::size_t p) { return solve_line_pair_cells(half_cells, column39, tables, p); });
    CellColours out{std::vector<std::uint8_t>(kLinePairCells), std::vector<std::uint8_t>(kLinePairCells)};
    for (std::size_t p = 0; p < kFliSpriteLinePairs; ++p) {
        // Only 99 line pairs are solved; line pair 99 takes the result of 98, so the two hold the
        // same colours. Each row carries 40 upper colours, then 40 lower ones.
        const std::array<std::uint8_t, 80>& row = rows[std::min<std::size_t>(p, kFliSpriteLinePairs - 2)];
        std::copy_n(row.begin(), kColumns, out.upper.begin() + static_cast<std::ptrdiff_t>(p * kColumns));
        std::copy_n(row.begin() + kColumns, kColumns, out.lower.begin() + static_cast<std::ptrdiff_t>(p * kColumns));
    }
    return out;
}

// Tables A (first shared colour), B (second shared colour) and C (the band's own colour where
// it shows).
struct SpriteTables {
    std::vector<std::uint8_t> first, second, own;
    std::array<std::span<const std::uint8_t>, 3> spans;

    // The own table starts as kNoSpriteColour, and a band's colour is filled in only where it can
    // show, so the cell solver isn't offered it elsewhere.
    SpriteTables(const std::array<ColourIndex, 2>& shared, std::span<const std::uint8_t> band_colours)
        : first(kHalfCells, shared[0]), second(kHalfCells, shared[1]), own(kHalfCells, kNoSpriteColour) {
        const BandGrid& grid = band_grid();
        for (std::size_t k = 0; k < kHalfCells; ++k)
            if (grid.own_shown[k]) own[k] = band_colours[k];
        // The spans point into this object's own vectors, so the object has to outlive every solve
        // that reads them.
        spans = {first, second, own};
    }
    // A copy's spans would still point at the vectors of the object it was copied from.
    SpriteTables(const SpriteTables&) = delete;
    SpriteTables& operator=(const SpriteTables&) = delete;
};

// The back colours a half-cell's clear bits may show, in trial order: the cell's lower colour,
// the two shared colours, the band's own colour where it shows.
std::size_t back_candidates(std::uint8_t lower, const std::array<ColourIndex, 2>& shared, std::uint8_t band_colour,
                            bool own_shown, std::array<std::uint8_t, 4>& out) {
    // All four slots are written either way; the returned count tells the caller whether the last
    // one may be read.
    out = {lower, shared[0], shared[1], band_colour};
    return own_shown ? 4 : 3;
}

// What the refinement passes read of one run.
struct HiresRun {
    const FliSpritesContext& context;
    std::span<const PairCosts> half_cells;
    std::span<const PairCosts> column39;
    SpriteColourTables tables;
    const CellColours& cells;
    std::array<ColourIndex, 2> shared;
    std::span<const std::uint8_t> band_colours;
};

// Builds the choices for one cell: the present masks first, then sets made from the cheapest
// colour pairs. The pairs list runs in step with the block's candidates, so that a chosen
// candidate number can be turned back into an upper and a lower colour.
HiresCellGroup cell_refine_group(const HiresRun& run, std::span<const ColourSet> masks, std::size_t item) {
    const std::size_t p = item / kRefinedColumns, c = item % kRefinedColumns + 3;
    const ColourSet allowed = run.context.allowed;
    const BandGrid& grid = band_grid();
    PairCosts costs = fli_cell_pair_costs(run.half_cells, run.column39, run.tables, p, c);
    const bool last = p == kFliSpriteLinePairs - 2;
    // Line pairs 98 and 99 share their colours, so their costs are added and the block grows to
    // four lines.
    if (last) {
        const PairCosts next = fli_cell_pair_costs(run.half_cells, run.column39, run.tables, p + 1, c);
        for (std::size_t u = 0; u < 16; ++u)
            for (std::size_t s = 0; s < 16; ++s) costs[u][s] += next[u][s];
    }
    HiresCellGroup group;
    MaskBlock& block = group.block;
    block.x = 8 * c;
    block.y = 2 * p;
    block.w = 8;
    block.h = last ? 4 : 2;
    block.col = c;
    block.row = p;
    block.candidates = mask_rows_block(masks, kHiresWidth, block.x, block.y, block.w, block.h);
    // Entry 0 is the pair the cell has now, matching the candidate that keeps the present masks.
    group.pairs.emplace_back(run.cells.upper[p * kColumns + c], run.cells.lower[p * kColumns + c]);

    std::array<float, 256> flat;
    for (std::size_t e = 0; e < 256; ++e) flat[e] = costs[e / 16][e % 16];
    std::vector<ColourSet> sets(block.w * block.h);
    // A flat position holds 16 times the upper colour plus the lower: 37 is upper 2, lower 5.
    for (const std::size_t e : smallest_indices(flat, kCellPairTrials)) {
        const std::uint8_t u = static_cast<std::uint8_t>(e / 16), l = static_cast<std::uint8_t>(e % 16);
        for (std::size_t k = 0; k < sets.size(); ++k) {
            // No sprite covers column 39, so both colours of the pair show as they are.
            if (c == kColumns - 1) {
                sets[k] = within_allowed(static_cast<ColourSet>(colour_bit(u) | colour_bit(l)), allowed);
                continue;
            }
            // k / 16 steps to the second line pair of a four-line block. For p = 98, c = 3 and k =
            // 21 this is 99 * 72 + 0 + 1 = 7129, the right half of the cell in line pair 99.
            const std::size_t d = (p + k / 16) * kHalfCellsPerLinePair + 2 * (c - 3) + (k % 8) / 4;
            const PairCosts& m = run.half_cells[d];
            std::array<std::uint8_t, 4> candidates;
            const std::size_t count = back_candidates(l, run.shared, run.band_colours[d], grid.own_shown[d] != 0, candidates);
            std::uint8_t second = candidates[0];
            for (std::size_t t = 1; t < count; ++t)
                if (std::strong_order(m[u][candidates[t]], m[u][second]) < 0) second = candidates[t];
            sets[k] = within_allowed(static_cast<ColourSet>(colour_bit(u) | colour_bit(second)), allowed);
        }
        // The pair is added only when the block accepts the sets, or the later candidate numbers
        // would point at the wrong pairs.
        if (block.add_candidate(sets)) group.pairs.emplace_back(u, l);
    }
    return group;
}

// Refines twice, from coarse to fine. The first pass may change a cell's colour pair; the second
// keeps the chosen pair and lets each half-cell pick again among the colours behind its clear
// bits.
void refine_hires(const HiresRun& run, IndexImage& indexes, std::vector<ColourSet>& masks) {
    const FliSpritesContext& context = run.context;
    const std::span<const std::uint8_t> edges =
        context.protect_mask ? std::span<const std::uint8_t>(*context.protect_mask) : std::span<const std::uint8_t>();
    const auto x_step = static_cast<unsigned>(context.x_step), y_step = static_cast<unsigned>(context.y_step);

    std::vector<HiresCellGroup> groups =
        parallel::map(kCellItems, [&](std::size_t a) { return cell_refine_group(run, masks, a); });
    std::vector<MaskBlock> blocks;
    blocks.reserve(groups.size());
    // Only the blocks are moved out; the groups stay alive because the second pass looks up their
    // pairs.
    for (HiresCellGroup& g : groups) blocks.push_back(std::move(g.block));
    const RefineOutcome cells = refine_masked_pixels(context.picture, indexes, masks, blocks, BlockGrid{8, 2, 8, 4},
                                                     context.dither, context.palette, x_step, y_step, edges);

    const BandGrid& grid = band_grid();
    const std::vector<MaskBlock> half_cells = parallel::map(kHalfCells, [&](std::size_t i) {
        const std::size_t p = i / kHalfCellsPerLinePair, h = i % kHalfCellsPerLinePair;
        // Line pair 99 maps to the items of 98, as both were refined together. h / 2 ends at 35,
        // so the items of column 39 aren't visited here.
        const std::size_t a = std::min<std::size_t>(p, kFliSpriteLinePairs - 2) * kRefinedColumns + h / 2;
        const auto [u, l] = groups[a].pairs.at(cells.choices.at(a));
        MaskBlock block;
        block.x = 24 + 4 * h;
        block.y = 2 * p;
        block.w = 4;
        block.h = 2;
        block.col = h;
        block.row = p;
        block.candidates = mask_rows_block(masks, kHiresWidth, block.x, block.y, block.w, block.h);
        std::array<std::uint8_t, 4> candidates;
        const std::size_t count = back_candidates(l, run.shared, run.band_colours[i], grid.own_shown[i] != 0, candidates);
        for (std::size_t t = 0; t < count; ++t) {
            // One set serves all eight pixels, because the colour behind the clear bits is chosen
            // for the half-cell as a whole.
            const std::vector<ColourSet> sets(8, within_allowed(static_cast<ColourSet>(colour_bit(u) | colour_bit(candidates[t])), context.allowed));
            block.add_candidate(sets);
        }
        return block;
    });
    refine_masked_pixels(context.picture, indexes, masks, half_cells, BlockGrid{4, 2, 4, 2}, context.dither,
                         context.palette, x_step, y_step, edges);
}

} // namespace

PairCosts half_cell_pair_costs(const FliSpritesContext& context, std::size_t half_cell) {
    ensure(half_cell < kHalfCells, "a half-cell of 0-7,199");
    ensure(context.width == kHiresWidth && context.pair_errors.size() == kHiresWidth * kLines * kPairs,
           "a hiresfli context of 320 x 200 pixels");
    const std::size_t p = half_cell / kHalfCellsPerLinePair, h = half_cell % kHalfCellsPerLinePair;
    std::array<float, kPairs> sums{};
    for (std::size_t y = 2 * p; y <= 2 * p + 1; ++y)
        for (std::size_t x = 24 + 4 * h; x <= 27 + 4 * h; ++x)
            add_pair_row(sums.data(), &context.pair_errors[(y * kHiresWidth + x) * kPairs]);
    return pair_costs_from_sums(sums.data());
}

FliSpritesSolution solve_fli_sprites_hires(const FliSpritesContext& context) {
    ensure(context.width == kHiresWidth && context.picture.w == kHiresWidth && context.picture.h == kLines &&
               context.pair_errors.size() == kHiresWidth * kLines * kPairs,
           "a hiresfli context of 320 x 200 pixels");
    const ColourSet allowed = context.allowed;
    const BandGrid& grid = band_grid();

    const std::vector<PairCosts> half_cells =
        parallel::map(kHalfCells, [&](std::size_t i) { return half_cell_pair_costs(context, i); });
    const std::vector<PairCosts> column39 = column39_costs(context);

    // Empty tables mean no sprite colours yet, which gives the shared colours a plain two-colour
    // solve to improve on.
    CellColours cells = solve_fli_line_pairs(half_cells, column39, {});
    HalfCellRows rows = half_cell_rows(half_cells, cells.upper, cells.lower);
    const std::vector<float> bug_sums = bug_block_pair_sums(context, kHiresBugWidth);
    const BugBlockCosts bug_costs = bug_block_colour_costs(context, bug_sums);
    // The shared colours are chosen once and stay fixed; the rounds below change only the own
    // colours and the cells.
    const std::array<ColourIndex, 2> shared =
        choose_shared_colours(context.fli, allowed, {rows.cur, rows.rows}, {bug_costs.chosen, bug_costs.colours});

    FliSpritesSolution solution;
    std::vector<float> gains(kHalfCells * 16);
    for (std::size_t iteration = 0; iteration < kIterations; ++iteration) {
        rows = half_cell_rows(half_cells, cells.upper, cells.lower);
        for (std::size_t i = 0; i < kHalfCells; ++i) {
            const float* row = &rows.rows[i * 16];
            // The least of the three that are numbers.
            const float base = std::fmin(std::fmin(rows.cur[i], row[shared[0]]), row[shared[1]]);
            for (std::size_t c = 0; c < 16; ++c) {
                // A gain counts only what the own colour saves over the lower and shared colours.
                // With a base of 12, a cost of 9 gains 3 and a cost of 15 gains 0; a NaN
                // difference also becomes 0.
                const float d = base - row[c];
                gains[i * 16 + c] = d > 0.0f ? d : 0.0f;
            }
        }
        choose_band_own_colours(context, gains, shared, solution.owns);
        const std::vector<std::uint8_t> band_colours = half_cell_band_colours(solution.owns);
        const SpriteTables tables(shared, band_colours);
        cells = solve_fli_line_pairs(half_cells, column39, tables.spans);
    }
    // Sprite 0's bands were left alone by the rounds, so they are filled in here, before the bug
    // blocks are dithered with them.
    choose_bug_band_colours(context, bug_sums, shared, solution.owns);

    // The last round changed the cells after its rows were built, so they are built again for the
    // final choice.
    rows = half_cell_rows(half_cells, cells.upper, cells.lower);
    const std::vector<std::uint8_t> band_colours = half_cell_band_colours(solution.owns);
    std::vector<std::uint8_t> back(kHalfCells);
    for (std::size_t i = 0; i < kHalfCells; ++i) {
        const std::size_t p = i / kHalfCellsPerLinePair, h = i % kHalfCellsPerLinePair;
        const std::uint8_t lower = cells.lower[p * kColumns + 3 + h / 2];
        const float* row = &rows.rows[i * 16];
        const float c0 = row[lower], c1 = row[shared[0]], c2 = row[shared[1]];
        // Infinity keeps the own colour from winning where it can't show.
        const float c3 = grid.own_shown[i] ? row[band_colours[i]] : kInfinity;
        std::uint8_t choice = lower;
        float cost = c0;
        // Strict comparisons let the earlier colour win a tie: costs 5, 5, 4, 4 end at the second
        // shared colour. A NaN cost for the lower colour keeps the lower colour.
        if (c0 > c1) choice = shared[0], cost = c1;
        if (cost > c2) choice = shared[1], cost = c2;
        if (cost > c3) choice = band_colours[i];
        back[i] = choice;
    }

    std::vector<ColourSet> masks(kHiresWidth * kLines);
    for (std::size_t y = 0; y < kLines; ++y)
        for (std::size_t x = 0; x < kHiresWidth; ++x) {
            // Pixel (100, 7) is in cell 12 + 3 * 40 = 132 and half-cell 19 + 3 * 72 = 235, which
            // lies in that same cell.
            const std::size_t cell = x / 8 + (y / 2) * kColumns;
            const std::uint8_t second =
                x >= 24 && x < 312 ? back[(x - 24) / 4 + (y / 2) * kHalfCellsPerLinePair] : cells.lower[cell];
            masks[y * kHiresWidth + x] = within_allowed(static_cast<ColourSet>(colour_bit(cells.upper[cell]) | colour_bit(second)), allowed);
        }

    const std::vector<std::uint8_t> bug_colours = dither_bug_blocks(context, shared, solution.owns, kHiresBugWidth);
    IndexImage main(kHiresWidth, kLines);
    main.pixels = render_with_masks(context, bug_colours, kHiresBugWidth, masks);
    // Both renders are made before the refinement, which takes the masks by a mutable reference,
    // so they start from the same sets.
    std::optional<std::vector<std::uint8_t>> alternative =
        render_square_alternative(context, bug_colours, kHiresBugWidth, masks);
    if (context.refine) {
        // The tables of the rounds ended with their loop. This one is built from the final own
        // colours and has to live as long as the run that holds its spans.
        const SpriteTables tables(shared, band_colours);
        const HiresRun run{context, half_cells, column39, tables.spans, cells, shared, band_colours};
        refine_hires(run, main, masks);
    }
    solution.indexes = choose_better_render(context, std::move(main.pixels), std::move(alternative));
    solution.shared = shared;
    return solution;
}

} // namespace vardello
