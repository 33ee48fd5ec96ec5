// The layers beside sprites: the gains (never negative, never NaN, also with blocked pairs and
// a background outside the allowed set), the cell choices with and without covering sprites,
// the shared-colour table, and both layer solves on small tables.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/lab.hpp"
#include "colour/metric.hpp"
#include "koalaspr/hires.hpp"
#include "koalaspr/koala.hpp"
#include "koalaspr/pixel_tables.hpp"
#include "koalaspr_fixtures.hpp"

namespace vardello {
namespace {

using testing::placed;

constexpr float kInf = std::numeric_limits<float>::infinity();

ColourSet set_of(std::initializer_list<int> colours) {
    ColourSet s = 0;
    for (const int c : colours) s = static_cast<ColourSet>(s | 1u << c);
    return s;
}

// A multicolor context over random pair errors: background 0, every cell 0 plus three colours.
MulticolorContext random_koala_context(unsigned seed, ColourSet allowed = kAllColours) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> error(0.0f, 900.0f);
    std::uniform_real_distribution<float> distance(0.0f, 60.0f);
    std::uniform_int_distribution<int> colour(1, 15);
    MulticolorContext c;
    c.fixed = {0};
    c.add = 3;
    c.pair_errors.resize(32000 * 136);
    for (float& e : c.pair_errors) e = error(random);
    forbid_colour_pairs(c.pair_errors, pairs_outside(allowed));
    c.distances.resize(64000);
    for (auto& row : c.distances)
        for (std::size_t k = 0; k < 16; ++k) row[k] = (allowed >> k & 1u) ? distance(random) : kForbiddenDistance;
    c.detail.resize(32000);
    c.half_distance.resize(32000);
    for (std::size_t q = 0; q < 32000; ++q) {
        c.detail[q] = q % 3 == 0 ? 1 : 0;
        c.half_distance[q] = distance(random);
    }
    c.cells.resize(1000);
    for (ColourSet& s : c.cells) s = set_of({0, colour(random), colour(random), colour(random)});
    c.palette_lab = testing::colodore_lab();
    c.half = RgbImage(160, 200);
    for (std::size_t i = 0; i < c.half.pixels.size(); ++i)
        c.half.pixels[i] = Rgb{static_cast<float>(i % 160), static_cast<float>(i / 160), 90.0f};
    c.dither.method = DitherMethod::none;
    c.allowed = allowed;
    c.shared = {10, 13};
    return c;
}

TEST(KoalaGains, NeverNegativeNorNaN) {
    // Random tables, then cells holding a background outside the allowed set (all its pairs
    // blocked) and cells holding nothing but blocked colours.
    for (const ColourSet allowed : {kAllColours, static_cast<ColourSet>(0xFFFE), static_cast<ColourSet>(0x0006)}) {
        MulticolorContext c = random_koala_context(3, allowed);
        c.cells[7] = set_of({0});
        c.cells[8] = 0;
        const GainTables g = multicolor_picture_gains(c, c.cells);
        for (std::size_t q = 0; q < 32000; ++q)
            for (std::size_t k = 0; k < 16; ++k) {
                ASSERT_TRUE(g.hires[q][k] >= 0.0f) << q << " " << k << " " << g.hires[q][k];
                ASSERT_TRUE(g.multicolor[q][k] >= 0.0f) << q << " " << k << " " << g.multicolor[q][k];
            }
        for (std::size_t row = 0; row < 200; row += 37)
            for (const OptionalColour extra : {OptionalColour{}, OptionalColour{0}, OptionalColour{5}})
                for (const double s : koala_shared_colour_gains(row, c.cells, c.pair_errors, extra))
                    ASSERT_TRUE(s >= 0.0) << row;
    }
}

TEST(KoalaGains, AWidePixelsGainsFollowItsCellAndTheSharedColours) {
    MulticolorContext c = random_koala_context(4);
    // Wide pixel 0 in cell 0 = {0, 1}: every pair error 100 but (2, 2) = 1, (10, 13) = 4.
    c.cells[0] = set_of({0, 1});
    float* e = &c.pair_errors[0];
    std::fill(e, e + 136, 100.0f);
    e[colour_pair_position(2, 2)] = 1.0f;
    e[colour_pair_position(10, 13)] = 4.0f;
    c.detail[0] = 0;
    const std::array<float, 32> g = koala_sprite_gains(0, c.cells, c.pair_errors, {10, 13}, c.detail, c.distances);
    EXPECT_FLOAT_EQ(g[2], 2.0f * (10.0f - 1.0f));       // hires sprite of 2: alone
    EXPECT_FLOAT_EQ(g[3], 0.0f);                        // nothing better than the cell
    EXPECT_FLOAT_EQ(g[16 + 3], 2.0f * (10.0f - 2.0f));  // multicolor: the shared pair
    EXPECT_FLOAT_EQ(g[16 + 2], 2.0f * (10.0f - 1.0f));
    // A split wide pixel in a cell without colours has hires gains 0.
    c.cells[0] = 0;
    c.detail[0] = 1;
    const std::array<float, 32> empty = koala_sprite_gains(0, c.cells, c.pair_errors, {10, 13}, c.detail, c.distances);
    for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(empty[k], 0.0f);
}

TEST(KoalaCells, TheParallelMapIsThePerCellChoiceAndUntouchedCellsKeepTheirSets) {
    const MulticolorContext c = random_koala_context(5);
    const std::vector<PlacedSprite> sprites{placed(0, 0, 4, true), placed(40, 30, 7, false), placed(200, 100, 2, true)};
    const std::vector<SpriteMask> masks = sprite_edge_masks(sprites, 0.5f);
    const std::vector<Cover> cover = sprite_cover_map(sprites, masks);
    const std::vector<std::uint8_t> touched = koala_touched_cells(sprites);
    std::vector<ColourIndex> free;
    for (ColourIndex k = 1; k < 16; ++k) free.push_back(k);
    const std::vector<ColourSet> many = koala_cells_beside_sprites(c, touched, cover, sprites, free);
    const std::vector<ColourSet> one =
        parallel::with_threads(1, [&] { return koala_cells_beside_sprites(c, touched, cover, sprites, free); });
    EXPECT_EQ(many, one);
    // A cache of earlier searches gives the same sets, also for a cell whose sprite changed.
    MulticolorCellCache cache;
    EXPECT_EQ(koala_cells_beside_sprites(c, touched, cover, sprites, free, &cache), many);
    EXPECT_EQ(koala_cells_beside_sprites(c, touched, cover, sprites, free, &cache), many);
    std::vector<PlacedSprite> recoloured = sprites;
    recoloured[0].colour = 9;
    EXPECT_EQ(koala_cells_beside_sprites(c, touched, cover, recoloured, free, &cache),
              koala_cells_beside_sprites(c, touched, cover, recoloured, free));
    std::vector<float> scratch(32 * 136, 0.0f);
    std::size_t changed = 0;
    for (std::size_t cell = 0; cell < 1000; ++cell) {
        ASSERT_EQ(many[cell], koala_cell_colours(c, touched, cover, sprites, free, cell, scratch)) << cell;
        if (!touched[cell]) {
            ASSERT_EQ(many[cell], c.cells[cell]) << cell;
        }
        if (touched[cell]) {
            ASSERT_EQ(std::popcount(many[cell]), 4) << cell;
        }
        ASSERT_TRUE(many[cell] & 1u) << cell;
        changed += many[cell] != c.cells[cell] ? 1 : 0;
    }
    EXPECT_GT(changed, 0u);
    // A touched cell is searched again even when its pixels are all transparent or uncovered:
    // over the unchanged errors it finds the best set of the bitmap alone's search.
    std::vector<SpriteMask> clear(sprites.size());
    const std::vector<Cover> transparent = sprite_cover_map(sprites, clear);
    const ColourSet again = koala_cell_colours(c, touched, transparent, sprites, free, 0, scratch);
    std::vector<std::uint8_t> none(1000, 1);
    EXPECT_EQ(again, koala_cell_colours(c, none, sprite_cover_map({}, {}), {}, free, 0, scratch));
}

// Under a hires sprite a wide pixel whose halves lie far apart gains more than its pair error,
// so the cell's rows hold negative errors: the search must still find the best set, checked here
// against every set of three colours over the rows the cell search used.
TEST(KoalaCells, CellsUnderHiresSpritesTakeTheBestSetThoughTheirErrorsGoNegative) {
    MulticolorContext c = random_koala_context(8);
    for (float& d : c.half_distance) d *= 80.0f;
    const std::vector<PlacedSprite> sprites{placed(40, 30, 7, false), placed(200, 100, 2, false)};
    const std::vector<Cover> cover = sprite_cover_map(sprites, sprite_edge_masks(sprites, 0.5f));
    const std::vector<std::uint8_t> touched = koala_touched_cells(sprites);
    std::vector<ColourIndex> free;
    for (ColourIndex k = 1; k < 16; ++k) free.push_back(k);
    std::vector<float> rows(32 * 136, 0.0f);
    std::size_t negative_cells = 0;
    for (std::size_t cell = 0; cell < 1000; ++cell) {
        if (!touched[cell]) continue;
        const ColourSet got = koala_cell_colours(c, touched, cover, sprites, free, cell, rows);
        negative_cells += std::any_of(rows.begin(), rows.end(), [](float e) { return e < 0.0f; }) ? 1 : 0;
        ColourSet best = 0;
        float best_total = kInf;
        for (std::uint8_t a = 1; a < 16; ++a)
            for (std::uint8_t b = a + 1; b < 16; ++b)
                for (std::uint8_t d = b + 1; d < 16; ++d) {
                    const std::array<std::uint8_t, 4> set{0, a, b, d};
                    float total = 0.0f;
                    for (std::size_t r = 0; r < 32; ++r) {
                        float least = kInf;
                        for (std::size_t i = 0; i < 4; ++i)
                            for (std::size_t j = i; j < 4; ++j)
                                least = std::min(least, rows[r * 136 + colour_pair_position(set[i], set[j])]);
                        total += least;
                    }
                    if (total < best_total) {
                        best_total = total;
                        best = set_of({0, a, b, d});
                    }
                }
        ASSERT_EQ(got, best) << cell;
    }
    EXPECT_GT(negative_cells, 0u);
}

TEST(KoalaLayer, NoSpritesKeepTheCellsAndSpritesAddTheirColours) {
    MulticolorContext c = random_koala_context(6);
    std::vector<PlacedSprite> none;
    const MulticolorLayer alone = solve_multicolor_layer(c, none);
    EXPECT_EQ(alone.cells, c.cells);
    for (std::size_t q = 0; q < 32000; ++q) {
        ASSERT_EQ(alone.indexes.pixels[2 * q], alone.indexes.pixels[2 * q + 1]);
        ASSERT_TRUE(c.cells[koala_cell_of(q)] >> alone.indexes.pixels[2 * q] & 1u);
    }
    // Over a multicolor sprite with blend 0 each wide pixel may show its cell's colours and the
    // sprite's three; with only some colours allowed a colour outside them never shows.
    c.options.blend = 0.0f;
    std::vector<PlacedSprite> sprites{placed(80, 40, 4, true, 0)};
    c.options.pins = {Pin{.x = 80, .y = 40, .own = 4, .id = 1}};
    const MulticolorLayer with = solve_multicolor_layer(c, sprites);
    EXPECT_EQ(sprites[0].colour, 4);
    for (std::size_t y = 40; y < 61; ++y)
        for (std::size_t u = 40; u < 52; ++u) {
            const std::size_t q = y * 160 + u;
            const ColourSet shown = static_cast<ColourSet>(with.cells[koala_cell_of(q)] | set_of({4, 10, 13}));
            ASSERT_TRUE(shown >> with.indexes.pixels[2 * q] & 1u);
        }
}

// A hires context over random pair errors; cells from the sums.
HiresContext random_hires_context(unsigned seed, ColourSet allowed = kAllColours) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> error(0.0f, 900.0f);
    std::uniform_real_distribution<float> lab(-60.0f, 60.0f);
    HiresContext c;
    c.lab.resize(64000);
    for (Lab& p : c.lab) p = Lab{50.0f + lab(random) / 2.0f, lab(random), lab(random)};
    c.palette_lab = testing::colodore_lab();
    c.distances = palette_distances(c.lab, allowed, c.palette_lab);
    for (PairErrorTable& rows : c.cell_rows) {
        rows.resize(64 * 136);
        for (float& e : rows) e = error(random);
    }
    // A pair of one colour twice shows that colour: its error is the squared distance.
    for (std::size_t n = 0; n < 64000; ++n)
        for (std::uint8_t a = 0; a < 16; ++a) {
            const std::size_t x = n % 320;
            const std::size_t y = n / 320;
            const float d = lab_distance(c.lab[n], c.palette_lab[a]);
            c.cell_rows[hires_cell_of(x, y)][((y % 8) * 8 + x % 8) * 136 + colour_pair_position(a, a)] = d * d;
        }
    const ColourPairs& pairs = colour_pairs();
    for (std::size_t k = 0; k < 136; ++k)
        c.usable[k] = (allowed >> pairs[k].first & 1u) && (allowed >> pairs[k].second & 1u);
    c.pair_sums.resize(1000);
    c.cells.resize(1000);
    for (std::size_t cell = 0; cell < 1000; ++cell) {
        c.pair_sums[cell] = hires_cell_pair_sums(c.cell_rows[cell]);
        c.cells[cell] = best_usable_pair(c.pair_sums[cell], c.usable);
    }
    c.picture = RgbImage(320, 200);
    for (std::size_t i = 0; i < c.picture.pixels.size(); ++i)
        c.picture.pixels[i] = Rgb{static_cast<float>(i % 256), static_cast<float>(i / 320), 128.0f};
    c.dither.method = DitherMethod::none;
    c.allowed = allowed;
    return c;
}

