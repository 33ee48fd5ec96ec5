#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "logo/glyphs.hpp"
#include "logo_fixtures.hpp"

namespace vardello {
namespace {

using testing::mask_of;
using testing::pattern;

TEST(EcmGlyphs, CellLayoutAndCounting) {
    // Row r of the second cell is letter at x = r only (a diagonal), in a letter-free picture
    // whose stray column and row beyond the whole cells are ignored.
    IndexImage mask(17, 9);
    for (std::size_t r = 0; r < 8; ++r) mask.at(8 + r, r) = 5;
    std::uint64_t diagonal = 0;
    for (std::size_t r = 0; r < 8; ++r) diagonal |= std::uint64_t{static_cast<std::uint8_t>(~(0x80u >> r))} << (8 * r);
    EXPECT_EQ(ecm_cell_glyph(mask, 0, 0), kFullGlyph);
    EXPECT_EQ(ecm_cell_glyph(IndexImage(8, 8, 3), 0, 0), kBlankGlyph);
    EXPECT_EQ(ecm_cell_glyph(mask, 1, 0), diagonal);
    EXPECT_EQ(ecm_cell_glyphs(IndexImage(7, 40)), std::vector<std::uint64_t>{});

    // Glyphs counted in ascending order; blank −1, full −2.
    const IndexImage m = mask_of(3, 2, {pattern(9), kBlankGlyph, pattern(2), kFullGlyph, pattern(9), pattern(5)});
    const EcmGlyphCount count = ecm_count_glyphs(m);
    EXPECT_EQ(count.glyphs, (std::vector<std::uint64_t>{pattern(2), pattern(5), pattern(9)}));
    EXPECT_EQ(count.cell_glyphs, (std::vector<std::int32_t>{2, kBlankCell, 0, kFullCell, 2, 1}));
    EXPECT_EQ(count.uses, (std::vector<std::uint64_t>{1, 1, 2}));
    EXPECT_EQ(ecm_single_use_cells(count), (std::vector<ClashCell>{{2, 0}, {2, 1}}));

    // Writing a glyph back reproduces it.
    IndexImage back(8, 8);
    ecm_write_glyph(back, 0, 0, diagonal);
    EXPECT_EQ(ecm_cell_glyph(back, 0, 0), diagonal);
}

TEST(EcmGlyphs, CleanFlipsOnlyInnerLonePixels) {
    struct Case {
        const char* what;
        std::size_t x, y;
        std::uint8_t around;
        bool flips;
    };
    const Case cases[] = {
        {"a lone letter pixel inside", 3, 4, 0, true},
        {"a lone hole inside letters", 3, 4, 1, true},
        {"a lone letter pixel on the left edge", 0, 4, 0, false},
        {"a lone letter pixel in a corner", 7, 7, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndexImage mask(8, 8, c.around);
        mask.at(c.x, c.y) = c.around != 0 ? 0 : 1;
        IndexImage expected = mask;
        if (c.flips) expected.at(c.x, c.y) = c.around;
        EXPECT_EQ(ecm_clean_mask(mask), expected);
    }
    // Two touching pixels stay, and flips don't influence each other (a checkerboard flips whole).
    IndexImage pair(8, 8);
    pair.at(3, 3) = pair.at(4, 3) = 1;
    EXPECT_EQ(ecm_clean_mask(pair), pair);
    IndexImage board(4, 4);
    for (std::size_t i = 0; i < 16; ++i) board.pixels[i] = static_cast<std::uint8_t>((i % 4 + i / 4) % 2);
    const IndexImage cleaned = ecm_clean_mask(board);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 4; ++x) {
            const bool inner = x > 0 && x < 3 && y > 0 && y < 3;
            EXPECT_EQ(cleaned.at(x, y), inner ? 1 - board.at(x, y) : board.at(x, y)) << x << "," << y;
        }
}

TEST(EcmGlyphs, ReductionMergesCheapestAndRecomputesNearest) {
    // near_blank is 1 bit from blank (1 use), near_full 1 bit from full (2 uses), far 32 bits
    // from both and 31 from near_blank (3 uses). Budget 1: near_blank goes first (cost 1), far's
    // nearest (near_blank) is then recomputed to blank, and near_full (cost 2) goes next.
    const std::uint64_t near_blank = 1;
    const std::uint64_t near_full = ~std::uint64_t{1};
    const std::uint64_t far = 0x0F0F0F0F0F0F0F0Full;
    const std::vector<std::uint64_t> cells = {far, near_full, near_blank, far, near_full, far};
    const EcmReduction r = ecm_reduce_glyphs(mask_of(3, 2, cells), 1);
    EXPECT_EQ(r.merged, 2u);
    ASSERT_TRUE(r.mask);
    EXPECT_EQ(ecm_cell_glyphs(*r.mask), (std::vector<std::uint64_t>{far, kFullGlyph, kBlankGlyph, far, kFullGlyph, far}));
    EXPECT_EQ(r.changed, (std::vector<std::uint8_t>{0, 1, 1, 0, 1, 0}));

    // Within budget: nothing.
    const EcmReduction none = ecm_reduce_glyphs(mask_of(3, 2, cells), 3);
    EXPECT_EQ(none.merged, 0u);
    EXPECT_FALSE(none.mask);
    EXPECT_EQ(none.changed, std::vector<std::uint8_t>(6, 0));
}

TEST(EcmGlyphs, ReductionReachesItsBudgetAndFlagsExactlyTheRewrittenCells) {
    // 200 cells of 60 distinct glyphs with uneven use, reduced to several budgets.
    std::vector<std::uint64_t> cells;
    std::uint64_t seed = 12345;
    for (std::size_t i = 0; i < 200; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t k = (seed >> 33) % 60;
        cells.push_back(k * k % 7 == 0 ? 0x8000000000000001ull * (k + 1) : pattern(k * 0x01010101ull));
    }
    const IndexImage mask = mask_of(20, 10, cells);
    const std::size_t n = ecm_count_glyphs(mask).glyphs.size();
    for (const std::size_t budget : {std::size_t{0}, std::size_t{1}, std::size_t{17}, n - 1}) {
        SCOPED_TRACE(budget);
        const EcmReduction r = ecm_reduce_glyphs(mask, budget);
        ASSERT_TRUE(r.mask);
        EXPECT_EQ(r.merged, n - budget);
        EXPECT_EQ(ecm_count_glyphs(*r.mask).glyphs.size(), budget);
        const auto before = ecm_cell_glyphs(mask);
        const auto after = ecm_cell_glyphs(*r.mask);
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(r.changed[i], before[i] != after[i] ? 1 : 0) << i;
        // Every glyph that remains was already there.
        const std::set<std::uint64_t> old(before.begin(), before.end());
        for (std::uint64_t g : after) EXPECT_TRUE(g == kBlankGlyph || g == kFullGlyph || old.contains(g));
    }
}

} // namespace
} // namespace vardello
