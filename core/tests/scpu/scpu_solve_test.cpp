// The SuperCPU solve on a photograph at the working size: the colour settings, the kinds each
// quality tries, the gray dots of the C64C, the single-background cell solve and its colours.

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "cells/shared_colours.hpp"
#include "colour/palette.hpp"
#include "ppm_fixture.hpp"
#include "quantize/dispatch.hpp"
#include "scpu/solve.hpp"

namespace vardello {
namespace {

const Rgb16& solve_colodore() { return palette_table()[0].rgb; }

ColourSet bit(unsigned c) { return static_cast<ColourSet>(1u << c); }

// The rose photograph stretched to 160 × 200 by nearest sampling.
const RgbImage& rose() {
    // The picture is read and stretched once, on the first call, and then shared by the tests
    // through a reference that stays valid until the program ends.
    static const RgbImage picture = [] {
        const RgbImage source = testing::read_ppm_fixture("pipeline/rose_96x60.ppm");
        RgbImage out(160, 200);
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 0; x < 160; ++x) out.pixels[y * 160 + x] = source.pixels[(y * 60 / 200) * 96 + x * 96 / 160];
        return out;
    }();
    return picture;
}

Dither dither_of(DitherMethod method) {
    Dither d;
    d.method = method;
    return d;
}

// Eight colours keep the best quality's triples few; four, under the sanitizers, fewer still.
constexpr ColourSet kEight = 0x00FF;
#if VARDELLO_SANITIZED
constexpr ColourSet kFew = 0x000F;
#else
constexpr ColourSet kFew = kEight;
#endif

// The defaults describe the plainest solve: C64, all colours, no reserve and no log. A test names
// only what it varies.
ScpuSolveResult solve(DitherMethod method, Quality quality, Vic vic = Vic::c64, ColourSet allowed = kAllColours,
                      OptionalColour reserve = std::nullopt, ScpuSolveLog* log = nullptr) {
    return scpu_solve(rose(), solve_colodore(), allowed, dither_of(method), reserve, {}, quality, vic, log);
}

// The error is compared exactly, not within a tolerance, so both solves must do the same
// floating-point work in the same order.
void expect_same(const ScpuSolveResult& a, const ScpuSolveResult& b) {
    EXPECT_EQ(a.indexes, b.indexes);
    EXPECT_EQ(a.layers, b.layers);
    EXPECT_EQ(a.error, b.error);
}

// With a single allowed colour even cell entries and backgrounds that no pixel uses must hold it,
// so filler values can't bring in a forbidden colour.
TEST(ScpuSolve, AllowedColoursAndReserve) {
    for (const Vic vic : {Vic::c64, Vic::c64c}) {
        SCOPED_TRACE(static_cast<int>(vic));
        const ScpuSolveResult one = solve(DitherMethod::floyd, Quality::fast, vic, bit(6));
        EXPECT_TRUE(std::all_of(one.indexes.begin(), one.indexes.end(), [](ColourIndex c) { return c == 6; }));
        EXPECT_TRUE(std::all_of(one.layers.cells.begin(), one.layers.cells.end(),
                                [](const ScpuCellColours& c) { return c == ScpuCellColours{6, 6, 6}; }));
        EXPECT_TRUE(std::all_of(one.layers.backgrounds.begin(), one.layers.backgrounds.end(),
                                [](ColourIndex c) { return c == 6; }));
    }
    const ScpuSolveResult all = solve(DitherMethod::none, Quality::fast);
    // An empty set of allowed colours means all of them, and a reserve of 16, past the last colour
    // index 15, counts as no reserve.
    expect_same(solve(DitherMethod::none, Quality::fast, Vic::c64, 0), all);
    expect_same(solve(DitherMethod::none, Quality::fast, Vic::c64, kAllColours, 16), all);
    // A reserved colour outside the picture's own stays out of the shown picture only where unused.
    const ScpuSolveResult reserved = solve(DitherMethod::none, Quality::fast, Vic::c64, kEight, 3);
    EXPECT_TRUE(std::all_of(reserved.indexes.begin(), reserved.indexes.end(), [](ColourIndex c) { return c < 8; }));
}

// An ordered dither is tried with its own cost model and with that of kind none, while floyd and
// pair2 are tried with their own alone. Refinement is off in both fast solves whose log is read
// and on in the best one.
TEST(ScpuSolve, KindsEachQualityTries) {
    ScpuSolveLog ordered;
    const ScpuSolveResult bayer = solve(DitherMethod::bayer4, Quality::fast, Vic::c64, kFew, std::nullopt, &ordered);
    ASSERT_EQ(ordered.kinds.size(), 2u);
    EXPECT_EQ(ordered.kinds[0].kind, DitherMethod::bayer4);
    EXPECT_EQ(ordered.kinds[1].kind, DitherMethod::none);
    EXPECT_FALSE(ordered.kinds[0].refine || ordered.kinds[1].refine);
    EXPECT_TRUE(ordered.cell_solve_tried);
    // The bound is an inequality because the cell solve also competes and may beat both kinds.
    EXPECT_LE(bayer.error, std::min(ordered.kinds[0].error, ordered.kinds[1].error));

    // The kind only changes the cost model: kind none under bayer4 dithers with bayer4.
    const ScpuSolveContext bayer_context =
        make_scpu_solve_context(rose(), {}, solve_colodore(), kFew, dither_of(DitherMethod::bayer4), std::nullopt,
                                Quality::fast, Vic::c64);
    const ScpuSolveContext none_context =
        make_scpu_solve_context(rose(), {}, solve_colodore(), kFew, dither_of(DitherMethod::none), std::nullopt,
                                Quality::fast, Vic::c64);
    // Both calls use the cost model of kind none and differ only in the dither held by the
    // context, so different indexes show that the final dithering follows the context. The first
    // call repeats the second try logged above and must reach exactly its error.
    const ScpuSolveResult bayer_none = scpu_solve_kind(bayer_context, DitherMethod::none, false);
    const ScpuSolveResult plain_none = scpu_solve_kind(none_context, DitherMethod::none, false);
    EXPECT_EQ(bayer_none.error, ordered.kinds[1].error);
    EXPECT_NE(bayer_none.indexes, plain_none.indexes);

    ScpuSolveLog floyd;
    // The result is dropped, as only the log matters here.
    solve(DitherMethod::floyd, Quality::best, Vic::c64, kFew, std::nullopt, &floyd);
    ASSERT_EQ(floyd.kinds.size(), 1u);
    EXPECT_EQ(floyd.kinds[0].kind, DitherMethod::floyd);
    EXPECT_TRUE(floyd.kinds[0].refine);
    EXPECT_FALSE(floyd.cell_solve_tried);

    ScpuSolveLog pair;
    solve(DitherMethod::pair2, Quality::fast, Vic::c64, kFew, std::nullopt, &pair);
    ASSERT_EQ(pair.kinds.size(), 1u);
    EXPECT_FALSE(pair.kinds[0].refine);
}

// Under the C64C no pixel at a gray dot shows its background; every solved picture shows as solved.
TEST(ScpuSolve, GrayDotsKeepTheirCellColours) {
    for (const Quality quality : {Quality::fast, Quality::best}) {
        SCOPED_TRACE(static_cast<int>(quality));
        const ScpuSolveResult r = solve(DitherMethod::pair2, quality, Vic::c64c, kFew);
        // Pixel value 0 selects the background, so a solved pixel at a gray dot must hold 1, 2 or
        // 3, one of its cell's own colours.
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 0; x < 160; ++x)
                if (scpu_gray_dot(x, y, Vic::c64c)) {
                    EXPECT_NE(r.layers.pixels[y * 160 + x], 0) << x << "," << y;
                }
        // Rendering the layers with their gray dots must give back the solver's indexes, so no
        // pixel was solved to a colour that the chip would replace.
        EXPECT_EQ(scpu_render_shown(r.layers, Vic::c64c), r.indexes);
    }
}

