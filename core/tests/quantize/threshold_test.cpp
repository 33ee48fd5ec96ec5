// Threshold maps: the fixed maps, the choice by method and pixel step, and the generated maps.

#include <algorithm>
#include <map>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "quantize/blue_noise.hpp"
#include "quantize/threshold.hpp"

namespace vardello {
namespace {

// Order numbers back from a map's values: (r + 0.5) / n is exact in single precision.
std::vector<std::uint32_t> orders_of(const ThresholdMatrix& m, std::uint32_t n) {
    std::vector<std::uint32_t> out;
    // Multiplying back gives r + 0.5 and the cast drops the half: 0.625 with n = 4 is 2.5, so
    // order 2. n has to be the map's own level count.
    for (float v : m.values) out.push_back(static_cast<std::uint32_t>(v * static_cast<float>(n)));
    return out;
}

// The order is taken by value because it gets sorted here. After sorting, a repeated or missing
// number breaks the run 0, 1, 2 and so on, so equality proves that each number occurs exactly
// once.
bool is_permutation_of_range(std::vector<std::uint32_t> order) {
    std::vector<std::uint32_t> want(order.size());
    std::iota(want.begin(), want.end(), 0u);
    std::sort(order.begin(), order.end());
    return order == want;
}

TEST(BlueNoise, SquareMapReproducesPublishedOrder) {
    const ThresholdMatrix& m = blue_noise_square();
    ASSERT_EQ(m.width, 64u);
    ASSERT_EQ(m.height, 64u);
    // 64 x 64 cells and 4096 levels give each cell a level to itself, which is why the orders can
    // be checked as a permutation.
    EXPECT_EQ(m.levels, 4096u);
    const auto order = orders_of(m, 4096);
    EXPECT_EQ(std::vector<std::uint32_t>(order.begin(), order.begin() + 8),
              (std::vector<std::uint32_t>{969, 2711, 2106, 622, 1199, 3724, 2356, 1998}));
    // Cells are stored row by row, so this is row 5, column 54: the cell that comes first in the
    // order.
    EXPECT_EQ(order[5 * 64 + 54], 0u);
    EXPECT_TRUE(is_permutation_of_range(order));
}

TEST(BlueNoise, WideMapReproducesPublishedOrder) {
    const ThresholdMatrix& m = blue_noise_wide();
    const auto order = orders_of(m, 4096);
    EXPECT_EQ(std::vector<std::uint32_t>(order.begin(), order.begin() + 8),
              (std::vector<std::uint32_t>{12, 713, 1150, 2434, 3828, 3257, 1084, 3414}));
    // The wide map starts in the same column as the square one, but in row 33.
    EXPECT_EQ(order[33 * 64 + 54], 0u);
    EXPECT_TRUE(is_permutation_of_range(order));
}

TEST(BlueNoise, FirstUseFromManyThreadsSeesOneFinishedMap) {
    // A fresh generation equals the shared map (read from the generated table), which every
    // thread sees at one address.
    const auto addresses = parallel::with_threads(8, [] {
        // Odd items ask for the square map and even ones for the wide map. Addresses 0 and 1
        // therefore stand for the two maps, and the loop below compares each address with the one
        // of its parity.
        return parallel::map(32, [](std::size_t i) { return i % 2 ? &blue_noise_square() : &blue_noise_wide(); });
    });
    for (std::size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(addresses[i], addresses[i % 2]);
    EXPECT_EQ(blue_noise_matrix(1), blue_noise_square());
    EXPECT_EQ(blue_noise_matrix(2), blue_noise_wide());
}

TEST(WideOrder8, GeneratedOrderEqualsTable) {
    const std::array<std::uint8_t, 64> want = {
        0,  32, 16, 50, 6,  36, 20, 54,  //
        62, 28, 42, 9,  57, 25, 44, 12,  //
        22, 52, 2,  34, 19, 49, 5,  38,  //
        46, 10, 59, 27, 41, 14, 61, 30,  //
        7,  37, 21, 55, 1,  33, 17, 51,  //
        56, 24, 45, 13, 63, 29, 43, 8,   //
        18, 48, 4,  39, 23, 53, 3,  35,  //
        40, 15, 60, 31, 47, 11, 58, 26,
    };
    // The table is pinned twice, to the literals above and to the generator below, so a change to
    // one of the two sides alone fails here.
    EXPECT_EQ(wide_order8(), want);
    // The table the process reads is the generator's output.
    EXPECT_EQ(std::vector<std::uint32_t>(wide_order8().begin(), wide_order8().end()), void_fill_order(8, 8, 2.0f, 1.5f));
}

TEST(ThresholdMaps, BayerAndBitReversalOrders) {
    EXPECT_EQ(orders_of(bayer_matrix(2), 4), (std::vector<std::uint32_t>{0, 2, 3, 1}));
    // A size of 3 yields the 16 cells of the 4x4 map, the next power of two.
    EXPECT_EQ(orders_of(bayer_matrix(3), 16),
              (std::vector<std::uint32_t>{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5}));
    const ThresholdMatrix b8 = bayer_matrix(8);
    EXPECT_EQ(b8.levels, 64u);
    EXPECT_TRUE(is_permutation_of_range(orders_of(b8, 64)));
    // A single cell has order 0 out of 1, hence (0 + 0.5) / 1.
    EXPECT_EQ(bayer_matrix(1).values, std::vector<float>{0.5f});

    // The value at x, y is rev(x) + w * rev(y), with each coordinate's bits reversed within its
    // own side. In the 4x4 map x = 1 becomes 2 and y = 1 becomes 4 * 2 = 8; in the map 2 wide and
    // 4 high, y = 1 gives 2 * 2 = 4.
    EXPECT_EQ(bit_reversal_matrix(4, 4),
              (std::vector<std::uint32_t>{0, 2, 1, 3, 8, 10, 9, 11, 4, 6, 5, 7, 12, 14, 13, 15}));
    EXPECT_EQ(bit_reversal_matrix(2, 4), (std::vector<std::uint32_t>{0, 1, 4, 5, 2, 3, 6, 7}));
    EXPECT_EQ(bit_reversal_matrix(1, 4), (std::vector<std::uint32_t>{0, 2, 1, 3}));
    EXPECT_TRUE(is_permutation_of_range(bit_reversal_matrix(8, 8)));
    // 3 is not a power of two, so its coordinates have no whole number of bits to reverse.
    EXPECT_THROW(bit_reversal_matrix(3, 4), InternalError);
}

TEST(ThresholdMaps, ChoiceByMethodStepAndWideVariant) {
    using M = DitherMethod;
    using W = DitherWide;
    // head holds the first values of the map, row by row, and may be shorter than the map; the
    // level counts further down cover the rest.
    struct Case { M method; std::uint32_t sx, sy; W wide; std::uint32_t w, h, levels; std::vector<float> head; };
    // The variant tells at a step of 2x1; the 1x1 and 1x2 cases here get the plain map. bayer2 in
    // rows is the bit reversal 0, 2, 1, 3 over 4 levels, one cell wide: 0.125, 0.625, 0.375,
    // 0.875.
    const Case cases[] = {
        {M::bayer2, 1, 1, W::rows, 2, 2, 4, {0.125f, 0.625f, 0.875f, 0.375f}},
        {M::bayer2, 1, 2, W::diagonal, 2, 2, 4, {0.125f, 0.625f, 0.875f, 0.375f}},
        {M::bayer2, 2, 1, W::diagonal, 4, 4, 4, {0.125f, 0.625f, 0.375f, 0.875f, 0.625f, 0.125f, 0.875f, 0.375f,
                                                  0.375f, 0.875f, 0.125f, 0.625f, 0.875f, 0.375f, 0.625f, 0.125f}},
        {M::bayer2, 2, 1, W::rows, 1, 4, 4, {0.125f, 0.625f, 0.375f, 0.875f}},
        {M::bayer2, 2, 1, W::classic, 2, 2, 4, {0.125f, 0.625f, 0.875f, 0.375f}},
        {M::bayer4, 2, 1, W::diagonal, 4, 4, 16, {0.03125f, 0.53125f, 0.40625f, 0.78125f, 0.65625f, 0.15625f,
                                                   0.90625f, 0.28125f, 0.46875f, 0.84375f, 0.09375f, 0.59375f,
                                                   0.96875f, 0.34375f, 0.71875f, 0.21875f}},
        {M::bayer4, 2, 1, W::rows, 4, 4, 16, {0.5f / 16, 2.5f / 16, 1.5f / 16, 3.5f / 16}},
        {M::bayer4, 2, 1, W::classic, 4, 4, 16, {0.5f / 16, 8.5f / 16, 2.5f / 16, 10.5f / 16}},
        {M::bayer4, 1, 1, W::diagonal, 4, 4, 16, {0.5f / 16, 8.5f / 16, 2.5f / 16, 10.5f / 16}},
        {M::bayer8, 1, 1, W::diagonal, 8, 8, 64, {0.5f / 64, 32.5f / 64}},
        {M::bayer8, 2, 1, W::diagonal, 8, 8, 64, {0.5f / 64, 32.5f / 64, 16.5f / 64, 50.5f / 64}},
        {M::bayer8, 2, 1, W::rows, 8, 8, 64, {0.5f / 64, 4.5f / 64, 2.5f / 64, 6.5f / 64}},
        {M::bayer8, 2, 1, W::classic, 8, 8, 64, {0.5f / 64, 32.5f / 64}},
        {M::pair2, 1, 1, W::diagonal, 2, 2, 4, {0.125f, 0.625f, 0.875f, 0.375f}},
        {M::pair2, 2, 1, W::diagonal, 8, 8, 8, {0.5f / 8, 4.5f / 8, 2.5f / 8, 6.5f / 8}},
        {M::pair2, 2, 1, W::rows, 2, 4, 8, {0.5f / 8, 1.5f / 8, 4.5f / 8, 5.5f / 8}},
        {M::pair2, 2, 1, W::classic, 2, 2, 4, {0.125f, 0.625f}},
        {M::pair4, 1, 1, W::diagonal, 4, 4, 16, {0.5f / 16, 8.5f / 16}},
        {M::pair4, 2, 1, W::diagonal, 8, 8, 16, {0.5f / 16, 8.5f / 16, 4.5f / 16, 12.5f / 16}},
        {M::pair4, 2, 1, W::rows, 4, 4, 16, {0.5f / 16, 2.5f / 16}},
        {M::pair4, 2, 1, W::classic, 4, 4, 16, {0.5f / 16, 8.5f / 16}},
        // Methods without a map of their own get bayer4's.
        {M::none, 1, 1, W::diagonal, 4, 4, 16, {0.5f / 16, 8.5f / 16}},
        {M::floyd, 2, 1, W::diagonal, 4, 4, 16, {0.03125f, 0.53125f}},
        {static_cast<M>(200), 1, 1, W::diagonal, 4, 4, 16, {0.5f / 16, 8.5f / 16}},
    };
    for (const Case& c : cases) {
        const ThresholdMatrix m = threshold_matrix(c.method, c.sx, c.sy, c.wide);
        SCOPED_TRACE(testing::Message() << "method " << int(c.method) << " step " << c.sx << "x" << c.sy
                                        << " wide " << int(c.wide));
        EXPECT_EQ(m.width, c.w);
        EXPECT_EQ(m.height, c.h);
        EXPECT_EQ(m.levels, c.levels);
        // This check has to end the test when it fails, as the next line reads head.size() values
        // from the start of the map.
        ASSERT_EQ(m.values.size(), std::size_t{c.w} * c.h);
        EXPECT_EQ(std::vector<float>(m.values.begin(), m.values.begin() + c.head.size()), c.head);
        for (float v : m.values) EXPECT_TRUE(v > 0.0f && v < 1.0f);
        // Each level appears equally often.
        std::map<float, int> count;
        // Floats work as keys because the level counts are powers of two: the same order gives the
        // same bits wherever it appears. pair2 on the diagonal has 64 cells for 8 levels, so 8
        // cells each.
        for (float v : m.values) ++count[v];
        EXPECT_EQ(count.size(), c.levels);
        for (const auto& [v, n] : count) EXPECT_EQ(n, static_cast<int>(m.values.size() / c.levels)) << v;
    }
    const ThresholdMatrix blue = threshold_matrix(M::blue, 1, 1, W::rows);
    EXPECT_EQ(blue, blue_noise_square());
    // Blue noise has one wide map, so the variant makes no difference at 2x1; a step of 1x2 takes
    // the square map.
    for (W w : {W::diagonal, W::classic, W::rows}) EXPECT_EQ(threshold_matrix(M::blue, 2, 1, w), blue_noise_wide());
    EXPECT_EQ(threshold_matrix(M::blue, 1, 2, W::diagonal), blue_noise_square());
}

TEST(ThresholdMaps, LookupWrapsAroundTheTile) {
    const ThresholdMatrix m = threshold_matrix(DitherMethod::pair2, 2, 1, DitherWide::rows);
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < 2; ++x) {
            EXPECT_EQ(m.at(x + 2, y), m.at(x, y));
            // The tile is 2 wide and 4 high, so this looks three tiles to the right and two down.
            EXPECT_EQ(m.at(x + 6, y + 8), m.at(x, y));
            EXPECT_EQ(m.at(x, y), m.values[y * 2 + x]);
        }
    }
}

} // namespace
} // namespace vardello
