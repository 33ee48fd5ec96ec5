// The band tables: the 36 tops, the band over every half-cell, where the own colour can show, the
// band of sprite 0 over each line pair, the Y tables of the first bands and the pair costs.

#include <array>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "colour/colour_pairs.hpp"
#include "flispr/bands.hpp"
#include "flispr/context.hpp"
#include "flispr/schedule.hpp"

namespace vardello {
namespace {

// Checks the band tables against literal values and against rules worked out from sprite and line
// pair numbers. The 36 bands are numbered sprite by sprite, five each for sprites 0 to 5 and six
// for sprite 6, and the grid and Y tables follow from their tops. A last test covers the index of
// unordered color pairs and the cost table filled through it.
TEST(FliSpriteBands, TopsBySpriteAndBand) {
    const std::vector<std::vector<std::int32_t>> tops = {{-2, 40, 82, 124, 166}, {0, 42, 84, 126, 168},
                                                         {-4, 38, 80, 122, 164}, {-6, 36, 78, 120, 162},
                                                         {-8, 34, 76, 118, 160}, {-10, 32, 74, 116, 158},
                                                         {-12, 30, 72, 114, 156, 198}};
    const SpriteBands& bands = sprite_bands();
    std::size_t e = 0;
    for (std::size_t s = 0; s < tops.size(); ++s)
        for (std::size_t b = 0; b < tops[s].size(); ++b, ++e) {
            SCOPED_TRACE(e);
            EXPECT_EQ(bands[e], (FliSpriteBand{s, b, tops[s][b]}));
        }
    EXPECT_EQ(e, kSpriteBandCount);
    EXPECT_EQ(&sprite_bands(), &bands); // built once
}

TEST(FliSpriteBands, BandOfOwnShownAndBugBand) {
    const BandGrid& grid = band_grid();
    ASSERT_EQ(grid.band_of.size(), 7200u);
    // A row is a line pair of 72 half-cells, and 100 rows make the 7200 entries.
    auto at = [&](std::size_t r, std::size_t j) { return r * 72 + j; };
    EXPECT_EQ(grid.band_of[at(99, 71)], 35);
    EXPECT_EQ(grid.band_of[at(15, 71)], 31);
    EXPECT_EQ(grid.band_of[at(14, 71)], 30);
    // The last line pair of each of sprite 6's first five bands: the next top is 30, and 30 / 2 -
    // 1 = 14.
    const std::vector<std::size_t> hidden_rows = {14, 35, 56, 77, 98};
    for (std::size_t r = 0; r < 100; ++r)
        for (std::size_t j = 0; j < 72; ++j) {
            const std::uint8_t band = grid.band_of[at(r, j)];
            // The sixth band of sprite 6 (top 198) lies over line pair 99 alone, all 12 of its columns.
            EXPECT_EQ(band == 35, r == 99 && j >= 60) << r << " " << j;
            EXPECT_GE(band, 5) << "sprite 0's bands lie over the FLI bug only";
            // Band 35 gives 7 when divided by 5, so it is mapped back to sprite 6. Column 71 gives
            // 71 / 12 + 1 = 6.
            EXPECT_EQ(band / 5 == 7 ? 6u : band / 5u, std::min<std::size_t>(j / 12 + 1, 6)) << r << " " << j;
            const bool hidden = j >= 70 && std::find(hidden_rows.begin(), hidden_rows.end(), r) != hidden_rows.end();
            EXPECT_EQ(grid.own_shown[at(r, j)], hidden ? 0 : 1) << r << " " << j;
        }
    // Sprite 0's band changes between line pairs 19/20, 40/41, 61/62, 82/83.
    for (std::size_t r = 0; r < 100; ++r) {
        // The limits are half of sprite 0's tops 40, 82, 124 and 166.
        const std::uint8_t expected = r < 20 ? 0 : r < 41 ? 1 : r < 62 ? 2 : r < 83 ? 3 : 4;
        EXPECT_EQ(grid.bug_band[r], expected) << r;
    }
}

TEST(FliSpriteBands, FirstBandsAndLastY) {
    const BandYTables tables = fli_sprites_band_y_tables();
    // Sorted by Y, which is the top plus 50: sprite 6 starts at -12 + 50 = 38.
    const std::vector<std::pair<std::size_t, std::uint8_t>> first = {{6, 38}, {5, 40}, {4, 42}, {3, 44},
                                                                     {2, 46}, {0, 48}, {1, 50}};
    EXPECT_EQ(tables.first_bands, first);
    EXPECT_EQ(tables.last_y, (std::array<std::uint8_t, 7>{216, 218, 214, 212, 210, 208, 248}));
}

TEST(FliSpriteBands, PairCostsAreSymmetricThroughThePairIndex) {
    // Pairs with 0 take positions 0 to 15, then 1-1 is 16, 1-2 is 17 and 1-3 is 18.
    EXPECT_EQ(pair_index()[3][1], 18u);
    EXPECT_EQ(pair_index()[1][3], 18u);
    EXPECT_EQ(pair_index()[0][15], 15u);
    EXPECT_EQ(pair_index()[15][15], 135u);
    std::array<float, 136> sums{};
    // Every position gets a different value, so a cost read from a wrong position shows.
    for (std::size_t k = 0; k < sums.size(); ++k) sums[k] = static_cast<float>(k) * 0.5f;
    const PairCosts costs = pair_costs_from_sums(sums.data());
    EXPECT_EQ(costs[3][7], costs[7][3]);
    EXPECT_EQ(costs[3][7], sums[colour_pair_position(3, 7)]);
    EXPECT_EQ(costs[4][4], sums[colour_pair_position(4, 4)]);
}

} // namespace
} // namespace vardello
