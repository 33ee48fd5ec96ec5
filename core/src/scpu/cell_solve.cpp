/*
 * Solves the picture with one background shared by all its lines. make_scpu_solve_context gathers
 * the inputs once, and cells_solve_optimised reads them throughout. It builds a table of pair
 * errors for each cell, lets best_background pick the background and the cells' colour sets, and
 * dithers under masks made from those. The path then splits by chip: the C64C dithers under masks
 * taken from the finished triples, while the C64 dithers under the sets themselves, may improve
 * them at quality best, and makes its triples last.
 */
#include "scpu/cell_solve.hpp"

#include <algorithm>

#include "base/parallel.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"
#include "optimize/cell_colourer.hpp"
#include "optimize/cell_optimizer.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/pairmix.hpp"
#include "quantize/threshold.hpp"

namespace vardello {
namespace {

constexpr float kPairMixBias = 0.3f;
constexpr std::size_t kOptimiserCandidates = 32;
constexpr unsigned kOptimiserPasses = 3;

std::vector<std::uint8_t> colours_of(ColourSet set) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t c = 0; c < 16; ++c)
        if (set & colour_bit(c)) out.push_back(c);
    return out;
}

} // namespace

ScpuSolveContext make_scpu_solve_context(const RgbImage& picture, std::span<const std::uint8_t> edges,
                                         const Rgb16& palette, ColourSet allowed, const Dither& dither,
                                         OptionalColour reserve, Quality quality, Vic vic) {
    // Later steps index the picture and the edges by these fixed dimensions without further
    // checks, so a wrong size has to stop here.
    ensure(picture.w == kScpuWidth && picture.h == kScpuHeight && picture.pixels.size() == kScpuPixels,
           "the SuperCPU working picture is 160 × 200");
    ensure(edges.empty() || edges.size() == kScpuPixels, "the edge mask covers the working picture");
    // The context refers to the caller's picture and edge bytes instead of copying them, so both
    // must outlive it. The Lab picture is its own.
    ScpuSolveContext context{picture, picture_to_lab(picture), edges};
    context.palette = palette;
    context.lab_palette = palette_to_lab(palette);
    context.dither = dither;
    context.allowed = allowed == 0 ? kAllColours : allowed;
    if (reserve && *reserve < 16) context.reserve = reserve;
    context.quality = quality;
    context.vic = vic;
    return context;
}

// The cost model should match what the dither can show, or the background and sets would be chosen
// for mixes that never appear. The pair kinds therefore build their table from the levels of their
// own threshold matrix.
CellDither scpu_cost_dither(DitherMethod kind, const ScpuSolveContext& context) {
    switch (kind) {
    case DitherMethod::pair2:
    case DitherMethod::pair4:
        return CellDither::pair_mix(
            pair_mix_table(context.lab_palette, threshold_matrix(kind, 2, 1, context.dither.wide).levels, kPairMixBias));
    case DitherMethod::none:
        return CellDither::nearest();
    default:
        return CellDither::blended();
    }
}

// With background 5 and no reserve, the set {2, 5, 7, 9} gives 2, 7, 9; with reserve 9 it gives 2
// and 7, then 9 as the third. A set holding just the background gives 5, 5, 5. Colours beyond the
// three places are dropped, so callers should pass sets that fit beside the background.
std::vector<ScpuCellColours> scpu_cell_colours(std::span<const ColourSet> sets, OptionalColour reserve,
                                               ColourIndex background) {
    std::vector<ScpuCellColours> out;
    out.reserve(sets.size());
    for (const ColourSet set : sets) {
        std::vector<ColourIndex> list;
        for (ColourIndex c = 0; c < 16; ++c)
            if ((set & colour_bit(c)) && c != background && !(reserve && c == *reserve)) list.push_back(c);
        while (list.size() < 2) list.push_back(list.empty() ? background : list.front());
        // The list was padded to two entries at most, so a size of three or more means a real
        // third colour. Otherwise the first is repeated, which adds no new colour.
        const ColourIndex third = reserve ? *reserve : list.size() >= 3 ? list[2] : list[0];
        out.push_back({list[0], list[1], third});
    }
    return out;
}

