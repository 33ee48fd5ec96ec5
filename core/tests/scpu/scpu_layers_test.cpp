// The SuperCPU layers: the data file both ways, the shown colours with the C64C's gray dots,
// the per-pixel masks and the encoder of pictures into layers.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "colour/palette.hpp"
#include "scpu/encoder.hpp"
#include "scpu/layers.hpp"

namespace vardello {
namespace {

const Rgb16& colodore() { return palette_table()[0].rgb; }

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

ScpuLayers blank_layers() {
    ScpuLayers l;
    l.pixels.assign(kScpuPixels, 0);
    l.cells.assign(kScpuCells, ScpuCellColours{0, 0, 0});
    l.backgrounds.assign(kScpuLineCells, 0);
    return l;
}

TEST(ScpuLayers, DataFileBothWays) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const std::vector<std::uint8_t> file = random_bytes(18000, seed);
        const auto layers = decode_scpu_data(file);
        ASSERT_TRUE(layers);
        std::vector<std::uint8_t> expected = file;
        for (std::size_t i = 9000; i < 18000; ++i) expected[i] &= 15;
        for (std::size_t y = 0; y < 200; y += 8)
            for (std::size_t c = 1; c < 40; ++c) expected[10000 + 40 * y + c] = expected[10000 + 40 * y];
        EXPECT_EQ(encode_scpu_data(*layers), expected);
        // Decoded: the bitmap's bit pairs left to right, the screen's nybbles, the badlines alike.
        EXPECT_EQ(layers->pixels[0], file[0] >> 6);
        EXPECT_EQ(layers->pixels[3], file[0] & 3);
        EXPECT_EQ(layers->pixels[160 + 4], file[8 + 1] >> 6);
        EXPECT_EQ(layers->cells[1], (ScpuCellColours{static_cast<ColourIndex>(file[8001] >> 4),
                                                     static_cast<ColourIndex>(file[8001] & 15),
                                                     static_cast<ColourIndex>(file[9001] & 15)}));
        EXPECT_EQ(layers->backgrounds[8 * 40 + 17], file[10000 + 8 * 40] & 15);
        EXPECT_EQ(layers->backgrounds[9 * 40 + 17], file[10000 + 9 * 40 + 17] & 15);
    }
    for (const std::size_t n : {17999u, 18001u, 0u}) {
        const auto wrong = decode_scpu_data(std::vector<std::uint8_t>(n));
        ASSERT_FALSE(wrong);
        EXPECT_EQ(engine_error_display(wrong.error()),
                  "SuperCPU multicolor data is 18000 bytes, not " + std::to_string(n));
    }
}

TEST(ScpuLayers, GrayDotsOnTheC64c) {
    ScpuLayers l = blank_layers();
    std::fill(l.backgrounds.begin(), l.backgrounds.end(), 2);
    l.cells.assign(kScpuCells, ScpuCellColours{5, 6, 7});
    struct Case {
        std::size_t x, y;
        ColourIndex c64, c64c;
    };
    const Case cases[] = {
        {155, 0, 2, 15}, {151, 0, 2, 15}, {147, 0, 2, 2},  {159, 0, 2, 2}, {3, 0, 2, 2},
        {155, 1, 2, 15}, {159, 1, 2, 2},  {3, 9, 2, 15},   {2, 9, 2, 2},
    };
    const std::vector<ColourIndex> c64 = scpu_render_shown(l, Vic::c64);
    const std::vector<ColourIndex> c64c = scpu_render_shown(l, Vic::c64c);
    EXPECT_EQ(c64, scpu_render_pixels(l));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(c64[c.y * 160 + c.x], c.c64);
        EXPECT_EQ(c64c[c.y * 160 + c.x], c.c64c);
        EXPECT_EQ(scpu_gray_dot(c.x, c.y, Vic::c64c), c.c64c == 15);
        EXPECT_FALSE(scpu_gray_dot(c.x, c.y, Vic::c64));
    }
    // A pixel of another value shows its cell colour at a gray dot too.
    l.pixels[1 * 160 + 155] = 3;
    EXPECT_EQ(scpu_render_shown(l, Vic::c64c)[160 + 155], 7);
    // 175 lines of 39 dots and 25 badlines of 2.
    std::size_t dots = 0;
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 160; ++x) dots += scpu_gray_dot(x, y, Vic::c64c) ? 1 : 0;
    EXPECT_EQ(dots, 175u * 39 + 25 * 2);

    // The masks leave the background out exactly at the gray dots.
    const std::vector<ColourSet> c64c_masks = scpu_pixel_masks(l.cells, l.backgrounds, Vic::c64c);
    const std::vector<ColourSet> c64_masks = scpu_pixel_masks(l.cells, l.backgrounds, Vic::c64);
    const ColourSet own = (1u << 5) | (1u << 6) | (1u << 7);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 160; ++x) {
            EXPECT_EQ(c64_masks[y * 160 + x], own | (1u << 2));
            EXPECT_EQ(c64c_masks[y * 160 + x], scpu_gray_dot(x, y, Vic::c64c) ? own : own | (1u << 2));
        }
}

