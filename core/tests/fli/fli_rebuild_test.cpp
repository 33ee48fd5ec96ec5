// Rendering FLI data and rebuilding it from a picture: the round trip, the tie rules, the
// colour RAM choice, the lines that share line 196, and the FLI bug's columns.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "fli/rebuild.hpp"
#include "fli/render.hpp"
#include "random_fli_data.hpp"

namespace vardello {
namespace {

const Rgb16& rebuild_colodore() { return palette_table()[0].rgb; }

std::size_t picture_width(FliKind kind) { return kind == FliKind::multicolor_fli ? 148 : 296; }

TEST(FliRebuild, ShownPictureRebuildsExactly) {
#if VARDELLO_SANITIZED
    const std::uint32_t seeds = 1;
#else
    const std::uint32_t seeds = 4;
#endif
    for (const FliKind kind : {FliKind::hires_afli, FliKind::multicolor_fli}) {
        for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE(static_cast<int>(kind) * 100 + static_cast<int>(seed));
            const FliData data = testing::random_fli_data(kind, seed);
            const IndexImage picture = fli_data_to_picture(data);
            ASSERT_EQ(picture.w, picture_width(kind));
            ASSERT_EQ(picture.h, 200u);
            const RebuiltFli rebuilt = fli_data_from_picture(picture.pixels, kind, data.background, rebuild_colodore());
            EXPECT_EQ(std::count(rebuilt.unshown.begin(), rebuilt.unshown.end(), 1), 0);
            EXPECT_EQ(rebuilt.shown, picture);
            EXPECT_EQ(rebuilt.data.kind, kind);
            EXPECT_EQ(rebuilt.data.background, data.background);
            EXPECT_EQ(rebuilt.data.colour_ram.has_value(), kind == FliKind::multicolor_fli);

            // The bug's columns keep their fixed pairs and zero bits whatever the picture holds.
            const std::size_t w = fli_full_width(kind);
            for (std::size_t y = 0; y < 200; ++y) {
                for (std::size_t c = 0; c < 3; ++c) {
                    const FliPair p = rebuilt.data.screens[y * 40 + c];
                    EXPECT_EQ(p, (kind == FliKind::hires_afli ? FliPair{15, 15} : FliPair{0, 0}));
                    if (rebuilt.data.colour_ram) {
                        EXPECT_EQ((*rebuilt.data.colour_ram)[(y / 8) * 40 + c], 0);
                    }
                }
                for (std::size_t x = 0; x < fli_bug_width(kind); ++x) EXPECT_EQ(rebuilt.data.pixel_bits[y * w + x], 0);
            }
            const std::vector<std::uint8_t> full = render_fli_layers(rebuilt.data);
            for (std::size_t y = 0; y < 200; ++y)
                for (std::size_t x = 0; x < fli_bug_width(kind); ++x)
                    ASSERT_EQ(full[y * w + x], kind == FliKind::hires_afli ? 15 : *data.background);
        }
    }
}

// A picture of two colours per AFLI cell line, with one pixel of a third colour: the pair leaves
// the lone dark grey out and shows it black.
TEST(FliRebuild, AfliThirdColourFlagsJustItsPixels) {
    constexpr std::uint8_t black = 0, white = 1, dark_grey = 11;
    struct Case {
        std::size_t x, y;
    };
    for (const Case at : {Case{45, 10}, Case{100, 198}, Case{295, 199}}) {
        SCOPED_TRACE(at.y);
        std::vector<std::uint8_t> picture(296 * 200);
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 0; x < 296; ++x) picture[y * 296 + x] = (x + y) % 3 == 0 ? white : black;
        picture[at.y * 296 + at.x] = dark_grey;
        const RebuiltFli rebuilt = fli_data_from_picture(picture, FliKind::hires_afli, std::nullopt, rebuild_colodore());
        std::vector<std::uint8_t> expected(picture.size(), 0);
        expected[at.y * 296 + at.x] = 1;
        EXPECT_EQ(rebuilt.unshown, expected);
        EXPECT_EQ(rebuilt.shown.pixels[at.y * 296 + at.x], black);
        // Lines 197-199 show line 196's pairs, which count all four lines.
        const std::size_t cell = (at.x + 24) / 8;
        for (std::size_t y = 197; y < 200; ++y) EXPECT_EQ(rebuilt.data.screens[y * 40 + cell], rebuilt.data.screens[196 * 40 + cell]);
        // Black is the more frequent colour in every cell line: the lower colour, bits 0.
        EXPECT_EQ(rebuilt.data.screens[std::min<std::size_t>(at.y, 196) * 40 + cell], (FliPair{white, black}));
    }
}

