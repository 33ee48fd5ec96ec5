// The split of a picture into the FLI layer and the sprite bands, both variants, and the
// multicolor FLI layer solve and half-cell sums it is built on.

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/palette.hpp"
#include "flispr/encode.hpp"
#include "flispr/layer.hpp"
#include "flispr/split.hpp"
#include "fixtures.hpp"

namespace vardello {
namespace {

using testing::colodore;

std::array<ColourIndex, kSpriteBandCount> owns_cycling() { return testing::cycling_owns(); }

std::vector<std::uint8_t> random_picture(std::size_t w, unsigned seed, unsigned colours = 16) {
    return testing::random_fli_sprites_picture(w, seed, colours);
}

TEST(FliSpritesSplit, OneColourPictureInTheFirstSharedColourIsShownWhole) {
    for (const bool multicolor : {false, true}) {
        SCOPED_TRACE(multicolor);
        const std::size_t w = multicolor ? 160 : 320;
        const std::vector<std::uint8_t> picture(w * 200, 6);
        const FliSpritesSplit split = split_fli_sprites(picture, multicolor, {6, 1}, owns_cycling(), 0, colodore());
        EXPECT_EQ(split.shown, picture);
        EXPECT_EQ(std::count(split.unshown.begin(), split.unshown.end(), 1), 0);
        // Every bug block takes the first shared colour.
        for (std::size_t e = 0; e < 5; ++e)
            for (std::size_t j = e == 0 ? 1 : 0; j < 21 && sprite_bands()[e].top / 2 + static_cast<std::int32_t>(j) < 100; ++j)
                for (std::size_t x = 0; x < 12; ++x) EXPECT_EQ(split.layers.sprites[e][j * 12 + x], 1) << e << " " << j;
    }
}

// A black picture: every cell takes (0, 0), and a pixel as near its upper colour as its back
// colour shows the upper one with bit value 1.
TEST(FliSpritesSplit, HiresTieGoesToTheUpperColour) {
    const std::vector<std::uint8_t> picture(320 * 200, 0);
    const FliSpritesSplit split = split_fli_sprites(picture, false, {1, 2}, owns_cycling(), std::nullopt, colodore());
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 312; x < 320; ++x) EXPECT_EQ(split.layers.pixel_bits[y * 320 + x], 1) << x << " " << y;
    // Half-cells whose best colour is the cell's lower colour stay transparent.
    for (std::size_t e = 5; e < kSpriteBandCount; ++e)
        for (const std::uint8_t v : split.layers.sprites[e]) EXPECT_EQ(v, 0) << e;
    // All but the FLI bug's columns, where sprite 0 has no black.
    for (std::size_t i = 0; i < picture.size(); ++i) EXPECT_EQ(split.unshown[i], i % 320 < 24 ? 1 : 0) << i;
}

TEST(FliSpritesSplit, BandAboveThePictureLeavesItsFirstRowEmpty) {
    const std::vector<std::uint8_t> picture(320 * 200, 6);
    const FliSpritesSplit split = split_fli_sprites(picture, false, {6, 1}, owns_cycling(), std::nullopt, colodore());
    // Band 0 (sprite 0, top -2): row 0 lies above the picture, row 1 shows line pair 0.
    for (std::size_t x = 0; x < 12; ++x) {
        EXPECT_EQ(split.layers.sprites[0][x], 0);
        EXPECT_EQ(split.layers.sprites[0][12 + x], 1);
    }
    // Sprite 6's first band (top -12): six rows above the picture.
    for (std::size_t i = 0; i < 6 * 12; ++i) EXPECT_EQ(split.layers.sprites[30][i], 0);
}

TEST(FliSpritesSplit, MulticolorHalfCellIsOpaqueOnlyWhenExact) {
    std::vector<std::uint8_t> picture(160 * 200, 0);
    // Half-cell 5 of line pair 10: x 22-23 of lines 20-21, all in the second shared colour.
    for (std::size_t y = 20; y < 22; ++y)
        for (std::size_t x = 22; x < 24; ++x) picture[y * 160 + x] = 2;
    // Half-cell 20 of line pair 30: three in the first shared colour and one pixel off.
    for (std::size_t y = 60; y < 62; ++y)
        for (std::size_t x = 52; x < 54; ++x) picture[y * 160 + x] = 7;
    picture[61 * 160 + 53] = 8;
    const FliSpritesSplit split = split_fli_sprites(picture, true, {7, 2}, owns_cycling(), 0, colodore());
    auto half_cell_value = [&](std::size_t r, std::size_t j) {
        const std::size_t e = band_grid().band_of[72 * r + j];
        const std::int32_t row = static_cast<std::int32_t>(r) - sprite_bands()[e].top / 2;
        return split.layers.sprites[e][static_cast<std::size_t>(row) * 12 + j % 12];
    };
    EXPECT_EQ(half_cell_value(10, 5), 3);
    EXPECT_EQ(half_cell_value(30, 20), 0);
    EXPECT_EQ(split.shown[20 * 160 + 22], 2);
    // The FLI layer shows all four.
    EXPECT_EQ(split.shown[60 * 160 + 52], 7);
    EXPECT_EQ(split.shown[61 * 160 + 53], 8);
    // Only the FLI bug's columns, where sprite 0 can't show the background, are off.
    for (std::size_t i = 0; i < split.unshown.size(); ++i) EXPECT_EQ(split.unshown[i], i % 160 < 12 ? 1 : 0) << i;
}

TEST(FliSpritesSplit, HiresTiesAndOwnColourWhereItCantShow) {
    // A picture all in colour 9 on the half-cells of sprite 6's last two columns at line pair 14,
    // where the band's own colour can't show: 9 is that band's own colour.
    std::array<ColourIndex, kSpriteBandCount> owns{};
    owns.fill(9);
    std::vector<std::uint8_t> picture(320 * 200, 0);
    for (std::size_t y = 28; y < 30; ++y)
        for (std::size_t x = 24 + 4 * 70; x < 24 + 4 * 72; ++x) picture[y * 320 + x] = 9;
    const FliSpritesSplit split = split_fli_sprites(picture, false, {0, 1}, owns, std::nullopt, colodore());
    // Band 30 (sprite 6, top -12) row 20 is line pair 14.
    EXPECT_NE(split.layers.sprites[30][20 * 12 + 10], 2);
    EXPECT_NE(split.layers.sprites[30][20 * 12 + 11], 2);
    // The same colour one line pair lower can be the sprite's own colour.
    std::vector<std::uint8_t> lower(320 * 200, 0);
    for (std::size_t y = 30; y < 32; ++y)
        for (std::size_t x = 24 + 4 * 70; x < 24 + 4 * 72; ++x) lower[y * 320 + x] = 9;
    const FliSpritesSplit split_lower = split_fli_sprites(lower, false, {0, 1}, owns, std::nullopt, colodore());
    EXPECT_EQ(split_lower.shown, lower);
}

TEST(FliSpritesSplit, LinePair99SharesNinetyEightsColoursAndBugColumnsAreZero) {
    for (const bool multicolor : {false, true}) {
        const std::size_t w = multicolor ? 160 : 320;
        const std::vector<std::uint8_t> picture = random_picture(w, 5);
        const FliSpritesSplit split =
            split_fli_sprites(picture, multicolor, {1, 2}, owns_cycling(), 6, colodore());
        for (std::size_t c = 0; c < 40; ++c) {
            if (!multicolor) {
                EXPECT_EQ(split.layers.pairs[99 * 40 + c], split.layers.pairs[98 * 40 + c]) << c;
            }
            for (std::size_t p = 0; p < 100 && c < 3; ++p) EXPECT_EQ(split.layers.pairs[p * 40 + c], (FliCellPair{0, 0}));
        }
        // shown is the FLI layer where no sprite covers it.
        const std::vector<std::uint8_t> layer = fli_layer_pixels(split.layers, 6);
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = w - w / 40; x < w; ++x) EXPECT_EQ(split.shown[y * w + x], layer[y * w + x]);
        for (std::size_t i = 0; i < split.shown.size(); ++i)
            EXPECT_EQ(split.unshown[i], split.shown[i] != picture[i] ? 1 : 0);
    }
}

