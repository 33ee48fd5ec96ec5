// The built-in fonts drawn exactly: sizes, scales, spacing, lines, bold and the glyph tables'
// rules, and what any font does with blank text and oversized results.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/builtin_glyphs.hpp"
#include "drawn_text.hpp"
#include "text/render_text.hpp"

namespace vardello {
namespace {

using vardello::testing::drawn;

// Builds text requests for the built-in fonts and compares what render_text gives back with sizes,
// row patterns and error texts typed by hand. Tests that must draw go through drawn, which records
// a failed render and returns an empty coverage, so the comparisons after it still run; tests that
// expect an error call render_text directly. Pixel patterns are compared as numbers packed by
// rows_of. The last two tests skip rendering and hold the glyph tables themselves to a typed sheet
// and to layout rules. No state passes from one test to another.
TextRequest request(std::string text, std::string font, std::uint32_t size, std::int32_t spacing = 0,
                    bool bold = false) {
    TextRequest r;
    r.text = std::move(text);
    r.font = std::move(font);
    r.size = size;
    r.spacing = spacing;
    r.bold = bold;
    return r;
}

// Row r of the coverage as a number, the leftmost pixel the highest bit (w at most 32).
std::vector<unsigned> rows_of(const TextCoverage& c) {
    std::vector<unsigned> rows;
    for (std::uint32_t y = 0; y < c.h; ++y) {
        unsigned row = 0;
        // Any nonzero byte counts as ink, so the strength of a pixel is not compared here. Bytes
        // 0, 255, 0 build up as 0, 1, 2. In a row wider than 32 the leftmost pixels would be
        // shifted out.
        for (std::uint32_t x = 0; x < c.w; ++x) row = (row << 1) | (c.bytes[y * c.w + x] != 0 ? 1u : 0u);
        rows.push_back(row);
    }
    return rows;
}

TEST(BuiltinText, SizesAndScalesAsDrawn) {
    struct Case {
        const char* what;
        TextRequest request;
        std::uint32_t w, h;
    };
    const std::string i401(401, 'I');
    const Case cases[] = {
        {"3x5 A", request("A", "builtin:3x5", 5), 3, 5},
        {"3x5 a maps to A", request("a", "builtin:3x5", 5), 3, 5},
        {"two lines", request("A\nB", "builtin:3x5", 5), 3, 11},
        {"tab draws ?", request("\tA", "builtin:3x5", 5), 7, 5},
        {"spacing 0", request("AA", "builtin:3x5", 5, 0), 7, 5},
        {"spacing 16", request("AA", "builtin:3x5", 5, 16), 23, 5},
        {"spacing -4", request("AA", "builtin:3x5", 5, -4), 6, 5},
        {"size 12 scale 2", request("A", "builtin:3x5", 12), 6, 10},
        {"size 200 scale 40", request("A", "builtin:3x5", 200), 120, 200},
        {"401 I draw 400", request(i401, "builtin:3x5", 5), 1599, 5},
        {"8x8 A", request("A", "builtin:8x8", 8), 6, 7},
        {"8x8 bold", request("A", "builtin:8x8", 8, 0, true), 7, 7},
        {"8x8 size 16", request("A", "builtin:8x8", 16), 12, 14},
        {"8x8 spacing -4 overlaps", request("AA", "builtin:8x8", 8, -4), 10, 7},
        {"8x8 g descends", request("g", "builtin:8x8", 8), 6, 6},
        {"leading spaces shift nothing", request("   A", "builtin:8x8", 8), 6, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TextCoverage out = drawn(c.request);
        EXPECT_EQ(out.w, c.w);
        EXPECT_EQ(out.h, c.h);
        EXPECT_EQ(out.bytes.size(), std::size_t{out.w} * out.h);
        // Coverage is all or nothing for these fonts: a value between 0 and 255 would mean that
        // scaling had smoothed an edge.
        EXPECT_TRUE(std::ranges::all_of(out.bytes, [](std::uint8_t b) { return b == 0 || b == 255; }));
    }
}

// Exact rows catch a mirrored or shifted glyph that has the right size. The 3x5 A is 2, 5, 7, 5,
// 5: the middle pixel, both sides, a full bar, then both sides twice.
TEST(BuiltinText, RowsOfTheGlyphs) {
    // The 3 × 5 font stores no lower case: a to z draw A to Z, the characters either side of them
    // their own glyphs (` cropped to its two rows and columns), a character it lacks "?".
    const std::pair<const char*, std::vector<unsigned>> three_by_five[] = {
        {"A", {2, 5, 7, 5, 5}}, {"a", {2, 5, 7, 5, 5}},  {"Z", {7, 1, 2, 4, 7}},      {"z", {7, 1, 2, 4, 7}},
        {"`", {2, 1}}, {"{", {3, 2, 6, 2, 3}}, {"\xc3\xa9", {6, 1, 2, 0, 2}},
    };
    for (const auto& [text, rows] : three_by_five)
        EXPECT_EQ(rows_of(drawn(request(text, "builtin:3x5", 5))), rows) << text;
    // The single 0 between the letters is the blank row of the line step: A fills rows 0 to 4 and
    // B starts at row 6.
    const auto two_lines = rows_of(drawn(request("A\nB", "builtin:3x5", 5)));
    EXPECT_EQ(two_lines, (std::vector<unsigned>{2, 5, 7, 5, 5, 0, 6, 5, 6, 5, 6}));
    // Columns 1 to 6 of 18 3C 66 66 7E 66 66.
    EXPECT_EQ(rows_of(drawn(request("A", "builtin:8x8", 8))),
              (std::vector<unsigned>{0x18 >> 1, 0x3C >> 1, 0x66 >> 1, 0x66 >> 1, 0x7E >> 1, 0x66 >> 1, 0x66 >> 1}));
    // Bold: each row ORed with itself one column to the right.
    EXPECT_EQ(rows_of(drawn(request("A", "builtin:8x8", 8, 0, true))),
              (std::vector<unsigned>{0x0C | 0x18, 0x1E | 0x3C, 0x33 | 0x66, 0x33 | 0x66, 0x3F | 0x7E, 0x33 | 0x66, 0x33 | 0x66}));
    // Scale 2: every pixel a 2 × 2 block.
    const TextCoverage big = drawn(request("I", "builtin:3x5", 10));
    EXPECT_EQ(rows_of(big), (std::vector<unsigned>{0x3F, 0x3F, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x3F, 0x3F}));
}

// The two requests differ in ax and ay alone, so a difference in the bytes could only come from
// the aspect. Size 16 is scale 3 in the 3x5 font and scale 2 in the 8x8 font.
TEST(BuiltinText, PixelAspectChangesNothing) {
    for (const char* font : {"builtin:3x5", "builtin:8x8"}) {
        TextRequest plain = request("Ag", font, 16);
        TextRequest wide = plain;
        wide.ax = 2;
        wide.ay = 1;
        const TextCoverage a = drawn(plain), b = drawn(wide);
        EXPECT_EQ(a.w, b.w) << font;
        EXPECT_EQ(a.h, b.h) << font;
        EXPECT_EQ(a.bytes, b.bytes) << font;
    }
}

// "nope" names no font, yet each request must succeed: blank text never fails for its font. The
// cut to 400 characters also counts before the blank check, which is why the A after 400 spaces in
// the last case changes nothing.
TEST(BuiltinText, BlankTextIsOnePixelWhateverTheFont) {
    // The third text has U+3000, the ideographic space, between two plain ones, so blank means
    // more than ASCII spaces.
    for (const char* text : {"   ", "", " \xe3\x80\x80 ", "\n\n"}) {
        for (const char* font : {"builtin:3x5", "builtin:8x8", "nope"}) {
            const TextCoverage out = drawn(request(text, font, 8));
            EXPECT_EQ(out.w, 1u);
            EXPECT_EQ(out.h, 1u);
            EXPECT_EQ(out.bytes, std::vector<std::uint8_t>{0});
        }
    }
    // 400 spaces and then a letter: only the spaces count.
    EXPECT_EQ(drawn(request(std::string(400, ' ') + "A", "nope", 8)).w, 1u);
}

// The capital X alone makes this an unknown font: names are not folded to one case, and the error
// repeats the name as it was given.
TEST(BuiltinText, FontNamesAreExactBytes) {
    const Result<TextCoverage> out = render_text(request("A", "builtin:3X5", 5));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().detail(), "no such font: builtin:3X5");
}

TEST(BuiltinText, ResultsOverTheLimitNameTheirSize) {
    // Size 200 is scale 40 in this font: 400 letters of 3 columns and 399 gaps make 1599, times 40
    // is 63960; the height is 5 × 40.
    const Result<TextCoverage> out = render_text(request(std::string(400, 'W'), "builtin:3x5", 200));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().detail(), "That text is 63960 \u00d7 200 pixels: too big (a smaller size or shorter text).");
    // A long line over many empty ones: the empty lines add no pixels, and no canvas of their
    // whole size is made.
    std::string tall = std::string(200, 'W') + std::string(199, '\n') + "W";
    const Result<TextCoverage> over = render_text(request(tall, "builtin:8x8", 200));
    ASSERT_FALSE(over.has_value());
    // Scale 25 here. W is 7 columns wide in a step of 8, so 200 of them take 199 × 8 + 7 = 1599
    // columns, or 39975 pixels. The 200 lines give the same sum for the height. The text is
    // exactly 400 characters long, so nothing of it is cut.
    EXPECT_EQ(over.error().detail(), "That text is 39975 \u00d7 39975 pixels: too big (a smaller size or shorter text).");
}

// The 3 × 5 glyphs as numbers, left pixel 4, middle 2, right 1: typed here from the font's
// design sheet, to catch a slip in the drawing.
TEST(BuiltinGlyphs, ThreeByFiveAsTheDesignSheet) {
    // Each entry is a code point in hexadecimal and then its five rows from the top, with "|"
    // between entries.
    const char* sheet =
        "20 0 0 0 0 0|21 2 2 2 0 2|22 5 5 0 0 0|23 5 7 5 7 5|24 3 6 2 3 6|25 4 1 2 4 1|26 2 5 2 5 3|27 2 2 0 0 0|"
        "28 2 4 4 4 2|29 2 1 1 1 2|2A 0 5 2 5 0|2B 0 2 7 2 0|2C 0 0 0 2 4|2D 0 0 7 0 0|2E 0 0 0 0 2|2F 1 1 2 4 4|"
        "30 7 5 5 5 7|31 2 6 2 2 7|32 6 1 2 4 7|33 6 1 2 1 6|34 5 5 7 1 1|35 7 4 6 1 6|36 3 4 7 5 7|37 7 1 2 2 2|"
        "38 7 5 7 5 7|39 7 5 7 1 6|3A 0 2 0 2 0|3B 0 2 0 2 4|3C 1 2 4 2 1|3D 0 7 0 7 0|3E 4 2 1 2 4|3F 6 1 2 0 2|"
        "40 2 5 6 4 3|41 2 5 7 5 5|42 6 5 6 5 6|43 3 4 4 4 3|44 6 5 5 5 6|45 7 4 6 4 7|46 7 4 6 4 4|47 3 4 5 5 3|"
        "48 5 5 7 5 5|49 7 2 2 2 7|4A 1 1 1 5 2|4B 5 5 6 5 5|4C 4 4 4 4 7|4D 5 7 7 5 5|4E 6 5 5 5 5|4F 2 5 5 5 2|"
        "50 6 5 6 4 4|51 2 5 5 6 3|52 6 5 6 5 5|53 3 4 2 1 6|54 7 2 2 2 2|55 5 5 5 5 7|56 5 5 5 5 2|57 5 5 7 7 5|"
        "58 5 5 2 5 5|59 5 5 2 2 2|5A 7 1 2 4 7|5B 6 4 4 4 6|5C 4 4 2 1 1|5D 3 1 1 1 3|5E 2 5 0 0 0|5F 0 0 0 0 7|"
        "60 4 2 0 0 0|7B 3 2 6 2 3|7C 2 2 2 2 2|7D 6 2 3 2 6|7E 0 3 6 0 0|A9 7 5 4 5 7|B0 7 5 7 0 0|2190 0 2 7 2 0|"
        "2191 2 7 2 2 2|2192 0 2 7 2 0|2193 2 2 2 7 2|2665 5 7 7 2 0";
    std::vector<Glyph3x5> expected;
    for (std::string_view rest = sheet; !rest.empty();) {
        // The last entry has no bar after it: find then returns npos, and min turns that into the
        // end of the text.
        const std::size_t bar = std::min(rest.find('|'), rest.size());
        const std::string entry(rest.substr(0, bar));
        rest = bar < rest.size() ? rest.substr(bar + 1) : std::string_view();
        Glyph3x5 g{};
        unsigned r[5];
        unsigned code = 0;
        // All six numbers must be read, or the test stops here instead of comparing rows that were
        // never filled.
        ASSERT_EQ(std::sscanf(entry.c_str(), "%x %u %u %u %u %u", &code, &r[0], &r[1], &r[2], &r[3], &r[4]), 6);
        g.code_point = code;
        for (int i = 0; i < 5; ++i) g.rows[i] = static_cast<std::uint8_t>(r[i]);
        expected.push_back(g);
    }
    const auto glyphs = glyphs_3x5();
    // The sheet has 76 entries as well: 64 from 0x20 to 0x5F, five from 0x60 and 0x7B to 0x7E, two
    // signs, four arrows and the heart. The loop below relies on that when it indexes expected,
    // and it pairs entries by position, so the table must keep the sheet's order.
    ASSERT_EQ(glyphs.size(), 76u);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        SCOPED_TRACE(static_cast<unsigned>(expected[i].code_point));
        EXPECT_EQ(glyphs[i].code_point, expected[i].code_point);
        EXPECT_EQ(glyphs[i].rows, expected[i].rows);
    }
    // The sheet has no U+00E9, and a lookup of a code point that is not stored gives the question
    // mark's rows.
    EXPECT_EQ(glyph_3x5(U'\u00e9'), glyph_3x5(U'?'));
}

