// The perceptual metric: kernels, the separable blur, the opponent space and palette_error.

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/lab.hpp"
#include "colour/metric.hpp"
#include "colour/palette.hpp"

namespace vardello {
namespace {

// Each tap is the normal distribution's area over one pixel, with sigma divided by the scale, and
// the taps are normalised to sum to 1. For 0.6 at scale 2 sigma is 0.3 pixels, and the centre
// pixel covers ±1.67 sigma, an area of 0.904. Sampling the curve at pixel centres would give the
// neighbours about 0.004 instead of 0.048.
TEST(GaussianKernel, TapsMatchTheNormalDistributionPerPixel) {
    struct Case { float sigma, scale; std::vector<float> taps; };
    const Case cases[] = {
        {1.0f, 1.0f, {0.00598f, 0.060626f, 0.241843f, 0.383103f, 0.241843f, 0.060626f, 0.00598f}},
        {0.6f, 1.0f, {0.006194f, 0.196125f, 0.595362f, 0.196125f, 0.006194f}},
        {0.6f, 2.0f, {0.04779f, 0.90442f, 0.04779f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> k = gaussian_kernel(c.sigma, c.scale);
        ASSERT_EQ(k.size(), c.taps.size()) << c.sigma << "/" << c.scale;
        for (std::size_t i = 0; i < k.size(); ++i) EXPECT_NEAR(k[i], c.taps[i], 1e-6f) << c.sigma << "/" << c.scale << " tap " << i;
    }
    // A sigma of zero or less gives the single tap 1, a blur that changes nothing.
    EXPECT_EQ(gaussian_kernel(0.0f, 1.0f), std::vector<float>{1.0f});
    EXPECT_EQ(gaussian_kernel(-1.0f, 2.0f), std::vector<float>{1.0f});
}

// The expected radii are 3 × sigma / scale rounded up: 2.5 at scale 1 gives 7.5, so 8 and 17 taps;
// at scale 4 it gives 1.875, so 2 and 5 taps.
TEST(GaussianKernel, RadiiOfTheBandSigmas) {
    struct Case { float sigma; std::size_t r1, r2, r4; };
    for (const Case c : {Case{0.6f, 2, 1, 1}, {0.8f, 3, 2, 1}, {1.0f, 3, 2, 1}, {2.5f, 8, 4, 2}, {3.0f, 9, 5, 3}}) {
        EXPECT_EQ(gaussian_kernel(c.sigma, 1.0f).size(), 2 * c.r1 + 1) << c.sigma;
        EXPECT_EQ(gaussian_kernel(c.sigma, 2.0f).size(), 2 * c.r2 + 1) << c.sigma;
        EXPECT_EQ(gaussian_kernel(c.sigma, 4.0f).size(), 2 * c.r4 + 1) << c.sigma;
        float sum = 0.0f;
        for (float t : gaussian_kernel(c.sigma, 1.0f)) sum += t;
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
    // A scale of zero has no kernel and must throw, not divide.
    EXPECT_THROW(gaussian_kernel(1.0f, 0.0f), InternalError);
}

TEST(BlurSeparable, FlatPlanesStayFlatAndNarrowPlanesPassHorizontally) {
    // Radii 9 and 8, so the smaller planes are narrower than the kernel. Taps that fall outside
    // are dropped and the others scaled back up to 1; without that, a flat plane would fade
    // towards its edges.
    const auto kx = gaussian_kernel(3.0f, 1.0f);
    const auto ky = gaussian_kernel(2.5f, 1.0f);
    struct Size { std::size_t w, h; };
    for (const Size s : {Size{1, 1}, {3, 2}, {20, 5}, {40, 30}}) {
        const std::vector<float> flat(s.w * s.h, 0.37f);
        for (float v : blur_separable(flat, s.w, s.h, kx, ky)) EXPECT_NEAR(v, 0.37f, 1e-6f) << s.w << "x" << s.h;
    }
    // One pixel wide: only the centre tap is valid horizontally, renormalised to 1.
    const std::vector<float> column = {1.0f, -2.0f, 5.0f, 0.25f};
    // The vertical kernel is a single 1, so this checks the horizontal pass alone, and exactly.
    EXPECT_EQ(blur_separable(column, 1, 4, kx, std::vector<float>{1.0f}), column);
    EXPECT_TRUE(blur_separable({}, 0, 0, kx, ky).empty());
}

TEST(BlurSeparable, ImpulseSpreadsByTheKernelsProduct) {
    const std::size_t w = 31, h = 29;
    std::vector<float> plane(w * h, 0.0f);
    // The impulse sits at x 15, y 14. With radii 3 and 2 it spreads over x 12 to 18 and y 12 to
    // 16, well inside the plane, so no edge scaling disturbs the plain product of taps.
    plane[14 * w + 15] = 1.0f;
    const auto kx = gaussian_kernel(1.0f, 1.0f);
    const auto ky = gaussian_kernel(0.6f, 1.0f);
    const auto out = blur_separable(plane, w, h, kx, ky);
    float sum = 0.0f;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const float got = out[y * w + x];
            sum += got;
            const bool inside = x >= 12 && x <= 18 && y >= 12 && y <= 16;
            const float want = inside ? kx[x - 12] * ky[y - 12] : 0.0f;
            EXPECT_NEAR(got, want, 1e-7f) << x << "," << y;
        }
    }
    // The blur moves the impulse's weight around but neither adds nor loses any.
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

TEST(OpponentSpace, BackToLabMatchesDirectConversion) {
    // Unfiltered, the opponent round trip is the plain conversion up to the inverse's precision.
    for (const auto& c : palette_table()[0].rgb) {
        const Rgb rgb = {float(c[0]), float(c[1]), float(c[2])};
        // Goes through the three opponent channels and back with no blur between, so what differs
        // from the direct path is rounding in the two conversions.
        const Opponent o = srgb_to_opponent(rgb);
        const Lab via = opponent_to_lab(o.o1, o.o2, o.o3);
        const Lab direct = srgb_to_lab(rgb);
        EXPECT_NEAR(via.l, direct.l, 0.01f);
        EXPECT_NEAR(via.a, direct.a, 0.01f);
        EXPECT_NEAR(via.b, direct.b, 0.01f);
    }
}

// Red ramps from 0 to 255 across, green down, and blue is noise. The standard fixes mt19937's
// output, so a seed gives the same picture on every platform. The checks for a size of 1 avoid
// dividing by zero.
RgbImage test_picture(std::size_t w, std::size_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbImage p(w, h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            p.at(x, y) = {float((x * 255) / (w > 1 ? w - 1 : 1)), float((y * 255) / (h > 1 ? h - 1 : 1)),
                          float(rng() % 256)};
        }
    }
    return p;
}

TEST(PaletteError, ExactPictureScoresZeroAndEmptyPictureZero) {
    const Rgb16& palette = palette_table()[0].rgb;
    IndexImage indexes(37, 23);
    RgbImage source(37, 23);
    for (std::size_t i = 0; i < indexes.pixels.size(); ++i) {
        // 7 shares no factor with 16, so any 16 neighbours in a row show all the colours, and i /
        // 37 shifts the pattern by one more each row.
        indexes.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 37) % 16);
        const auto& c = palette[indexes.pixels[i]];
        source.pixels[i] = {float(c[0]), float(c[1]), float(c[2])};
    }
    // The source is the very picture the indexes show, so both sides go through identical
    // arithmetic and the error is exactly 0, with no tolerance.
    EXPECT_EQ(palette_error(source, indexes, palette, 1, 1), 0.0f);
    EXPECT_EQ(palette_error(source, indexes, palette, 2, 1), 0.0f);
    // With no pixels there is nothing to average; the result must be 0, not the NaN of 0 / 0.
    EXPECT_EQ(palette_error(RgbImage(), IndexImage(), palette, 1, 1), 0.0f);
}

TEST(PaletteError, BlendingDitherBeatsFlatNearestColour) {
    // A mid grey between black and white: a black/white checkerboard blends into it, flat dark
    // grey (colour 11) is the nearest single colour but further away once blurred.
    const Rgb16& palette = palette_table()[0].rgb;
    const float grey = 188.0f;  // about the sRGB of a 50 % linear mix
    RgbImage source(32, 32, {grey, grey, grey});
    IndexImage checker(32, 32), flat(32, 32, 12);
    for (std::size_t y = 0; y < 32; ++y) {
        for (std::size_t x = 0; x < 32; ++x) checker.at(x, y) = (x + y) % 2 ? 1 : 0;
    }
    const float dithered = palette_error(source, checker, palette, 1, 1);
    const float plain = palette_error(source, flat, palette, 1, 1);
    // The dither isn't an exact match, so it must cost something, yet less than the flat fill.
    EXPECT_GT(dithered, 0.0f);
    EXPECT_LT(dithered, plain);
}

// Ties the single score to the per-pixel map: painting the indexes in palette colours and
// averaging the map must give the same number.
TEST(PaletteError, IsTheMeanOfTheDistanceMapToTheShownPicture) {
    const RgbImage source = test_picture(61, 43, 11);
    IndexImage indexes(61, 43);
    std::mt19937 rng(9);
    for (auto& p : indexes.pixels) p = static_cast<std::uint8_t>(rng() % 16);
    const Rgb16& palette = palette_table()[1].rgb;
    RgbImage shown(61, 43);
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
        const auto& c = palette[indexes.pixels[i]];
        shown.pixels[i] = {float(c[0]), float(c[1]), float(c[2])};
    }
    for (std::uint32_t sx : {1u, 2u, 4u}) {
        const auto d = metric_distance_map(source, shown, sx, 1, METRIC_BANDS);
        ASSERT_EQ(d.size(), shown.pixels.size());
        // Summed in double, in pixel order, and rounded to float once at the end. The comparison
        // is exact, so palette_error must not accumulate in a way that rounds differently.
        double sum = 0.0;
        for (float v : d) sum += double(v);
        EXPECT_EQ(palette_error(source, indexes, palette, sx, 1), float(sum / double(d.size()))) << sx;
    }
}

