// The edge mask: threshold from protect, Sobel gradient in Lab, growth.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/lab.hpp"
#include "quantize/edges.hpp"

namespace vardello {
namespace {

// Left half L = 40, right half L = 60 (neutral greys): a vertical step of delta L = 20.
RgbImage step_picture(std::size_t w, std::size_t h) {
    RgbImage picture(w, h);
    // The split falls at w / 2, so a width of 8 has its last dark column at x = 3 and its first
    // light one at x = 4. All rows are alike.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) picture.at(x, y) = lab_to_srgb(Lab{x < w / 2 ? 40.0f : 60.0f, 0.0f, 0.0f});
    return picture;
}

TEST(EdgeMask, StepOfTwentyIsMarkedJustAboveItsProtect) {
    const std::size_t w = 8, h = 5;
    const RgbImage picture = step_picture(w, h);
    // Threshold (1 - protect) * 52 + 8: 19.96 at 0.77, 21 at 0.75.
    const auto marked = edge_mask(picture, 0, 0.77f);
    ASSERT_TRUE(marked.has_value());
    // Without growth, the marked columns are the two that touch the step. The outer rows and
    // columns are checked too: the picture's border must not read as an edge, nor weaken the step
    // in rows 0 and 4.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            EXPECT_EQ((*marked)[y * w + x], x == 3 || x == 4 ? 1 : 0) << x << "," << y;
    const auto unmarked = edge_mask(picture, 0, 0.75f);
    ASSERT_TRUE(unmarked.has_value());
    EXPECT_EQ(*unmarked, std::vector<std::uint8_t>(w * h, 0));
}

TEST(EdgeMask, OffMeansNoMaskAndFlatMeansEmptyMask) {
    const RgbImage flat(6, 4, Rgb{90.0f, 120.0f, 30.0f});
    EXPECT_FALSE(edge_mask(step_picture(8, 4), 3, 0.0f).has_value());
    EXPECT_FALSE(edge_mask(step_picture(8, 4), 3, -1.0f).has_value());
    EXPECT_FALSE(edge_mask(RgbImage(0, 0), 3, 1.0f).has_value());
    // Off starts at 0 itself, so even 1e-6 has to yield a mask. At 1 the threshold is down to 8,
    // and a flat picture still stays below it.
    for (float protect : {1e-6f, 0.5f, 1.0f}) {
        const auto mask = edge_mask(flat, 2, protect);
        ASSERT_TRUE(mask.has_value());
        EXPECT_EQ(*mask, std::vector<std::uint8_t>(24, 0));
    }
    // A single pixel has no gradient, and growing it changes nothing.
    const auto single = edge_mask(RgbImage(1, 1, Rgb{255.0f, 0.0f, 0.0f}), 5, 1.0f);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(*single, std::vector<std::uint8_t>{0});
}

TEST(EdgeMask, GrowthMakesCityBlockDiamondsClippedAtTheBorder) {
    const std::size_t w = 9, h = 7;
    struct Case {
        std::size_t x, y;
        std::uint32_t grow;
        int count;
    };
    // A full diamond holds 1 + 2g(g + 1) cells, so growth 2 gives 13. From the corner 1 + 2 + 3 =
    // 6 remain; from the right border, columns of 5, 3 and 1 cells make 9.
    const Case cases[] = {{4, 3, 2, 13}, {4, 3, 1, 5}, {4, 3, 0, 1}, {0, 0, 2, 6}, {8, 3, 2, 9}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> mask(w * h, 0);
        mask[c.y * w + c.x] = 1;
        grow_edge_mask(mask, w, h, c.grow);
        EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), c.count) << c.x << "," << c.y;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                // The coordinates turn signed before the subtraction, because x - c.x in size_t
                // would wrap for pixels left of the seed.
                const auto d = static_cast<std::uint32_t>(std::abs(static_cast<long>(x) - static_cast<long>(c.x)) +
                                                          std::abs(static_cast<long>(y) - static_cast<long>(c.y)));
                EXPECT_EQ(mask[y * w + x], d <= c.grow ? 1 : 0);
            }
    }
    // Through edge_mask: the two marked columns of the step widen by two on each side.
    const auto grown = edge_mask(step_picture(12, 3), 2, 1.0f);
    ASSERT_TRUE(grown.has_value());
    for (std::size_t x = 0; x < 12; ++x) EXPECT_EQ((*grown)[x], x >= 3 && x <= 8 ? 1 : 0) << x;
    // A growth far beyond the picture fills it and stops.
    std::vector<std::uint8_t> mask(w * h, 0);
    mask[0] = 1;
    // The farthest cell is 8 + 6 = 14 steps from the corner. A growth this close to 2^32 would
    // wrap a 32-bit sum such as x + grow.
    grow_edge_mask(mask, w, h, 4'000'000'000u);
    EXPECT_EQ(mask, std::vector<std::uint8_t>(w * h, 1));
}

TEST(EdgeMask, OneThreadAndManyGiveTheSameMask) {
    RgbImage picture(97, 61);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = {static_cast<float>((i * 37) % 256), static_cast<float>((i * 11) % 256),
                             static_cast<float>((i / 97) * 4 % 256)};
    // Growth 1 lets a mark reach into the next row, so work split among threads has to take in
    // marks from across the split.
    auto run = [&] { return edge_mask(picture, 1, 0.6f); };
    EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run));
}

} // namespace
} // namespace vardello
