// Error diffusion: the published kernels, their stretching for non-square pixels, serpentine
// order, protected pixels and empty colour sets.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "quantize/blue_noise.hpp"
#include "quantize/diffuse.hpp"

namespace vardello {
namespace {

LabPalette colodore() { return palette_to_lab(palette_table()[0].rgb); }

RgbImage random_picture(std::size_t w, std::size_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> channel(0.0f, 255.0f);
    RgbImage picture(w, h);
    for (Rgb& p : picture.pixels) p = {channel(rng), channel(rng), channel(rng)};
    return picture;
}

// The kernels as their authors published them: rows from the pixel's own row down, the pixel
// at column `centre` of row 0 (0 marks the pixel and the places already coloured).
struct PublishedKernel {
    DitherMethod method;
    int divisor;
    int centre;
    std::vector<std::vector<int>> rows;
};

const PublishedKernel kPublished[] = {
    {DitherMethod::floyd, 16, 1, {{0, 0, 7}, {3, 5, 1}}},
    {DitherMethod::atkinson, 8, 1, {{0, 0, 1, 1}, {1, 1, 1, 0}, {0, 1, 0, 0}}},
    {DitherMethod::sierra, 4, 1, {{0, 0, 2}, {1, 1, 0}}},
    {DitherMethod::jjn, 48, 2, {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}}},
    {DitherMethod::stucki, 42, 2, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}},
    {DitherMethod::burkes, 32, 2, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}}},
    {DitherMethod::sierra3, 32, 2, {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}}},
    {DitherMethod::sierra2, 16, 2, {{0, 0, 0, 4, 3}, {1, 2, 3, 2, 1}}},
};

TEST(DiffusionKernel, SquareKernelsAreThePublishedOnes) {
    for (const PublishedKernel& k : kPublished) {
        std::vector<KernelTap> want;
        int total = 0;
        for (std::size_t dy = 0; dy < k.rows.size(); ++dy)
            for (std::size_t col = 0; col < k.rows[dy].size(); ++col)
                if (k.rows[dy][col] != 0) {
                    want.push_back({static_cast<int>(col) - k.centre, static_cast<int>(dy),
                                    static_cast<float>(k.rows[dy][col]) / static_cast<float>(k.divisor)});
                    total += k.rows[dy][col];
                }
        const DiffusionKernel kernel = diffusion_kernel_cached(k.method, 1, 1);
        EXPECT_EQ(std::vector<KernelTap>(kernel.taps.begin(), kernel.taps.end()), want)
            << static_cast<int>(k.method);
        EXPECT_EQ(kernel.jitter, 0.0f);
        EXPECT_FALSE(kernel.wide);
        float sum = 0.0f;
        for (const KernelTap& tap : kernel.taps) sum += tap.weight;
        const float expected = k.method == DitherMethod::atkinson ? 0.75f : 1.0f;
        EXPECT_NEAR(sum, expected, 1e-6f) << static_cast<int>(k.method);
        EXPECT_EQ(total, k.method == DitherMethod::atkinson ? 6 : k.divisor);
    }
    // Every method outside the diffusion family gets Floyd-Steinberg.
    const DiffusionKernel other = diffusion_kernel_cached(DitherMethod::pair2, 3, 3);
    const DiffusionKernel floyd = diffusion_kernel_cached(DitherMethod::floyd, 1, 1);
    EXPECT_EQ(other.taps.data(), floyd.taps.data());
}

TEST(DiffusionKernel, WideFloydIsStretchedAndCached) {
    const DiffusionKernel kernel = diffusion_kernel_cached(DitherMethod::floyd, 2, 1);
    EXPECT_EQ(kernel.jitter, 0.6f);
    EXPECT_TRUE(kernel.wide);
    ASSERT_EQ(kernel.taps.size(), 4u);
    // On screen the taps lie 2, sqrt(5), 1 and sqrt(5) away instead of 1, sqrt(2), 1, sqrt(2).
    const double r = std::sqrt(2.0) / std::sqrt(5.0);
    const double raw[4] = {7.0 / 16 * 0.5, 3.0 / 16 * r, 5.0 / 16, 1.0 / 16 * r};
    const double raw_sum = raw[0] + raw[1] + raw[2] + raw[3];
    const int dx[4] = {1, -1, 0, 1};
    const int dy[4] = {0, 1, 1, 1};
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kernel.taps[i].dx, dx[i]);
        EXPECT_EQ(kernel.taps[i].dy, dy[i]);
        EXPECT_NEAR(kernel.taps[i].weight, raw[i] / raw_sum, 1e-6);
        sum += kernel.taps[i].weight;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_EQ(diffusion_kernel_cached(DitherMethod::floyd, 2, 1).taps.data(), kernel.taps.data());

    const DiffusionKernel tall = diffusion_kernel_cached(DitherMethod::floyd, 1, 2);
    EXPECT_EQ(tall.jitter, 0.6f);
    EXPECT_FALSE(tall.wide);
    // A stretched Atkinson keeps its three quarters.
    float atkinson = 0.0f;
    for (const KernelTap& tap : diffusion_kernel_cached(DitherMethod::atkinson, 2, 1).taps) atkinson += tap.weight;
    EXPECT_NEAR(atkinson, 0.75f, 1e-6f);
}

