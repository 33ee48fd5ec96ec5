// Pair errors, the per-cell pair choice, and the shared-colour and background search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/palette.hpp"

namespace vardello {
namespace {

// Returns entry 0 of the palette table in Lab by value, so a test can overwrite entries, for
// example to make two colours equal, without changing what other tests see.
LabPalette test_palette() { return palette_to_lab(palette_table()[0].rgb); }

// A reproducible picture of Lab values spread over the palette's range.
std::vector<Lab> noise_picture(std::size_t n, unsigned seed) {
    // The standard fixes this engine's sequence but not how the distributions turn it into floats,
    // so a seed repeats its picture under one standard library and may not under another. Expected
    // values are therefore computed from the same picture, not written down as constants.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> l(0.0f, 100.0f);
    std::uniform_real_distribution<float> ab(-60.0f, 60.0f);
    std::vector<Lab> out(n);
    // Braces evaluate their elements left to right, so each pixel draws l, then a, then b.
    // Function-call parentheses would leave that order open and could change the picture.
    for (Lab& p : out) p = Lab{l(rng), ab(rng), ab(rng)};
    return out;
}

TEST(PairPixelError, EqualColoursAndPointsOnTheSegment) {
    LabPalette pal = test_palette();
    pal[3] = pal[2];  // two colours of the same value
    const Lab p{40.0f, 10.0f, -5.0f};
    // With colours 2 and 3 equal, the segment between them has no length, so there is no position
    // along it to work out. Blended must then fall back to the plain distance, without dividing by
    // zero, and smooth adds a thousandth of that distance. The comparisons are exact, so a changed
    // order of float operations can fail them.
    const float d = std::min(lab_distance2(p, pal[2]), lab_distance2(p, pal[3]));
    const std::size_t k = colour_pair_position(2, 3);
    EXPECT_EQ(pair_pixel_error(CellDither::blended(), p, pal, k, 2, 3, 0.15f), d);
    EXPECT_EQ(pair_pixel_error(CellDither::smooth(), p, pal, k, 2, 3, 0.15f), d + 0.001f * d);
    EXPECT_EQ(pair_pixel_error(CellDither::nearest(), p, pal, k, 2, 3, 0.15f), d);

    // A pixel a quarter of the way from colour 0 to colour 1 costs only the pattern's variance.
    const Lab a = pal[0], b = pal[1];
    const Lab q{a.l + 0.25f * (b.l - a.l), a.a + 0.25f * (b.a - a.a), a.b + 0.25f * (b.b - a.b)};
    const std::size_t k01 = colour_pair_position(0, 1);
    // A spread factor of 0 removes the pattern's cost, leaving the distance from the pixel to the
    // segment, which is zero but for rounding.
    EXPECT_NEAR(pair_pixel_error(CellDither::blended(), q, pal, k01, 0, 1, 0.0f), 0.0f, 1e-3f);
    // A mix with share t has variance t(1 - t) times the squared distance between its colours.
    // Here that is 0.25 * 0.75 = 0.1875, and the factor 0.15 brings it to 0.028125 of the squared
    // distance.
    const float expected = 0.15f * lab_distance2(a, b) * 0.25f * 0.75f;
    EXPECT_NEAR(pair_pixel_error(CellDither::blended(), q, pal, k01, 0, 1, 0.15f), expected, expected * 1e-4f);
    // Colours run from 0 to 15, so 16 must be refused even though the pair position k01 is itself
    // valid.
    EXPECT_THROW(pair_pixel_error(CellDither::nearest(), q, pal, k01, 0, 16, 0.15f), InternalError);
}

TEST(PairPixelError, PairMixTakesTheBestLevel) {
    const LabPalette pal = test_palette();
    const CellDither d = cell_dither_for_method(DitherMethod::pair4, pal);
    // This has to be an ASSERT: the next line dereferences the table, which the pair mix kind
    // carries.
    ASSERT_EQ(d.kind, CellDither::Kind::pair_mix);
    // The table holds n + 1 mixes for each pair, levels 0 to n, so level i of pair k is at k * (n
    // + 1) + i. The distances have one entry for each pair.
    const PairMixTable& t = *d.table;
    const std::size_t k = colour_pair_position(0, 1);
    // The pixel is the middle mix itself: only the pattern's penalty remains.
    const Lab mid = t.mixes[k * (t.n + 1) + t.n / 2];
    // The casts keep this from being an integer division, which would give 0. For an even n the
    // share is 0.5, so the penalty is 0.15 * 0.25 of the pair's distance.
    const float share = static_cast<float>(t.n / 2) / static_cast<float>(t.n);
    const float penalty = 0.15f * t.dists[k] * (share * (1.0f - share));
    const float e = pair_pixel_error(d, mid, pal, k, 0, 1, 0.15f);
    // This is an upper bound, not an equality, because another level may cost less than the middle
    // one once its smaller penalty is counted. The factor 1.0001 leaves room for rounding.
    EXPECT_LE(e, penalty * 1.0001f);
    // At levels 0 and n the share is 0 or 1 and the penalty vanishes, so the best level can't cost
    // more than the nearer of the two plain colours.
    EXPECT_LE(e, std::min(lab_distance2(mid, pal[0]), lab_distance2(mid, pal[1])));
}

TEST(DitherStateLocalMean, VarianceExactly2_25IsNotSmooth) {
    // One 4 x 2 cell of L 48.5 and 51.5: mean 50, variance exactly 2.25.
    std::vector<Lab> px(8);
    // Both values lie 1.5 from the mean, and 1.5 * 1.5 = 2.25. These numbers are exact in binary
    // floating point, so the test meets the threshold itself and not a value beside it.
    for (std::size_t i = 0; i < 8; ++i) px[i] = Lab{i % 2 ? 51.5f : 48.5f, 0.0f, 0.0f};
    EXPECT_EQ(dither_state_local_mean(CellDither::smooth(), px, 4, 0, 0, 4, 2).kind, CellDither::Kind::nearest);
    // Now the values lie 1 from the mean, so the variance is 1, below the limit, and the cell
    // stays smooth. Blended keeps its kind over the same pixels.
    for (std::size_t i = 0; i < 8; ++i) px[i].l = i % 2 ? 51.0f : 49.0f;
    EXPECT_EQ(dither_state_local_mean(CellDither::smooth(), px, 4, 0, 0, 4, 2).kind, CellDither::Kind::smooth);
    EXPECT_EQ(dither_state_local_mean(CellDither::blended(), px, 4, 0, 0, 4, 2).kind, CellDither::Kind::blended);
}

TEST(CellsPairErrors, LayoutIgnoresPartialCellsAndMatchesThePixelError) {
    const LabPalette pal = test_palette();
    // 162 / 4 gives 40 whole cells with two columns left over, and 9 / 8 gives one row of cells
    // with one line left over. The size check below has 32 pixels to a cell and 136 pairs, which
    // is 16 * 17 / 2 with equal colours included.
    const std::size_t w = 162, h = 9;
    const auto px = noise_picture(w * h, 1);
    const auto table = cells_pair_errors(px, w, h, pal, 0.15f, 4, 8, CellDither::blended());
    ASSERT_EQ(table.size(), 40u * 1u * 32u * 136u);
    const auto& pairs = colour_pairs();
    // Cell 7, pixel (2, 5) of it, pair 40.
    const std::size_t x = 7 * 4 + 2, y = 5;
    const float e = pair_pixel_error(CellDither::blended(), px[y * w + x], pal, 40, pairs[40].first,
                                     pairs[40].second, 0.15f);
    // The table runs by cell, then by pixel inside the cell, then by pair. Pixel (2, 5) of a
    // 4-wide cell is number 22, so the index is 7 * 4352 + 22 * 136 + 40 = 33496.
    EXPECT_EQ(table[7 * 32 * 136 + (5 * 4 + 2) * 136 + 40], e);
    // The per-pixel table has the same 136 columns but keeps the picture's own order, so the same
    // pixel is at row 5 * 162 + 30 = 840.
    EXPECT_EQ(pixel_pair_errors(px, pal, true, 0.15f)[(y * w + x) * 136 + 40], e);
}

// Every pixel's every pair error in the per-cell table is the one-pixel error, bit for bit, under
// each kind of dither the table is built for (pixels that lie on palette colours included).
TEST(CellsPairErrors, EveryEntryIsThePixelErrorUnderEachDither) {
    const LabPalette pal = test_palette();
    const std::size_t w = 16, h = 8;
    std::vector<Lab> px = noise_picture(w * h, 7);
    px[3] = pal[5];
    px[20] = pal[0];
    struct Case {
        const char* name;
        CellDither dither;
        float spread;
    };
    const Case cases[] = {{"nearest", CellDither::nearest(), 0.15f},
                          {"blended", CellDither::blended(), 0.15f},
                          {"pair mix, 4 levels", CellDither::pair_mix(pair_mix_table(pal, 4, 0.0f)), 0.15f},
                          {"pair mix, 8 levels, biased", CellDither::pair_mix(pair_mix_table(pal, 8, 0.3f)), 0.6f},
                          {"pair mix, no spread", CellDither::pair_mix(pair_mix_table(pal, 2, 0.0f)), 0.0f}};
    const auto& pairs = colour_pairs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = cells_pair_errors(px, w, h, pal, c.spread, 8, 8, c.dither);
        ASSERT_EQ(table.size(), w * h * 136);
        // Mismatches are counted and checked once for each case, since an EXPECT on each of the
        // 17408 entries could flood the log.
        std::size_t wrong = 0;
        for (std::size_t cell = 0; cell < 2; ++cell)
            for (std::size_t p = 0; p < 64; ++p)
                for (std::size_t k = 0; k < 136; ++k) {
                    // Turns a pixel number inside an 8 x 8 cell into a picture index. Pixel 10 of
                    // cell 1 is row 1, column 2 of that cell, so the index is 16 + 8 + 2 = 26.
                    const Lab& pixel = px[(p / 8) * w + cell * 8 + p % 8];
                    const float e = pair_pixel_error(c.dither, pixel, pal, k, pairs[k].first, pairs[k].second, c.spread);
                    // The exact comparison also counts a NaN in either value as wrong, because NaN
                    // is unequal to everything.
                    if (table[(cell * 64 + p) * 136 + k] != e) ++wrong;
                }
        EXPECT_EQ(wrong, 0u);
    }
}

// The plain form of the choice: every allowed pair summed in full, stably sorted.
std::vector<PackedPair> brute_force_pairs(const std::vector<Lab>& px, std::size_t w, std::size_t x0, std::size_t y0,
                                          std::size_t cw, std::size_t ch, const LabPalette& pal, ColourSet allowed,
                                          const CellDither& d, std::size_t keep) {
    std::vector<std::pair<float, PackedPair>> all;
    for (std::size_t k = 0; k < 136; ++k) {
        const auto [a, b] = colour_pairs()[k];
        // Bit c of the set stands for colour c, and both colours of a pair must be allowed. A pair
        // of one colour twice passes on its single bit.
        if (!(allowed >> a & 1) || !(allowed >> b & 1)) continue;
        float total = 0.0f;
        // Adds the pixels row by row. Float sums depend on their order, and a different last bit
        // could swap two nearly equal pairs in the sorted list.
        for (std::size_t y = y0; y < y0 + ch; ++y)
            for (std::size_t x = x0; x < x0 + cw; ++x) total += pair_pixel_error(d, px[y * w + x], pal, k, a, b, 0.15f);
        all.emplace_back(total, pack_pair(a, b));
    }
    std::stable_sort(all.begin(), all.end(), [](auto& p, auto& q) { return p.first < q.first; });
    std::vector<PackedPair> out;
    // A keep of 0 still returns the best pair, and a keep beyond the number of allowed pairs
    // returns them all.
    for (std::size_t i = 0; i < std::min(all.size(), std::max<std::size_t>(keep, 1)); ++i) out.push_back(all[i].second);
    return out;
}

TEST(CellsChoosePairs, PruningGivesTheFullSearchResult) {
    const LabPalette pal = test_palette();
    const std::size_t w = 32, h = 16;
    const auto px = noise_picture(w * h, 2);
    // 0 and 1 must give the same answer. The second colour set holds colours 0 to 3 and 8 to 11,
    // so 8 colours make 36 pairs, and a keep of 32 drops just four of them.
    for (const std::size_t keep : {0u, 1u, 5u, 32u}) {
        for (const ColourSet allowed : {ColourSet{0xFFFF}, ColourSet{0x0F0F}}) {
            const auto got = cells_choose_pairs(px, w, h, pal, 0.15f, allowed, CellDither::blended(), 8, 8, keep);
            ASSERT_EQ(got.size(), 8u);
            // Cells are numbered along rows of four. Cell 6 starts at x = 6 % 4 * 8 = 16 and y = 6
            // / 4 * 8 = 8.
            for (std::size_t cell = 0; cell < 8; ++cell)
                EXPECT_EQ(got[cell], brute_force_pairs(px, w, cell % 4 * 8, cell / 4 * 8, 8, 8, pal, allowed,
                                                     CellDither::blended(), keep))
                    << "keep " << keep << " cell " << cell;
        }
    }
}

TEST(CellsChoosePairs, OneColourEmptySetAndTies) {
    const LabPalette pal = test_palette();
    const auto px = noise_picture(64, 3);
    // One allowed colour makes a single pair, so the list has one entry although four were asked
    // for.
    EXPECT_EQ(cells_choose_pairs(px, 8, 8, pal, 0.15f, 1u << 9, CellDither::nearest(), 8, 8, 4).front(),
              std::vector<PackedPair>{pack_pair(9, 9)});
    // With no colour allowed the list still isn't empty: it holds pair (0, 0), so a caller can
    // read the first entry without checking.
    EXPECT_EQ(cells_choose_pairs(px, 8, 8, pal, 0.15f, 0, CellDither::nearest(), 8, 8, 4).front(),
              std::vector<PackedPair>{pack_pair(0, 0)});
    // Colours 2 and 3 the same value: pairs (2, 2), (2, 3) and (3, 3) tie, so with keep 2 the
    // first two in pair order stay, and (3, 3) cannot push out an equal entry.
    LabPalette twin = pal;
    twin[3] = twin[2];
    const auto got = cells_choose_pairs(px, 8, 8, twin, 0.15f, (1u << 2) | (1u << 3), CellDither::nearest(), 8, 8, 2);
    EXPECT_EQ(got.front(), (std::vector<PackedPair>{pack_pair(2, 2), pack_pair(2, 3)}));
}

TEST(CellValuesToPixels, ExpandsAndChecks) {
    const std::vector<std::uint16_t> values{1, 2, 3, 4, 5, 6};
    // A 12 x 4 picture in 4 x 2 cells has three columns and two rows of cells, six in all. Index
    // 11 ends the first line in cell 2, and index 2 * 12 + 4 starts the middle cell of the second
    // row, whose value is 5.
    const auto px = cell_values_to_pixels(values, 12, 4, 4, 2);
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[11], 3);
    EXPECT_EQ(px[2 * 12 + 4], 5);
    EXPECT_EQ(px[47], 6);
    // Cells 4 lines high would make only three cells for six values.
    EXPECT_THROW(cell_values_to_pixels(values, 12, 4, 4, 4), InternalError);
    // Width 13 still gives three whole columns, so the count of six fits. It is the leftover
    // column that must be refused here.
    EXPECT_THROW(cell_values_to_pixels(values, 13, 4, 4, 2), InternalError);
}