TEST(HiresCells, CoverChangesOnlyCellsWhereASpriteShows) {
    const HiresContext c = random_hires_context(7);
    const std::vector<PlacedSprite> sprites{placed(16, 16, 5, false), placed(100, 50, 6, true)};
    std::vector<SpriteMask> clear(2);
    const std::vector<Cover> transparent = sprite_cover_map(sprites, clear);
    for (std::size_t cell = 0; cell < 1000; ++cell)
        ASSERT_EQ(hires_cell_pair_beside_sprites(c, cell, transparent, sprites, {10, 13}), c.cells[cell]) << cell;
    std::vector<SpriteMask> solid(2);
    for (SpriteMask& m : solid) m.fill(1);
    const std::vector<Cover> shown = sprite_cover_map(sprites, solid);
    std::size_t changed = 0;
    for (std::size_t cell = 0; cell < 1000; ++cell) {
        const ColourSet s = hires_cell_pair_beside_sprites(c, cell, shown, sprites, {10, 13});
        const bool under = (cell % 40 >= 2 && cell % 40 <= 4 && cell / 40 >= 2 && cell / 40 <= 4) ||
                           (cell % 40 >= 12 && cell % 40 <= 15 && cell / 40 >= 6 && cell / 40 <= 15);
        if (!under) {
            ASSERT_EQ(s, c.cells[cell]) << cell;
        }
        changed += s != c.cells[cell] ? 1 : 0;
    }
    EXPECT_GT(changed, 0u);
    // Equal sums: the first pair wins; unusable pairs never; none usable gives pair 0.
    PairSums sums{};
    sums.fill(5.0);
    std::array<bool, 136> usable{};
    EXPECT_EQ(best_usable_pair(sums, usable), set_of({0}));
    usable[colour_pair_position(3, 3)] = true;
    usable[colour_pair_position(4, 9)] = true;
    EXPECT_EQ(best_usable_pair(sums, usable), set_of({3}));
    sums[colour_pair_position(4, 9)] = 4.0;
    EXPECT_EQ(best_usable_pair(sums, usable), set_of({4, 9}));
}