TEST(FliRebuild, PairOrderAndTies) {
    const FliDistances dist = fli_distance_table(rebuild_colodore());
    // AFLI: 5 of colour 7 and 3 of colour 2 in cell 3 of line 0: 7 comes first, so it is the lower.
    std::vector<std::uint8_t> full(320 * 200, 0);
    for (std::size_t x = 24; x < 32; ++x) full[x] = x < 29 ? 7 : 2;
    // Cell 4: four of 9 and four of 4: equal counts put 4 first.
    for (std::size_t x = 32; x < 40; ++x) full[x] = x % 2 ? 9 : 4;
    const auto pairs = afli_line_pairs(full, 0, dist);
    EXPECT_EQ(pairs[3], (FliPair{2, 7}));
    EXPECT_EQ(pairs[4], (FliPair{9, 4}));
    EXPECT_EQ(pairs[5], (FliPair{0, 0})); // one colour: the pair repeats it
    EXPECT_EQ(pairs[0], (FliPair{15, 15}));

    // FLI: the list's earlier colour is the upper one.
    std::vector<std::uint8_t> wide(160 * 200, 0);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 20; x < 24; ++x) wide[y * 160 + x] = x < 23 ? 7 : 2; // cell 5
    const FliCellColours cell = fli_cell_colours(wide, 5, 0, dist);
    ASSERT_EQ(cell.pairs.size(), 8u);
    EXPECT_EQ(cell.pairs[0], (FliPair{7, 2}));
}

TEST(FliRebuild, ColourRamChoice) {
    const FliDistances dist = fli_distance_table(rebuild_colodore());
    constexpr std::uint8_t bg = 6;
    std::vector<std::uint8_t> wide(160 * 200, bg);
    auto paint_cell = [&](std::size_t n, auto colour_of) {
        const std::size_t r = n / 40, c = n % 40;
        for (std::size_t y = 8 * r; y < std::min<std::size_t>(8 * r + 8, 200); ++y)
            for (std::size_t x = 4 * c; x < 4 * c + 4; ++x) wide[y * 160 + x] = colour_of(y, x - 4 * c);
    };
    // Cell 45: two colours besides the background on every line, different ones each line:
    // candidate 0 already reaches 0.
    paint_cell(45, [](std::size_t y, std::size_t i) -> std::uint8_t {
        return static_cast<std::uint8_t>(i == 0 ? bg : i == 1 ? y % 5 + 1 : y % 4 + 8);
    });
    // Cell 46: three colours besides the background, 13 on every line: colour RAM 13.
    paint_cell(46, [](std::size_t y, std::size_t i) -> std::uint8_t {
        return i == 3 ? 13 : static_cast<std::uint8_t>(i == 0 ? y % 3 : 3 + y % 4);
    });
    // Cell 47: line 0 holds 2, 3, 4 besides the background; no other line has a third colour:
    // 2, 3 and 4 reach 0 alike, the lowest wins.
    paint_cell(47, [](std::size_t y, std::size_t i) -> std::uint8_t {
        if (y % 8 == 0) return i == 0 ? bg : static_cast<std::uint8_t>(i + 1);
        return 9;
    });
    // Cell 968 (row 24): five screen lines, line 196 counting pixel lines 196-199; a third colour
    // on line 199 alone decides the colour RAM.
    paint_cell(968, [](std::size_t y, std::size_t i) -> std::uint8_t {
        if (y == 199 && i == 2) return 14;
        return i < 2 ? 10 : 12;
    });
    const FliCellColours c45 = fli_cell_colours(wide, 45, bg, dist);
    const FliCellColours c46 = fli_cell_colours(wide, 46, bg, dist);
    const FliCellColours c47 = fli_cell_colours(wide, 47, bg, dist);
    const FliCellColours c968 = fli_cell_colours(wide, 968, bg, dist);
    EXPECT_EQ(c45.colour_ram, 0);
    EXPECT_EQ(c46.colour_ram, 13);
    EXPECT_EQ(c47.colour_ram, 2);
    EXPECT_EQ(c968.pairs.size(), 5u);
    EXPECT_EQ(c968.colour_ram, 10);
    EXPECT_EQ(c968.pairs[4], (FliPair{12, 14}));

    // The picture rebuilds with nothing unshown and the colour RAM where it was needed.
    std::vector<std::uint8_t> picture;
    for (std::size_t y = 0; y < 200; ++y) picture.insert(picture.end(), wide.begin() + y * 160 + 12, wide.begin() + y * 160 + 160);
    const RebuiltFli rebuilt = fli_data_from_picture(picture, FliKind::multicolor_fli, bg, rebuild_colodore());
    EXPECT_EQ(std::count(rebuilt.unshown.begin(), rebuilt.unshown.end(), 1), 0);
    EXPECT_EQ((*rebuilt.data.colour_ram)[46], 13);
    EXPECT_EQ((*rebuilt.data.colour_ram)[968], 10);
    for (std::size_t y = 196; y < 200; ++y) EXPECT_EQ(rebuilt.data.screens[y * 40 + 8], (FliPair{12, 14}));
}