TEST(ColoursByNearestCount, OrderAndLimits) {
    const LabPalette pal = test_palette();
    std::vector<Lab> px{pal[5], pal[5], pal[1], pal[1], pal[7]};
    // Colours 1 and 5 have two pixels each and the lower number comes first, then 7 with one.
    // Colour 0 has none but still fills the fourth place, so the list reaches the asked length
    // while allowed colours remain.
    EXPECT_EQ(colours_by_nearest_count(px, pal, 0xFFFF, 4), (std::vector<std::uint8_t>{1, 5, 7, 0}));
    // A limit of 0 is taken as 1. Only an empty set of allowed colours gives an empty list.
    EXPECT_EQ(colours_by_nearest_count(px, pal, 0xFFFF, 0), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(colours_by_nearest_count(px, pal, 1u << 5, 3), (std::vector<std::uint8_t>{5}));
    EXPECT_TRUE(colours_by_nearest_count(px, pal, 0, 3).empty());
}

// Every set of base + `add` candidates summed in full, stably sorted (combinations in
// lexicographic order).
std::vector<SetResult> brute_force_search(std::span<const float> rows, std::vector<std::uint8_t> base,
                                          const std::vector<std::uint8_t>& cand, std::size_t add, std::size_t keep) {
    add = std::min(add, cand.size());
    std::vector<SetResult> all;
    std::vector<std::size_t> pick(add);
    // Picks are positions in the candidate list, kept in rising order and starting at 0, 1, 2 and
    // so on. With add 0 the pick is empty, and the loop runs once for the base colours alone.
    std::iota(pick.begin(), pick.end(), 0);
    const std::size_t nrows = rows.size() / 136;
    while (true) {
        std::vector<std::uint8_t> colours = base;
        ColourSet mask = 0;
        for (auto c : base) mask |= static_cast<ColourSet>(1u << c);
        for (auto i : pick) {
            colours.push_back(cand[i]);
            mask |= static_cast<ColourSet>(1u << cand[i]);
        }
        float total = 0.0f;
        for (std::size_t r = 0; r < nrows; ++r) {
            // Each row pays for its cheapest pair among the set's colours. Without any colours it
            // stays at infinity, and the check after the sum drops that set.
            float m = std::numeric_limits<float>::infinity();
            for (auto a : colours)
                for (auto b : colours) m = std::min(m, rows[r * 136 + colour_pair_position(a, b)]);
            total += m;
        }
        if (total < std::numeric_limits<float>::infinity()) all.push_back({total, mask});
        // Next combination.
        std::size_t i = add;
        while (i > 0 && pick[i - 1] == cand.size() - add + i - 1) --i;
        // Picks already at their highest position have been stepped over. With 8 candidates and 3
        // picks, {0, 6, 7} leaves i at 1, the first pick moves to 1 and the others follow it,
        // giving {1, 2, 3}. When i reaches 0, each pick is at its end and the last set is done.
        if (i == 0) break;
        ++pick[i - 1];
        for (std::size_t j = i; j < add; ++j) pick[j] = pick[j - 1] + 1;
    }
    std::stable_sort(all.begin(), all.end(), [](auto& p, auto& q) { return p.total < q.total; });
    all.resize(std::min(all.size(), std::max<std::size_t>(keep, 1)));
    return all;
}

TEST(SearchSharedColours, MatchesTheFullSearch) {
    const LabPalette pal = test_palette();
    const auto px = noise_picture(32, 4);
    const auto rows = pixel_pair_errors(px, pal, true, 0.15f);
    // None of these is in a base list below, so the added colours are always new. They give 8, 28
    // or 56 sets for one, two or three picks, so a keep of 32 is beyond the number of sets in the
    // first two cases.
    const std::vector<std::uint8_t> cand{1, 2, 4, 7, 8, 11, 13, 15};
    for (const std::size_t add : {1u, 2u, 3u})
        for (const std::size_t keep : {1u, 4u, 32u})
            for (const auto& base : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0},
                                     std::vector<std::uint8_t>{0, 6}}) {
                const auto got = search_shared_colours(rows, base, cand, add, keep);
                const auto want = brute_force_search(rows, base, cand, add, keep);
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].set, want[i].set) << add << " " << keep << " " << i;
                    // The sets must match exactly and in order, while the totals may differ by a
                    // hundred-thousandth, as sums taken in another order would.
                    EXPECT_NEAR(got[i].total, want[i].total, want[i].total * 1e-5f);
                }
            }
}

