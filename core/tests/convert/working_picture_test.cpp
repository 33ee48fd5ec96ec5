/*
 * Checks the framed and toned picture that a conversion works from, with the majority filter
 * compared against a slow reference. The source is prepared first, then a SolveContext joins it
 * with settings, palette and allowed colours, and the working-picture functions run on that
 * context. The reference resamples the whole fine grid at once, tones it, picks nearest colours
 * and lets the blocks vote. Other tests look at the matte, a neutral tone, transparency masks and
 * agreement between thread counts.
 */
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "frame/resample.hpp"
#include "frame/vote.hpp"
#include "pipeline/prepared_source.hpp"
#include "pipeline/working_picture.hpp"
#include "quantize/nearest.hpp"
#include "settings/hex_colour.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Returns settings that are not yet normalized, so a test can change fields first and must then
// call normalize_settings before preparing a source.
Settings base(Mode mode) {
    Settings s = settings_default();
    s.format = mode;
    s.w = 320;
    s.h = 200;
    return s;
}

// Joins the inputs that the working-picture functions need. The picture and alpha come as views of
// the prepared source, so the tests keep the source, settings and palette as locals for as long as
// the context is used.
SolveContext context_of(const PreparedSource& prepared, const NormalizedSettings& s, const Rgb16& palette, ColourSet allowed) {
    return SolveContext{s, prepared_picture_view(prepared), palette, prepared_alpha_view(prepared), prepared.reduced_w,
                        prepared.reduced_h, prepared_frame_window(prepared, s), palette_to_lab(palette), allowed};
}

// The majority filter the long way: the whole fine picture resampled, toned, quantised and
// voted on with the whole grid's coverage.
MajorityPicture majority_of_whole_fine_picture(const SolveContext& context, std::size_t w, std::size_t h) {
    // kVoteBlock fine pixels lie along each side of an output pixel, so its colour is the vote of
    // kVoteBlock × kVoteBlock of them.
    const std::size_t fw = w * kVoteBlock;
    const std::size_t fh = h * kVoteBlock;
    const auto m = parse_hex_colour(context.settings->frame.matte);
    const Rgb matte{static_cast<float>(m[0]), static_cast<float>(m[1]), static_cast<float>(m[2])};
    const RgbImage fine =
        tone_and_matte(context, resample_rgb(context.picture, context.frame, fw, fh, Filter::box, matte, false));
    const std::vector<ColourSet> sets(fine.pixels.size(), context.allowed);
    const std::vector<std::uint8_t> indexes = quantize_nearest(fine, context.palette_lab, sets);
    const std::vector<float> coverage = context_coverage(context, fw, fh, Filter::box);
    std::vector<std::uint8_t> mask(coverage.size());
    // A fine pixel is marked as outside when less than half of it is covered; exactly 0.5 still
    // counts as inside.
    for (std::size_t i = 0; i < coverage.size(); ++i) mask[i] = coverage[i] < 0.5f ? 1 : 0;
    MajorityPicture out;
    block_colour_votes(indexes, &mask, w, h, out.indexes, out.transparent);
    return out;
}

TEST(WorkingPicture, MajorityFilterMatchesTheWholeFinePicture) {
    // Enlarged (distinct columns and rows repeat), reduced, framed with uncovered margins,
    // turned, translucent, toned and with a few colours allowed.
    struct Case {
        std::size_t w, h;
        FrameMode mode;
        double rotate;
        bool translucent, toned;
        // Held as bits: 0xFFFF has all sixteen set, while 0x8421 and 0x00F0 have four each.
        ColourSet allowed;
    };
    const Case cases[] = {
        {64, 40, FrameMode::fill, 0.0, false, false, 0xFFFF}, {64, 40, FrameMode::fit, 0.0, false, false, 0xFFFF},
        {16, 10, FrameMode::fill, 0.0, false, false, 0xFFFF}, {50, 30, FrameMode::fit, 30.0, false, false, 0x8421},
        {64, 40, FrameMode::fit, 0.0, true, false, 0xFFFF},   {40, 24, FrameMode::fill, 12.0, true, true, 0xFFFF},
        {64, 40, FrameMode::fit, 0.0, false, true, 0x00F0},
    };
    for (const bool translucent : {false, true}) {
        const DecodedPicture source = testing::decoded_from(120, 90, [&](std::uint32_t x, std::uint32_t y) {
            // In the translucent source, columns 0 to 29 have alpha 0 and those past 80 have 255.
            // Between them alpha varies and wraps in eight bits: x = 30, y = 0 gives 90, and x =
            // 80, y = 89 gives 329, stored as 73.
            const auto a = static_cast<std::uint8_t>(!translucent || x > 80 ? 255 : (x < 30 ? 0 : x * 3 + y));
            return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x / 7 * 30 + y), static_cast<std::uint8_t>(y / 5 * 14),
                                               static_cast<std::uint8_t>((x * y) % 253), a};
        });
        for (const Case& c : cases) {
            if (c.translucent != translucent) continue;
            Settings s = base(Mode::hires16);
            s.w = c.w;
            s.h = c.h;
            s.frame.filter = Filter::majority;
            s.frame.mode = c.mode;
            s.frame.rotate = c.rotate;
            s.frame.matte = "#3060c0";
            if (c.toned) s.tone.brightness = 0.3f;
            s = normalize_settings(s).get();
            // s is already normalized here, so the palette made from s and the context made from n
            // rest on the same values.
            const NormalizedSettings n = normalize_settings(s);
            const PreparedSource prepared = prepare_source(source, n, std::nullopt);
            const Rgb16 palette = conversion_palette(s);
            const SolveContext context = context_of(prepared, n, palette, c.allowed);
            const MajorityPicture expected = majority_of_whole_fine_picture(context, c.w, c.h);
            const auto run = [&] { return prepare_working_picture_majority(context, c.w, c.h); };
            // The single-thread result is held against the slow reference, and the eight-thread
            // result is then held against it.
            const MajorityPicture one = parallel::with_threads(1, run);
            const std::string what = fmt::format("{}x{} turned {} translucent {}", c.w, c.h, c.rotate, translucent);
            EXPECT_TRUE(one.indexes == expected.indexes) << what;
            EXPECT_TRUE(one.transparent == expected.transparent) << what;
            EXPECT_TRUE(parallel::with_threads(8, run) == one) << what;
            // Fails both when expected transparent pixels are missing and when some turn up in an
            // opaque picture that fills the frame.
            EXPECT_EQ(std::find(one.transparent.begin(), one.transparent.end(), 1) != one.transparent.end(),
                      c.mode == FrameMode::fit || translucent);
        }
    }
}

