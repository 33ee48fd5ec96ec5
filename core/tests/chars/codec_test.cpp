/*
 * Checks how character cells turn into glyphs and back into pixels, for the hires, multicolor and
 * ECM kinds. Single cells are encoded first. The charset builder then recolours cells that can't
 * be encoded and turns some ECM cells round, and its cells go on to the glyph table, which numbers
 * the distinct glyphs with the blank one first. Lone and overflowing cells are found from that
 * table's counts and screen. In the helpers, the first n pixels of a split cell are the ones whose
 * bits first_bits(n) sets, so expected glyphs can be written beside their pixels.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "chars/codec.hpp"
#include "chars/glyph_table.hpp"
#include "chars_fixtures.hpp"

namespace vardello {
namespace {

using testing::cells_picture;
using testing::colodore;
using testing::pixel_bit;
using testing::style_of;

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

CellPixels filled(std::uint8_t c) {
    // All 64 entries are filled, whatever the kind; a multicolor cell uses just the first 32.
    CellPixels p{};
    p.fill(c);
    return p;
}

// The first n pixels `a`, the rest `b`.
CellPixels split(std::size_t n, std::uint8_t a, std::uint8_t b) {
    CellPixels p = filled(b);
    std::fill_n(p.begin(), n, a);
    return p;
}

// Pixel 0 is the top bit of the lowest byte, and each row of eight takes the next byte up. So
// first_bits(10) is 0xC0FF: a full first row and the two left pixels of the second.
std::uint64_t first_bits(std::size_t n) {
    std::uint64_t bits = 0;
    for (std::size_t p = 0; p < n; ++p) bits |= pixel_bit(p);
    return bits;
}

TEST(CharsCodec, EncodesOneCellByTheKindsRules) {
    // Multicolor pixel values: 0 and 5 alternate, so pairs of (00, 11).
    CellPixels zero_five{};
    // A multicolor row has four pixels of two bits each. Setting both bits of the odd ones makes
    // each row's byte 0x33, which is 00 11 00 11.
    for (std::size_t p = 0; p < 32; ++p) zero_five[p] = p % 2 == 0 ? 0 : 5;
    std::uint64_t zero_five_bits = 0;
    for (std::size_t p = 1; p < 32; p += 2) zero_five_bits |= std::uint64_t{3} << (8 * (p / 4) + 6 - 2 * (p % 4));
    struct Case {
        const char* what;
        CharsStyle style;
        CellPixels pixels;
        std::optional<CellGlyph> expected;
    };
    // A cell's colour is empty when no pixel shows it. Multicolor's own colour must be 0 to 7, and
    // a colour listed twice among the shared ones takes the first place. In ECM the background
    // covering more pixels becomes the paper: with 40 pixels of colour 3, background 2 is the
    // paper and colour 2 the ink. At 32 pixels each, the lower background number wins.
    const Case cases[] = {
        {"hires one colour, not the background", style_of(CharsKind::hires, {6, 0, 0, 0}), filled(3),
         CellGlyph{kAllOnes, 0, 3}},
        {"hires all background", style_of(CharsKind::hires, {6, 0, 0, 0}), filled(6), CellGlyph{0, 0, std::nullopt}},
        {"hires two colours besides the background", style_of(CharsKind::hires, {6, 0, 0, 0}), split(10, 1, 2), std::nullopt},
        {"multicolor own colour 9 is not encodable", style_of(CharsKind::multi, {0, 11, 12, 0}), split(5, 9, 0), std::nullopt},
        {"multicolor 0 and 5 over 0, 11, 12", style_of(CharsKind::multi, {0, 11, 12, 0}), zero_five,
         CellGlyph{zero_five_bits, 0, 5}},
        {"multicolor colour equal to two shared colours is 00", style_of(CharsKind::multi, {4, 4, 12, 0}), filled(4),
         CellGlyph{0, 0, std::nullopt}},
        {"ECM backgrounds 40 and 24 pixels", style_of(CharsKind::ecm, {1, 2, 3, 4}), split(40, 3, 2),
         CellGlyph{~first_bits(40), 2, 2}},
        {"ECM backgrounds 32 and 32 pixels: the lower number", style_of(CharsKind::ecm, {1, 2, 3, 4}), split(32, 3, 2),
         CellGlyph{first_bits(32), 1, 3}},
        {"ECM one colour, not a background", style_of(CharsKind::ecm, {1, 2, 3, 4}), filled(9), CellGlyph{kAllOnes, 0, 9}},
        {"ECM one background colour", style_of(CharsKind::ecm, {1, 2, 3, 3}), filled(3), CellGlyph{0, 2, std::nullopt}},
        {"ECM two colours, neither a background", style_of(CharsKind::ecm, {1, 2, 3, 4}), split(8, 9, 10), std::nullopt},
        {"ECM three colours", style_of(CharsKind::ecm, {1, 2, 3, 4}), [] { auto p = split(8, 1, 2); p[63] = 3; return p; }(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chars_encode_cell(c.style, c.pixels), c.expected);
    }
}

TEST(CharsCodec, FallbackRecolouringAndFlags) {
    // Multicolor: 9 is the only colour besides the shared ones; Colodore's nearest of 0-7 is 2.
    const CharsStyle multi = style_of(CharsKind::multi, {0, 11, 12, 0});
    // Cell 0 needs colour 9, which its own colour can't hold, so it is recoloured and flagged.
    // Cell 1 uses 5 over shared colour 11, fits as it is and keeps flag 0.
    const IndexImage mc = cells_picture(CharsKind::multi, 2, 1, [](std::size_t i, std::size_t p) {
        return static_cast<std::uint8_t>(i == 0 ? (p < 5 ? 9 : 0) : (p < 5 ? 5 : 11));
    });
    const CharLayout layout = chars_build_charset(multi, colodore(), mc);
    EXPECT_EQ(layout.fallback, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(layout.cells[0].colour, OptionalColour(2));
    EXPECT_EQ(chars_glyph_pixels(multi, layout.cells[0], 0)[0], 2);
    EXPECT_EQ(layout.cells[1].colour, OptionalColour(5));

    // Hires: three colours snap to the background and the most used other colour.
    const CharsStyle hires = style_of(CharsKind::hires, {0, 0, 0, 0});
    // After the next line the cell has 20 pixels of colour 1, 10 of 15 and 34 of the background.
    // Colour 1 is therefore the one kept beside the background, and the pixels of 15 must choose
    // between those two.
    CellPixels three = split(20, 1, 0);
    for (std::size_t p = 20; p < 30; ++p) three[p] = 15; // light grey snaps to white
    const CellPixels snapped = chars_recolor_cell(hires, colodore(), three);
    EXPECT_TRUE(std::all_of(snapped.begin(), snapped.begin() + 30, [](std::uint8_t c) { return c == 1; }));
    EXPECT_EQ(snapped[40], 0);

    // ECM: the cheapest (background, foreground) pair, the first one on ties.
    const CharsStyle ecm = style_of(CharsKind::ecm, {0, 2, 6, 11});
    // The cell now holds 30 pixels of colour 1, 4 of 12 and 30 of 0. Three colours can't be
    // encoded, so recolouring has to leave a cell that the encoder accepts.
    CellPixels ecm_three = split(30, 1, 0);
    std::fill(ecm_three.begin() + 30, ecm_three.begin() + 34, 12);
    const CellPixels two = chars_recolor_cell(ecm, colodore(), ecm_three);
    EXPECT_TRUE(chars_encode_cell(ecm, two).has_value());

    // With no pixels all colours tie at zero uses, and the lowest one not excluded wins: 1, as 0
    // is excluded. When all sixteen are excluded there is no answer.
    EXPECT_EQ(most_used_colour_except({}, std::vector<std::uint8_t>{0}), OptionalColour(1));
    std::vector<std::uint8_t> every(16);
    for (std::uint8_t c = 0; c < 16; ++c) every[c] = c;
    EXPECT_EQ(most_used_colour_except({}, every), std::nullopt);
    // A candidate may be listed twice without harm. Only the first three results are compared,
    // because only three pixels go in.
    const std::array<std::uint8_t, 3> candidates = {0, 1, 0};
    const std::vector<std::uint8_t> greys = {11, 12, 15};
    const CellPixels snaps = snap_to_candidates(greys, candidates, colodore());
    EXPECT_EQ((std::vector<std::uint8_t>(snaps.begin(), snaps.begin() + 3)), (std::vector<std::uint8_t>{0, 0, 1}));
}

TEST(CharsCodec, WholeCellsOnly) {
    // 164 / 8 gives 20 whole columns with four pixels over, and 12 / 8 gives one row with four
    // lines over. The leftovers make no cells.
    const IndexImage picture(164, 12, 3);
    const CharLayout layout = chars_build_charset(style_of(CharsKind::hires, {0, 0, 0, 0}), colodore(), picture);
    EXPECT_EQ(layout.columns, 20u);
    EXPECT_EQ(layout.rows, 1u);
    EXPECT_EQ(layout.cells.size(), 20u);
    const IndexImage blank(64, 16, 0);
    const CharLayout empty = chars_build_charset(style_of(CharsKind::hires, {0, 0, 0, 0}), colodore(), blank);
    const GlyphTable table = chars_glyph_table(style_of(CharsKind::hires, {0, 0, 0, 0}), empty.cells);
    // The blank glyph is always number 0. Sixteen background cells all use it, so the table has no
    // second entry.
    EXPECT_EQ(table.glyphs, (std::vector<GlyphKey>{GlyphKey{}}));
    EXPECT_EQ(table.counts, (std::vector<std::uint64_t>{16}));
    EXPECT_EQ(table.screen, std::vector<std::uint32_t>(16, 0));
}

TEST(CharsCodec, EcmInversionPass) {
    const CharsStyle ecm = style_of(CharsKind::ecm, {0, 2, 6, 11});
    const std::uint64_t x = first_bits(20);
    // Cell 0 shows x in colour 2 (background 1's colour) on background 0; cell 1 needs ~x in a
    // colour no background has, so cell 0 turns round to share cell 1's glyph.
    const IndexImage picture = cells_picture(CharsKind::ecm, 4, 1, [](std::size_t i, std::size_t p) -> std::uint8_t {
        switch (i) {
        case 0: return p < 20 ? 2 : 0;
        case 1: return p < 20 ? 0 : 7;
        case 2: return 2;  // one background colour: bits 0
        default: return 7; // all ones
        }
    });
    const CharLayout layout = chars_build_charset(ecm, colodore(), picture);
    // Cell 0 starts as x in colour 2 on background 0. Turned round, its paper is background 1,
    // which has colour 2, and its ink is colour 0, so the bits become ~x and the picture looks the
    // same. Cell 1 can't turn, since its colour 7 belongs to no background.
    EXPECT_EQ(layout.cells[0], (CellGlyph{~x, 1, 0}));
    EXPECT_EQ(layout.cells[1], (CellGlyph{~x, 0, 7}));
    EXPECT_EQ(layout.cells[2], (CellGlyph{0, 1, std::nullopt}));
    EXPECT_EQ(layout.cells[3], (CellGlyph{kAllOnes, 0, 7}));

    // Full and empty cells are never inverted, even when the other form is the one in use; nor is
    // a cell whose colour is its own background's.
    std::vector<CellGlyph> cells = {
        {kAllOnes, 0, 2}, {0, 0, 2},  {x, 1, 2},                             // kept
        {0, 1, 0},        {0, 1, 0},  {kAllOnes, 0, 7}, {~x, 0, 7}, {~x, 0, 7}, // the other forms, in use
        {x, 0, 2},                                                            // turned round
    };
    // Forms are matched by their bits alone: cell 8 turns to ~x because cells 6 and 7 use those
    // bits, although their background and colour differ from its own.
    chars_ecm_inversion_pass(ecm, cells);
    EXPECT_EQ(cells[0], (CellGlyph{kAllOnes, 0, 2}));
    EXPECT_EQ(cells[1], (CellGlyph{0, 0, 2}));
    EXPECT_EQ(cells[2], (CellGlyph{x, 1, 2}));
    EXPECT_EQ(cells[8], (CellGlyph{~x, 1, 0}));
}

TEST(CharsCodec, GlyphTableKeys) {
    const std::uint64_t bits = 0x00FF00FF00FF00FFull;
    const std::vector<CellGlyph> two_colours = {{bits, 0, 2}, {bits, 0, 5}};
    // The counts include the blank glyph. With a colour for each cell, both cells share one glyph;
    // with a colour for each character, the same bits in colours 2 and 5 need two.
    EXPECT_EQ(chars_glyph_table(style_of(CharsKind::hires, {0, 0, 0, 0}), two_colours).glyphs.size(), 2u);
    EXPECT_EQ(chars_glyph_table(style_of(CharsKind::hires, {0, 0, 0, 0}, true), two_colours).glyphs.size(), 3u);

    const CharsStyle ecm = style_of(CharsKind::ecm, {0, 1, 2, 3}, true);
    // An ECM screen code holds the background number in its top two bits, so the same glyph on two
    // backgrounds has two codes and each can have its own colour. On one background, as below, two
    // colours need two copies of the glyph, told apart by the key's second number.
    const std::vector<CellGlyph> other_backgrounds = {{bits, 0, 2}, {bits, 1, 5}};
    const GlyphTable shared = chars_glyph_table(ecm, other_backgrounds);
    EXPECT_EQ(shared.glyphs, (std::vector<GlyphKey>{{}, {bits, 0}}));
    EXPECT_EQ(shared.screen, (std::vector<std::uint32_t>{1, 1}));
    const std::vector<CellGlyph> same_background = {{bits, 1, 2}, {bits, 1, 5}, {bits, 1, 2}};
    const GlyphTable apart = chars_glyph_table(ecm, same_background);
    EXPECT_EQ(apart.glyphs, (std::vector<GlyphKey>{{}, {bits, 0}, {bits, 1}}));
    // The blank glyph keeps its place with a count of 0 even when no cell uses it. Colour 2 has
    // two cells and colour 5 one, so the cell at column 1 is the only lone one.
    EXPECT_EQ(apart.counts, (std::vector<std::uint64_t>{0, 2, 1}));
    EXPECT_EQ(chars_lone_cells(apart, 3), (std::vector<CellPosition>{{1, 0}}));
}

TEST(CharsCodec, OverflowTakesTheRarestGlyphsEditedAndLaterFirst) {
    // 257 non-blank glyphs (258 with the blank one) in 300 cells: glyphs 1-43 used twice, the rest once.
    std::vector<CellGlyph> cells;
    // Each g serves as the glyph's bits, and as glyphs are numbered by first use, it is also the
    // glyph's number. The cells come to 257 + 43 = 300.
    for (std::uint64_t g = 1; g <= 257; ++g) {
        cells.push_back({g, 0, 1});
        if (g <= 43) cells.push_back({g, 0, 1});
    }
    const CharsStyle hires = style_of(CharsKind::hires, {0, 0, 0, 0});
    const GlyphTable table = chars_glyph_table(hires, cells);
    ASSERT_EQ(table.glyphs.size(), 258u);
    const std::size_t columns = 10;
    // Finds the first cell with these bits. Glyphs 1 to 43 take two cells each, so a later glyph g
    // is in cell g + 42: 256 and 257 are in 298 and 299, the last two places of the last row.
    const auto cell_of = [&](std::uint64_t bits) {
        return static_cast<std::size_t>(std::find_if(cells.begin(), cells.end(), [&](const CellGlyph& c) { return c.bits == bits; }) -
                                        cells.begin());
    };
    const auto at = [&](std::size_t i) { return CellPosition{static_cast<std::uint32_t>(i % columns), static_cast<std::uint32_t>(i / columns)}; };
    // No edits: the two highest glyph numbers among the single-cell ones.
    EXPECT_EQ(chars_overflow_cells(table, 256, 0, columns, {}), (std::vector<CellPosition>{at(cell_of(256)), at(cell_of(257))}));
    // Edited cells' glyphs go first, the later of them first.
    std::vector<std::uint8_t> edited(cells.size());
    // 258 glyphs for 256 places leave two to drop. Of the three edited ones, 80 and 70 go and 60
    // stays, and the cells are returned in screen order.
    edited[cell_of(60)] = edited[cell_of(70)] = edited[cell_of(80)] = 1;
    EXPECT_EQ(chars_overflow_cells(table, 256, 0, columns, edited), (std::vector<CellPosition>{at(cell_of(70)), at(cell_of(80))}));
    // Reserved characters take room too; a charset that holds them all loses none.
    EXPECT_EQ(chars_overflow_cells(table, 256, 1, columns, {}).size(), 3u);
    // The blank glyph counts towards the limit, so 258 is the smallest charset that holds them
    // all.
    EXPECT_TRUE(chars_overflow_cells(table, 258, 0, columns, {}).empty());
}

TEST(CharsCells, GlyphPixels) {
    const CharsStyle multi = style_of(CharsKind::multi, {0, 11, 12, 0});
    // The first byte is 0xD8, or 11 01 10 00: the own colour, the two other shared colours and the
    // background. The stored 13 shows as 5, since only its low three bits are the colour, and the
    // fallback 9 isn't needed as the cell has a colour.
    const CellPixels mc = chars_glyph_pixels(multi, CellGlyph{0xC0 | 0x10 | 0x08, 0, 13}, 9);
    EXPECT_EQ((std::vector<std::uint8_t>(mc.begin(), mc.begin() + 5)), (std::vector<std::uint8_t>{5, 11, 12, 0, 0}));

    const CharsStyle hires = style_of(CharsKind::hires, {6, 0, 0, 0});
    // This cell has no colour, so its ink takes the fallback 9. 0x81 sets pixels 0 and 7, and
    // pixel 8 starts the next, empty row.
    const CellPixels h = chars_glyph_pixels(hires, CellGlyph{0x81, 0, std::nullopt}, 9);
    EXPECT_EQ((std::vector<std::uint8_t>(h.begin(), h.begin() + 9)), (std::vector<std::uint8_t>{9, 6, 6, 6, 6, 6, 6, 9, 6}));

    const CharsStyle ecm = style_of(CharsKind::ecm, {1, 2, 3, 4});
    // The glyph's second number picks the paper from the style's colours: background 2 is colour
    // 3.
    const CellPixels e = chars_glyph_pixels(ecm, CellGlyph{0x80, 2, 7}, 9);
    EXPECT_EQ(e[0], 7);
    EXPECT_EQ(e[1], 3);
}

TEST(CharsCells, FallbackColour) {
    struct Case {
        const char* what;
        CharsStyle style;
        std::vector<CellGlyph> cells;
        std::uint8_t expected;
    };
    // Only colours that pixels really show are counted. 0x55 is all 01 pairs, so its colour 6
    // isn't seen, and in the last case colour 2 has four cells but no set bits. With nothing
    // shown, the answer is the lowest colour the style doesn't already use: 3 where 0, 1 and 2 are
    // shared. Hires looks at its first colour alone, so the 9s play no part.
    const Case cases[] = {
        {"multicolor shared 1, 0, 2 and no own colour shown", style_of(CharsKind::multi, {1, 0, 2, 0}),
         {{0x55, 0, 6}, {0, 0, std::nullopt}}, 3},
        {"hires background 1", style_of(CharsKind::hires, {1, 0, 0, 0}), {}, 0},
        {"hires background 0", style_of(CharsKind::hires, {0, 9, 9, 9}), {}, 1},
        {"ECM backgrounds 0-3 and none shown", style_of(CharsKind::ecm, {0, 1, 2, 3}), {{0, 0, 9}}, 4},
        {"two colours three times each: the lower", style_of(CharsKind::hires, {0, 0, 0, 0}),
         {{1, 0, 7}, {1, 0, 4}, {1, 0, 7}, {1, 0, 4}, {1, 0, 7}, {1, 0, 4}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chars_fallback_colour(c.style, c.cells), c.expected);
    }
}

} // namespace
} // namespace vardello