std::pair<ScpuSolveState, IndexImage> cells_solve_optimised(const ScpuSolveContext& context, DitherMethod kind,
                                                            const ScpuSolveState& state,
                                                            std::span<const float> pixel_pairs) {
    PairErrorTable table;
    // The caller's errors are used when their count is exactly right. An empty or differently
    // sized span falls through to computing the table here.
    if (pixel_pairs.size() == kScpuPixels * kColourPairCount) {
        // The same errors, a block of 4 × 8 pixels a cell.
        table.resize(pixel_pairs.size());
        parallel::for_each_index(kScpuCells, [&](std::size_t cell) {
            // Cell 41 is column 1 of the second cell row, so its block starts at x 4, y 8. Each
            // cell fills its own run of 32 pixels' errors, which lets the cells be copied in
            // parallel without locking.
            const std::size_t x0 = (cell % kScpuColumns) * 4;
            const std::size_t y0 = (cell / kScpuColumns) * 8;
            float* out = &table[cell * 32 * kColourPairCount];
            for (std::size_t line = 0; line < 8; ++line, out += 4 * kColourPairCount) {
                const float* row = &pixel_pairs[((y0 + line) * kScpuWidth + x0) * kColourPairCount];
                std::copy(row, row + 4 * kColourPairCount, out);
            }
        });
    } else {
        table = cells_pair_errors(context.lab, kScpuWidth, kScpuHeight, context.lab_palette, context.dither.spread, 4, 8,
                                  scpu_cost_dither(kind, context));
    }
    const bool best = context.quality == Quality::best;
    // At quality best each allowed colour is a candidate background. Otherwise a list drawn from
    // the picture's nearest colours limits the search.
    const std::vector<std::uint8_t> candidates =
        best ? colours_of(context.allowed)
             : colours_by_nearest_count(context.lab, context.lab_palette, context.allowed, 4);
    BackgroundResult chosen = best_background(table, 32, 3, context.reserve, context.allowed, candidates);
    const ColourIndex b = chosen.background;

    ScpuSolveState out;
    out.candidates = state.candidates;
    out.badline_choices.reserve(state.badline_choices.size());
    for (const std::vector<ColourIndex>& list : state.badline_choices) {
        // With background 6, the list 0, 6, 11 becomes 6, 0, 11. Skipping the old entry avoids a
        // duplicate, and a list that lacked the background grows by one.
        std::vector<ColourIndex> moved{b};
        for (const ColourIndex c : list)
            if (c != b) moved.push_back(c);
        out.badline_choices.push_back(std::move(moved));
    }
    out.backgrounds.assign(kScpuLineCells, b);

    IndexImage indexes(kScpuWidth, kScpuHeight);
    if (context.vic == Vic::c64c) {
        // The gray dots keep the background off pixels the cell sets would give it, so the
        // dither runs under the masks the layers can show, and the optimiser (which knows
        // nothing of them) stays out.
        out.cells = scpu_cell_colours(chosen.sets, context.reserve, b);
        // The masks depend on both the triples and the backgrounds, so those two must be filled in
        // before this call.
        const std::vector<ColourSet> masks = scpu_pixel_masks(out.cells, out.backgrounds, context.vic);
        indexes.pixels = dither_indexes(context.picture, context.lab_palette, context.dither, masks, context.edges, 2, 1);
        return {std::move(out), std::move(indexes)};
    }

    const std::vector<ColourSet> masks = cell_values_to_pixels(chosen.sets, kScpuWidth, kScpuHeight, 4, 8);
    indexes.pixels = dither_indexes(context.picture, context.lab_palette, context.dither, masks, context.edges, 2, 1);
    // The sets are moved out here, which is why the masks above are made from them first.
    CellSets sets{std::move(chosen.sets), {}, 4, 8};
    if (best) {
        // The background and the reserve are present in each candidate set, so they are taken out
        // of `rest`; otherwise a free place could go to a colour the cell already has. A reserve
        // equal to the background is listed once.
        std::vector<std::uint8_t> fixed{b};
        if (context.reserve && *context.reserve != b) fixed.push_back(*context.reserve);
        ColourSet rest = context.allowed;
        for (const std::uint8_t c : fixed) rest = static_cast<ColourSet>(rest & ~colour_bit(c));
        // A cell shows the background and three more colours. A reserve takes one of those places,
        // leaving two to choose.
        const std::size_t add = context.reserve ? 2 : 3;
        sets.candidates = cells_choose_pairs_from_errors(table, 32, add, fixed, rest, kOptimiserCandidates);
        // A dither that yields a state goes to the local optimiser, and one that doesn't goes to
        // the diffused one. Both work on `indexes` and `sets` in place.
        if (const auto dither_state = make_dither_state(context.dither, context.lab_palette, 2, 1))
            optimize_cells_local(context.picture, indexes, sets, *dither_state, context.palette, context.lab_palette, 2,
                                 1, context.edges, kOptimiserPasses);
        else
            optimize_cells_diffused(context.picture, indexes, sets, context.dither, context.palette,
                                    context.lab_palette, 2, 1, context.edges, kOptimiserPasses);
    }
    // The triples come from the masks as they stand after the optimiser, so that they belong to
    // the same solution as the returned indexes. Below quality best these are still the sets
    // best_background chose.
    out.cells = scpu_cell_colours(sets.masks, context.reserve, b);
    return {std::move(out), std::move(indexes)};
}

} // namespace vardello