// Tables where some rows hold negative errors (gains measured against a baseline, as the sprite
// layers' cells have them): a running total that reaches the bar may still fall below it.
TEST(SearchSharedColours, NegativeRowsStillGiveTheFullSearchResult) {
    const LabPalette pal = test_palette();
    const auto noise = pixel_pair_errors(noise_picture(32, 4), pal, true, 0.15f);
    std::vector<float> late_gains(noise.begin(), noise.end());
    std::vector<float> spread_gains(noise.begin(), noise.end());
    for (std::size_t r = 0; r < 32; ++r) {
        const auto row = std::span<float>(late_gains).subspan(r * 136, 136);
        // The largest error is read before the row changes, and it serves both tables, which start
        // as copies of the same noise. Subtracting 4 times it puts a whole row below zero: with a
        // top of 100, errors of 0 to 100 become -400 to -300.
        const float top = *std::max_element(row.begin(), row.end());
        if (r >= 24)
            for (float& v : row) v -= 4.0f * top;
        if (r % 5 == 2)
            for (std::size_t k = 0; k < 136; ++k) spread_gains[r * 136 + k] -= 1.5f * top;
    }
    // A flat table: positive first row, negative second; every set ties.
    std::vector<float> flat(2 * 136, 1.0f);
    // After the first row each set stands at 1, yet each ends at 0. A search that gave up once the
    // running total reached the best total so far would be wrong here, and the ties must stay in
    // combination order.
    std::fill(flat.begin() + 136, flat.end(), -1.0f);
    const std::vector<std::uint8_t> cand{1, 2, 4, 7, 8, 11, 13, 15};
    for (const auto* rows : {&late_gains, &spread_gains, &flat})
        for (const std::size_t add : {2u, 3u})
            for (const std::size_t keep : {1u, 4u})
                for (const auto& base : {std::vector<std::uint8_t>{0}, std::vector<std::uint8_t>{0, 6}}) {
                    const auto got = search_shared_colours(*rows, base, cand, add, keep);
                    const auto want = brute_force_search(*rows, base, cand, add, keep);
                    ASSERT_EQ(got.size(), want.size()) << add << " " << keep;
                    for (std::size_t i = 0; i < got.size(); ++i) {
                        EXPECT_EQ(got[i].set, want[i].set) << add << " " << keep << " " << i;
                        // The totals are compared exactly. A tolerance in proportion to the total
                        // would be zero for the flat table and negative for a negative total,
                        // which EXPECT_NEAR can't pass.
                        EXPECT_EQ(got[i].total, want[i].total) << add << " " << keep << " " << i;
                    }
                }
}

