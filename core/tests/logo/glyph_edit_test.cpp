#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "logo/glyph_edit.hpp"
#include "logo/glyphs.hpp"
#include "logo_fixtures.hpp"

namespace vardello {
namespace {

using testing::mask_of;
using testing::pattern;

// The mask after applying the changes.
IndexImage applied(IndexImage mask, const std::vector<PixelChange>& changes) {
    for (const PixelChange& c : changes) mask.pixels.at(c.index) = c.value;
    return mask;
}

TEST(CharsetReplaceGlyphs, PairsApplyOnceToTheCellsOwnGlyph) {
    const std::uint64_t a = pattern(1);
    const std::uint64_t b = pattern(2);
    const std::uint64_t c = 0x00FF00FF00FF00FFull;
    const IndexImage mask = mask_of(4, 1, {a, b, c, a});
    struct Case {
        const char* what;
        std::vector<GlyphPair> pairs;
        std::vector<std::uint64_t> after;
    };
    const Case cases[] = {
        {"(a, b), (a, c): the first pair counts", {{a, b}, {a, c}}, {b, b, c, b}},
        {"(a, b), (b, c): no cell goes on to c", {{a, b}, {b, c}}, {b, c, c, b}},
        {"(a, a) changes nothing", {{a, a}}, {a, b, c, a}},
        {"no pairs", {}, {a, b, c, a}},
        {"a glyph no cell has", {{pattern(9), kBlankGlyph}}, {a, b, c, a}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto changes = charset_replace_glyphs(mask, k.pairs);
        EXPECT_EQ(ecm_cell_glyphs(applied(mask, changes)), k.after);
        for (std::size_t i = 1; i < changes.size(); ++i) EXPECT_LT(changes[i - 1].index, changes[i].index);
    }
    // k differing bits give k changes a cell, each to the new glyph's state; hand edits in any
    // colour read as letter, and pixels beyond the whole cells never change.
    IndexImage painted(17, 8);
    for (std::size_t cell = 0; cell < 2; ++cell) ecm_write_glyph(painted, cell, 0, a);
    for (std::size_t i = 0; i < painted.pixels.size(); ++i) painted.pixels[i] *= 7;
    const auto changes = charset_replace_glyphs(painted, std::vector<GlyphPair>{{a, c}});
    EXPECT_EQ(changes.size(), 2u * static_cast<std::size_t>(std::popcount(a ^ c)));
    EXPECT_EQ(changes.front(), (PixelChange{0, 0}));
    for (const PixelChange& ch : changes) EXPECT_LT(ch.index % 17, 16u);
    EXPECT_EQ(ecm_cell_glyph(applied(ecm_letter_mask(painted), changes), 1, 0), c);
}

TEST(EcmSnapCell, ProposesTheNearestSharedGlyph) {
    const std::uint64_t lone = 0x000000000000000Full; // 4 bits from blank, 60 from full
    const std::uint64_t three = lone | 0x0300;         // 2 bits from lone
    const std::uint64_t five = lone | 0x0C00;          // 2 bits from lone
    std::vector<std::uint64_t> cells = {lone};
    cells.insert(cells.end(), 3, three);
    cells.insert(cells.end(), 5, five);
    cells.push_back(kBlankGlyph);
    const IndexImage mask = mask_of(10, 1, cells);

    struct Case {
        const char* what;
        IndexImage picture;
        std::size_t x, y;
        std::uint64_t glyph;
        std::uint32_t changed;
        std::uint64_t like;
    };
    const Case cases[] = {
        {"equal distance: the glyph used 5 times beats the one used 3 times", mask, 3, 5, five, 2, 5},
        {"a glyph others use stays", mask, 8 + 7, 7, three, 0, 2},
        {"a blank cell stays, like the other blank cells (none)", mask, 72, 0, kBlankGlyph, 0, 0},
        {"a full cell stays", mask_of(2, 1, {kFullGlyph, kFullGlyph}), 0, 0, kFullGlyph, 0, 1},
        {"a single cell: blank over full at 32 letter pixels", mask_of(1, 1, {0x00000000FFFFFFFFull}), 4, 4,
         kBlankGlyph, 32, 0},
        {"a single cell nearer full", mask_of(1, 1, {~std::uint64_t{7}}), 0, 0, kFullGlyph, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto snap = ecm_snap_cell(c.picture, c.x, c.y);
        ASSERT_TRUE(snap);
        EXPECT_EQ(snap->cx, c.x / 8);
        EXPECT_EQ(snap->cy, c.y / 8);
        EXPECT_EQ(snap->changed, c.changed);
        EXPECT_EQ(snap->like, c.like);
        IndexImage cell(8, 8);
        std::copy(snap->px.begin(), snap->px.end(), cell.pixels.begin());
        EXPECT_EQ(ecm_cell_glyph(cell, 0, 0), c.glyph);
    }
    // Right of the last whole cell, or below it: none.
    const IndexImage ragged(20, 9);
    EXPECT_FALSE(ecm_snap_cell(ragged, 19, 0));
    EXPECT_FALSE(ecm_snap_cell(ragged, 0, 8));
    EXPECT_TRUE(ecm_snap_cell(ragged, 15, 7));
}

} // namespace
} // namespace vardello