// The background and the reserve are taken out of the set, and the rest fills the entries in
// ascending order. Spare entries repeat the first colour, or the background if nothing is left,
// and a reserve always takes the third. With background 4, the set {1, 4, 12} gives {1, 12, 1},
// and {1, 2, 4, 12} with reserve 2 gives {1, 12, 2}.
TEST(ScpuSolve, CellColoursOfASet) {
    struct Case {
        ColourSet set;
        OptionalColour reserve;
        ColourIndex background;
        ScpuCellColours expected;
    };
    const Case cases[] = {
        {bit(4), std::nullopt, 4, {4, 4, 4}},
        {bit(4), 9, 4, {4, 4, 9}},
        {static_cast<ColourSet>(bit(4) | bit(9)), 9, 4, {4, 4, 9}},
        {static_cast<ColourSet>(bit(1) | bit(4) | bit(12)), std::nullopt, 4, {1, 12, 1}},
        {static_cast<ColourSet>(bit(1) | bit(2) | bit(4) | bit(12)), std::nullopt, 4, {1, 2, 12}},
        {static_cast<ColourSet>(bit(1) | bit(2) | bit(4) | bit(12)), 2, 4, {1, 12, 2}},
        {bit(7), std::nullopt, 4, {7, 7, 7}},
    };
    for (const Case& c : cases) {
        const std::vector<ColourSet> sets{c.set};
        EXPECT_EQ(scpu_cell_colours(sets, c.reserve, c.background).front(), c.expected) << c.set;
    }
}