TEST(HiresGains, AllowedColoursOnlyAndTheSharedTable) {
    HiresContext c = random_hires_context(8, set_of({2, 5}));
    std::vector<ColourSet> cells(1000, set_of({2, 5}));
    for (std::size_t p = 0; p < 64000; p += 97) {
        const std::array<float, 16> g = hires_pixel_gains(c, cells, p);
        for (std::size_t k = 0; k < 16; ++k) ASSERT_EQ(g[k], 0.0f) << p << " " << k;
    }
    // A cell of one colour uses it as both ends; gains are never negative.
    c = random_hires_context(8);
    cells.assign(1000, set_of({6}));
    const std::vector<std::array<float, 16>> rows = hires_sprite_gains(c, cells);
    for (const auto& row : rows)
        for (const float g : row) ASSERT_TRUE(g >= 0.0f);
    // The multicolor table: the largest of the entry and the shared colours'; a NaN entry
    // yields the shared colours' value; with d025 = d026 one of them.
    std::vector<std::array<float, 16>> table(1);
    table[0].fill(1.0f);
    table[0][3] = 7.0f;
    table[0][10] = 2.0f;
    table[0][13] = 5.0f;
    table[0][4] = std::numeric_limits<float>::quiet_NaN();
    const auto shared = shared_colour_gains(table, {10, 13});
    EXPECT_EQ(shared[0][3], 7.0f);
    EXPECT_EQ(shared[0][0], 5.0f);
    EXPECT_EQ(shared[0][4], 5.0f);
    EXPECT_EQ(shared_colour_gains(table, {10, 10})[0][0], 2.0f);
}

TEST(HiresLayer, SpritesAddTheirColoursToThePixelsTheyShow) {
    HiresContext c = random_hires_context(9);
    c.options.blend = 0.0f;
    std::vector<PlacedSprite> none;
    const HiresLayer alone = solve_hires_layer(c, none, {10, 13});
    EXPECT_EQ(alone.cells, c.cells);
    std::vector<PlacedSprite> sprites{placed(50, 50, 3, false), placed(150, 100, 4, true)};
    const HiresLayer with = solve_hires_layer(c, sprites, {10, 13});
    const IndexImage& shown = with.parts.shown;
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x) {
            ColourSet may = with.cells[hires_cell_of(x, y)];
            for (const PlacedSprite& s : sprites)
                if (x >= s.x && x < s.x + 24 && y >= s.y && y < s.y + 21)
                    may = static_cast<ColourSet>(may | sprite_colour_set(s, {10, 13}));
            ASSERT_TRUE(may >> shown.pixels[y * 320 + x] & 1u) << x << " " << y;
        }
}

} // namespace
} // namespace vardello