TEST(SearchSharedColours, EdgeCases) {
    const LabPalette pal = test_palette();
    const auto rows = pixel_pair_errors(noise_picture(8, 5), pal, true, 0.15f);
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t> cand{3, 9};
    // With no base and nothing to add there is no pair to score. The search still returns one
    // result, an empty set of infinite total, so the first entry can be read.
    const auto empty = search_shared_colours(rows, none, cand, 0, 4);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(std::isinf(empty[0].total));
    EXPECT_EQ(empty[0].set, 0);
    // add beyond the candidates takes them all.
    const auto all = search_shared_colours(rows, std::vector<std::uint8_t>{1}, cand, 5, 3);
    // Two candidates exist, so an add of 5 takes both. That is a single combination, and a keep of
    // 3 has nothing more to return.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].set, (1u << 1) | (1u << 3) | (1u << 9));
    // No rows: total 0.
    EXPECT_EQ(search_shared_colours({}, std::vector<std::uint8_t>{1}, cand, 0, 1)[0].total, 0.0f);
}

TEST(OrderBackgrounds, ReserveTiesAndThreads) {
    const LabPalette pal = test_palette();
    const std::size_t w = 16, h = 16;
    const auto px = noise_picture(w * h, 6);
    const auto table = cells_pair_errors(px, w, h, pal, 0.15f, 4, 8, CellDither::blended());
    const std::vector<std::uint8_t> cand{0, 6, 11};

    // Reserve equal to the background: fixed alone, but only 2 own colours a cell.
    const auto with_reserve = order_backgrounds(table, 32, 3, std::uint8_t{6}, 0xFFFF, std::vector<std::uint8_t>{6}, 1);
    // The reserve takes one of the three places. As it is also the background, a set has at most
    // colour 6 and two others; without a reserve, the sets below have the background and three.
    for (const ColourSet s : with_reserve[0].sets) {
        EXPECT_TRUE(s & (1u << 6));
        EXPECT_LE(std::popcount(s), 3);
    }
    const auto no_reserve = order_backgrounds(table, 32, 3, std::nullopt, 0xFFFF, std::vector<std::uint8_t>{6}, 1);
    for (const ColourSet s : no_reserve[0].sets) EXPECT_EQ(std::popcount(s), 4);

    // Two candidates of the same colour value tie and keep their list order.
    LabPalette twin = pal;
    twin[11] = twin[6];
    const auto twin_table = cells_pair_errors(px, w, h, twin, 0.15f, 4, 8, CellDither::blended());
    // Both twins are barred as own colours, so each background is scored with the same remaining
    // colours and the totals tie exactly. Listing 11 before 6 shows that ties follow the list and
    // not the colour number.
    const auto order = order_backgrounds(twin_table, 32, 3, std::nullopt, 0xFFFF & ~(1u << 6) & ~(1u << 11),
                                         std::vector<std::uint8_t>{11, 6}, 2);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].background, 11);
    EXPECT_EQ(order[1].background, 6);

    // The order follows the summed cell costs.
    const auto full = order_backgrounds(table, 32, 3, std::nullopt, 0xFFFF, cand, 3);
    std::vector<float> totals;
    // Scores each background again by itself. Its colour is fixed and taken out of the allowed
    // set, so that no cell spends one of its three own places on it.
    for (const auto& r : full) {
        const auto fixed = std::vector<std::uint8_t>{r.background};
        const auto costs = cells_cost_with_background(table, 32, 3, fixed, 0xFFFF & ~(1u << r.background));
        totals.push_back(std::accumulate(costs.costs.begin(), costs.costs.end(), 0.0f));
        EXPECT_EQ(costs.sets, r.sets);
    }
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
    EXPECT_EQ(best_background(table, 32, 3, std::nullopt, 0xFFFF, cand).background, full[0].background);

    // The same search on one thread and on eight must give equal lists, so neither the sums nor
    // the order of ties may depend on how the cells are shared out.
    const auto one = parallel::with_threads(1, [&] {
        return cells_choose_pairs_from_errors(table, 32, 3, std::vector<std::uint8_t>{0}, 0xFFFE, 32);
    });
    const auto many = parallel::with_threads(8, [&] {
        return cells_choose_pairs_from_errors(table, 32, 3, std::vector<std::uint8_t>{0}, 0xFFFE, 32);
    });
    EXPECT_EQ(one, many);
    ASSERT_EQ(one.size(), 8u);
    EXPECT_EQ(one[0].size(), 32u);
    // The first of the 32 kept sets is the one the cost search finds as the cell's best.
    EXPECT_EQ(one[0][0], cells_cost_with_background(table, 32, 3, std::vector<std::uint8_t>{0}, 0xFFFE).sets[0]);
}

