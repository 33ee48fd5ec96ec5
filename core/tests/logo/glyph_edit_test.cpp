#include <bit>
#include <cstdint>
#include <random>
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

// Snapping the single-use cells one by one, each on the picture as the earlier snaps left it,
// every proposal counted afresh over the whole picture.
EcmSnapAll snap_each_cell_in_turn(const IndexImage& picture) {
    EcmSnapAll out{picture, 0, 0};
    for (const ClashCell& c : ecm_single_use_cells(ecm_count_glyphs(picture))) {
        const auto snap = ecm_snap_cell(out.snapped, c.column * 8, c.row * 8);
        if (!snap || snap->changed == 0) continue;
        for (std::size_t i = 0; i < 64; ++i)
            out.snapped.pixels[(c.row * 8 + i / 8) * out.snapped.w + c.column * 8 + i % 8] = snap->px[i];
        ++out.cells;
        out.pixels += snap->changed;
    }
    return out;
}

TEST(EcmSnapSingleUseCells, MatchesSnappingEachCellInTurn) {
    // Glyphs a bit or two apart from a few shared ones, so that distances and use counts tie
    // often and the order of first use decides; pixels of any colour, ragged edges.
    std::mt19937_64 random(11);
    const std::uint64_t kinds[] = {pattern(1), pattern(2) | 0x8000000000000000ull, 0x0F0F0F0F0F0F0F0Full, kBlankGlyph,
                                   kFullGlyph};
    std::size_t snapped_cells = 0;
    for (int round = 0; round < 40; ++round) {
        const std::size_t columns = 1 + random() % 9;
        const std::size_t rows = 1 + random() % 6;
        std::vector<std::uint64_t> cells;
        for (std::size_t i = 0; i < columns * rows; ++i) {
            // Half the rounds draw from 16 glyphs a few bits apart: ties everywhere.
            std::uint64_t g = round % 2 == 0 ? kinds[random() % 5] : pattern(1) ^ (random() % 16);
            for (std::uint64_t flips = round % 2 == 0 ? random() % 3 : 0; flips > 0; --flips)
                g ^= std::uint64_t{1} << (random() % 64);
            cells.push_back(g);
        }
        const IndexImage mask = mask_of(columns, rows, cells);
        IndexImage picture(mask.w + random() % 8, mask.h + random() % 8);
        for (std::size_t y = 0; y < picture.h; ++y)
            for (std::size_t x = 0; x < picture.w; ++x) {
                const bool letter = x < mask.w && y < mask.h ? mask.pixels[y * mask.w + x] != 0 : random() % 2 == 0;
                picture.pixels[y * picture.w + x] = letter ? static_cast<std::uint8_t>(1 + random() % 15) : 0;
            }
        SCOPED_TRACE(round);
        const EcmSnapAll fast = ecm_snap_single_use_cells(picture);
        const EcmSnapAll plain = snap_each_cell_in_turn(picture);
        EXPECT_EQ(fast.snapped, plain.snapped);
        EXPECT_EQ(fast.cells, plain.cells);
        EXPECT_EQ(fast.pixels, plain.pixels);
        EXPECT_TRUE(ecm_single_use_cells(ecm_count_glyphs(fast.snapped)).empty());
        snapped_cells += fast.cells;
    }
    EXPECT_GT(snapped_cells, 100u);

    // Nothing to snap: every glyph shared, or no whole cell.
    const IndexImage shared = mask_of(2, 2, {pattern(3), pattern(3), pattern(4), pattern(4)});
    const EcmSnapAll none = ecm_snap_single_use_cells(shared);
    EXPECT_EQ(none.snapped, shared);
    EXPECT_EQ(none.cells, 0u);
    EXPECT_EQ(ecm_snap_single_use_cells(IndexImage(7, 30)).cells, 0u);
}

} // namespace
} // namespace vardello
