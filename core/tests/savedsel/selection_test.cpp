/*
 * These tests check how a saved selection is named, built and fitted onto a picture. The name
 * tests cover trimming, the 60-character cut and equality, the last against an answer table that a
 * Python script writes into a scratch directory. The mask tests feed selection_from_mask sizes it
 * must refuse, then pass selections it accepts to selection_mask_at and compare the result with
 * masks worked out by plain loops. Results are asserted to hold a value before they are read,
 * except in the fitting test, which dereferences them at once.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "savedsel/selection.hpp"

namespace vardello {
namespace {

// The high four bits come first, so 0xc3 gives "c3". The parameter is unsigned because a negative
// char shifted right would index outside kDigits.
std::string fmt_hex(unsigned char c) {
    constexpr char kDigits[] = "0123456789abcdef";
    return {kDigits[c >> 4], kDigits[c & 15]};
}

// The count is in pieces, not bytes: 61 copies of a two-byte character make 122 bytes.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(SelectionNames, NormalisedByTrimAndSixtyScalarValues) {
    struct Case {
        std::string name;
        std::string stored;
    };
    const std::string letters70 = repeat("a", 70);
    // Trimming happens on both sides of the cut. In the third case the first 60 characters are 59
    // b's and a space, and that space goes too, leaving 59. In the fifth the leading U+3000 goes
    // before counting, or only 59 emoji would remain. Space inside a name stays, as the U+2003
    // between x and y shows.
    const Case cases[] = {
        {" Sky ", "Sky"},
        {letters70, repeat("a", 60)},
        {repeat("b", 59) + " " + repeat("c", 10), repeat("b", 59)},
        // Cut at 60 characters, not bytes: two-byte é and four-byte 😀.
        {repeat("\xc3\xa9", 61), repeat("\xc3\xa9", 60)},
        {"\xe3\x80\x80" + repeat("\xf0\x9f\x98\x80", 65), repeat("\xf0\x9f\x98\x80", 60)},
        {"\xc2\xa0" "x\xe2\x80\x83" "y\xe2\x80\xa8", "x\xe2\x80\x83y"},
        {"\x1c" "x", "\x1c" "x"},
    };
    for (const Case& c : cases) {
        const Result<std::string> got = normalize_selection_name(c.name);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.stored) << c.name;
    }
    // A name made only of white space trims to nothing and gets the same error as an empty one.
    for (const char* empty : {"", "   ", "\t\xe3\x80\x80\n"}) {
        const Result<std::string> got = normalize_selection_name(empty);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), EngineError::message("A selection needs a name."));
    }
}

// The rule compared against Python: str.lower() (the full default mapping, final sigma in
// context) after stripping exactly the 25 White_Space characters (Python's own strip() would
// also strip U+001C to U+001F, which aren't White_Space).
TEST(SelectionNames, EqualityAgreesWithPython) {
    // A machine without Python fails here instead of skipping the comparison.
    const auto python = testing::find_tool("python3");
    ASSERT_TRUE(python.has_value()) << testing::missing_tool_text("python3", "python3");
    const std::vector<std::string> names = {
        "Sky", "SKY", " sky\t", "sky 2", "\xce\x9f\xce\x94\xce\x9f\xce\xa3",  // ΟΔΟΣ
        "\xce\xbf\xce\xb4\xce\xbf\xcf\x82",                                   // οδος (final sigma)
        "\xce\xbf\xce\xb4\xce\xbf\xcf\x83",                                   // οδοσ
        "\xc4\xb0", "i\xcc\x87", "i",                                         // İ, i + dot above, i
        "\xc3\x9f", "SS", "ss",                                               // ß, SS, ss
        "\xe3\x80\x80" "Sky\xe3\x80\x80",                                     // U+3000 padding
        "\x1c" "sky", "sky\x1c",                                              // U+001C is not White_Space
        "\xe2\x80\x8b" "sky",                                                 // U+200B is not either
        "\xc5\xbf", "s", "\xe2\x84\xaa", "k", "K",                            // ſ, s, Kelvin sign, k, K
        "\xc7\x85", "\xc7\x86",                                               // ǅ, ǆ
    };
    testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string listing;
    for (const std::string& n : names) {
        // Names travel as hex, one to a line ("Sky" is 536b79), so tabs, control characters and
        // non-ASCII bytes can't disturb the line structure of the file.
        for (unsigned char c : n) listing += fmt_hex(c);
        listing += "\n";
    }
    testing::write_text(dir.file("names.txt"), listing);
    // Each name ends in a newline, so the split leaves an empty last piece, which [:-1] drops;
    // kept, it would add a row and a column to the table. The script writes one row per name, with
    // a 1 wherever the column's name is equal.
    testing::write_text(dir.file("equal.py"),
                        "import sys\n"
                        "ws = ''.join(map(chr, [9, 10, 11, 12, 13, 32, 0x85, 0xa0, 0x1680, *range(0x2000, 0x200b),\n"
                        "                       0x2028, 0x2029, 0x202f, 0x205f, 0x3000]))\n"
                        "assert len(ws) == 25\n"
                        "names = [bytes.fromhex(l).decode('utf-8') for l in open('names.txt').read().split('\\n')[:-1]]\n"
                        "with open('equal.txt', 'w') as out:\n"
                        "    for a in names:\n"
                        "        print(''.join('1' if a.strip(ws).lower() == b.strip(ws).lower() else '0' for b in names), file=out)\n");
    // The script opens its files by bare name, so it depends on running with the scratch directory
    // as its working directory.
    ASSERT_EQ(testing::run_in(dir, python->string() + " equal.py"), 0) << testing::read_text(dir.file("tool.log"));
    const std::string expected = testing::read_text(dir.file("equal.txt"));
    std::string got;
    // Rows and columns follow the order of names, as in the script, so the two texts can be
    // compared whole. Both orders of each pair are asked, which also catches an equality that
    // isn't symmetric.
    for (const std::string& a : names) {
        for (const std::string& b : names) got += selection_names_equal(a, b) ? '1' : '0';
        got += '\n';
    }
    EXPECT_EQ(got, expected);
    // The cases the rule is for, spelled out.
    EXPECT_TRUE(selection_names_equal("\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"));
    // Lower-casing isn't case folding: ß stays ß while SS becomes ss, so they differ.
    EXPECT_FALSE(selection_names_equal("\xc3\x9f", "SS"));
    EXPECT_TRUE(selection_names_equal("\xe3\x80\x80" "Sky\xe3\x80\x80", "sky"));
    EXPECT_FALSE(selection_names_equal("\x1c" "sky", "sky"));
    // Bytes that aren't UTF-8 can't be lower-cased: such a name equals only itself.
    EXPECT_TRUE(selection_names_equal(" \xff" "A", "\xff" "A"));
    // The pair above still matches because its leading space is trimmed; only the lower-casing is
    // given up, so here A and a stay different.
    EXPECT_FALSE(selection_names_equal("\xff" "A", "\xff" "a"));
}

// The order is size, then pixel shape, then byte count. The last case breaks all three rules and
// must report the size, while 1025 × 1 comes with exactly 1025 bytes so that only its size is
// wrong.
TEST(SelectionMasks, ChecksInOrderWithTheirTexts) {
    struct Case {
        std::uint64_t w, h, fx, fy;
        std::size_t bytes;
        const char* message;
    };
    const Case cases[] = {
        {0, 200, 1, 1, 0, "the selection's size 0 \u00d7 200 isn't a picture's"},
        {1025, 1, 1, 1, 1025, "the selection's size 1025 \u00d7 1 isn't a picture's"},
        {10, 10, 0, 1, 100, "the selection's pixels (0 \u00d7 1) aren't a picture's"},
        {10, 10, 9, 1, 100, "the selection's pixels (9 \u00d7 1) aren't a picture's"},
        {10, 10, 1, 1, 99, "the selection has 99 pixels, not 10 \u00d7 10"},
        {0, 0, 0, 0, 5, "the selection's size 0 \u00d7 0 isn't a picture's"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> mask(c.bytes, 1);
        const Result<SavedSelection> got = selection_from_mask("s", c.w, c.h, c.fx, c.fy, mask);
        ASSERT_FALSE(got.has_value()) << c.message;
        EXPECT_EQ(got.error(), EngineError::message(c.message));
    }
    // Any nonzero byte counts as selected and is stored as 1, so 7 and 255 both become 1.
    const std::vector<std::uint8_t> bytes = {0, 7, 255, 0};
    const Result<SavedSelection> got = selection_from_mask("s", 4, 1, 1, 1, bytes);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got->mask, (std::vector<std::uint8_t>{0, 1, 1, 0}));
}

TEST(SelectionMasks, FittedByScreenPosition) {
    // A 320 × 200 hires selection whose mask is a pattern that tells columns and rows apart.
    std::vector<std::uint8_t> bytes(320 * 200);
    // Modulo 5, a step right adds 2 and a step down adds 3, so swapped axes or a shift by one
    // column or row changes the mask.
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x) bytes[y * 320 + x] = ((x * 7 + y * 3) % 5) < 2 ? 1 : 0;
    const SavedSelection hires = *selection_from_mask("h", 320, 200, 1, 1, bytes);

    EXPECT_EQ(selection_mask_at(hires, 320, 200, 1, 1), bytes);
    // Each double-width pixel takes the left of the two hires columns it covers: x = 5 reads
    // column 10, and column 11 is ignored.
    const std::vector<std::uint8_t> koala = selection_mask_at(hires, 160, 200, 2, 1);
    std::vector<std::uint8_t> expected(160 * 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 160; ++x) expected[y * 160 + x] = bytes[y * 320 + 2 * x];
    EXPECT_EQ(koala, expected);
    // With the same pixel shape a larger picture doesn't stretch the mask: it keeps its place at
    // the top left and the rest is unselected.
    expected.assign(640 * 400, 0);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x) expected[y * 640 + x] = bytes[y * 320 + x];
    EXPECT_EQ(selection_mask_at(hires, 640, 400, 1, 1), expected);

    // In the other direction each wide pixel fills two hires columns, so x = 6 and x = 7 both read
    // column 3.
    const SavedSelection wide = *selection_from_mask("k", 160, 200, 2, 1, koala);
    expected.assign(320 * 200, 0);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x) expected[y * 320 + x] = koala[y * 160 + x / 2];
    EXPECT_EQ(selection_mask_at(wide, 320, 200, 1, 1), expected);
    // Chunky 80 × 50 pixels are 4 × 4: row y of a hires fetch reads row y / 4.
    const SavedSelection chunky = *selection_from_mask("c", 2, 2, 4, 4, std::vector<std::uint8_t>{1, 0, 0, 1});
    // The 2 × 2 mask covers 8 × 8 hires pixels, so the ninth row and column test the area beyond
    // it. At (5, 6) mask cell (1, 1) is read and gives 1; at (5, 2) cell (1, 0) gives 0.
    const std::vector<std::uint8_t> fine = selection_mask_at(chunky, 9, 9, 1, 1);
    for (std::size_t y = 0; y < 9; ++y)
        for (std::size_t x = 0; x < 9; ++x)
            ASSERT_EQ(fine[y * 9 + x], x < 8 && y < 8 && (x / 4) == (y / 4) ? 1 : 0) << x << "," << y;
}

} // namespace
} // namespace vardello