TEST(DiffusionKernel, StepsFromOutsideStopGrowingTheCache) {
    // Fill the cache past its bound with steps no mode has: the ones kept stay shared, and a new
    // one is stretched into the caller's taps, equal to what the cache would have held.
    std::vector<KernelTap> own;
    const DiffusionKernel kept = diffusion_kernel_cached(DitherMethod::burkes, 7, 5, own);
    EXPECT_TRUE(own.empty());
    for (unsigned step = 1000; step < 1000 + kKernelCacheEntries; ++step)
        (void)diffusion_kernel_cached(DitherMethod::jjn, step, 1, own);
    own.clear();
    EXPECT_EQ(diffusion_kernel_cached(DitherMethod::burkes, 7, 5, own).taps.data(), kept.taps.data());
    EXPECT_TRUE(own.empty());
    const DiffusionKernel fresh = diffusion_kernel_cached(DitherMethod::stucki, 4000000000u, 3, own);
    EXPECT_EQ(fresh.taps.data(), own.data());
    EXPECT_TRUE(fresh.wide);
    float sum = 0.0f;
    for (const KernelTap& tap : fresh.taps) sum += tap.weight;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    std::vector<KernelTap> again;
    const DiffusionKernel same = diffusion_kernel_cached(DitherMethod::stucki, 4000000000u, 3, again);
    EXPECT_EQ(same.taps.data(), again.data());
    EXPECT_EQ(again, own);
    // Square steps need no stretching and never reach the cache.
    EXPECT_EQ(diffusion_kernel_cached(DitherMethod::stucki, 9, 9, again).taps.data(),
              diffusion_kernel_cached(DitherMethod::stucki, 1, 1).taps.data());
}

TEST(ErrorDiffusion, SerpentineRowsRunRightToLeft) {
    // Row 0 protected (it neither passes nor takes error), so row 1 is diffused alone; a
    // right-to-left row is the mirror of a left-to-right row of the mirrored picture.
    const LabPalette palette = colodore();
    const std::size_t w = 13;
    const RgbImage picture = random_picture(w, 2, 7);
    RgbImage mirrored(w, 2);
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < w; ++x) mirrored.at(w - 1 - x, y) = picture.at(x, y);
    std::vector<std::uint8_t> protect(2 * w, 0);
    std::fill(protect.begin(), protect.begin() + static_cast<std::ptrdiff_t>(w), 1);
    const DiffusionKernel kernel = diffusion_kernel_cached(DitherMethod::jjn, 1, 1);
    for (bool linear : {false, true}) {
        const auto serpentine = diffuse_dither(picture, palette, {}, protect, kernel, true, linear, 1.0f);
        const auto forward = diffuse_dither(mirrored, palette, {}, protect, kernel, false, linear, 1.0f);
        for (std::size_t x = 0; x < w; ++x)
            EXPECT_EQ(serpentine.indexes[w + x], forward.indexes[w + (w - 1 - x)]) << x;
        // And the error did travel along the row: not every pixel kept its own colour.
        const auto own = diffuse_dither(picture, palette, {}, std::vector<std::uint8_t>(2 * w, 1), kernel, true,
                                        linear, 1.0f);
        EXPECT_NE(serpentine.values, own.values);
    }
}