TEST(FliSpritesSplit, SameWithOneThreadAndEight) {
    for (const bool multicolor : {false, true}) {
        const std::size_t w = multicolor ? 160 : 320;
        const std::vector<std::uint8_t> picture = random_picture(w, 9);
        auto run = [&] { return split_fli_sprites(picture, multicolor, {1, 12}, owns_cycling(), 0, colodore()); };
        const FliSpritesSplit one = parallel::with_threads(1, run);
        const FliSpritesSplit eight = parallel::with_threads(8, run);
        EXPECT_EQ(one.shown, eight.shown);
        EXPECT_EQ(one.layers.pixel_bits, eight.layers.pixel_bits);
        EXPECT_EQ(one.layers.pairs, eight.layers.pairs);
        EXPECT_EQ(one.layers.sprites, eight.layers.sprites);
        EXPECT_EQ(one.layers.colour_ram, eight.layers.colour_ram);
    }
}

// The f64 distance table, not the f32 Lab of the metric: black to white is exactly L 100.
TEST(FliSpritesSplit, PaletteDistancesInDoublePrecision) {
    Rgb16 palette{};
    palette[1] = {255, 255, 255};
    const PaletteDistances d = palette_distances(palette);
    EXPECT_FLOAT_EQ(d[0][1], 100.0f);
    EXPECT_EQ(d[1][0], d[0][1]);
    EXPECT_EQ(d[5][5], 0.0f);
}

