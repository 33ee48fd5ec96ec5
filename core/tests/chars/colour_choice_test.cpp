#include <algorithm>
#include <array>
#include <random>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "chars/colour_choice.hpp"
#include "chars_fixtures.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/palette.hpp"

namespace vardello {
namespace {

using testing::cells_picture;
using testing::colodore;

ColourSet set_of(std::initializer_list<std::uint8_t> colours) {
    ColourSet s = 0;
    for (const std::uint8_t c : colours) s = static_cast<ColourSet>(s | 1u << c);
    return s;
}

// The pair errors (without dither) of a picture of palette colours.
CharsPairErrors errors_of(CharsKind kind, const IndexImage& picture) {
    const std::array<Lab, 16> lab = palette_to_lab(colodore());
    std::vector<Lab> pixels;
    for (const std::uint8_t c : picture.pixels) pixels.push_back(lab[c]);
    return chars_pair_errors(kind, pixels, picture.w, picture.h, lab, 0.15f, CellDither::nearest());
}

std::array<std::uint64_t, 16> counts_of(const IndexImage& picture) {
    std::array<std::uint64_t, 16> counts{};
    for (const std::uint8_t c : picture.pixels) ++counts[c];
    return counts;
}

// Cells of two colours each, split down the middle.
IndexImage two_colour_cells(CharsKind kind, const std::vector<std::array<std::uint8_t, 2>>& cells) {
    return cells_picture(kind, cells.size(), 1, [&](std::size_t i, std::size_t p) {
        return cells[i][p % chars_cell_width(kind) < chars_cell_width(kind) / 2 ? 0 : 1];
    });
}

CharsColourChoice choose(CharsKind kind, const IndexImage& picture, ColourSet allowed,
                         std::array<OptionalColour, 4> fixed = {}) {
    const CharsPairErrors errors = errors_of(kind, picture);
    return choose_chars_colours(kind, CharsColourInputs{errors, colour_set_list(allowed), fixed, counts_of(picture)});
}

TEST(CharsColours, Hires) {
    const IndexImage picture = two_colour_cells(CharsKind::hires, {{6, 2}, {6, 5}, {6, 0}, {5, 5}});
    const CharsColourChoice free = choose(CharsKind::hires, picture, kAllColours);
    EXPECT_EQ(free.shared, (std::vector<std::uint8_t>{6}));
    EXPECT_EQ(free.sets, (std::vector<ColourSet>{set_of({6, 2}), set_of({6, 5}), set_of({6, 0}), set_of({6, 5})}));
    // A fixed background is the only one tried; the cells still take any allowed foreground.
    const CharsColourChoice fixed = choose(CharsKind::hires, picture, kAllColours, {OptionalColour(0)});
    EXPECT_EQ(fixed.shared, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(fixed.sets[3], set_of({0, 5}));
    EXPECT_EQ(fixed.sets[2], set_of({0, 6}));
    // An allowed set of one colour.
    const CharsColourChoice one = choose(CharsKind::hires, picture, set_of({11}));
    EXPECT_EQ(one.shared, (std::vector<std::uint8_t>{11}));
    EXPECT_EQ(one.sets, std::vector<ColourSet>(4, set_of({11})));
}

TEST(CharsColours, MulticolorWithAllThreeFixed) {
    // The cells' own colours are below 8: 9 can't be one, so that cell keeps the three.
    const IndexImage picture = two_colour_cells(CharsKind::multi, {{0, 5}, {11, 12}, {0, 9}});
    const CharsColourChoice c = choose(CharsKind::multi, picture, kAllColours, {OptionalColour(0), OptionalColour(11), OptionalColour(12)});
    EXPECT_EQ(c.shared, (std::vector<std::uint8_t>{0, 11, 12}));
    EXPECT_EQ(c.sets[0], set_of({0, 11, 12, 5}));
    EXPECT_EQ(c.sets[1], set_of({0, 11, 12}));
    EXPECT_NE(c.sets[2] & set_of({0, 11, 12}), 0);
    EXPECT_EQ(c.sets[2] & set_of({8, 9, 10, 13, 14, 15}), 0);
}

TEST(CharsColours, MulticolorSearchAndSlotOrder) {
    // Two allowed colours, 1 counted more: background 1, multicolor 1 and 2 colour 0.
    const IndexImage two = two_colour_cells(CharsKind::multi, {{1, 1}, {1, 0}, {1, 1}});
    const CharsColourChoice c = choose(CharsKind::multi, two, set_of({0, 1}));
    EXPECT_EQ(c.shared, (std::vector<std::uint8_t>{1, 0, 0}));
    // Four colours: the three most used become shared, the most used the background; the fourth
    // is a cell's own colour.
    const IndexImage four = two_colour_cells(CharsKind::multi, {{6, 6}, {6, 14}, {14, 4}, {6, 2}, {6, 14}, {4, 6}});
    const CharsColourChoice d = choose(CharsKind::multi, four, kAllColours);
    EXPECT_EQ(d.shared, (std::vector<std::uint8_t>{6, 14, 4}));
    EXPECT_EQ(d.sets[3], set_of({6, 14, 4, 2}));
    EXPECT_EQ(d.sets[0], set_of({6, 14, 4}));
}

TEST(CharsColours, MulticolorRefinementReachesBeyondTheShortList) {
    // Eight cell kinds, each mostly one of the colours 0-7 with two pixels of grey 11 in it: the
    // eight are counted more, but only 11 shared lets every cell show its own colour besides it.
    const IndexImage picture = cells_picture(CharsKind::multi, 16, 1, [](std::size_t i, std::size_t p) {
        return static_cast<std::uint8_t>(p < 2 ? 11 : i % 8);
    });
    const CharsColourChoice c = choose(CharsKind::multi, picture, kAllColours);
    EXPECT_NE(std::find(c.shared.begin(), c.shared.end(), 11), c.shared.end());
}

// The multicolor cost runs eight cells side by side; read cell by cell as the search defines it
// (each pixel's least error over the shared pairs, then each own colour tried with its sum stopped
// once it can't win), it must come out the same, bit for bit, also for a last group of 5 cells,
// whether a triple is costed alone or in a batch with others that share two of its colours.
TEST(CharsColours, MulticolorCostMatchesACellByCellReading) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> error(0.0f, 50.0f);
    const std::size_t cells = 13;
    std::vector<std::vector<float>> rows(cells, std::vector<float>(32 * 136));
    McPairErrors table(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        for (float& e : rows[c]) e = error(random);
        table.store(c, rows[c].data());
    }
    const auto pair = [](std::uint8_t x, std::uint8_t y) { return static_cast<std::size_t>(colour_pair_position(x, y)); };
    const std::vector<std::uint8_t> allowed = colour_set_list(kAllColours);
    const std::vector<std::array<std::uint8_t, 3>> triples = {{0, 11, 12}, {3, 3, 9},  {7, 1, 14}, {0, 11, 5},
                                                              {11, 0, 2},  {12, 5, 0}, {3, 9, 3},  {0, 11, 12}};
    const std::vector<float> batch = mc_shared_colours_costs(table, allowed, triples);
    ASSERT_EQ(batch.size(), triples.size());
    for (std::size_t t = 0; t < triples.size(); ++t) {
        const std::array<std::uint8_t, 3> shared = triples[t];
        SCOPED_TRACE(t);
        float total = -0.0f;
        for (std::size_t c = 0; c < cells; ++c) {
            const auto e = [&](std::size_t p, std::uint8_t x, std::uint8_t y) { return rows[c][p * 136 + pair(x, y)]; };
            const auto [a, b, d] = shared;
            std::array<float, 32> base;
            float best = -0.0f;
            for (std::size_t p = 0; p < 32; ++p) {
                float m = e(p, a, a);
                for (const float v : {e(p, a, b), e(p, a, d), e(p, b, b), e(p, b, d), e(p, d, d)}) m = v < m ? v : m;
                base[p] = m;
                best += m;
            }
            for (std::uint8_t u = 0; u < 8; ++u) {
                if (u == a || u == b || u == d) continue;
                float sum = -0.0f;
                bool lost = false;
                for (std::size_t p = 0; p < 32 && !lost; ++p) {
                    float m = base[p];
                    for (const float v : {e(p, u, u), e(p, a, u), e(p, b, u), e(p, d, u)}) m = v < m ? v : m;
                    sum += m;
                    lost = sum >= best;
                }
                if (!lost && sum < best) best = sum;
            }
            total += best;
        }
        EXPECT_EQ(mc_shared_colours_cost(table, allowed, shared), total);
        EXPECT_EQ(batch[t], total);
    }
}

// A cell's pair sums, read pair by pair in pixel order (the least of the pair's error and each of
// its colours' own), bit for bit.
TEST(CharsColours, CellPairSumsMatchAPairByPairReading) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> error(0.0f, 80.0f);
    for (const std::size_t pixels : {std::size_t{64}, std::size_t{1}}) {
        std::vector<float> rows(pixels * 136);
        for (float& e : rows) e = error(random);
        std::array<float, 136> sums;
        cell_pair_error_sum(rows.data(), pixels, sums.data());
        const auto& pairs = colour_pairs();
        for (std::size_t k = 0; k < 136; ++k) {
            const std::size_t aa = colour_pair_position(pairs[k].first, pairs[k].first);
            const std::size_t bb = colour_pair_position(pairs[k].second, pairs[k].second);
            float sum = -0.0f;
            for (std::size_t p = 0; p < pixels; ++p) {
                const float* e = &rows[p * 136];
                float m = e[k];
                m = e[aa] < m ? e[aa] : m;
                m = e[bb] < m ? e[bb] : m;
                sum += m;
            }
            EXPECT_EQ(sums[k], sum) << k;
        }
    }
}

TEST(CharsColours, Ecm) {
    // Three allowed colours: slot 3 takes the lowest, slots 0-2 the three by their counts.
    const IndexImage picture = two_colour_cells(CharsKind::ecm, {{7, 7}, {7, 2}, {5, 2}, {7, 7}});
    const CharsColourChoice c = choose(CharsKind::ecm, picture, set_of({2, 5, 7}));
    EXPECT_EQ(c.shared, (std::vector<std::uint8_t>{7, 2, 5, 2}));
    EXPECT_EQ(c.sets[2], set_of({5, 2}));
    // A fixed slot keeps its colour; the free ones search.
    const CharsColourChoice f = choose(CharsKind::ecm, picture, kAllColours, {std::nullopt, OptionalColour(9)});
    EXPECT_EQ(f.shared[1], 9);
}

TEST(CharsColours, EcmEqualTotalsKeepTheEarlierSetWithOneThreadAndMany) {
    // Cells of colours 3 and 8 on alternate rows: any set holding 3 or 8 does as well.
    std::array<std::vector<float>, 16> columns;
    for (std::size_t c = 0; c < 16; ++c) columns[c].assign(500, c == 3 || c == 8 ? 1.0f : 2.0f);
    std::vector<std::array<std::uint8_t, 4>> sets = {{0, 1, 2, 4}, {0, 1, 2, 3}, {0, 1, 5, 6}, {8, 1, 2, 4}, {3, 8, 1, 2}};
    for (int i = 0; i < 2000; ++i) sets.push_back({0, 1, 2, 4});
    for (const std::size_t threads : {1u, 8u}) {
        const auto best = parallel::with_threads(threads, [&] { return ecm_best_backgrounds(columns, sets); });
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(best->set, (std::array<std::uint8_t, 4>{0, 1, 2, 3}));
        EXPECT_EQ(best->total, 500.0f);
    }
    EXPECT_FALSE(ecm_best_backgrounds(columns, {}).has_value());
}

TEST(CharsColours, SetLists) {
    EXPECT_EQ(colour_set_list(0), (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(colour_set_list(set_of({15, 3, 4})), (std::vector<std::uint8_t>{3, 4, 15}));
}

} // namespace
} // namespace vardello