// The searches that make each cell's block as they go give the whole table's results, under each
// kind of cell dither (a smooth one where part of the picture is flat, so that both its scorers
// are used), with a reserve colour or none, on one thread and on many; the blocks are the table's
// blocks turned pair-major.
TEST(CellPairColumns, SearchesByCellMatchTheWholeTable) {
    const LabPalette pal = test_palette();
    const std::size_t w = 26, h = 16;  // two columns outside whole cells
    std::vector<Lab> px = noise_picture(w * h, 9);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < 12; ++x) px[y * w + x] = Lab{50.0f + 0.1f * static_cast<float>(x % 3), 5.0f, -5.0f};
    struct Case {
        const char* name;
        CellDither dither;
        std::optional<std::uint8_t> reserve;
    };
    const Case cases[] = {{"blended", CellDither::blended(), std::nullopt},
                          {"smooth", CellDither::smooth(), std::nullopt},
                          {"pair mix, reserve", CellDither::pair_mix(pair_mix_table(pal, 8, 0.3f)), std::uint8_t{6}}};
    const std::vector<std::uint8_t> backgrounds{0, 6, 11, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = cells_pair_errors(px, w, h, pal, 0.15f, 4, 8, c.dither);
        const CellPairColumns blocks(px, w, h, pal, 0.15f, 4, 8, c.dither);
        ASSERT_EQ(blocks.cells(), 12u);
        ASSERT_EQ(blocks.rows(), 32u);
        CellPairColumns::Maker maker(blocks);
        // Six whole columns make cells 0 to 5 the top row. Cell 0 lies in the flat left part,
        // while 5 and 11, at the right end of each row, are noise, so both sides of the smooth
        // choice are read.
        for (const std::size_t cell : {0u, 5u, 11u}) {
            const float* block = maker.block(cell);
            std::size_t wrong = 0;
            // The block keeps a pair's 32 pixel errors together, at k * 32 + r, where the table
            // keeps a pixel's 136 pairs together. The comparison swaps the two indexes and is
            // exact.
            for (std::size_t r = 0; r < 32; ++r)
                for (std::size_t k = 0; k < 136; ++k) wrong += block[k * 32 + r] != table[(cell * 32 + r) * 136 + k];
            EXPECT_EQ(wrong, 0u) << "cell " << cell;
        }

        const auto want = order_backgrounds(table, 32, 3, c.reserve, 0xFFFF, backgrounds, 4);
        for (const std::size_t threads : {1u, 8u}) {
            const auto got = parallel::with_threads(
                threads, [&] { return order_backgrounds_by_cell(blocks, 3, c.reserve, 0xFFFF, backgrounds, 4); });
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].background, want[i].background);
                EXPECT_EQ(got[i].sets, want[i].sets);
            }
            // The sets are chosen with the best background fixed and removed from the free
            // colours, and the keep of 32 also compares the runners-up and their order.
            const std::vector<std::uint8_t> fixed{want[0].background};
            const ColourSet rest = static_cast<ColourSet>(0xFFFF & ~(1u << want[0].background));
            EXPECT_EQ(parallel::with_threads(threads, [&] { return cells_choose_sets_by_cell(blocks, 3, fixed, rest, 32); }),
                      cells_choose_pairs_from_errors(table, 32, 3, fixed, rest, 32));
        }
    }
}

