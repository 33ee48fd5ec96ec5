/*
 * Checks that one layout cache, asked for picture after picture, answers exactly as
 * chars_build_charset does when it encodes the same picture from nothing. A seeded painter
 * supplies the pictures and the edits between them, so a run repeats exactly. The first test walks
 * a single cache through strokes, repainted cells, undos, new pictures, unchanged ones and finally
 * another size, comparing after each step. The second shares one cache between four threads and
 * compares with layouts encoded before the threads start.
 */
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chars/layout_cache.hpp"
#include "chars_fixtures.hpp"

namespace vardello {
namespace {

using testing::cells_picture;
using testing::colodore;
using testing::style_of;

void expect_same_layout(const CharLayout& got, const CharLayout& want, const std::string& where) {
    EXPECT_EQ(got.columns, want.columns) << where;
    EXPECT_EQ(got.rows, want.rows) << where;
    EXPECT_EQ(got.fallback, want.fallback) << where;
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, so the calling test goes on to its next step.
    ASSERT_EQ(got.cells.size(), want.cells.size()) << where;
    for (std::size_t i = 0; i < got.cells.size(); ++i) ASSERT_EQ(got.cells[i], want.cells[i]) << where << ", cell " << i;
}

// Pictures of a few patterns in colours drawn mostly from the shared colours, so that cells share
// glyphs, ECM cells have inverted twins whose counts decide their form, and some cells break the
// rules.
struct Painter {
    CharsKind kind;
    std::array<std::uint8_t, 4> shared;
    // Each draw moves this one generator on, also those the test makes itself to pick a step, so
    // adding or reordering a draw changes every later picture.
    std::mt19937 random{23};

    std::uint8_t colour() {
        // Half the draws take a shared colour, one in eight is 1, one in eight is 6, and the
        // remaining quarter is any of the 16. A colour repeated in shared comes up more often.
        const std::uint32_t r = random() % 8;
        return r < 4 ? shared[r] : static_cast<std::uint8_t>(r == 4 ? 1 : r == 5 ? 6 : random() % 16);
    }
    std::uint64_t pattern() {
        // The first two patterns are each other's complement, and so are the next two; these give
        // the inverted twins.
        static constexpr std::uint64_t kPatterns[] = {0x00FF00FF00FF00FFull, 0xFF00FF00FF00FF00ull, 0x0F0F0F0F0F0F0F0Full,
                                                      0xF0F0F0F0F0F0F0F0ull, 0x8142241818244281ull};
        return kPatterns[random() % 5];
    }
    IndexImage picture(std::size_t columns, std::size_t rows, std::size_t extra_w) {
        const std::size_t cw = chars_cell_width(kind);
        // The 3 extra rows and extra_w columns belong to no whole cell: 6 by 5 cells of width 8
        // with extra_w 3 give 51 by 43 pixels, of which cells cover 48 by 40.
        IndexImage p(columns * cw + extra_w, rows * 8 + 3);
        for (auto& v : p.pixels) v = shared[0];
        for (std::size_t i = 0; i < columns * rows; ++i) cell(p, columns, i);
        return p;
    }
    // Cell i repainted: a pattern in two colours, now and then a third.
    void cell(IndexImage& p, std::size_t columns, std::size_t i) {
        const std::size_t cw = chars_cell_width(kind);
        const std::uint64_t bits = pattern();
        const std::uint8_t a = colour(), b = colour(), c = colour();
        const bool third = random() % 5 == 0;
        for (std::size_t q = 0; q < cw * 8; ++q) {
            std::uint8_t v = (bits >> q & 1u) ? a : b;
            if (third && q % 13 == 0) v = c;
            // With 6 columns of width 8 and p.w 51, cell 8 is column 2 of cell row 1, so its pixel
            // q = 19 lands at x = 2 * 8 + 3 = 19, y = 8 + 2 = 10, index 529.
            p.pixels[(i / columns * 8 + q / cw) * p.w + i % columns * cw + q % cw] = v;
        }
    }
};

TEST(CharsLayoutCache, AnswersAsAFreshEncodingThroughEditsAndUndos) {
    struct Case {
        CharsKind kind;
        std::array<std::uint8_t, 4> shared;
        bool per_char;
    };
    const Case cases[] = {
        {CharsKind::hires, {0, 0, 0, 0}, false},    {CharsKind::hires, {6, 0, 0, 0}, true},
        {CharsKind::multi, {0, 11, 12, 0}, false},  {CharsKind::multi, {0, 11, 12, 0}, true},
        {CharsKind::ecm, {0, 11, 12, 15}, false},   {CharsKind::ecm, {0, 11, 12, 15}, true},
        {CharsKind::ecm, {0, 11, 11, 0}, false}, // backgrounds shown twice
    };
    for (const Case& c : cases) {
        const CharsStyle style = style_of(c.kind, c.shared, c.per_char);
        Painter painter{c.kind, c.shared};
        const std::size_t columns = 6, rows = 5;
        CharsLayoutCache cache(style, colodore());
        std::vector<IndexImage> history = {painter.picture(columns, rows, 3)};
        for (int step = 0; step < 60; ++step) {
            const std::string where = "kind " + std::to_string(int(c.kind)) + " per_char " + std::to_string(c.per_char) +
                                      " shared " + std::to_string(c.shared[1]) + " step " + std::to_string(step);
            IndexImage next = history.back();
            switch (painter.random() % 6) {
            case 0: // a stroke of single pixels, some outside every whole cell
                for (int n = 0; n < 12; ++n) next.pixels[painter.random() % next.pixels.size()] = painter.colour();
                break;
            case 1: // whole cells repainted
            case 2:
                for (int n = 0; n < 4; ++n) painter.cell(next, columns, painter.random() % (columns * rows));
                break;
            case 3: // an undo
                // The first picture is never popped, so back() stays valid. From A, B the undo
                // drops B, and A is asked for again and pushed below.
                if (history.size() > 1) history.pop_back();
                next = history.back();
                break;
            case 4: // another picture of the same size
                next = painter.picture(columns, rows, 3);
                break;
            default: // nothing changed
                break;
            }
            history.push_back(next);
            expect_same_layout(cache.layout(next), chars_build_charset(style, colodore(), next), where);
        }
        // Another size starts afresh.
        const IndexImage smaller = painter.picture(3, 2, 0);
        expect_same_layout(cache.layout(smaller), chars_build_charset(style, colodore(), smaller), "smaller");
    }
}

// The document, the exports and the viewer may ask one picture at once: the answers stay whole.
TEST(CharsLayoutCache, SameAnswersFromSeveralThreadsAtOnce) {
    const CharsStyle style = style_of(CharsKind::ecm, {0, 11, 12, 15});
    Painter painter{CharsKind::ecm, {0, 11, 12, 15}};
    std::vector<IndexImage> pictures;
    for (int i = 0; i < 8; ++i) pictures.push_back(painter.picture(5, 4, 0));
    std::vector<CharLayout> fresh;
    for (const IndexImage& p : pictures) fresh.push_back(chars_build_charset(style, colodore(), p));
    CharsLayoutCache cache(style, colodore());
    // One counter for each thread, so none writes another's; they are read only after the joins.
    std::vector<int> mismatches(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < 40; ++round) {
                // The threads start at pictures 0, 3, 6 and 1, and 40 rounds take each through all
                // eight five times.
                const std::size_t k = (t * 3 + round) % pictures.size();
                const CharLayout got = cache.layout(pictures[k]);
                if (got.cells != fresh[k].cells || got.fallback != fresh[k].fallback) ++mismatches[t];
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
} // namespace vardello