TEST(ErrorDiffusion, ProtectedPixelsNeitherTakeNorPassError) {
    const LabPalette palette = colodore();
    const RgbImage picture = random_picture(9, 7, 3);
    std::vector<std::uint8_t> protect(picture.pixels.size(), 0);
    for (std::size_t i = 0; i < protect.size(); i += 3) protect[i] = 1;
    const DiffusionKernel kernel = diffusion_kernel_cached(DitherMethod::stucki, 1, 1);
    const auto result = diffuse_dither(picture, palette, {}, protect, kernel, true, false, 1.0f);
    for (std::size_t i = 0; i < protect.size(); ++i) {
        if (!protect[i]) continue;
        const Lab own = srgb_to_lab(picture.pixels[i]);
        EXPECT_EQ(result.values[i], (WorkingValue{own.l, own.a, own.b})) << i;
    }
    // A protected first pixel passes nothing on: its neighbours keep their own colour unless
    // some other pixel reaches them.
    const RgbImage two = random_picture(2, 1, 4);
    const auto pair = diffuse_dither(two, palette, {}, std::vector<std::uint8_t>{1, 0}, kernel, false, false, 1.0f);
    const Lab second = srgb_to_lab(two.pixels[1]);
    EXPECT_EQ(pair.values[1], (WorkingValue{second.l, second.a, second.b}));
}

TEST(ErrorDiffusion, EmptySetGivesColourZeroAndPassesNothingOn) {
    const LabPalette palette = colodore();
    const RgbImage picture = random_picture(11, 6, 5);
    std::vector<ColourSet> allowed(picture.pixels.size(), 0x0F0F);
    for (std::size_t i = 0; i < allowed.size(); i += 4) allowed[i] = 0;
    for (DitherMethod method : {DitherMethod::floyd, DitherMethod::sierra2}) {
        for (auto [sx, sy] : {std::pair{1u, 1u}, std::pair{2u, 1u}, std::pair{1u, 2u}}) {
            const DiffusionKernel kernel = diffusion_kernel_cached(method, sx, sy);
            for (bool linear : {false, true}) {
                const auto result = diffuse_dither(picture, palette, allowed, {}, kernel, true, linear, 1.0f);
                for (std::size_t i = 0; i < allowed.size(); ++i) {
                    if (allowed[i] == 0) {
                        EXPECT_EQ(result.indexes[i], 0);
                    } else {
                        EXPECT_TRUE(allowed[i] & (1u << result.indexes[i])) << i;
                    }
                    for (float v : result.values[i]) EXPECT_TRUE(std::isfinite(v)) << i;
                }
            }
        }
    }
    // Pixels with empty sets pass no error on: with every set empty nothing changes.
    const DiffusionKernel kernel = diffusion_kernel_cached(DitherMethod::floyd, 1, 1);
    const std::vector<ColourSet> none(picture.pixels.size(), 0);
    const auto result = diffuse_dither(picture, palette, none, {}, kernel, false, false, 1.0f);
    EXPECT_EQ(result.indexes, std::vector<std::uint8_t>(picture.pixels.size(), 0));
    for (std::size_t i = 0; i < none.size(); ++i) {
        const Lab own = srgb_to_lab(picture.pixels[i]);
        EXPECT_EQ(result.values[i], (WorkingValue{own.l, own.a, own.b}));
    }
}

TEST(ErrorDiffusion, SameSetTakesLooseErrorOtherSetAndWidePixelsStrict) {
    // The first pixel is a magenta beyond the red-green-blue box in a (its lightness inside it),
    // so its strict error (clamped to the box) and loose error (half the box's range further)
    // differ. Its right neighbour gets one or the other through the tap (1, 0).
    const LabPalette palette = colodore();
    RgbImage picture(2, 1);
    picture.pixels = {Rgb{200.0f, 0.0f, 120.0f}, Rgb{128.0f, 128.0f, 128.0f}};
    const ColourSet rgb = (1u << 2) | (1u << 5) | (1u << 6);
    std::array<WorkingValue, 16> working{};
    for (unsigned n = 0; n < 16; ++n) working[n] = {palette[n].l, palette[n].a, palette[n].b};
    const Lab first = srgb_to_lab(picture.pixels[0]);
    const Lab second = srgb_to_lab(picture.pixels[1]);
    const WorkingValue own0{first.l, first.a, first.b};
    const WorkingValue own1{second.l, second.a, second.b};

    struct Case {
        unsigned step_x;
        ColourSet neighbour;
        bool strict;
    };
    for (const Case c : {Case{1, rgb, false}, Case{1, static_cast<ColourSet>(rgb | 1u << 7), true},
                         Case{2, rgb, true}}) {
        const DiffusionKernel kernel = diffusion_kernel_cached(DitherMethod::floyd, c.step_x, 1);
        float jitter = 0.0f;
        ColourSet pair = 0;
        if (kernel.jitter > 0.0f) {
            jitter = (blue_noise_wide().at(0, 0) - 0.5f) * kernel.jitter;
            const std::uint8_t a = nearest_allowed_colour(first, rgb, palette);
            const std::uint8_t b = nearest_allowed_colour(first, static_cast<ColourSet>(rgb & ~(1u << a)), palette);
            pair = static_cast<ColourSet>((1u << a) | (1u << b));
        }
        const DiffusionPick pick =
            diffusion_pick_colour(palette, working, false, own0, colour_box(rgb, palette), rgb, jitter, pair, own0);
        ASSERT_NE(pick.strict, pick.loose);
        const std::vector<ColourSet> allowed{rgb, c.neighbour};
        const auto result = error_diffuse(picture, palette, allowed, {}, kernel, false, false, {}, 0.5f);
        EXPECT_EQ(result.indexes[0], pick.colour);
        const WorkingValue& error = c.strict ? pick.strict : pick.loose;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(result.values[1][ch], own1[ch] + (error[ch] * 0.5f) * kernel.taps[0].weight)
                << c.step_x << " " << ch;
    }
}

