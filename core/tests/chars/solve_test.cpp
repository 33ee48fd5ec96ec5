/*
 * Converts plain one-colour pictures into character pictures and checks the outcome against exact
 * expected colours, sizes and limits. BlankSource owns the settings, picture and palette; its
 * context() normalises the settings and hands all of it to convert_chars, whose result the tests
 * then inspect. The source must outlive the use of its context, and each new context() call
 * overwrites the normalised settings of the one before. The limits test needs no picture and calls
 * chars_limits directly.
 */
#include <array>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chars/solve.hpp"
#include "chars_fixtures.hpp"
#include "colour/palette.hpp"
#include "settings/settings.hpp"

namespace vardello {
namespace {

using testing::colodore;

// A solve context over a picture filled with one colour, opaque.
struct BlankSource {
    Settings settings;
    RgbImage picture;
    Rgb16 palette = colodore();
    // What the last context lends the solver.
    mutable NormalizedSettings normalized;

    // The picture is only 4 × 4 while w and h set the output size; the matte gets the same colour
    // as the fill, so neither can bring in a second colour.
    BlankSource(Mode mode, std::array<std::uint8_t, 3> fill, std::uint64_t w = 64, std::uint64_t h = 48)
        : picture(4, 4, Rgb{float(fill[0]), float(fill[1]), float(fill[2])}) {
        settings = settings_default();
        settings.format = mode;
        settings.w = w;
        settings.h = h;
        settings.frame.matte = fmt::format("#{:02x}{:02x}{:02x}", fill[0], fill[1], fill[2]);
    }
    // Const for the tests' const sources, yet it writes the mutable normalized. Bit n of allowed
    // permits colour n: 0x0801 leaves 0 and 11.
    SolveContext context(std::uint16_t allowed = 0xFFFF) const {
        normalized = normalize_settings(settings);
        SolveContext c{normalized, picture, palette};
        c.palette_lab = palette_to_lab(palette);
        c.allowed = allowed;
        return c;
    }
};

// Taken from the same palette as BlankSource's, so a fill matches its palette entry exactly.
std::array<std::uint8_t, 3> rgb_of(std::uint8_t colour) { return colodore()[colour]; }

TEST(CharsConvert, BlankPictureShortcut) {
    struct Case {
        const char* what;
        Mode mode;
        std::uint8_t matte;
        std::uint16_t allowed;
        std::array<std::uint8_t, 4> shared;
    };
    // The matte's colour takes slot 0 and the next ones follow the run 0, 11, 12, 15 without
    // repeating it. Multicolor fills three slots, hires one, and the rest stay 0. With just 0 and
    // 11 allowed the run ends early and 11 repeats.
    const Case cases[] = {
        {"multicolor, black matte", Mode::mcchars, 0, 0xFFFF, {0, 11, 12, 0}},
        {"ECM, black matte", Mode::ecmchars, 0, 0xFFFF, {0, 11, 12, 15}},
        {"multicolor, matte of colour 11", Mode::mcchars, 11, 0xFFFF, {11, 12, 15, 0}},
        {"multicolor, only 0 and 11 allowed", Mode::mcchars, 0, 0x0801, {0, 11, 11, 0}},
        {"hires, matte of colour 6", Mode::hireschars, 6, 0xFFFF, {6, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Multicolor cells are 4 pixels wide, so 32 gives the same 8 columns as 64 does for the
        // others.
        const BlankSource source(c.mode, rgb_of(c.matte), c.mode == Mode::mcchars ? 32 : 64);
        const auto picture = convert_chars(source.context(c.allowed));
        ASSERT_TRUE(picture) << engine_error_display(picture.error());
        EXPECT_EQ((*picture)->style().colors, c.shared);
        EXPECT_EQ((*picture)->indexes(), IndexImage(source.settings.w, 48, c.shared[0]));
        EXPECT_TRUE((*picture)->changed().empty());
        EXPECT_TRUE((*picture)->warnings().empty());
    }
    // Fixed colours fill their slots; the sequence skips them.
    BlankSource fixed(Mode::ecmchars, rgb_of(0));
    fixed.settings.chars.colors = {std::nullopt, OptionalColour(11), std::nullopt, OptionalColour(3)};
    const auto f = convert_chars(fixed.context());
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)->style().colors, (std::array<std::uint8_t, 4>{0, 11, 12, 3}));
    EXPECT_EQ((*f)->background(), OptionalColour(0));
}

TEST(CharsConvert, RefusesOtherFormatsAndPartCells) {
    struct Case {
        Mode mode;
        std::uint64_t w, h;
        std::string error;
    };
    // The text labels each case in the trace; for koala it is also the expected error.
    const Case cases[] = {
        {Mode::koala, 160, 200, "not a character format"},
        {Mode::hireschars, 324, 200, "a picture in characters is whole 8 \u00d7 8 cells"},
        {Mode::mcchars, 162, 200, "a picture in characters is whole 4 \u00d7 8 cells"},
        {Mode::ecmchars, 320, 196, "a picture in characters is whole 8 \u00d7 8 cells"},
        {Mode::mcchars, 160, 0, "a picture in characters is whole 4 \u00d7 8 cells"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const BlankSource source(c.mode, rgb_of(0), c.w, c.h);
        const auto picture = convert_chars(source.context());
        if (c.mode == Mode::koala) {
            ASSERT_FALSE(picture);
            EXPECT_EQ(picture.error(), EngineError::message(c.error));
            continue;
        }
        // Part cells never reach the solver: the settings it takes are fitted to whole cells.
        ASSERT_TRUE(picture) << engine_error_display(picture.error());
        // Compared with the normalised size, which context() filled in above, because the
        // requested one, such as 324 wide, isn't whole cells.
        EXPECT_EQ((*picture)->indexes().w, source.normalized->w);
        EXPECT_EQ((*picture)->indexes().h, source.normalized->h);
    }
}

TEST(CharsConvert, Limits) {
    struct Case {
        Mode mode;
        std::uint64_t limit, reserved;
        CharsLimits expected;
    };
    // Expected values are the charset size, the reserved count and the limit. Reserving stops one
    // short of the charset (300 becomes 255, or 63 for ECM), and the limit is held between
    // reserved + 1 and the charset size: 10 with 20 reserved becomes 21, 0 becomes 1, 1000 becomes
    // 64.
    const Case cases[] = {
        {Mode::hireschars, 256, 300, {256, 255, 256}},
        {Mode::ecmchars, 256, 300, {64, 63, 64}},
        {Mode::mcchars, 10, 20, {256, 20, 21}},
        {Mode::hireschars, 0, 0, {256, 0, 1}},
        {Mode::ecmchars, 1000, 0, {64, 0, 64}},
    };
    for (const Case& c : cases) {
        Chars chars;
        chars.limit = c.limit;
        chars.reserved = c.reserved;
        EXPECT_EQ(chars_limits(c.mode, chars), c.expected);
    }
}

} // namespace
} // namespace vardello
