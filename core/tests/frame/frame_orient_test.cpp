/*
 * Checks how a picture is mirrored, turned and previewed before later framing work. Small pictures
 * go through frame_picture, and the results are compared with stored fixtures, with single pixels
 * traced by hand, or with ranges. The expected sizes from source_box follow the same rules as the
 * pictures themselves: right angles keep or swap the sides, and other angles grow the box to hold
 * the turned corners. The preview tests run the same turn through normalised settings, then check
 * the shrink and the conversion to RGBA bytes.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "frame/orient.hpp"
#include "frame/preview.hpp"
#include "frame/rotation.hpp"
#include "ppm_fixture.hpp"

namespace vardello {
namespace {

using testing::read_ppm_fixture;

constexpr Rgb kOrientFill = {10.0f, 20.0f, 30.0f};

// Each pixel's first channel is its row-order index, so a pixel found after a turn reveals where
// it came from.
RgbImage numbered(std::size_t w, std::size_t h) {
    RgbImage pic(w, h);
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
        const auto v = static_cast<float>(i);
        pic.pixels[i] = {v, v + 100.0f, 255.0f - v};
    }
    return pic;
}

TEST(FramePicture, RightAnglesAndFlipsMatchImageMagick) {
    const RgbImage rose = read_ppm_fixture("frame/rose_23x15.ppm");
    struct Case { bool flip_h, flip_v; double rotate; const char* expected; };
    // Angles are taken modulo a full turn, so -90 equals 270 and 450 equals 90. An angle a hair
    // off 180 still counts as a right angle and must give an exact copy of the pixels. Mirroring
    // both ways equals a half turn, so adding a turn of 180 restores the source.
    const Case cases[] = {
        {false, false, 90.0, "rose_23x15_rotate90.ppm"},
        {false, false, 180.0, "rose_23x15_rotate180.ppm"},
        {false, false, 270.0, "rose_23x15_rotate270.ppm"},
        {false, false, -90.0, "rose_23x15_rotate270.ppm"},
        {false, false, 450.0, "rose_23x15_rotate90.ppm"},
        {false, false, -270.0, "rose_23x15_rotate90.ppm"},
        {false, false, 180.0 + 1e-10, "rose_23x15_rotate180.ppm"},
        {true, true, 0.0, "rose_23x15_rotate180.ppm"},
        {true, false, 0.0, "rose_23x15_flop.ppm"},
        {false, true, 0.0, "rose_23x15_flip.ppm"},
        {true, true, 180.0, "rose_23x15.ppm"},
        {false, false, 360.0, "rose_23x15.ppm"},
        {false, false, -360.0, "rose_23x15.ppm"},
    };
    for (const Case& c : cases) {
        const RgbImage got = frame_picture(rose, c.flip_h, c.flip_v, kOrientFill, c.rotate);
        EXPECT_EQ(got, read_ppm_fixture(std::string("frame/") + c.expected))
            << c.flip_h << c.flip_v << " " << c.rotate;
    }
}

TEST(FramePicture, MirrorComesBeforeTheTurn) {
    const RgbImage pic = numbered(3, 2);
    const RgbImage turned = frame_picture(pic, false, false, kOrientFill, 90.0);
    // The size checks are fatal because the pixel reads below depend on them.
    ASSERT_EQ(turned.w, 2u);
    ASSERT_EQ(turned.h, 3u);
    EXPECT_EQ(turned.at(1, 0), pic.at(0, 0));
    EXPECT_EQ(frame_picture(pic, false, false, kOrientFill, -90.0).at(0, 2), pic.at(0, 0));
    // Mirroring first moves source pixel (2, 0) to (0, 0), and the clockwise turn then takes it to
    // (1, 0). Turning first and mirroring afterwards would put source pixel (0, 1) there instead,
    // so this line fixes the order.
    EXPECT_EQ(frame_picture(pic, true, false, kOrientFill, 90.0).at(1, 0), pic.at(2, 0));
}

TEST(FramePicture, FreeAngleSamplesIntoTheSourceBox) {
    RgbImage square(100, 100, {200.0f, 100.0f, 50.0f});
    const RgbImage turned = frame_picture(square, false, false, kOrientFill, 45.0);
    // The box side is 100 times the square root of 2, about 141.4, rounded up to 142.
    ASSERT_EQ(turned.w, 142u);
    ASSERT_EQ(turned.h, 142u);
    EXPECT_EQ(turned.at(0, 0), kOrientFill);
    EXPECT_EQ(turned.at(141, 141), kOrientFill);
    // The turned square covers the points whose horizontal and vertical distances from the centre
    // at 71 add up to less than about 70.7. The farthest pixel centre in this block, 40.5 on both
    // axes, reaches 61, so edges and fill stay out of it.
    for (std::size_t y = 40; y < 100; ++y) {
        for (std::size_t x = 40; x < 100; ++x) {
            for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(turned.at(x, y)[ch], square.at(0, 0)[ch], 1e-3);
        }
    }
    // A tiny angle is still a free angle: one pixel larger, resampled rather than copied.
    const RgbImage tiny = frame_picture(numbered(10, 6), false, false, kOrientFill, 1e-10);
    EXPECT_EQ(tiny.w, 11u);
    EXPECT_EQ(tiny.h, 7u);
}

TEST(FramePicture, SharpEdgesStayInRangeDespiteNegativeLobes) {
    // The step runs between the two ends of the range, so a resampled value that overshoots on
    // either side would leave 0 to 255 unless it is limited.
    RgbImage edge(20, 20);
    for (std::size_t y = 0; y < 20; ++y) {
        for (std::size_t x = 10; x < 20; ++x) edge.at(x, y) = {255.0f, 255.0f, 255.0f};
    }
    const RgbImage turned = frame_picture(edge, false, false, {0.0f, 0.0f, 0.0f}, 17.0);
    bool overshoot_clipped = false;
    for (const Rgb& p : turned.pixels) {
        for (float v : p) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 255.0f);
            overshoot_clipped |= v == 255.0f || v == 0.0f;
        }
    }
    EXPECT_TRUE(overshoot_clipped);
}

TEST(FramePicture, OneThreadAndManyGiveTheSameBytes) {
    const RgbImage rose = read_ppm_fixture("frame/rose_24x16.ppm");
    // At 33.3 degrees the pixels are resampled rather than copied, and the comparison allows no
    // tolerance between thread counts.
    const auto run = [&] { return frame_picture(rose, true, false, kOrientFill, 33.3); };
    EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run));
}

TEST(SourceBox, RightAnglesSwapAndFreeAnglesGrow) {
    struct Case { double rotate; std::uint64_t w, h; };
    // For 45 degrees both sides become (640 + 480) * 0.7071, about 791.96, rounded up to 792. An
    // angle of 1e-10 pushes each side just past a whole number, hence 641 by 481, while the same
    // offset from 180 leaves the size alone.
    const Case cases[] = {
        {0.0, 640, 480}, {90.0, 480, 640}, {-270.0, 480, 640}, {450.0, 480, 640},
        {180.0 + 1e-10, 640, 480}, {1e-10, 641, 481}, {45.0, 792, 792}, {-90.0, 480, 640},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(source_box(640, 480, normalized_rotation(c.rotate)), (SourceBox{c.w, c.h})) << c.rotate;
    }
    EXPECT_EQ(source_box(100, 50, normalized_rotation(45.0)), (SourceBox{107, 107}));
    EXPECT_EQ(normalized_rotation(-90.0), 270.0);
}

TEST(FramedSourcePreview, TurnsThenShrinksToTheRequestedSide) {
    RgbImage pic(100, 50, {10.7f, 300.0f, -4.0f});
    Settings settings;
    settings.frame.rotate = 90.0;
    settings.frame.matte = "#ff0000";
    // The turn gives 50 by 100, and the limit of 40 applies to the longer side, so both sides
    // shrink by 0.4.
    const SourcePreview small = framed_source_preview(pic, normalize_settings(settings), 40);
    EXPECT_EQ(small.full_w, 50u);
    EXPECT_EQ(small.full_h, 100u);
    EXPECT_EQ(small.w, 20u);
    EXPECT_EQ(small.h, 40u);
    ASSERT_EQ(small.rgba.size(), 20u * 40u * 4u);
    // Channels limited to 0-255 and truncated; alpha opaque.
    EXPECT_EQ((std::vector<std::uint8_t>(small.rgba.begin(), small.rgba.begin() + 4)),
              (std::vector<std::uint8_t>{10, 255, 0, 255}));
    // Not larger than asked: the framed picture itself; a free angle shows the matte in the corners.
    settings.frame.rotate = 30.0;
    const SourcePreview full = framed_source_preview(pic, normalize_settings(settings), 1000);
    EXPECT_EQ(full.w, full.full_w);
    // 100 * cos 30 + 50 * sin 30 is about 111.6 and 50 * cos 30 + 100 * sin 30 about 93.3; both
    // are rounded up.
    EXPECT_EQ(full.w, 112u);
    EXPECT_EQ(full.h, 94u);
    EXPECT_EQ((std::vector<std::uint8_t>(full.rgba.begin(), full.rgba.begin() + 4)),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // Each side rounds half away from zero and keeps at least one pixel.
    const SourcePreview sliver = framed_source_preview(RgbImage(301, 2), NormalizedSettings{}, 100);
    EXPECT_EQ(sliver.w, 100u);
    // 2 * 100 / 301 is about 0.66, which rounds to 1.
    EXPECT_EQ(sliver.h, 1u);
}

} // namespace
} // namespace vardello