TEST(WorkingPicture, RotatedTonedSourceKeepsTheExactMatteInUncoveredCorners) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = base(Mode::hires16);
    s.frame.rotate = 30.0;
    s.frame.mode = FrameMode::fit;
    s.frame.matte = "#204060";
    s.tone.brightness = 0.4f;
    s.tone.saturation = 1.5f;
    s = normalize_settings(s).get();
    const NormalizedSettings n = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, n, std::nullopt);
    const Result<Conversion> c = convert_picture(n, &prepared);
    ASSERT_TRUE(c.has_value());
    // This is #204060 in decimal. The corners must match it exactly, so brightness and saturation
    // must not reach the matte.
    const Rgb matte{32.0f, 64.0f, 96.0f};
    for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {319, 0}, {0, 199}, {319, 199}}) {
        EXPECT_EQ(c->target.at(x, y), matte) << x << "," << y;
    }
    // The source itself was toned: its middle is not what it would be without the tone.
    Settings neutral = s;
    // Both conversions use one prepared source, so a difference in the middle comes from the tone
    // applied during conversion.
    neutral.tone = Tone{};
    const Result<Conversion> plain = convert_picture(normalize_settings(neutral), &prepared);
    ASSERT_TRUE(plain.has_value());
    EXPECT_NE(c->target.at(160, 100), plain->target.at(160, 100));
}

TEST(WorkingPicture, NeutralToneDoesNothingEvenWhereTheSourceDoesNotCover) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = base(Mode::hires16);
    s.frame.mode = FrameMode::fit;
    s = normalize_settings(s).get();
    const NormalizedSettings n = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, n, std::nullopt);
    const Rgb16 palette = conversion_palette(s);
    const SolveContext context{n, prepared_picture_view(prepared), palette, nullptr, prepared.reduced_w, prepared.reduced_h,
                               prepared_frame_window(prepared, normalize_settings(s)), palette_to_lab(palette), 0xFFFF};
    // A fraction and values outside 0 to 255 would show any rounding or clamping, so equality
    // means the tone step left the picture alone.
    RgbImage odd(4, 3, Rgb{1.5f, 300.0f, -2.0f});
    EXPECT_EQ(tone_and_matte(context, odd), odd);
}

TEST(WorkingPicture, MajorityFilterMarksOnlyPixelsMostlyOutsideTheSource) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = base(Mode::hires16);
    s.frame.filter = Filter::majority;
    s.frame.mode = FrameMode::fit;
    s.frame.rotate = 30.0;  // fitted and turned, the rose leaves the corners uncovered
    s = normalize_settings(s).get();
    const NormalizedSettings n = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, n, std::nullopt);
    const std::vector<std::uint8_t> mask = framed_transparency_mask(prepared, n);
    ASSERT_EQ(mask.size(), 320u * 200u);
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[100 * 320 + 160], 0);
    Settings filled = s;
    // The 30 degree turn stays in place; filling the frame must leave no uncovered corner even
    // then.
    filled.frame.mode = FrameMode::fill;
    const std::vector<std::uint8_t> none = framed_transparency_mask(prepared, normalize_settings(filled));
    EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
}

TEST(WorkingPicture, SameBytesWithOneThreadAndMany) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    for (const Filter filter : {Filter::lanczos, Filter::majority}) {
        Settings s = base(Mode::hires16);
#ifdef VARDELLO_SANITIZED
        // The same paths on fewer pixels.
        s.w = 64;
        s.h = 48;
#endif
        s.frame.filter = filter;
        s.frame.rotate = 12.0;
        s.frame.mode = FrameMode::fit;
        s.tone.sharpen = 0.5f;
        s = normalize_settings(s).get();
        const NormalizedSettings n = normalize_settings(s);
        // Preparation runs inside the lambda too, so the thread count applies to the whole path
        // from decoded source to working picture.
        const auto run = [&] {
            const PreparedSource prepared = prepare_source(source, n, std::nullopt);
            const Rgb16 palette = conversion_palette(s);
            const SolveContext context{n, prepared_picture_view(prepared), palette, nullptr, prepared.reduced_w, prepared.reduced_h,
                                       prepared_frame_window(prepared, normalize_settings(s)), palette_to_lab(palette), 0xFFFF};
            return std::pair{prepare_working_picture(context, s.w, s.h), working_transparency(context, s.w, s.h)};
        };
        // The results are compared exactly, with no tolerance, so splitting work over threads must
        // not change even the rounding.
        EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run));
    }
}

} // namespace
} // namespace vardello