// The expected result is rebuilt from the lower-level functions and must match exactly. This pins
// which inputs the solve uses: the context's Lab picture, palette and spread, and the cost model
// of the given kind.
TEST(ScpuSolve, SingleBackgroundCellSolve) {
    ScpuSolveState empty;
    // The three lists cover different starting points: one may already begin with the chosen
    // background, one is empty, and one holds 3 and 5 in the other order with more behind them.
    empty.badline_choices = {{3, 5}, {}, {5, 3, 8, 9}};
    // Fast on the C64: the dither of the best background's cell sets, nothing more.
    const ScpuSolveContext fast = make_scpu_solve_context(rose(), {}, solve_colodore(), kAllColours,
                                                          dither_of(DitherMethod::floyd), std::nullopt, Quality::fast,
                                                          Vic::c64);
    const auto [state, indexes] = cells_solve_optimised(fast, DitherMethod::floyd, empty);
    // Costs are summed over whole 4 × 8 cells here, since one set of colours has to serve all
    // eight lines of a cell.
    const PairErrorTable table = cells_pair_errors(fast.lab, 160, 200, fast.lab_palette, fast.dither.spread, 4, 8,
                                                   scpu_cost_dither(DitherMethod::floyd, fast));
    const BackgroundResult chosen =
        best_background(table, 32, 3, std::nullopt, kAllColours,
                        colours_by_nearest_count(fast.lab, fast.lab_palette, kAllColours, 4));
    // Each cell's set is copied to its 32 pixels, because the dither takes one mask per pixel.
    const std::vector<ColourSet> masks = cell_values_to_pixels(chosen.sets, 160, 200, 4, 8);
    EXPECT_EQ(indexes.pixels, dither_indexes(rose(), fast.lab_palette, fast.dither, masks, {}, 2, 1));
    const ColourIndex b = chosen.background;
    // The layers could hold a background for every cell on every line, but this solve gives all of
    // them the same one.
    EXPECT_TRUE(std::all_of(state.backgrounds.begin(), state.backgrounds.end(), [&](ColourIndex c) { return c == b; }));
    EXPECT_EQ(state.cells, scpu_cell_colours(chosen.sets, std::nullopt, b));
    ASSERT_EQ(state.badline_choices.size(), 3u);
    // The chosen background must lead every badline list and appear there once, so a list that
    // already held it must not end up with a duplicate.
    for (const auto& list : state.badline_choices) {
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front(), b);
        EXPECT_EQ(std::count(list.begin(), list.end(), b), 1);
    }
    // The list that began empty gains the chosen background and nothing else.
    EXPECT_EQ(state.badline_choices[1].size(), 1u);

    // On the C64C the optimiser never runs, at best quality either: the dither of the masks
    // the layers can show.
    const ScpuSolveContext c64c = make_scpu_solve_context(rose(), {}, solve_colodore(), kEight,
                                                          dither_of(DitherMethod::pair2), std::nullopt, Quality::best,
                                                          Vic::c64c);
    const auto [dotted, dotted_indexes] = cells_solve_optimised(c64c, DitherMethod::pair2, empty);
    // The masks are rebuilt from the returned state, so they leave the background out at the gray
    // dots. Dithering with the plain cell sets could put it where the C64C shows gray.
    const std::vector<ColourSet> shown = scpu_pixel_masks(dotted.cells, dotted.backgrounds, Vic::c64c);
    EXPECT_EQ(dotted_indexes.pixels, dither_indexes(rose(), c64c.lab_palette, c64c.dither, shown, {}, 2, 1));
}