class ConstantErrors final : public PixelErrorSource {
public:
    void add(std::size_t, std::uint8_t candidate, float* sums) const override {
        for (std::size_t k = 0; k < 136; ++k) sums[k] += static_cast<float>((k + 7 * candidate) % 13);
    }
};

TEST(FliSpritesLayer, EmptyMaskAndLinePair99) {
    const std::vector<std::uint8_t> none(160 * 200, 0);
    for (const std::uint8_t bg : {0, 5}) {
        const FliLayerSolution layer = solve_multicolor_fli_layer(bg, none, ConstantErrors());
        EXPECT_EQ(layer.error_sum, 0.0f);
        for (const std::uint8_t c : layer.colour_ram) EXPECT_EQ(c, bg == 0 ? 1 : 0);
        for (const std::uint16_t p : layer.pairs) EXPECT_EQ(p, 0);
    }
    // Pixels of lines 198-199 alone decide line pair 98's pairs in row 24.
    std::vector<std::uint8_t> mask(160 * 200, 0);
    for (std::size_t x = 0; x < 160; ++x) mask[199 * 160 + x] = 1;
    const FliLayerSolution layer = solve_multicolor_fli_layer(0, mask, ConstantErrors());
    for (std::size_t c = 0; c < 40; ++c) {
        EXPECT_EQ(layer.pairs[99 * 40 + c], layer.pairs[98 * 40 + c]);
        EXPECT_NE(layer.colour_ram[24 * 40 + c], 0); // never the background
    }
    EXPECT_GT(layer.error_sum, -1.0f);
}

TEST(FliSpritesLayer, HalfCellSumsInTheirOrder) {
    std::vector<float> values(160 * 200, 0.0f);
    values[0 * 160 + 12] = 1e8f;
    values[0 * 160 + 13] = 1.0f;
    values[1 * 160 + 12] = -1e8f;
    values[1 * 160 + 13] = 1.0f;
    values[199 * 160 + 155] = 3.0f;
    const std::vector<float> sums = half_cell_sums(values);
    ASSERT_EQ(sums.size(), 7200u);
    // ((0 + 1e8) + 1) - 1e8 + 1 in f32: the 1 after 1e8 is lost.
    EXPECT_EQ(sums[0], 1.0f);
    EXPECT_EQ(sums[99 * 72 + 71], 3.0f);
    std::vector<float> colour(160 * 200 * 16, 0.0f);
    colour[(1 * 160 + 13) * 16 + 4] = 2.5f;
    const std::vector<float> per_colour = half_cell_colour_sums(colour);
    ASSERT_EQ(per_colour.size(), 7200u * 16);
    EXPECT_EQ(per_colour[0 * 16 + 4], 2.5f);
}

} // namespace
} // namespace vardello