TEST(PaletteError, BrokenPreconditionsAreInternalErrors) {
    const Rgb16& palette = palette_table()[0].rgb;
    IndexImage bad(4, 4);
    // 16 is one past the palette's last colour, 15; it must throw before it is used to look up a
    // colour.
    bad.pixels[5] = 16;
    EXPECT_THROW(palette_error(RgbImage(4, 4), bad, palette, 1, 1), InternalError);
    // The two pictures must have the same size; here they differ by one row.
    EXPECT_THROW(palette_error(RgbImage(4, 5), IndexImage(4, 4), palette, 1, 1), InternalError);
}

TEST(PaletteError, SameResultWithOneThreadAndMany) {
    const RgbImage source = test_picture(160, 100, 7);
    IndexImage indexes(160, 100);
    std::mt19937 rng(3);
    for (auto& p : indexes.pixels) p = static_cast<std::uint8_t>(rng() % 16);
    const Rgb16& palette = palette_table()[1].rgb;
    // Returns the bands as well as the score, so a difference that the averaging would hide still
    // shows.
    auto run = [&] {
        return std::pair(metric_bands(source, 2, 1, METRIC_BANDS), palette_error(source, indexes, palette, 2, 1));
    };
    const auto one = parallel::with_threads(1, run);
    const auto many = parallel::with_threads(8, run);
    // Exact equality: how the work is split between threads must not change the order in which
    // floats are added.
    EXPECT_EQ(one.first, many.first);
    EXPECT_EQ(one.second, many.second);
    // Keeps the test from passing on two zero results.
    EXPECT_GT(one.second, 0.0f);
}

} // namespace
} // namespace vardello
