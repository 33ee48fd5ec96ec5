/*
 * Tests what a character-mode picture offers for export and what its PNG files carry. Both tests
 * paint a small 6 × 2-cell picture, wrap it with its colours and limits in a Conversion that holds
 * a CharsPicture, and hand that to the export code. One compares the target ids, in order, with a
 * fixed list; the other writes PNGs, reads them back and compares pixels and noted colours. The
 * picture and its style are built separately, so both tests paint with the background that the
 * style names as its first colour.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chars/charpad_export.hpp"
#include "chars/picture.hpp"
#include "colour/palette.hpp"
#include "export/png_export.hpp"
#include "export/png_read.hpp"
#include "export/targets.hpp"
#include "pipeline/conversion.hpp"

namespace vardello {
namespace {

const Rgb16& colodore() { return palette_table()[0].rgb; }

// A 6 × 2-cell picture (48 × 16 pixels, 24 × 16 in multicolor) of cells in two colours over the
// background; `second` is the colour of cell 3, whose glyph is cell 1's.
IndexImage two_colour_cells(CharsKind kind, std::uint8_t bg, std::uint8_t second) {
    // A multicolor cell is 4 pixels wide, as its pixels are double width, so the image is 6 × 4 =
    // 24 pixels wide there and 48 otherwise, with the same 6 × 2 cells.
    const std::size_t cw = kind == CharsKind::multi ? 4 : 8;
    IndexImage p(6 * cw, 16, bg);
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < p.w; ++x) {
            const std::size_t cell = y / 8 * 6 + x / cw;
            const std::size_t px = x % cw, py = y % 8;
            // Draws a diagonal. In a 4-pixel cell it wraps, so rows 4 to 7 repeat rows 0 to 3.
            // Cells 1 and 3 get the same shape whatever `second` is.
            if ((cell == 1 || cell == 3) && px == py % cw) p.at(x, y) = cell == 1 ? 2 : second;
            // The full line in row 2 makes a third glyph beside the blank and the diagonal.
            if (cell == 4 && py == 2) p.at(x, y) = 5;
        }
    return p;
}

Conversion conversion_of(Mode mode, const IndexImage& picture, const CharsStyle& style, CharsLimits limits) {
    Conversion c;
    c.settings.format = mode;
    c.settings.w = picture.w;
    c.settings.h = picture.h;
    c.settings.chars.limit = limits.limit;
    c.settings.chars.reserved = limits.reserved;
    // 9 is in none of the styles used here, so colours read back from a PNG show whether they came
    // from the solved picture or from these settings.
    c.settings.chars.colors = {OptionalColour(9), OptionalColour(9), OptionalColour(9), OptionalColour(9)};
    c.indexes = picture;
    c.palette = colodore();
    c.picture = std::make_shared<const CharsPicture>(picture, std::vector<CellPosition>{}, std::vector<std::string>{},
                                                     limits, colodore(), style);
    c.background = style.colors[0];
    return c;
}

std::vector<std::string> ids(const std::vector<ExportTarget>& targets) {
    std::vector<std::string> out;
    for (const ExportTarget& t : targets) out.push_back(t.id);
    return out;
}

TEST(CharsExports, CharpadOfferedExactlyWhenItFits) {
    const std::vector<std::string> with = {"charpad", "bin", "charset", "screen-map", "color-map", "asm",
                                           "png", "png-screen", "prg", "viewer-asm"};
    std::vector<std::string> without = with;
    without.erase(without.begin());
    const std::vector<std::string> pixels_only = {"png", "png-screen"};
    struct Case {
        const char* what;
        Mode mode;
        CharsKind kind;
        std::uint8_t second;
        bool per_char;
        CharsLimits limits;
        std::vector<std::string> expected;
    };
    // `second` decides most cases: 2 leaves the shared glyph with one colour and charpad is
    // listed, 7 gives it two and charpad goes, unless colours are set per character. In the last
    // case three different glyphs meet limits of 4, 2 and 4, and the PNGs alone remain.
    const Case cases[] = {
        {"one colour a glyph", Mode::hireschars, CharsKind::hires, 2, false, {256, 0, 256}, with},
        {"a glyph in two colours", Mode::hireschars, CharsKind::hires, 7, false, {256, 0, 256}, without},
        {"two colours, per-character colouring", Mode::hireschars, CharsKind::hires, 7, true, {256, 0, 256}, with},
        {"multicolor, a glyph in two colours", Mode::mcchars, CharsKind::multi, 7, false, {256, 0, 256}, without},
        {"ECM, one colour a glyph", Mode::ecmchars, CharsKind::ecm, 2, false, {64, 0, 64}, with},
        {"a charset that overflows", Mode::hireschars, CharsKind::hires, 2, false, {4, 2, 4}, pixels_only},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IndexImage picture = two_colour_cells(c.kind, 0, c.second);
        const Conversion conversion = conversion_of(c.mode, picture, CharsStyle{c.per_char, c.kind, {0, 11, 12, 15}}, c.limits);
        EXPECT_EQ(ids(list_export_targets(conversion, picture)), c.expected);
    }
}

TEST(CharsExports, PngShowsRecolouredCellsAndNotesTheSharedColours) {
    struct Case {
        Mode mode;
        CharsKind kind;
        std::array<OptionalColour, 4> noted;
    };
    // Hires has one shared colour to note, multicolor three and ECM four; the places a kind
    // doesn't use must read back empty.
    const Case cases[] = {
        {Mode::hireschars, CharsKind::hires, {OptionalColour(6), std::nullopt, std::nullopt, std::nullopt}},
        {Mode::mcchars, CharsKind::multi, {OptionalColour(6), OptionalColour(11), OptionalColour(12), std::nullopt}},
        {Mode::ecmchars, CharsKind::ecm, {OptionalColour(6), OptionalColour(11), OptionalColour(12), OptionalColour(15)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const IndexImage solved = two_colour_cells(c.kind, 6, 2);
        const CharsStyle style{false, c.kind, {6, 11, 12, 15}};
        const Conversion conversion = conversion_of(c.mode, solved, style, {c.kind == CharsKind::ecm ? 64u : 256u, 0, 64});
        // A hand edit gives cell 1 a third colour.
        IndexImage edited = solved;
        // Both positions are in row 5 of cell 1, off the diagonal: x = 12 is its pixel 4 (the
        // diagonal is at 5), x = 6 its pixel 2 (the diagonal is at 1). The cell then holds 6, 2
        // and 13.
        edited.at(c.kind == CharsKind::multi ? 6 : 12, 5) = 13;
        for (const bool screen : {false, true}) {
            const auto png = export_png(conversion, edited, screen, ExportOptions{.scale = 1, .aspect = Aspect::square});
            ASSERT_TRUE(png) << engine_error_display(png.error());
            const auto back = read_png(*png);
            ASSERT_TRUE(back) << engine_error_display(back.error());
            ASSERT_TRUE(back->chars.has_value());
            EXPECT_EQ(back->chars->colors, c.noted);
            EXPECT_EQ(back->chars->limit, 64u);
            // Both PNGs must carry the note, but the pixel checks below are for the 1:1 PNG.
            if (screen) continue;
            EXPECT_EQ(back->picture, chars_shown_pixels(*conversion.picture->as_any<CharsPicture>(), edited));
            // Shows that the edit really forced a recolouring; without it the comparison above
            // could pass on an unchanged picture.
            EXPECT_NE(back->picture, edited);
            // The edited cell keeps to two colours (ECM, multicolor: its background(s) and one more).
            const std::size_t cw = c.kind == CharsKind::multi ? 4 : 8;
            std::vector<std::uint8_t> colours;
            for (std::size_t y = 0; y < 8; ++y)
                for (std::size_t x = cw; x < 2 * cw; ++x) colours.push_back(back->picture.at(x, y));
            std::sort(colours.begin(), colours.end());
            colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
            EXPECT_EQ(std::count_if(colours.begin(), colours.end(), [](std::uint8_t x) { return x != 6 && x != 11 && x != 12 && x != 15; }), 1);
            // Every other cell comes out as painted.
            for (std::size_t y = 0; y < 16; ++y)
                for (std::size_t x = 0; x < edited.w; ++x)
                    if (!(y < 8 && x >= cw && x < 2 * cw)) {
                        EXPECT_EQ(back->picture.at(x, y), edited.at(x, y));
                    }
        }
    }
}

} // namespace
} // namespace vardello