namespace vardello {
namespace {

// A koalafli context whose pair errors are each pixel's distance to the nearer colour of the
// pair, plus `tilt` times (pair position mod 7), so that fewer sums tie.
FliSpritesContext distance_context(const std::vector<std::uint8_t>& picture, float tilt = 0.0f) {
    FliSpritesContext context;
    context.width = 160;
    const PaletteDistances d = palette_distances(colodore());
    context.pair_errors.resize(picture.size() * 136);
    const ColourPairs& pairs = colour_pairs();
    for (std::size_t i = 0; i < picture.size(); ++i)
        for (std::size_t q = 0; q < 136; ++q)
            context.pair_errors[i * 136 + q] =
                std::min(d[picture[i]][pairs[q].first], d[picture[i]][pairs[q].second]) + tilt * float(q % 7);
    return context;
}

// With pair errors that are each pixel's distance to the nearer colour of the pair, a layer's
// error sum is the sum of its pixels' least errors over the four colours of their cells.
TEST(FliSpritesLayer, ContextSourceAndPixelErrorsAgree) {
    const std::vector<std::uint8_t> picture = random_picture(160, 3, 6);
    const FliSpritesContext context = distance_context(picture);
    // Char rows 0, 12 and 24 (24 with line pair 99) count; the other rows cost nothing.
    std::vector<std::uint8_t> mask(picture.size(), 0);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = (i / 160 / 8) % 12 == 0 ? 1 : 0;
    const std::uint8_t background = 0;
    const FliLayerSolution layer = solve_multicolor_fli_layer(background, mask, ContextPairErrors(context, background));
    for (const std::uint8_t c : layer.colour_ram) EXPECT_NE(c, background);
    const std::vector<float> errors = fli_layer_pixel_errors(layer, background, context);
    double sum = 0.0;
    for (std::size_t i = 0; i < errors.size(); ++i) sum += mask[i] ? static_cast<double>(errors[i]) : 0.0;
    EXPECT_NEAR(sum, static_cast<double>(layer.error_sum), 1e-3 * std::max(1.0, sum));
    EXPECT_GT(sum, 0.0);
    // The same through one thread.
    const FliLayerSolution one = parallel::with_threads(
        1, [&] { return solve_multicolor_fli_layer(background, mask, ContextPairErrors(context, background)); });
    EXPECT_EQ(one.pairs, layer.pairs);
    EXPECT_EQ(one.colour_ram, layer.colour_ram);
    EXPECT_EQ(one.error_sum, layer.error_sum);
}

} // namespace
} // namespace vardello

namespace vardello {
namespace {

// Sprite 0's pixels on equal distances: the first shared colour before the own colour, the own
// colour before the second shared colour.
TEST(FliSpritesSplit, BugBlockTies) {
    struct Case {
        std::array<ColourIndex, 2> shared;
        ColourIndex own;
        std::uint8_t colour;
        std::uint8_t value;
    };
    const PaletteDistances d = palette_distances(colodore());
    for (const Case& c : {Case{{5, 5}, 5, 5, 1}, Case{{5, 7}, 5, 5, 1}, Case{{5, 7}, 7, 7, 2}, Case{{7, 5}, 2, 5, 3}}) {
        std::array<ColourIndex, kSpriteBandCount> owns{};
        owns.fill(c.own);
        const std::vector<std::uint8_t> picture(160 * 200, c.colour);
        const BugSpritePixels bug = fli_bug_sprite_pixels(picture, d, 160, c.shared, owns, 1);
        EXPECT_EQ(std::count(bug.values.begin(), bug.values.end(), c.value), 1200) << int(c.shared[0]) << int(c.own);
        EXPECT_EQ(std::count(bug.colours.begin(), bug.colours.end(), c.colour), 1200);
    }
}

} // namespace
} // namespace vardello

namespace vardello {
namespace {

// The layer solve gives up colour RAM candidates that can't win; what it chooses is what the
// candidate rows of all sixteen colours make the least, pairs and costs bit for bit.
TEST(FliSpritesLayer, RowsAreTheLeastOfTheCandidateRows) {
    const std::vector<std::uint8_t> picture = random_picture(160, 11, 9);
    const FliSpritesContext context = distance_context(picture, 0.01f);
    const ColourPairs& pairs = colour_pairs();
    std::vector<std::uint8_t> mask(picture.size(), 1);
    for (std::size_t i = 0; i < mask.size(); i += 3) mask[i] = 0;
    for (const std::uint8_t background : {0, 6, 15}) {
        const ContextPairErrors source(context, background);
        for (const std::size_t row : {0u, 13u, 24u}) {
            SCOPED_TRACE(std::to_string(background) + " " + std::to_string(row));
            const FliLayerRow solved = solve_fli_layer_row(row, background, mask, source);
            std::vector<FliLayerCandidateRow> rows;
            for (std::uint8_t c = 0; c < 16; ++c) rows.push_back(colour_ram_candidate_row(row, c, background, mask, source));
            float cost = 0.0f;
            for (std::size_t c = 0; c < 40; ++c) {
                std::size_t best = background == 0 ? 1 : 0;
                for (std::size_t x = 0; x < 16; ++x)
                    if (x != background && rows[x].cell_costs[c] < rows[best].cell_costs[c]) best = x;
                ASSERT_EQ(solved.colour_ram[c], best) << c;
                for (std::size_t lp = 0; lp < 4; ++lp) {
                    const ColourPair& p = pairs[rows[best].pair_of[c * 4 + lp]];
                    ASSERT_EQ(solved.pairs[lp * 40 + c], p.first | (p.second << 8)) << c << " " << lp;
                }
                cost += rows[best].cell_costs[c];
            }
            EXPECT_EQ(solved.cost, cost);
        }
    }
}

} // namespace
} // namespace vardello