// Each pair's sum grows by the least of the pixel's errors for the pair itself and for the pairs
// the two extra colours make with its colours and with each other, the same colour twice too.
TEST(AccumulatePairErrors, AddsTheLeastErrorWithTheExtraColours) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> value(0.0f, 50.0f);
    const auto& pairs = colour_pairs();
    for (int round = 0; round < 20; ++round) {
        std::vector<float> e(136);
        for (float& v : e) v = value(rng);
        const auto a = static_cast<std::uint8_t>(rng() % 16);
        // Every fourth round makes the two extra colours equal, so the pair they form is one
        // colour twice.
        const auto b = static_cast<std::uint8_t>(round % 4 == 0 ? a : rng() % 16);
        // A start of 1.5 shows that the errors are added to what is there; with zeros, overwriting
        // would pass as well.
        std::vector<float> sums(136, 1.5f);
        accumulate_pair_errors(e.data(), a, b, sums.data());
        // The colours come in either order, so the pair position must not depend on which is named
        // first.
        auto at = [&](unsigned x, unsigned y) { return e[colour_pair_position(x, y)]; };
        for (std::size_t k = 0; k < 136; ++k) {
            const unsigned j = pairs[k].first, l = pairs[k].second;
            const float least = std::min({e[k], at(a, j), at(b, j), at(a, l), at(b, l), at(a, b)});
            ASSERT_EQ(sums[k], 1.5f + least) << "pair " << k;
        }
    }
}

} // namespace
} // namespace vardello
