/*
 * Checks the catalogue of picture modes against tables written out by hand, so that a changed
 * number or wording shows up as a failing row. The first two tests look modes up through mode_info
 * and demand as many table rows as kModeCount. The third gives modes and picture sizes to
 * screen_position and compares the top line and left offset that come back. The tests share no
 * state and can run in any order, but a new mode needs a row in both catalogue tables before they
 * pass again.
 */
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "settings/catalogue.hpp"

namespace vardello {
namespace {

using Kind = ModeCells::Kind;

TEST(ModeCatalogue, RowsHoldEachModesSizeShapeCellsAndClocks) {
    // One expected catalogue entry. The rows are filled by position, so the members here must stay
    // in the order of the values in the table.
    struct Row {
        Mode mode;
        ModeGroup group;
        // w and h count the mode's own pixels, while px_w and px_h say how many hires pixels one
        // of them covers. chunky80 has 80 x 50 pixels of 4 x 4, which covers 320 x 200.
        std::uint64_t w, h, px_w, px_h;
        ModeSize size;
        ModeCells cells;
        bool raced;
        // Clock speeds in MHz. Their order counts, since {64, 48} and {48, 64} compare unequal; in
        // the table the list is empty exactly where raced is false.
        std::vector<std::uint32_t> clock;
        // Columns on the left that the picture leaves out, in the mode's own pixels. With them the
        // width comes to 320 hires pixels: afli has 296 + 24, fli has (148 + 12) * 2.
        std::uint64_t band;
    };
    // Rows without a size range expect a default-built ModeSize, so changing that type's defaults
    // changes what these rows demand.
    const ModeSize fixed{};
    // Takes the largest width and height, then the steps they move in. The sprites limit is made
    // of whole sprites, 96 = 8 * 12 and 189 = 9 * 21, and mixed reaches 384 as 6 * 64.
    auto free = [](std::uint64_t mw, std::uint64_t mh, std::uint64_t sw, std::uint64_t sh) {
        return ModeSize{ModeSize::Kind::free, mw, mh, sw, sh};
    };
    // Both of these kinds carry zeros. Whole ModeCells values are compared, so a catalogue entry
    // with a stray number beside such a kind fails.
    const ModeCells special{Kind::special, 0, 0, 0};
    const ModeCells none{Kind::none, 0, 0, 0};
    using G = ModeGroup;
    // The numbers in a cells value are cell width, cell height and colors: {Kind::free, 8, 8, 2}
    // means two colors in an 8 x 8 cell, and {Kind::background, 4, 8, 3} means three in a 4 x 8
    // cell beside the shared background.
    const Row rows[] = {
        {Mode::hires, G::standard, 320, 200, 1, 1, fixed, {Kind::free, 8, 8, 2}, false, {}, 0},
        {Mode::koala, G::standard, 160, 200, 2, 1, fixed, {Kind::background, 4, 8, 3}, false, {}, 0},
        {Mode::hiresspr, G::enhanced, 320, 200, 1, 1, fixed, special, false, {}, 0},
        {Mode::koalaspr, G::enhanced, 320, 200, 1, 1, fixed, special, false, {}, 0},
        {Mode::hiresfli, G::enhanced, 320, 200, 1, 1, fixed, {Kind::free, 8, 2, 2}, false, {}, 0},
        {Mode::koalafli, G::enhanced, 160, 200, 2, 1, fixed, special, false, {}, 0},
        {Mode::afli, G::standard, 296, 200, 1, 1, fixed, {Kind::free, 8, 1, 2}, false, {}, 24},
        {Mode::fli, G::standard, 148, 200, 2, 1, fixed, special, false, {}, 12},
        {Mode::ecm, G::elements, 320, 64, 1, 1, free(320, 200, 8, 8), special, false, {}, 0},
        {Mode::hireschars, G::elements, 320, 200, 1, 1, free(320, 200, 8, 8), special, false, {}, 0},
        {Mode::mcchars, G::elements, 160, 200, 2, 1, free(160, 200, 4, 8), special, false, {}, 0},
        {Mode::ecmchars, G::elements, 320, 200, 1, 1, free(320, 200, 8, 8), special, false, {}, 0},
        {Mode::sprites, G::elements, 96, 42, 2, 1, free(96, 189, 12, 21), special, false, {}, 0},
        {Mode::hires16, G::ultimate, 320, 200, 1, 1, free(384, 200, 1, 1), none, true, {64}, 0},
        {Mode::mixed, G::ultimate, 320, 200, 1, 1, free(384, 200, 64, 1), none, true, {64, 48}, 0},
        {Mode::chunky160, G::ultimate, 160, 200, 2, 1, fixed, none, true, {64, 48}, 0},
        {Mode::chunky80, G::ultimate, 80, 50, 4, 4, fixed, none, true, {64, 48}, 0},
        {Mode::hires240, G::ultimate, 320, 200, 1, 1, free(384, 200, 8, 1), none, true, {48}, 0},
        {Mode::koalascpu, G::supercpu, 160, 200, 2, 1, fixed, special, false, {}, 0},
    };
    // Without this count a mode added to the catalogue but not to the table would go unnoticed,
    // because the loop visits only the rows.
    ASSERT_EQ(std::size(rows), kModeCount);
    for (const Row& row : rows) {
        const ModeInfo& info = mode_info(row.mode);
        // Names the mode in failure messages. The enum value serves as the index, so kModeKeys has
        // to keep the order of the enum.
        SCOPED_TRACE(kModeKeys[static_cast<std::size_t>(row.mode)]);
        EXPECT_EQ(info.id, row.mode);
        EXPECT_EQ(info.group, row.group);
        EXPECT_EQ(info.w, row.w);
        EXPECT_EQ(info.h, row.h);
        // The outer parentheses are needed: the macro would otherwise split its arguments at the
        // comma between the template arguments.
        EXPECT_EQ(info.px, (std::array<std::uint64_t, 2>{row.px_w, row.px_h}));
        EXPECT_EQ(info.size, row.size);
        EXPECT_EQ(info.cells, row.cells);
        EXPECT_EQ(info.raced, row.raced);
        // Copied into a vector so that length, order and values are compared in one step.
        EXPECT_EQ(std::vector<std::uint32_t>(info.clock.begin(), info.clock.end()), row.clock);
        EXPECT_EQ(info.band, row.band);
    }
    // The 19 modes are numbered from 0, so 19 is the first value past the end and must throw
    // instead of reading beyond the catalogue.
    EXPECT_THROW(mode_info(static_cast<Mode>(19)), InternalError);
}

// Compares the wording to the last character, so an edited name or summary has to be edited here
// too. Catalogue and table may both spell the sign as an escape, which the compiler encodes alike
// in both; the closing check with raw bytes is what ties the encoding to UTF-8.
TEST(ModeCatalogue, NamesAndSummariesAreExact) {
    struct Text { Mode mode; std::string_view name, summary; };
    const Text texts[] = {
        {Mode::hires, "Hires bitmap",
         "320 \u00D7 200, two colors in each 8 \u00D7 8 cell. Any C64."},
        {Mode::koala, "Multicolor bitmap (Koala)",
         "160 \u00D7 200 wide pixels: one background color for the whole picture and three more "
         "in each 4 \u00D7 8 cell. Any C64."},
        {Mode::hiresspr, "Hires + sprites",
         "A hires bitmap with up to 64 multiplexed sprites behind it for more color. Any "
         "C64, PAL or NTSC."},
        {Mode::koalaspr, "Multicolor + sprites",
         "A Koala picture with up to 64 multiplexed sprites over it for more color and "
         "detail. Any C64, PAL or NTSC."},
        {Mode::hiresfli, "Hires FLI + sprites",
         "Hires FLI (two colors in each 8 \u00D7 2 cell) with a grid of sprites behind it. Any "
         "PAL or NTSC C64."},
        {Mode::koalafli, "Multicolor FLI + sprites",
         "Multicolor FLI (new colors every second line) with a grid of sprites over it. Any "
         "PAL or NTSC C64."},
        {Mode::afli, "Hires FLI (AFLI)",
         "296 \u00D7 200, two colors in each 8 \u00D7 1 cell: new colors every line. The screen's left "
         "24 pixels are the FLI bug, left out of the picture: a C64 shows light gray there, "
         "other viewers garbage or nothing. Lines 197-199 keep line 196's colors. Saved as "
         "AFLI (.afl). Any PAL or NTSC C64."},
        {Mode::fli, "Multicolor FLI",
         "148 \u00D7 200 wide pixels: one background, two colors of each 4 \u00D7 1 cell's own (new "
         "every line) and one more per 4 \u00D7 8. The screen's left 12 wide pixels are the FLI "
         "bug, left out of the picture: they show the background on a C64, garbage or "
         "nothing in other viewers. Lines 197-199 keep line 196's colors. Saved as Blackmail "
         "FLI (.bml), or FLI Designer (.fli) when the background is black. Any PAL or NTSC "
         "C64."},
        {Mode::ecm, "Charset logo (ECM)",
         "A two-color logo in 8 \u00D7 8 characters, fitted into a charset: 64 glyphs in extended "
         "color mode, or 256 in plain character mode."},
        {Mode::hireschars, "Hires characters",
         "A picture in 8 \u00D7 8 characters of a charset (up to 256): one background ($D021) for "
         "the whole picture, one color of each cell's own. Any C64."},
        {Mode::mcchars, "Multicolor characters",
         "A picture in 4 \u00D7 8 multicolor characters of a charset (up to 256), wide pixels: "
         "three colors for the whole picture ($D021-$D023), one of each cell's own (colors "
         "0-7). Any C64."},
        {Mode::ecmchars, "ECM characters",
         "A picture in 8 \u00D7 8 characters in extended color mode (a charset of 64): each cell "
         "one of four backgrounds ($D021-$D024) and a color of its own. Any C64."},
        {Mode::sprites, "Sprite sheet (multicolor)",
         "Multicolor sprites, 12 \u00D7 21 wide pixels each, up to 8 across: transparent, two "
         "shared colors and one of each column's own."},
        {Mode::hires16, "Hires, 16 colors per pixel",
         "Every hires pixel any of the 16 colors, up to 384 \u00D7 200 (border to border). Needs "
         "64 MHz: a C64 Ultimate or Ultimate 64 Elite-II."},
        {Mode::mixed, "Hires band + chunky",
         "16-color hires lines in a band, 16-color chunky blocks above and below. At 64 MHz "
         "(C64 Ultimate, Ultimate 64 Elite-II) the band has every hires pixel; at 48 MHz "
         "Hires 240's pixels, 1, 1 and 2 hires pixels wide."},
        {Mode::chunky160, "Chunky 160 \u00D7 200",
         "Any of the 16 colors on every wide pixel. C64 Ultimate or Ultimate 64 Elite-II at "
         "64 or 48 MHz."},
        {Mode::chunky80, "Chunky 80 \u00D7 50",
         "Any of the 16 colors on every 4 \u00D7 4 block. C64 Ultimate or Ultimate 64 Elite-II at "
         "64 or 48 MHz."},
        {Mode::hires240, "Hires 240, 16 colors per pixel",
         "240 pixels across the 320, 1, 1 and 2 hires pixels wide in turn (of every 4 hires "
         "columns the last two are one pixel), each any of the 16 colors; up to 384 \u00D7 200 "
         "(288 pixels, border to border). Raced at 48 MHz: made for the C64 Ultimate "
         "(tested) and Ultimate 64 Elite-II (untested, as is any other machine); the viewer "
         "says so on the screen when it can't run."},
        {Mode::koalascpu, "Multicolor, background per 4 \u00D7 1",
         "160 \u00D7 200 wide pixels: three colors in each 4 \u00D7 8 cell, and a background of each 4 "
         "\u00D7 1 cell's own (on a character row's first line, its badline, one background for "
         "the whole line). The picture sits one hires pixel right of a Koala's: the screen's "
         "first hires column shows each line's first background, the last wide pixel's right "
         "half is under the border. Needs a SuperCPU (20 MHz), PAL or NTSC. A C64C's VIC-II "
         "(8565 / 8562) shows a light gray dot at each background write: with the VIC-II "
         "option on C64C the converter keeps the background off the pixels the dots fall on "
         "(each 4 \u00D7 1 cell's last pixel). Timed in VICE: on a real SuperCPU the viewer's + "
         "and - keys move the backgrounds a step if they look 8 pixels off, T shows a test "
         "pattern."},
    };
    ASSERT_EQ(std::size(texts), kModeCount);
    for (const Text& text : texts) {
        EXPECT_EQ(mode_info(text.mode).name, text.name);
        EXPECT_EQ(mode_info(text.mode).summary, text.summary);
    }
    // The multiplication sign is U+00D7 in UTF-8.
    EXPECT_EQ(mode_info(Mode::chunky80).name, "Chunky 80 \xC3\x97 50");
}

// Pictures are centered, but character modes move in whole characters. The ecm logo has 8 of 25
// rows, (25 - 8) / 2 rounds down to 8 rows, and 51 + 8 * 8 = 115, where centering by single lines
// would give 119.
TEST(ScreenPosition, PlacesEachModesPicture) {
    // Far beyond a real picture size: multiplying it by a pixel size, or subtracting it from 200
    // without a limit, would leave the range of 64 bits.
    constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
    // left is in hires pixels from the edge of the 320-pixel screen. It is signed because wider
    // pictures start in the border: (320 - 384) / 2 = -32.
    struct Case { Mode mode; std::uint64_t w, h, top; std::int32_t left; };
    const Case cases[] = {
        {Mode::hires, 320, 200, 51, 0},
        {Mode::koalafli, 160, 200, 51, 0},
        {Mode::afli, 296, 200, 51, 24},
        {Mode::fli, 148, 200, 51, 24},
        {Mode::koalascpu, 160, 200, 51, 1},
        {Mode::ecm, 320, 64, 115, 0},
        {Mode::hireschars, 200, 96, 99, 56},
        // One character: the odd one left over goes below and to the right.
        {Mode::ecmchars, 8, 8, 51 + 4 * 24, 4 * 38},
        {Mode::mcchars, 160, 200, 51, 0},
        {Mode::mcchars, 80, 96, 99, 80},
        {Mode::sprites, 96, 189, 57, 64},
        {Mode::sprites, 96, 42, 51 + 79, 64},
        {Mode::sprites, 12, 21, 51 + 89, 148},
        {Mode::hires16, 384, 200, 51, -32},
        {Mode::hires16, 256, 100, 101, 32},
        {Mode::hires16, 348, 200, 51, -14},
        {Mode::hires240, 348, 200, 51, -16},
        {Mode::hires240, 320, 200, 51, 0},
        {Mode::mixed, 384, 100, 101, -32},
        {Mode::chunky160, 160, 200, 51, 0},
        {Mode::chunky80, 80, 50, 51, 0},
        {Mode::chunky80, 40, 25, 101, 80},
        // Sizes that were not normalised must not wrap.
        {Mode::hires16, kHuge, kHuge, 51, -32},
        {Mode::chunky80, kHuge / 2, kHuge / 2, 51, -32},
        {Mode::sprites, kHuge, kHuge, 57, 0},
        {Mode::mcchars, kHuge, kHuge, 51, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screen_position(c.mode, c.w, c.h), (ScreenPosition{c.top, c.left}))
            << kModeKeys[static_cast<std::size_t>(c.mode)] << " " << c.w << " x " << c.h;
    }
}

} // namespace
} // namespace vardello
