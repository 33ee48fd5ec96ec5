// Pictures widened to the turbo viewers' screen, what each raced mode's viewer is built from, and
// the raced picture object's data and viewer.

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "raced/mixed_bands.hpp"
#include "raced/picture.hpp"
#include "raced/program.hpp"
#include "raced/screen_picture.hpp"

namespace vardello {
namespace {

// The colour counts up along the rows and wraps after 250. As 251 is prime and no width used here
// is a multiple of it, a pixel differs from its neighbour and from the one below, so a copy
// shifted by a column or a row shows up. Values go past 15, so use random_colours where real
// 16-colour indices matter.
IndexImage numbered(std::size_t w, std::size_t h) {
    IndexImage image(w, h);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i % 251);
    return image;
}

// The standard fixes the sequence mt19937 gives for a seed, so a failure repeats with the same
// picture on each run. The modulo keeps the colours within 0 to 15.
IndexImage random_colours(std::size_t w, std::size_t h, unsigned seed) {
    std::mt19937 random(seed);
    IndexImage image(w, h);
    for (auto& p : image.pixels) p = static_cast<std::uint8_t>(random() % 16);
    return image;
}

// Width and height come from the picture, so settings and picture agree unless a test passes a
// different picture later. Without a mixed argument the band is a default Mixed.
Settings settings_of(Mode mode, const IndexImage& picture, Clock clock = Clock::mhz64, Mixed mixed = {}) {
    Settings s;
    s.format = mode;
    s.clock = clock;
    s.mixed = mixed;
    s.w = picture.w;
    s.h = picture.h;
    return s;
}

TEST(IndexImageToScreenWidth, CentresOrCutsEachRow) {
    // The screen is 320 wide up to a width of 320 and 384 above that. The offset is half the spare
    // width, rounded down: 321 on 384 leaves 63, so 31. A picture of 400 starts at 0 and loses its
    // last 16 columns.
    struct Case { std::size_t w, screen, offset, copied; };
    const Case cases[] = {{160, 320, 80, 160}, {320, 320, 0, 320}, {321, 384, 31, 321}, {400, 384, 0, 384}, {1, 320, 159, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const IndexImage in = numbered(c.w, 3);
        const auto [out, lines] = index_image_to_screen_width(in);
        ASSERT_EQ(out.w, c.screen);
        ASSERT_EQ(out.h, 3u);
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < c.screen; ++x) {
                const bool inside = x >= c.offset && x < c.offset + c.copied;
                // Pixels left and right of the copied columns must be colour 0.
                EXPECT_EQ(out.at(x, y), inside ? in.at(x - c.offset, y) : 0) << x << "," << y;
            }
        // The returned layout makes the hires band cover all the rows, so no line is left to the
        // chunky blocks.
        EXPECT_EQ(lines, (Mixed{.y0 = 0, .y1 = 3, .chunky = Chunky::c2x2}));
    }
}

// On a 4-pixel boundary, and of every 4 pixels the last shows the third's colour.
TEST(Hires240ScreenPicture, PlacesRowsOnGroupsAndRepeatsEachGroupsThirdPixel) {
    // The offset is the centred one rounded down to a multiple of 4: 300 on 320 would centre at 10
    // and goes to 8, and a width of 2 would centre at 159 and goes to 156.
    struct Case { std::size_t w, screen, offset, copied; };
    const Case cases[] = {{300, 320, 8, 300}, {320, 320, 0, 320}, {240, 320, 40, 240}, {344, 384, 20, 344},
                          {400, 384, 0, 384}, {2, 320, 156, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const IndexImage in = numbered(c.w, 2);
        const auto [out, lines] = hires240_screen_picture(in);
        ASSERT_EQ(out.w, c.screen);
        ASSERT_EQ(out.h, 2u);
        for (std::size_t y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < c.screen; ++x) {
                // Whether a fourth pixel is inside is judged by the third pixel it repeats, not by
                // its own column. With a width of 2 at 156, column 159 looks at 158, which is past
                // the picture, so both are 0.
                const std::size_t from = x % 4 == 3 ? x - 1 : x;
                const bool inside = from >= c.offset && from < c.offset + c.copied;
                EXPECT_EQ(out.at(x, y), inside ? in.at(from - c.offset, y) : 0) << x << "," << y;
            }
        EXPECT_EQ(lines, (Mixed{.y0 = 0, .y1 = 2, .chunky = Chunky::c2x2}));
    }
}

TEST(RacedViewerInput, EachModesPictureLayoutClockAndDelays) {
    const IndexImage h16 = numbered(200, 20);
    // The settings ask for 48 MHz here on purpose, to show that this mode overrides them.
    const RacedViewerInput hires16 = raced_viewer_input(settings_of(Mode::hires16, h16, Clock::mhz48), h16);
    EXPECT_EQ(hires16.picture, index_image_to_screen_width(h16).picture);
    EXPECT_EQ(hires16.layout, (Mixed{0, 20, Chunky::c2x2}));
    EXPECT_EQ(hires16.clock, Clock::mhz64); // always the 64 MHz viewer
    EXPECT_EQ(hires16.d1_ntsc, 744u);
    EXPECT_EQ(hires16.d1_pal, 744u);

    // A picture of 384 fills the wider screen, and both delays drop from 744 to 436.
    const IndexImage wide = numbered(384, 10);
    const RacedViewerInput border = raced_viewer_input(settings_of(Mode::hires16, wide), wide);
    EXPECT_EQ(border.d1_ntsc, 436u);
    EXPECT_EQ(border.d1_pal, 436u);

    // A chunky80 picture of 80 × 50 becomes a 320 × 200 screen picture with no hires band.
    const IndexImage c80 = numbered(80, 50);
    // Unlike hires16 and hires240, chunky80 keeps the clock of the settings, and the delay follows
    // it.
    for (const Clock clock : {Clock::mhz64, Clock::mhz48}) {
        const RacedViewerInput chunky = raced_viewer_input(settings_of(Mode::chunky80, c80, clock), c80);
        EXPECT_EQ(chunky.picture, index_image_scale(c80, 4, 4));
        EXPECT_EQ(chunky.layout, (Mixed{0, 0, Chunky::c4x4}));
        EXPECT_EQ(chunky.clock, clock);
        EXPECT_EQ(chunky.d1_pal, clock == Clock::mhz48 ? 484u : 744u);
    }
    const IndexImage c160 = numbered(160, 200);
    const RacedViewerInput chunky160 = raced_viewer_input(settings_of(Mode::chunky160, c160, Clock::mhz48), c160);
    EXPECT_EQ(chunky160.picture, index_image_scale(c160, 2, 1));
    EXPECT_EQ(chunky160.layout, (Mixed{0, 0, Chunky::c2x1}));

    // A 300-wide Hires 240 picture sits at offset 8 of the 320-pixel line; always 48 MHz.
    const IndexImage h240 = numbered(300, 4);
    // settings_of defaults to 64 MHz, so the 48 MHz expected below comes from the mode.
    const RacedViewerInput hires240 = raced_viewer_input(settings_of(Mode::hires240, h240), h240);
    EXPECT_EQ(hires240.picture, hires240_screen_picture(h240).picture);
    EXPECT_EQ(hires240.picture.at(8, 0), h240.at(0, 0));
    EXPECT_EQ(hires240.picture.at(7, 0), 0);
    EXPECT_EQ(hires240.clock, Clock::mhz48);
    EXPECT_EQ(hires240.d1_ntsc, 484u);
    const IndexImage h240wide = numbered(384, 4);
    EXPECT_EQ(raced_viewer_input(settings_of(Mode::hires240, h240wide), h240wide).d1_pal, 240u);
}

TEST(RacedViewerInput, MixedBandIsRoundedToBlockRows) {
    struct Case {
        Mixed asked;
        std::size_t h;
        Mixed band;
    };
    // Both ends round down to the block height: with 4x4 blocks 63 becomes 60 and 129 becomes 128.
    // Ends past the picture are clamped to its height, so 250 to 300 on 200 rows leaves an empty
    // band at 200.
    const Case cases[] = {
        {{63, 129, Chunky::c4x4}, 200, {60, 128, Chunky::c4x4}},
        {{64, 128, Chunky::c2x2}, 200, {64, 128, Chunky::c2x2}},
        {{150, 100, Chunky::c2x2}, 200, {150, 150, Chunky::c2x2}}, // y1 below y0: y0
        {{63, 250, Chunky::c4x4}, 200, {60, 200, Chunky::c4x4}},   // y1 clamped, not rounded
        {{250, 300, Chunky::c2x1}, 200, {200, 200, Chunky::c2x1}},
    };
    for (const Case& c : cases) {
        const IndexImage picture = numbered(320, c.h);
        EXPECT_EQ(raced_viewer_input(settings_of(Mode::mixed, picture, Clock::mhz64, c.asked), picture).layout, c.band);
    }
}

// Under 64 MHz the picture changes only by its chunky blocks; under 48 MHz also in the band's
// lines, where pixel 4k + 3 takes the colour of pixel 4k + 2.
TEST(RacedViewerInput, MixedAt48MhzChangesOnlyTheBandsFourthPixels) {
    const IndexImage picture = random_colours(320, 200, 7);
    const Mixed band{64, 128, Chunky::c2x2};
    const RacedViewerInput at64 = raced_viewer_input(settings_of(Mode::mixed, picture, Clock::mhz64, band), picture);
    const RacedViewerInput at48 = raced_viewer_input(settings_of(Mode::mixed, picture, Clock::mhz48, band), picture);
    EXPECT_EQ(at64.clock, Clock::mhz64);
    EXPECT_EQ(at48.clock, Clock::mhz48);
    EXPECT_EQ(at48.d1_pal, 484u);
    for (std::size_t y = 0; y < 200; ++y) {
        for (std::size_t x = 0; x < 320; ++x) {
            const bool in_band = y >= 64 && y < 128;
            // Chunky lines: the block's top-left pixel; band lines: the picture's own.
            const std::uint8_t own = in_band ? picture.at(x, y) : picture.at(x - x % 2, y - y % 2);
            ASSERT_EQ(at64.picture.at(x, y), own) << x << "," << y;
            // Only band lines need the repeat: in a chunky line pixels 4k + 2 and 4k + 3 share a
            // block and are already equal.
            const std::uint8_t shown = in_band && x % 4 == 3 ? picture.at(x - 1, y) : own;
            ASSERT_EQ(at48.picture.at(x, y), shown) << x << "," << y;
        }
    }
}

TEST(RacedPictureProgram, RefusesAPaintedPictureOfAnotherSize) {
    const IndexImage picture = numbered(320, 20);
    // The object is built for 320 columns and handed a painted picture of 318, so program() must
    // return an error that names both sizes, painted first.
    const auto program = RacedModePicture(picture, settings_of(Mode::hires16, picture)).program(IndexImage(318, 20));
    ASSERT_FALSE(program.has_value());
    EXPECT_EQ(program.error().detail(), "the painted picture is 318 \u00d7 20, the conversion 320 \u00d7 20");
}

TEST(RacedPictureProgram, IsTheViewerOfTheModesInput) {
    struct Case {
        Mode mode;
        std::size_t w, h;
        Clock clock;
    };
    const Case cases[] = {{Mode::hires16, 200, 30, Clock::mhz64},  {Mode::chunky80, 80, 50, Clock::mhz48},
                          {Mode::mixed, 384, 40, Clock::mhz48},    {Mode::hires240, 300, 16, Clock::mhz48},
                          {Mode::chunky160, 160, 200, Clock::mhz64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const IndexImage picture = random_colours(c.w, c.h, 3);
        const Settings settings = settings_of(c.mode, picture, c.clock, Mixed{8, 24, Chunky::c2x2});
        const auto program = RacedModePicture(picture, settings).program(picture);
        ASSERT_TRUE(program.has_value()) << program.error().detail();
        const RacedViewerInput input = raced_viewer_input(settings, picture);
        // The builder is chosen by the clock in the viewer input, not by the one in the case,
        // since some modes fix their own clock.
        const auto direct = input.clock == Clock::mhz48
                                ? build_raced_viewer_48(input.picture, input.layout, input.d1_ntsc, input.d1_pal)
                                : build_raced_viewer_64(input.picture, input.layout, input.d1_ntsc, input.d1_pal);
        ASSERT_TRUE(direct.has_value());
        // Both the program bytes and the facts reported with them must match a direct build.
        EXPECT_EQ(program->prg, direct->prg);
        EXPECT_EQ(program->facts, direct->facts);
    }
}

TEST(RacedPictureData, ByMode) {
    // hires16 of an odd width: H x ceil(W / 2) bytes, the last column alone in the low nybble.
    IndexImage odd(5, 3, 0);
    // Only the low four bits of a colour are stored, so 0x1B ends up as 0x0B. Three bytes a row
    // for three rows puts this pixel in byte 8, the last one.
    odd.at(4, 2) = 0x1B;
    const auto h16 = RacedModePicture(odd, settings_of(Mode::hires16, odd)).data(odd);
    ASSERT_TRUE(h16);
    ASSERT_EQ(h16->size(), 9u);
    EXPECT_EQ((*h16)[8], 0x0B);

    IndexImage chunky(3, 2, 0);
    chunky.at(1, 0) = 7;
    // One byte a pixel, written column by column: (1, 0) lands at x * height + y = 1 * 2 + 0 = 2.
    // Row order would have put the 7 at index 1.
    EXPECT_EQ(*RacedModePicture(chunky, settings_of(Mode::chunky80, chunky)).data(chunky),
              (std::vector<std::uint8_t>{0, 0, 7, 0, 0, 0}));

    // Hires 240: 240 columns two a byte; mixed: the band layout's bytes at the settings' clock.
    const IndexImage wide(320, 200, 3);
    // Three of every 4 pixels are kept, so 320 columns give 240, which is 120 bytes a row and
    // 24000 for 200 rows.
    EXPECT_EQ(RacedModePicture(wide, settings_of(Mode::hires240, wide)).data(wide)->size(), 24000u);
    const Mixed band{64, 128, Chunky::c2x2};
    for (const Clock clock : {Clock::mhz64, Clock::mhz48}) {
        const RacedModePicture mixed(wide, settings_of(Mode::mixed, wide, clock, band));
        EXPECT_EQ(*mixed.data(wide), write_mixed_data(wide, band, clock == Clock::mhz48));
        // The size worked out from the band layout must agree with the bytes really written, at
        // either clock.
        EXPECT_EQ(mixed.data(wide)->size(), mixed_data_size(mixed_band_layout(200, band, 320, clock == Clock::mhz48)));
    }
}

} // namespace
} // namespace vardello
