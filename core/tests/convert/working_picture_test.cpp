#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "pipeline/prepared_source.hpp"
#include "pipeline/working_picture.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

Settings base(Mode mode) {
    Settings s = settings_default();
    s.format = mode;
    s.w = 320;
    s.h = 200;
    return s;
}

TEST(WorkingPicture, RotatedTonedSourceKeepsTheExactMatteInUncoveredCorners) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = base(Mode::hires16);
    s.frame.rotate = 30.0;
    s.frame.mode = FrameMode::fit;
    s.frame.matte = "#204060";
    s.tone.brightness = 0.4f;
    s.tone.saturation = 1.5f;
    s = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, s, std::nullopt);
    const Result<Conversion> c = convert_picture(s, &prepared);
    ASSERT_TRUE(c.has_value());
    const Rgb matte{32.0f, 64.0f, 96.0f};
    for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {319, 0}, {0, 199}, {319, 199}}) {
        EXPECT_EQ(c->target.at(x, y), matte) << x << "," << y;
    }
    // The source itself was toned: its middle is not what it would be without the tone.
    Settings neutral = s;
    neutral.tone = Tone{};
    const Result<Conversion> plain = convert_picture(neutral, &prepared);
    ASSERT_TRUE(plain.has_value());
    EXPECT_NE(c->target.at(160, 100), plain->target.at(160, 100));
}

TEST(WorkingPicture, NeutralToneDoesNothingEvenWhereTheSourceDoesNotCover) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = base(Mode::hires16);
    s.frame.mode = FrameMode::fit;
    s = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, s, std::nullopt);
    const Rgb16 palette = conversion_palette(s);
    const SolveContext context{s, prepared_picture_view(prepared), palette, nullptr, prepared.reduced_w, prepared.reduced_h,
                               prepared_frame_window(prepared, s), palette_to_lab(palette), 0xFFFF};
    RgbImage odd(4, 3, Rgb{1.5f, 300.0f, -2.0f});
    EXPECT_EQ(tone_and_matte(context, odd), odd);
}

TEST(WorkingPicture, MajorityFilterMarksOnlyPixelsMostlyOutsideTheSource) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = base(Mode::hires16);
    s.frame.filter = Filter::majority;
    s.frame.mode = FrameMode::fit;
    s.frame.rotate = 30.0;  // fitted and turned, the rose leaves the corners uncovered
    s = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, s, std::nullopt);
    const std::vector<std::uint8_t> mask = framed_transparency_mask(prepared, s);
    ASSERT_EQ(mask.size(), 320u * 200u);
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[100 * 320 + 160], 0);
    Settings filled = s;
    filled.frame.mode = FrameMode::fill;
    const std::vector<std::uint8_t> none = framed_transparency_mask(prepared, filled);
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
        s = normalize_settings(s);
        const auto run = [&] {
            const PreparedSource prepared = prepare_source(source, s, std::nullopt);
            const Rgb16 palette = conversion_palette(s);
            const SolveContext context{s, prepared_picture_view(prepared), palette, nullptr, prepared.reduced_w, prepared.reduced_h,
                                       prepared_frame_window(prepared, s), palette_to_lab(palette), 0xFFFF};
            return std::pair{prepare_working_picture(context, s.w, s.h), working_transparency(context, s.w, s.h)};
        };
        EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run));
    }
}

} // namespace
} // namespace vardello