TEST(ScpuEncoder, PictureThePreviousLayersShowCostsNothing) {
    // Random layers (badlines alike) whose cells hold colours the picture may not even use.
    const auto decoded = decode_scpu_data(random_bytes(18000, 7));
    ASSERT_TRUE(decoded);
    const std::vector<ColourIndex> picture = scpu_render_pixels(*decoded);
    const ScpuEncoded e = scpu_encode_picture(picture, *decoded, colodore(), Vic::c64);
    EXPECT_EQ(e.layers.cells, decoded->cells);
    EXPECT_EQ(e.layers.backgrounds, decoded->backgrounds);
    EXPECT_EQ(e.shown, picture);
    EXPECT_TRUE(std::none_of(e.unshown.begin(), e.unshown.end(), [](bool b) { return b; }));
}

TEST(ScpuEncoder, CellsTakeTheirMostFrequentColours) {
    std::vector<ColourIndex> picture(kScpuPixels, 0);
    // Cell 41 (row 1, column 1) all colour 5; cell 42 colours 9 (12 pixels) and 4 (20).
    for (std::size_t line = 0; line < 8; ++line)
        for (std::size_t p = 0; p < 4; ++p) {
            picture[(8 + line) * 160 + 4 + p] = 5;
            picture[(8 + line) * 160 + 8 + p] = line < 3 ? 9 : 4;
        }
    ScpuLayers previous = blank_layers();
    std::fill(previous.backgrounds.begin(), previous.backgrounds.end(), 1);
    previous.cells.assign(kScpuCells, ScpuCellColours{1, 1, 1});
    const ScpuEncoded e = scpu_encode_picture(picture, previous, colodore(), Vic::c64);
    EXPECT_EQ(e.layers.cells[41], (ScpuCellColours{5, 5, 5}));
    EXPECT_EQ(e.layers.cells[42], (ScpuCellColours{4, 9, 4}));
    EXPECT_EQ(e.shown, picture);
}

TEST(ScpuEncoder, GrayDotPixelTakesACellColourOnTheC64c) {
    // Dark gray everywhere but cell 38 of char row 0 below its badline: green with a last pixel
    // running through black, white and yellow, so the cell's colours must be those three and
    // green its lines' background. The badline's x = 155 wants dark gray, the badline's colour.
    std::vector<ColourIndex> picture(kScpuPixels, 11);
    const ColourIndex column[7] = {0, 1, 7, 0, 1, 7, 0};
    ScpuLayers previous = blank_layers();
    previous.cells.assign(kScpuCells, ScpuCellColours{11, 11, 11});
    std::fill(previous.backgrounds.begin(), previous.backgrounds.end(), 11);
    previous.cells[38] = {0, 1, 7};
    for (std::size_t line = 1; line < 8; ++line) {
        for (std::size_t x = 152; x < 155; ++x) picture[line * 160 + x] = 5;
        picture[line * 160 + 155] = column[line - 1];
        previous.backgrounds[line * 40 + 38] = 5;
    }
    for (const Vic vic : {Vic::c64, Vic::c64c}) {
        SCOPED_TRACE(static_cast<int>(vic));
        const ScpuEncoded e = scpu_encode_picture(picture, previous, colodore(), vic);
        EXPECT_EQ(e.layers.cells[38], (ScpuCellColours{0, 1, 7}));
        EXPECT_EQ(e.layers.backgrounds[0], 11);
        if (vic == Vic::c64) {
            EXPECT_EQ(e.layers.pixels[155], 0);
            EXPECT_FALSE(e.unshown[155]);
        } else {
            EXPECT_NE(e.layers.pixels[155], 0);
            EXPECT_TRUE(e.unshown[155]);
            // The nearest of the three colours by the palette's Lab distances.
            const auto lab = palette_to_lab(colodore());
            auto d = [&](ColourIndex c) {
                const float dl = lab[11].l - lab[c].l, da = lab[11].a - lab[c].a, db = lab[11].b - lab[c].b;
                return dl * dl + da * da + db * db;
            };
            ColourIndex nearest = 0;
            for (const ColourIndex c : {1, 7})
                if (d(c) < d(nearest)) nearest = c;
            EXPECT_EQ(e.shown[155], nearest);
        }
        // Only that pixel is lost.
        EXPECT_EQ(std::count(e.unshown.begin(), e.unshown.end(), true), vic == Vic::c64 ? 0 : 1);
    }
}

} // namespace
} // namespace vardello
