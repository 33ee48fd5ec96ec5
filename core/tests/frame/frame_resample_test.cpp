/*
 * Checks the resampler from the bottom up: the sRGB transfer and its table, the weights each
 * target pixel gives to source pixels, then whole pictures. A window in source coordinates is
 * mapped onto a target size; resample_contributions turns one axis of it into runs of weights, and
 * pixels whose centre misses the source keep the fill. resample_rgb works on stored values or in
 * linear light according to its last argument, while resample_picture chooses its own path. Stored
 * fixtures, uniform colours and a hard step serve as references.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/srgb.hpp"
#include "frame/resample.hpp"
#include "ppm_fixture.hpp"

namespace vardello {
namespace {

using testing::read_ppm_fixture;

constexpr Filter kAllFilters[] = {Filter::lanczos, Filter::box,      Filter::bilinear,
                                  Filter::nearest, Filter::majority, Filter::lanczosclean};
constexpr Rgb kFill = {1.0f, 2.0f, 3.0f};

// Window edges are left, top, right and bottom in source units, where pixel i spans i to i + 1.
// The full picture therefore ends at w and h, not at w - 1 and h - 1.
FrameWindow whole(const RgbImage& pic) {
    return {0.0, 0.0, static_cast<double>(pic.w), static_cast<double>(pic.h)};
}

// A fatal assertion in a helper leaves only the helper, so the calling test carries on with its
// next comparison. The size checks come first because the loop indexes both pictures with one
// counter.
void expect_near_picture(const RgbImage& got, const RgbImage& want, float tolerance, const std::string& what) {
    ASSERT_EQ(got.w, want.w) << what;
    ASSERT_EQ(got.h, want.h) << what;
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            ASSERT_NEAR(got.pixels[i][ch], want.pixels[i][ch], tolerance) << what << " pixel " << i << " ch " << ch;
        }
    }
}

TEST(SrgbToLinear, TableFollowsTheTransferAndTheFormulaAgrees) {
    const SrgbToLinear& table = build_srgb_to_linear();
    // Both calls must return the same object, so the table is shared rather than rebuilt for each
    // caller.
    EXPECT_EQ(&table, &build_srgb_to_linear());
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[255], 1.0f);
    // 10 / 255 is about 0.039, on the straight part of the sRGB curve near black; 128 / 255 is on
    // the power part.
    EXPECT_NEAR(table[10], 10.0 / 255.0 / 12.92, 1e-9);
    EXPECT_NEAR(table[128], std::pow((128.0 / 255.0 + 0.055) / 1.055, 2.4), 1e-7);
    // Whole numbers come from the table, others from the formula; both meet at whole numbers.
    EXPECT_NEAR(srgb_to_linear(127.5f), (table[127] + table[128]) / 2.0f, 1e-4);
    // Negative input follows the straight part below zero instead of being clamped, whereas the
    // way back limits linear values above 1.
    EXPECT_EQ(srgb_to_linear(-3.0f), -3.0f / 255.0f / 12.92f);
    EXPECT_EQ(linear_to_srgb(0.0f), 0.0f);
    EXPECT_NEAR(linear_to_srgb(1.0f), 255.0f, 1e-4f);
    EXPECT_EQ(linear_to_srgb(2.0f), linear_to_srgb(1.0f));
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(linear_to_srgb(table[i]), static_cast<float>(i), 2e-3f) << i;
}

TEST(ResampleContributions, KindsPlaceTheirWeights) {
    // Halving: nearest takes 2i + 1, box weighs the pair 2i, 2i + 1 by one half each.
    const auto nearest = resample_contributions(8, 4, Filter::nearest, 0.0, 8.0);
    const auto box = resample_contributions(8, 4, Filter::box, 0.0, 8.0);
    for (std::uint64_t i = 0; i < 4; ++i) {
        // The fields are the weights, the first source pixel, and the core's begin and end counted
        // from that first pixel. Target i has its centre at 2i + 1, which nearest takes as the
        // pixel index.
        EXPECT_EQ(nearest[i], (Contribution{{1.0f}, 2 * i + 1, 0, 1}));
        EXPECT_EQ(box[i], (Contribution{{0.5f, 0.5f}, 2 * i, 0, 2}));
    }
    // A window wider than the source: centres outside it give empty contributions.
    const auto fit = resample_contributions(4, 6, Filter::bilinear, -1.0, 5.0);
    EXPECT_TRUE(fit[0].weights.empty());
    EXPECT_TRUE(fit[5].weights.empty());
    EXPECT_FALSE(fit[1].weights.empty());
    // A window of zero width takes the pixel under the centre.
    EXPECT_EQ(resample_contributions(10, 3, Filter::box, 4.5, 4.5)[1], (Contribution{{1.0f}, 4, 0, 1}));
    // Shrinking stretches the kernel; the core is the run within one scale unit of the centre.
    const auto lanczos = resample_contributions(100, 10, Filter::lanczos, 0.0, 100.0);
    // The scale is 10 and target 5 has its centre at 55. Lanczos reaches three scale units each
    // way, from 25 to 85, which gives 60 weights. The core runs from 45 to 65, or 20 to 40 counted
    // from the start.
    EXPECT_EQ(lanczos[5].start, 25u);
    EXPECT_EQ(lanczos[5].weights.size(), 60u);
    EXPECT_EQ(lanczos[5].core_start, 20u);
    EXPECT_EQ(lanczos[5].core_end, 40u);
    float sum = 0.0f;
    for (float wgt : lanczos[5].weights) sum += wgt;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_EQ(lanczos3_kernel(3.0), 0.0);
    // NaN must give a plain zero weight, since a NaN weight would spoil every sum it enters.
    EXPECT_EQ(lanczos3_kernel(std::nan("")), 0.0);
    EXPECT_EQ(lanczos3_kernel(0.0), 1.0);
    EXPECT_NEAR(lanczos3_kernel(1.5), -0.1350949, 1e-6);
    EXPECT_EQ(triangle_kernel(0.25), 0.75);
    // The box includes its lower edge and excludes its upper one, so a pixel centre exactly
    // between two neighbouring boxes is counted once.
    EXPECT_EQ(box_kernel(-0.5), 1.0);
    EXPECT_EQ(box_kernel(0.5), 0.0);
}

TEST(ResampleRgb, IdentityWindowReturnsTheSource) {
    const RgbImage rose = read_ppm_fixture("frame/rose_23x15.ppm");
    // With a scale of 1 each target centre falls on a source pixel centre, where these kernels
    // weigh 1 and are zero at whole-pixel distances. The linear-light runs get a wider tolerance
    // for the conversion there and back.
    for (Filter f : {Filter::lanczos, Filter::bilinear, Filter::box, Filter::nearest}) {
        const std::string what = std::string(kFilterKeys[static_cast<std::size_t>(f)]);
        expect_near_picture(resample_rgb(rose, whole(rose), rose.w, rose.h, f, kFill, false), rose, 1e-3f, what);
        expect_near_picture(resample_rgb(rose, whole(rose), rose.w, rose.h, f, kFill, true), rose, 2e-3f, what);
        expect_near_picture(resample_picture(rose, whole(rose), rose.w, rose.h, f, kFill), rose, 2e-3f, what);
    }
}

TEST(ResampleRgb, BoxHalvingMatchesImageMagickScale) {
    const RgbImage rose = read_ppm_fixture("frame/rose_24x16.ppm");
    const RgbImage want = read_ppm_fixture("frame/rose_24x16_scale50.ppm");
    // Each target pixel is the mean of a 2 by 2 block. The fixture stores whole numbers, so
    // rounding alone can account for a difference of up to 0.5.
    expect_near_picture(resample_rgb(rose, whole(rose), 12, 8, Filter::box, kFill, false), want, 0.5f, "box");
    // In linear light: ImageMagick averages in its linear RGB and rounds through 16 bits.
    const RgbImage linear = read_ppm_fixture("frame/rose_24x16_linear_scale50.ppm");
    expect_near_picture(resample_picture(rose, whole(rose), 12, 8, Filter::box, kFill), linear, 1.0f, "linear box");
    const RgbImage nearest = resample_rgb(rose, whole(rose), 12, 8, Filter::nearest, kFill, false);
    // Nearest takes 2i + 1 on each axis: 2 * 3 + 1 is 7 and 2 * 2 + 1 is 5.
    EXPECT_EQ(nearest.at(3, 2), rose.at(7, 5));
}

TEST(ResampleRgb, UncoveredPixelsKeepTheFill) {
    RgbImage grey(8, 8, {100.0f, 100.0f, 100.0f});
    // A window twice the source, centred: a quarter of the target on each side is uncovered.
    const RgbImage out = resample_rgb(grey, {-4.0, -4.0, 12.0, 12.0}, 8, 8, Filter::lanczos, kFill, false);
    EXPECT_EQ(out.at(0, 4), kFill);
    EXPECT_EQ(out.at(1, 4), kFill);
    EXPECT_EQ(out.at(7, 4), kFill);
    EXPECT_EQ(out.at(4, 0), kFill);
    EXPECT_NEAR(out.at(2, 4)[0], 100.0f, 1e-3f);
    EXPECT_NEAR(out.at(5, 5)[0], 100.0f, 1e-3f);
}

TEST(ResampleRgb, UniformSourceStaysUniformUnderEveryFilter) {
    const Rgb colour = {37.0f, 128.0f, 250.0f};
    const RgbImage uniform(31, 17, colour);
    // The windows stay inside the source, so no fill may appear. Fractional edges and both
    // shrinking and enlarging sizes vary the weights, which must still sum to one for the colour
    // to survive.
    const FrameWindow windows[] = {{0.0, 0.0, 31.0, 17.0}, {3.3, 1.7, 29.9, 16.2}, {0.0, 0.0, 12.5, 7.0}};
    for (Filter f : kAllFilters) {
        for (const FrameWindow& win : windows) {
            for (auto [w, h] : {std::pair<std::size_t, std::size_t>{7, 5}, {40, 23}}) {
                const RgbImage want(w, h, colour);
                const std::string what = std::string(kFilterKeys[static_cast<std::size_t>(f)]);
                expect_near_picture(resample_rgb(uniform, win, w, h, f, kFill, false), want, 1e-3f, what);
                expect_near_picture(resample_picture(uniform, win, w, h, f, kFill), want, 2e-3f, what);
            }
        }
    }
}

TEST(ResampleRgb, LinearLightKeepsBlackAndWhite) {
    for (Filter f : kAllFilters) {
        const RgbImage black = resample_picture(RgbImage(9, 9), {0.0, 0.0, 9.0, 9.0}, 4, 4, f, kFill);
        for (const Rgb& p : black.pixels) EXPECT_EQ(p, (Rgb{0.0f, 0.0f, 0.0f}));
        const RgbImage white =
            resample_picture(RgbImage(9, 9, {255.0f, 255.0f, 255.0f}), {0.0, 0.0, 9.0, 9.0}, 4, 4, f, kFill);
        for (const Rgb& p : white.pixels) EXPECT_NEAR(p[0], 255.0f, 1e-3f);
    }
    // Averaging black and white in linear light gives the light grey, not 127.5.
    RgbImage pair(2, 1);
    pair.at(1, 0) = {255.0f, 255.0f, 255.0f};
    const RgbImage mean = resample_picture(pair, {0.0, 0.0, 2.0, 1.0}, 1, 1, Filter::box, kFill);
    EXPECT_NEAR(mean.at(0, 0)[0], linear_to_srgb(0.5f), 1e-4f);
    // Half of full linear light is about 187.5 in sRGB, well above what averaging the stored
    // values would give.
    EXPECT_GT(mean.at(0, 0)[0], 180.0f);
}

// A black-to-white step enlarged: plain Lanczos rings past the step's values, the clean-up
// keeps each result within its core pixels, and the blended working-picture Lanczos stays
// between its gamma-space and its clamped result.
TEST(ResampleRgb, CleanUpAndBlendStopRinging) {
    RgbImage step(12, 1, {20.0f, 20.0f, 20.0f});
    for (std::size_t x = 6; x < 12; ++x) step.at(x, 0) = {230.0f, 230.0f, 230.0f};
    const FrameWindow win{0.0, 0.0, 12.0, 1.0};
    const RgbImage plain = resample_rgb(step, win, 48, 1, Filter::lanczos, kFill, false);
    const RgbImage clean = resample_rgb(step, win, 48, 1, Filter::lanczosclean, kFill, false);
    const RgbImage blended = resample_picture(step, win, 48, 1, Filter::lanczos, kFill);
    // The step is grey, so looking at the first channel is enough for the extremes.
    const auto [plain_lo, plain_hi] = std::minmax_element(plain.pixels.begin(), plain.pixels.end());
    EXPECT_LT((*plain_lo)[0], 20.0f);
    EXPECT_GT((*plain_hi)[0], 230.0f);
    for (const Rgb& p : clean.pixels) {
        EXPECT_GE(p[0], 20.0f - 1e-3f);
        EXPECT_LE(p[0], 230.0f + 1e-3f);
    }
    const RgbImage gamma_space = resample_rgb(step, win, 48, 1, Filter::lanczos, kFill, false);
    const RgbImage clamped = resample_rgb(step, win, 48, 1, Filter::lanczosclean, kFill, true);
    for (std::size_t i = 0; i < blended.pixels.size(); ++i) {
        const float a = gamma_space.pixels[i][0];
        const float b = clamped.pixels[i][0];
        // Taking the minimum and maximum for each pixel assumes no fixed order between the two
        // results; the small margin absorbs float rounding.
        EXPECT_GE(blended.pixels[i][0], std::min(a, b) - 1e-3f) << i;
        EXPECT_LE(blended.pixels[i][0], std::max(a, b) + 1e-3f) << i;
    }
}

TEST(ResampleRgb, OneThreadAndManyGiveTheSameBytes) {
    const RgbImage rose = read_ppm_fixture("frame/rose_24x16.ppm");
    // The window starts above the source, so the top rows take the fill path. The two sizes cover
    // enlarging and shrinking in the same comparison.
    const FrameWindow win{1.5, -2.0, 22.0, 15.0};
    for (Filter f : kAllFilters) {
        const auto run = [&] {
            return std::pair{resample_rgb(rose, win, 57, 41, f, kFill, true), resample_picture(rose, win, 9, 7, f, kFill)};
        };
        EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run));
    }
}

} // namespace
} // namespace vardello