// On a flat picture every cell column pays alike, but the last wide pixel, half under the
// border, weighs half, and cell column 0's backgrounds also fill the first hires column.
TEST(ScpuSolve, CandidateCostsAtThePictureEdges) {
    // One flat colour without dithering makes every pixel cost the same, so any difference between
    // cell columns comes from the picture's edges alone.
    RgbImage flat(160, 200);
    std::fill(flat.pixels.begin(), flat.pixels.end(), Rgb{140.0f, 90.0f, 60.0f});
    for (const Vic vic : {Vic::c64, Vic::c64c}) {
        SCOPED_TRACE(static_cast<int>(vic));
        const ScpuSolveContext context = make_scpu_solve_context(flat, {}, solve_colodore(), kAllColours,
                                                                 dither_of(DitherMethod::none), std::nullopt,
                                                                 Quality::fast, vic);
        const PairErrorTable pairs = cells_pair_errors(context.lab, 160, 200, context.lab_palette,
                                                       context.dither.spread, 1, 1,
                                                       scpu_cost_dither(DitherMethod::none, context));
        // This is the cost of the strip beside column 0: for each colour, half the squared Lab
        // distance, as the strip is one hires column and so half a wide pixel. The first pixel's
        // Lab value serves all eight lines because the picture is flat.
        std::array<std::array<float, 16>, 8> edge{};
        for (std::size_t k = 0; k < 16; ++k) {
            const float dl = context.lab[0].l - context.lab_palette[k].l;
            const float da = context.lab[0].a - context.lab_palette[k].a;
            const float db = context.lab[0].b - context.lab_palette[k].b;
            for (auto& line : edge) line[k] = 0.5f * (dl * dl + da * da + db * db);
        }
        // Cells away from the left edge have no such strip, so they get zeros.
        const std::array<std::array<float, 16>, 8> none{};
        const auto first = scpu_cell_candidates(context, pairs, edge, 3, 0);
        const auto inner = scpu_cell_candidates(context, pairs, none, 3, 20);
        const auto last = scpu_cell_candidates(context, pairs, none, 3, 39);
        ASSERT_EQ(first.size(), inner.size());
        ASSERT_EQ(last.size(), inner.size());
        // Candidates are compared by position, which is valid only if every column lists the same
        // colour sets in the same order; the size checks above and the colour check below
        // establish that.
        for (std::size_t t = 0; t < inner.size(); ++t) {
            ASSERT_EQ(first[t].colours, inner[t].colours);
            for (std::size_t k = 0; k < 16; ++k)
                EXPECT_FLOAT_EQ(first[t].badline_costs[k], inner[t].badline_costs[k] + edge[0][k]);
            // On the C64C the strip beside the other seven lines is gray whatever background is
            // chosen, so it adds nothing to their cost. The checks on the last column are skipped
            // because pixel 159 has no gray dot while the last pixel of an inner cell has one, and
            // the two costs are no longer in a simple ratio.
            if (vic == Vic::c64c) {
                EXPECT_EQ(first[t].rest_cost, inner[t].rest_cost);
                continue;
            }
            // Four equal pixels a line; the last column's fourth counts half.
            EXPECT_FLOAT_EQ(last[t].rest_cost, inner[t].rest_cost * 3.5f / 4.0f);
            // If a pixel costs e, an inner line costs 4e and a line of the last column 3.5e, hence
            // the factor. Colour 4 is just one sample background.
            EXPECT_FLOAT_EQ(last[t].badline_costs[4], inner[t].badline_costs[4] * 3.5f / 4.0f);
            // The strip can only add to the cost. The amount depends on which background suits
            // each line best, so only the direction is checked.
            EXPECT_GE(first[t].rest_cost, inner[t].rest_cost);
        }
    }
}

// A result that depended on how work is divided among threads, for instance through the order in
// which floats are summed, would break the exact comparison.
TEST(ScpuSolve, SameOnOneThreadAndMany) {
#if VARDELLO_SANITIZED
    const Quality refined = Quality::fast;
#else
    const Quality refined = Quality::best;
#endif
    // The two pairs take different routes: floyd is tried with one kind, while bayer2 is an
    // ordered dither at fast quality.
    for (const auto& [method, quality] : {std::pair{DitherMethod::floyd, refined}, std::pair{DitherMethod::bayer2, Quality::fast}}) {
        auto run = [&](std::size_t threads) {
            return parallel::with_threads(threads, [&] { return solve(method, quality, Vic::c64, kFew); });
        };
        expect_same(run(1), run(8));
    }
}

} // namespace
} // namespace vardello