TEST(FliRebuild, PaintedValuesCountByTheirLowNibble) {
    for (const FliKind kind : {FliKind::hires_afli, FliKind::multicolor_fli}) {
        const IndexImage picture = fli_data_to_picture(testing::random_fli_data(kind, 7));
        std::vector<std::uint8_t> high = picture.pixels;
        for (std::size_t i = 0; i < high.size(); ++i) high[i] = static_cast<std::uint8_t>(high[i] + 16 * (i % 16));
        const OptionalColour bg = kind == FliKind::multicolor_fli ? OptionalColour(3) : std::nullopt;
        const RebuiltFli plain = fli_data_from_picture(picture.pixels, kind, bg, rebuild_colodore());
        const RebuiltFli painted = fli_data_from_picture(high, kind, bg, rebuild_colodore());
        EXPECT_EQ(painted.data, plain.data);
        EXPECT_EQ(painted.unshown, plain.unshown);
    }
}

TEST(FliRebuild, StripBugColumns) {
    EXPECT_TRUE(fli_strip_bug_columns(FliKind::hires_afli, {}).empty());
    EXPECT_TRUE(fli_strip_bug_columns(FliKind::multicolor_fli, {}).empty());
    std::vector<std::uint8_t> two_lines(320);
    for (std::size_t i = 0; i < two_lines.size(); ++i) two_lines[i] = static_cast<std::uint8_t>(i / 4);
    const std::vector<std::uint8_t> stripped = fli_strip_bug_columns(FliKind::multicolor_fli, two_lines);
    ASSERT_EQ(stripped.size(), 296u);
    EXPECT_EQ(stripped[0], 3);
    EXPECT_EQ(stripped[147], 39);
    EXPECT_EQ(stripped[148], 43);
}

// Pictures no FLI data shows exactly: the choices of every line and cell, whatever the number
// of threads.
TEST(FliRebuild, SameDataWithOneThreadAndMany) {
    for (const FliKind kind : {FliKind::hires_afli, FliKind::multicolor_fli}) {
        std::mt19937 rng(99);
        std::vector<std::uint8_t> picture(picture_width(kind) * 200);
        for (std::uint8_t& p : picture) p = static_cast<std::uint8_t>(rng() % 16);
        const OptionalColour bg = kind == FliKind::multicolor_fli ? OptionalColour(0) : std::nullopt;
        const RebuiltFli one = parallel::with_threads(1, [&] { return fli_data_from_picture(picture, kind, bg, rebuild_colodore()); });
        const RebuiltFli many = parallel::with_threads(8, [&] { return fli_data_from_picture(picture, kind, bg, rebuild_colodore()); });
        EXPECT_EQ(one.data, many.data);
        EXPECT_EQ(one.unshown, many.unshown);
        EXPECT_EQ(one.shown, many.shown);
        EXPECT_GT(std::count(one.unshown.begin(), one.unshown.end(), 1), 0);
    }
}

} // namespace
} // namespace vardello