TEST(BuiltinGlyphs, EightByEightKeepsItsRules) {
    const auto glyphs = glyphs_8x8();
    // 94 characters from 0x21 to 0x7E, the space and the heart.
    ASSERT_EQ(glyphs.size(), 96u);
    std::u32string expected_set = U" \u2665";
    for (char32_t c = 0x21; c <= 0x7E; ++c) expected_set += c;
    std::u32string set;
    for (const Glyph8x8& g : glyphs) set += g.code_point;
    // Only the expected set is sorted. The table's own order is left as it is, so the comparison
    // also demands ascending code points.
    std::ranges::sort(expected_set);
    EXPECT_EQ(set, expected_set);

    const std::pair<char32_t, std::array<std::uint8_t, 8>> telling[] = {
        {U' ', {0, 0, 0, 0, 0, 0, 0, 0}},
        {U'?', {0x3C, 0x66, 0x06, 0x0C, 0x18, 0x00, 0x18, 0x00}},
        {U'A', {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00}},
        {U'_', {0, 0, 0, 0, 0, 0, 0, 0x7E}},
        {U'g', {0x00, 0x00, 0x3E, 0x66, 0x66, 0x3E, 0x06, 0x3C}},
        {U'|', {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
        {U'\u2665', {0x36, 0x7E, 0x7E, 0x3C, 0x18, 0x00, 0x00, 0x00}},
    };
    for (const auto& [c, rows] : telling) EXPECT_EQ(glyph_8x8(c), rows) << static_cast<unsigned>(c);

    // The glyphs allowed to touch the leftmost column, and those allowed to reach the bottom row.
    // The checks below work both ways: a listed glyph must have ink there and an unlisted one must
    // not.
    const std::u32string column_zero = U"MWmw", row_seven = U"gjpqy,_|";
    for (const Glyph8x8& g : glyphs) {
        SCOPED_TRACE(static_cast<unsigned>(g.code_point));
        std::uint8_t all = 0;
        // ORing the rows leaves a bit set for each column with ink in at least one row: 0x80 is
        // the leftmost column, 0x01 the rightmost.
        for (std::uint8_t r : g.rows) all |= r;
        EXPECT_EQ(all & 0x01, 0) << "column 7 stays empty";
        EXPECT_EQ((all & 0x80) != 0, column_zero.find(g.code_point) != std::u32string::npos);
        EXPECT_EQ(g.rows[7] != 0, row_seven.find(g.code_point) != std::u32string::npos);
        if (g.code_point != U' ') {
            EXPECT_NE(all, 0) << "every glyph but the space is drawn";
        }
    }
}

} // namespace
} // namespace vardello
