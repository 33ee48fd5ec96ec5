#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "chars/fit.hpp"
#include "chars/glyph_table.hpp"
#include "chars_fixtures.hpp"
#include "colour/palette.hpp"

namespace vardello {
namespace {

using testing::colodore;
using testing::pixel_bit;
using testing::style_of;

const std::array<Lab, 16>& lab() {
    static const std::array<Lab, 16> palette = palette_to_lab(colodore());
    return palette;
}

// Random cells of the kind: bits from a few random patterns, colours below 8, ECM backgrounds 0-3.
std::vector<CellGlyph> random_cells(CharsKind kind, std::size_t n, std::size_t patterns, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> bits(patterns);
    for (auto& b : bits) b = random();
    std::vector<CellGlyph> cells;
    for (std::size_t i = 0; i < n; ++i) {
        CellGlyph c;
        c.bits = bits[random() % patterns];
        c.colour = static_cast<std::uint8_t>(4 + random() % 4);
        if (kind == CharsKind::ecm) c.bg = static_cast<std::uint8_t>(random() % 4);
        cells.push_back(c);
    }
    return cells;
}

TEST(CharsFit, ABudgetThatHoldsEveryGlyphChangesNothing) {
    const CharsStyle style = style_of(CharsKind::hires, {0, 0, 0, 0});
    const std::vector<CellGlyph> cells = random_cells(CharsKind::hires, 50, 10, 1);
    const std::size_t glyphs = chars_glyph_table(style, cells).glyphs.size();
    for (const std::size_t budget : {glyphs - 1, glyphs + 20}) {
        const FittedCells fitted = chars_fit_glyphs(style, lab(), cells, budget);
        EXPECT_EQ(fitted.cells, cells);
        EXPECT_EQ(fitted.changed, std::vector<std::uint8_t>(cells.size()));
    }
}

TEST(CharsFit, BudgetZeroLeavesOnlyTheBlankGlyph) {
    for (const CharsKind kind : {CharsKind::hires, CharsKind::multi, CharsKind::ecm}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const CharsStyle style = style_of(kind, {0, 11, 12, 15});
        std::vector<CellGlyph> cells = random_cells(kind, 40, 12, 2);
        cells[3] = CellGlyph{0, 0, std::nullopt};
        const FittedCells fitted = chars_fit_glyphs(style, lab(), cells, 0);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(fitted.cells[i].bits, 0u) << i;
            EXPECT_EQ(fitted.changed[i], i == 3 ? 0 : 1) << i;
            // Drawn, the cell is all background.
            const CellPixels p = chars_glyph_pixels(style, fitted.cells[i], 9);
            const std::uint8_t bg = style.colors[kind == CharsKind::ecm ? fitted.cells[i].bg : 0];
            EXPECT_TRUE(std::all_of(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(chars_cell_pixels(kind)),
                                    [&](std::uint8_t c) { return c == bg; }));
        }
    }
}

TEST(CharsFit, EqualCostsMergeTheLowerGlyphFirst) {
    // Glyphs 1 and 2 are one pixel each, equally far from the blank glyph and from each other;
    // glyph 3 is far from all. One merge: glyph 1 goes, into the blank glyph.
    const CharsStyle style = style_of(CharsKind::hires, {0, 0, 0, 0});
    std::uint64_t wide = 0;
    for (std::size_t p = 32; p < 64; ++p) wide |= pixel_bit(p);
    const std::vector<CellGlyph> cells = {{pixel_bit(0), 0, 1}, {pixel_bit(9), 0, 1}, {wide, 0, 1}};
    const FittedCells fitted = chars_fit_glyphs(style, lab(), cells, 2);
    EXPECT_EQ(fitted.changed, (std::vector<std::uint8_t>{1, 0, 0}));
    EXPECT_EQ(fitted.cells[0], (CellGlyph{0, 0, std::nullopt}));
    EXPECT_EQ(fitted.cells[1], cells[1]);
    EXPECT_EQ(fitted.cells[2], cells[2]);
}

TEST(CharsFit, MergedCellsTakeSurvivingGlyphs) {
    // A cell of a glyph merged away takes the nearest survivor in its own colour.
    const CharsStyle style = style_of(CharsKind::hires, {0, 0, 0, 0});
    std::uint64_t big = 0;
    for (std::size_t p = 0; p < 40; ++p) big |= pixel_bit(p);
    const std::uint64_t near = big | pixel_bit(50);
    std::vector<CellGlyph> cells(5, CellGlyph{big, 0, 7});
    cells.push_back(CellGlyph{near, 0, 3});
    const FittedCells fitted = chars_fit_glyphs(style, lab(), cells, 1);
    EXPECT_EQ(fitted.changed.back(), 1);
    EXPECT_EQ(fitted.cells.back(), (CellGlyph{big, 0, 3}));
    EXPECT_TRUE(std::equal(cells.begin(), cells.end() - 1, fitted.cells.begin()));
}

// ECM with per-character colours: a cell on background 2 whose glyph went (B into C, then C into
// the blank glyph) may not take glyph A, the nearest survivor, which has no colour on background 2.
TEST(CharsFit, EcmPerCharCellsKeepToGlyphsColouredOnTheirBackground) {
    const CharsStyle style = style_of(CharsKind::ecm, {0, 2, 6, 11}, true);
    const auto first = [](std::size_t n) {
        std::uint64_t bits = 0;
        for (std::size_t p = 0; p < n; ++p) bits |= pixel_bit(p);
        return bits;
    };
    const std::uint64_t a = first(15), b = first(10), c = first(6);
    const std::vector<CellGlyph> cells = {{a, 0, 1}, {a, 0, 1}, {a, 0, 1}, {b, 2, 1}, {c, 2, 1}};
    const FittedCells fitted = chars_fit_glyphs(style, lab(), cells, 1);
    EXPECT_EQ(fitted.changed, (std::vector<std::uint8_t>{0, 0, 0, 1, 1}));
    EXPECT_EQ(fitted.cells[3], (CellGlyph{0, 2, std::nullopt}));
    EXPECT_EQ(fitted.cells[4], (CellGlyph{0, 2, std::nullopt}));
    EXPECT_EQ(fitted.cells[0], cells[0]);
    // Without per-character colours glyph A is any background's, and the nearer one.
    const FittedCells plain = chars_fit_glyphs(style_of(CharsKind::ecm, {0, 2, 6, 11}), lab(), cells, 1);
    EXPECT_EQ(plain.cells[3].bits, a);
}

// The fitted picture keeps to its budget, untouched cells keep their glyph and colour, and the
// result is the same with one worker thread and many.
TEST(CharsFit, KeepsToTheBudgetSameWithOneThreadAndMany) {
    struct Case {
        CharsKind kind;
        bool per_char;
    };
    const Case cases[] = {{CharsKind::hires, false}, {CharsKind::hires, true}, {CharsKind::multi, false},
                          {CharsKind::multi, true}, {CharsKind::ecm, false}, {CharsKind::ecm, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind) * 2 + c.per_char);
        const CharsStyle style = style_of(c.kind, {0, 11, 12, 15}, c.per_char);
#if VARDELLO_SANITIZED
        const std::vector<CellGlyph> cells = random_cells(c.kind, 100, 50, 3 + static_cast<unsigned>(c.kind));
#else
        const std::vector<CellGlyph> cells = random_cells(c.kind, 300, 90, 3 + static_cast<unsigned>(c.kind));
#endif
        for (const std::size_t budget : {std::size_t{0}, std::size_t{5}, std::size_t{40}}) {
            const FittedCells one = parallel::with_threads(1, [&] { return chars_fit_glyphs(style, lab(), cells, budget); });
            const FittedCells many = parallel::with_threads(8, [&] { return chars_fit_glyphs(style, lab(), cells, budget); });
            EXPECT_EQ(one.cells, many.cells);
            EXPECT_EQ(one.changed, many.changed);
            // ECM with per-character colours counts a glyph once a colour a background; the
            // others can't outgrow the survivors.
            if (!(c.kind == CharsKind::ecm && c.per_char)) {
                EXPECT_LE(chars_glyph_table(style, one.cells).glyphs.size(), budget + 1);
            }
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (!one.changed[i]) {
                    EXPECT_EQ(one.cells[i], cells[i]);
                }
            }
        }
    }
}

TEST(CharsFit, ValueCounts) {
    const auto hires = chars_value_counts(CharsKind::hires, 0xF0, 0x3C);
    EXPECT_EQ(hires[1][1], 2u);
    EXPECT_EQ(hires[1][0], 2u);
    EXPECT_EQ(hires[0][1], 2u);
    EXPECT_EQ(hires[0][0], 58u);
    // Multicolor row 0: A = 11 10 01 00, B = 11 11 00 00.
    const auto multi = chars_value_counts(CharsKind::multi, 0xE4, 0xF0);
    EXPECT_EQ(multi[3][3], 1u);
    EXPECT_EQ(multi[2][3], 1u);
    EXPECT_EQ(multi[1][0], 1u);
    EXPECT_EQ(multi[0][0], 29u);
}

} // namespace
} // namespace vardello