TEST(ErrorDiffusion, OneColourSetIsAPointWithNoError) {
    const LabPalette palette = colodore();
    const ColourBox box = colour_box(1u << 7, palette);
    EXPECT_EQ(box.min_l, box.max_l);
    std::array<WorkingValue, 16> working{};
    for (unsigned n = 0; n < 16; ++n) working[n] = {palette[n].l, palette[n].a, palette[n].b};
    const DiffusionPick pick = diffusion_pick_colour(palette, working, false, WorkingValue{90.0f, -50.0f, 30.0f},
                                                     box, 1u << 7, 0.2f, 1u << 7, WorkingValue{50.0f, 0.0f, 0.0f});
    EXPECT_EQ(pick.colour, 7);
    EXPECT_EQ(pick.strict, (WorkingValue{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(pick.loose, (WorkingValue{0.0f, 0.0f, 0.0f}));
}

TEST(ErrorDiffusion, FlatAreasKeepToTheirNearColours) {
    // A flat picture a little lighter than colour 12 (mid grey), with the greys 11 and 15 also
    // allowed: unrestricted diffusion sprinkles 15 in to make up the difference, but the close
    // mask holds 12 alone, so the area stays flat.
    const LabPalette palette = colodore();
    const auto& rgb = palette_table()[0].rgb[12];
    const float grey = static_cast<float>(rgb[0]) + 4.0f;
    const RgbImage picture(24, 24, Rgb{grey, grey, grey});
    const std::size_t n = picture.pixels.size();
    const auto masks = close_colour_masks(picture, palette, {});
    EXPECT_EQ(masks, std::vector<ColourSet>(n, 1u << 12));
    const std::vector<ColourSet> allowed(n, (1u << 11) | (1u << 12) | (1u << 15));
    const DiffusionKernel kernel = diffusion_kernel_cached(DitherMethod::floyd, 1, 1);
    const auto kept = diffuse_dither(picture, palette, allowed, {}, kernel, true, true, 1.0f);
    EXPECT_EQ(kept.indexes, std::vector<std::uint8_t>(n, 12));
    const auto free = error_diffuse(picture, palette, allowed, {}, kernel, true, true, {}, 1.0f);
    EXPECT_NE(std::count(free.indexes.begin(), free.indexes.end(), 15), 0);
    // One white pixel breaks the flatness of every window that holds it, unless it is left out;
    // its own mask is still computed (white is colour 1).
    RgbImage spotted = picture;
    spotted.at(12, 12) = {255.0f, 255.0f, 255.0f};
    const auto broken = close_colour_masks(spotted, palette, {});
    EXPECT_EQ(broken[12 * 24 + 8], 0);
    EXPECT_EQ(broken[12 * 24 + 7], 1u << 12);
    std::vector<std::uint8_t> exclude(n, 0);
    exclude[12 * 24 + 12] = 1;
    auto expected = masks;
    expected[12 * 24 + 12] = 1u << 1;
    EXPECT_EQ(close_colour_masks(spotted, palette, exclude), expected);
    // A picture that is nowhere flat has no close colours.
    EXPECT_EQ(close_colour_masks(random_picture(12, 12, 9), palette, {}), std::vector<ColourSet>(144, 0));
    EXPECT_TRUE(close_colour_masks(RgbImage(0, 5), palette, {}).empty());
}

} // namespace
} // namespace vardello
