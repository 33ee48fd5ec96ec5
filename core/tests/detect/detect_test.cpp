/*
 * Runs detect_picture on stored screenshots and on pictures painted in memory, and checks the
 * mode, scale, palette and place it reports, or that it finds nothing. The screenshots pass
 * through decode_picture first, while painted builds the RGBA pixels directly from a function of x
 * and y. Most painted pictures use hires_pattern, so that a test can vary the colours or the size
 * and keep the pixels plausible. Expected colours come from palette_table by row number: row 0 is
 * Colodore, row 1 Pepto and row 3 VICE's C64S, so a change in the table's order breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "detect/detect.hpp"

namespace vardello {
namespace {

// Reads the whole file into memory and decodes it. A failed decode is recorded against the file's
// name, and an empty picture is returned so that the missing value isn't dereferenced.
DecodedPicture screenshot(const char* name) {
    std::ifstream in(std::string(VARDELLO_TEST_DATA) + "/detect/" + name, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = decode_picture(bytes);
    EXPECT_TRUE(decoded.has_value()) << name;
    return decoded ? *decoded : DecodedPicture{};
}

// A picture of colour indexes in the given colours (RGB triples); 255 is transparent.
DecodedPicture painted(std::size_t w, std::size_t h, const std::vector<std::array<std::uint8_t, 3>>& colours,
                       auto index_at) {
    DecodedPicture picture;
    picture.width = static_cast<std::uint32_t>(w);
    picture.height = static_cast<std::uint32_t>(h);
    // Rows on the outside and columns inside, because the pixels are appended in row order and
    // nothing is written by position.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = index_at(x, y);
            // Tested before the lookup, so 255 needs no entry in colours. Other indexes must be
            // below colours.size().
            if (i == 255) {
                picture.pixels.insert(picture.pixels.end(), {0, 0, 0, 0});
                continue;
            }
            const auto& c = colours[i];
            picture.pixels.insert(picture.pixels.end(), {c[0], c[1], c[2], 255});
        }
    return picture;
}

// Two colours a hires cell, pixels not in equal pairs.
std::size_t hires_pattern(std::size_t x, std::size_t y) { return ((x * 7 + y * 3 + x / 8) % 5 < 2) ? 0 : 1; }

TEST(DetectPicture, ScaledHiresScreenshot) {
    const auto found = detect_picture(screenshot("hires_x2.png"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->scale, 2u);
    EXPECT_EQ(found->mode, Mode::hires);
    EXPECT_EQ(found->palette_key, "colodore");
    EXPECT_EQ(found->palette_name, std::nullopt);
    EXPECT_EQ(found->width, 320u);
    EXPECT_EQ(found->height, 200u);
    // The place holds the left, top, right and bottom edges as fractions of the C64 screen, so 0,
    // 0, 1, 1 is a picture that covers it exactly.
    EXPECT_EQ(found->place, (std::array<double, 4>{0, 0, 1, 1}));
    EXPECT_EQ(found->background, std::nullopt);
}

TEST(DetectPicture, FramedMulticolorScreenshot) {
    const auto found = detect_picture(screenshot("koala_framed.png"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->scale, 1u);
    EXPECT_EQ(found->mode, Mode::koala);
    EXPECT_EQ(found->width, 160u);
    EXPECT_EQ(found->height, 200u);
    EXPECT_EQ(found->background, ColourIndex{0});
    // The frame reaches beyond the screen, so the edges lie outside 0 to 1. In units of 320 × 200,
    // 0.1 is 32 pixels on the left and right and 0.18 is 36 lines above and below, which makes 384
    // × 272.
    EXPECT_DOUBLE_EQ(found->place[0], -0.1);
    EXPECT_DOUBLE_EQ(found->place[1], -0.18);
    EXPECT_DOUBLE_EQ(found->place[2], 1.1);
    EXPECT_DOUBLE_EQ(found->place[3], 1.18);
}

TEST(DetectPicture, MulticolorAtItsOwnWidth) {
    const auto found = detect_picture(screenshot("koala_own_width.png"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->mode, Mode::koala);
    EXPECT_EQ(found->scale, 1u);
    EXPECT_EQ(found->width, 160u);
    EXPECT_EQ(found->place, (std::array<double, 4>{0, 0, 1, 1}));
}

TEST(DetectPicture, PictureThatIsNoC64Picture) {
    const auto& colodore = palette_table()[0].rgb;
    const std::vector<std::array<std::uint8_t, 3>> two = {colodore[0], colodore[1]};
    auto half_alpha = painted(320, 200, two, hires_pattern);
    // Pixel 1000 is x 40, y 3, and byte 3 of a pixel is its alpha. A single half-transparent pixel
    // in an otherwise good hires picture must be enough for a refusal.
    half_alpha.pixels[4 * 1000 + 3] = 128;
    std::vector<std::array<std::uint8_t, 3>> seventeen;
    // Seventeen different greys, one more than the C64 has colours; x % 17 shows them all within
    // the first row.
    for (std::uint8_t i = 0; i < 17; ++i) seventeen.push_back({i, i, i});
    const std::pair<const char*, DecodedPicture> cases[] = {
        {"alpha 128", half_alpha},
        {"17 colours", painted(320, 200, seventeen, [](std::size_t x, std::size_t) { return x % 17; })},
        {"one colour", painted(320, 200, two, [](std::size_t, std::size_t) { return 0; })},
        {"4x4 blocks", painted(480, 400, two, [](std::size_t x, std::size_t y) { return hires_pattern(x / 4, y / 4); })},
        {"330 wide", painted(330, 200, two, hires_pattern)},
        {"too large", painted(4033, 1, two, [](std::size_t x, std::size_t) { return x % 2; })},
    };
    // The case's text is printed with a failure, since the loop would otherwise not tell which
    // picture was accepted.
    for (const auto& [what, picture] : cases) EXPECT_FALSE(detect_picture(picture).has_value()) << what;

    // One colour and transparent pixels: detection goes on.
    const auto with_clear = painted(320, 200, two, [](std::size_t x, std::size_t) { return x < 8 ? 255 : 0; });
    EXPECT_TRUE(detect_picture(with_clear).has_value());
}

TEST(DetectPicture, PeptoAgainstColodore) {
    const auto& colodore = palette_table()[0].rgb;
    // Grey 70 is 2 from Pepto's dark grey (68) and 4 from Colodore's (74); grey 71 is 3 from both.
    for (const auto& [grey, key] : {std::pair<std::uint8_t, const char*>{70, "pepto"}, {71, "colodore"}}) {
        const std::vector<std::array<std::uint8_t, 3>> colours = {colodore[0], colodore[1], {grey, grey, grey}};
        // Each 8-pixel column of cells holds index 0 and one other colour, 1 in even columns and 2
        // in odd ones. The picture has three colours but stays within the two a hires cell can
        // show.
        const auto picture = painted(320, 200, colours, [](std::size_t x, std::size_t y) {
            return hires_pattern(x, y) == 0 ? 0 : (x / 8) % 2 == 0 ? 1 : 2;
        });
        const auto found = detect_picture(picture);
        ASSERT_TRUE(found.has_value()) << key;
        EXPECT_EQ(found->palette_key, key);
        // The tie at grey 71 must go to Colodore, the earlier row, and the whole palette row is
        // returned, not just the three colours seen.
        EXPECT_EQ(found->palette, palette_table()[std::string(key) == "pepto" ? 1 : 0].rgb);
    }
}

TEST(DetectPicture, EmulatorPalettesAndLooseMatches) {
    const auto& c64s = palette_table()[3];
    const auto emulator = detect_picture(painted(320, 200, {c64s.rgb[2], c64s.rgb[5]}, hires_pattern));
    ASSERT_TRUE(emulator.has_value());
    // An emulator palette is reported by its name and has no key, while the Colodore screenshot
    // above gives a key and no name.
    EXPECT_EQ(emulator->palette_key, std::nullopt);
    EXPECT_EQ(emulator->palette_name, "VICE's C64S");
    EXPECT_EQ(emulator->palette, c64s.rgb);

    // Colodore's black and its red 20 brighter in red: no row within 6, a loose match.
    const auto& colodore = palette_table()[0].rgb;
    const std::array<std::uint8_t, 3> red = {0x95, 0x33, 0x38};
    const auto loose = detect_picture(painted(320, 200, {colodore[0], red}, hires_pattern));
    ASSERT_TRUE(loose.has_value());
    EXPECT_EQ(loose->palette_key, std::nullopt);
    EXPECT_EQ(loose->palette_name, std::nullopt);
    // A loose match starts from the Colodore row and puts the colour seen in the picture in place
    // of entry 2; the other entries stay as they are in the table.
    Rgb16 expected = colodore;
    expected[2] = red;
    EXPECT_EQ(loose->palette, expected);
}

TEST(DetectPicture, SmallPictureTakesTheNearestGridPlace) {
    const auto& colodore = palette_table()[0].rgb;
    const auto picture = painted(100, 50, {colodore[0], colodore[1]}, hires_pattern);
    const auto found = detect_picture(picture);
    ASSERT_TRUE(found.has_value());
    // Centred at (110, 75); the grid place nearest to it is (112, 72).
    EXPECT_DOUBLE_EQ(found->place[0], 112.0 / 320.0);
    // Centring gives (320 - 100) / 2 = 110 and (200 - 50) / 2 = 75. On a grid of 8, 110 is 2 from
    // 112 and 6 from 104, and 75 is 3 from 72 and 5 from 80.
    EXPECT_DOUBLE_EQ(found->place[1], 72.0 / 200.0);
}

} // namespace
} // namespace vardello
