// Piece dithering in the engine: one thread and many, the cell rule kept by every method, what
// context pixels and pixels of no role add to a cell, the pair maps' pick and their mix levels,
// and the engine services the piece relies on (pair positions, the shared-colour search's ties,
// the close colours of a flat area).

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "colour/srgb.hpp"
#include "piece/piece_dither.hpp"
#include "quantize/diffuse.hpp"
#include "quantize/pairmix.hpp"
#include "settings/catalogue.hpp"

namespace vardello {
namespace {

const Rgb16& colodore_rgb() { return palette_table()[0].rgb; }
LabPalette colodore() { return palette_to_lab(colodore_rgb()); }

// Smooth colours with seeded noise: flat stretches, gradients and busy pixels.
RgbImage busy_piece(std::size_t w, std::size_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-24.0f, 24.0f);
    RgbImage picture(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const float fx = static_cast<float>(x) / static_cast<float>(w);
            const float fy = static_cast<float>(y) / static_cast<float>(h);
            const float n = x < w / 3 ? 0.0f : noise(rng);
            picture.at(x, y) = {250.0f * fx + n, 30.0f + 200.0f * fy, 180.0f * (1.0f - fx) + n * 0.5f};
        }
    return picture;
}

std::vector<PieceRequest> every_method(const RgbImage& pixels, const std::vector<std::uint8_t>& mask,
                                       const std::optional<PieceCellRule>& cells) {
    std::vector<float> thresholds(pixels.pixels.size());
    for (std::size_t i = 0; i < thresholds.size(); ++i) thresholds[i] = static_cast<float>((i * 37) % 64) / 64.0f;
    std::vector<PieceRequest> out;
    auto add = [&](std::string_view method, PieceOrderedMap map) {
        PieceRequest r;
        r.pixels = pixels;
        r.mask = mask;
        r.method = piece_method(method);
        if (r.method.path == PiecePath::ordered) r.thresholds = thresholds;
        r.map = map;
        r.palette = colodore_rgb();
        r.cells = cells;
        r.step_x = 2;
        out.push_back(std::move(r));
    };
    for (const char* m : {"nearest", "floyd", "atkinson", "sierra", "sierra2", "sierralite", "jjn", "stucki", "burkes"})
        add(m, {});
    for (const char* map : {"bayer2", "bayer4", "bayer8", "blue"}) add("ordered", piece_ordered_map(map, std::nullopt));
    for (const unsigned levels : {1u, 16u, 4096u}) add("ordered", piece_ordered_map("checker", levels));
    return out;
}

std::vector<std::uint8_t> roles(std::size_t w, std::size_t h) {
    std::vector<std::uint8_t> mask(w * h, 1);
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (i % w < 5) mask[i] = i % 3 == 0 ? 0 : 2;
    return mask;
}

TEST(PieceDitherThreads, EveryMethodGivesTheSameBytesOnOneThreadAndEight) {
#ifdef VARDELLO_SANITIZED
    const std::size_t w = 24, h = 16;
#else
    const std::size_t w = 64, h = 48;
#endif
    const RgbImage pixels = busy_piece(w, h, 11);
    for (const bool cells : {false, true})
        for (const PieceRequest& r :
             every_method(pixels, roles(w, h), cells ? std::optional(PieceCellRule{4, 8, 3, 1}) : std::nullopt)) {
            const auto one = parallel::with_threads(1, [&] { return piece_dither(r); });
            const auto many = parallel::with_threads(8, [&] { return piece_dither(r); });
            EXPECT_EQ(one, many) << int(r.method.path) << " " << int(r.method.kernel) << " " << r.map.plan_length << " "
                                 << r.map.levels << (cells ? " cells" : "");
        }
}

TEST(PieceDither, EveryMethodKeepsTheCellRule) {
    const std::size_t w = 32, h = 16;
    const PieceCellRule rule{4, 8, 2, (1u << 6) | (1u << 11)};
    const RgbImage pixels = busy_piece(w, h, 3);
    std::vector<std::uint8_t> mask(w * h, 1);
    for (const PieceRequest& r : every_method(pixels, mask, rule)) {
        const std::vector<std::uint8_t> out = piece_dither(r);
        for (std::size_t cy = 0; cy < h / rule.ch; ++cy)
            for (std::size_t cx = 0; cx < w / rule.cw; ++cx) {
                std::set<std::uint8_t> own;
                for (std::size_t y = cy * rule.ch; y < (cy + 1) * rule.ch; ++y)
                    for (std::size_t x = cx * rule.cw; x < (cx + 1) * rule.cw; ++x) {
                        const std::uint8_t c = out[y * w + x];
                        ASSERT_LT(c, 16);
                        if (!(rule.free >> c & 1u)) own.insert(c);
                    }
                EXPECT_LE(own.size(), rule.n) << int(r.method.path) << " " << int(r.method.kernel) << " cell " << cx
                                              << "," << cy;
            }
    }
}

TEST(PieceCells, ContextPixelsCountAndPixelsOfNoRoleDont) {
    // One 4 x 2 cell: two piece pixels of colour 5's green, six pixels of colour 2's red. With
    // one own colour of the two and nothing free the cell takes red while the red pixels are
    // context, and green once they have no role.
    const LabPalette palette = colodore();
    std::vector<Lab> lab(8, palette[2]);
    lab[0] = lab[1] = palette[5];
    std::vector<std::uint8_t> mask(8, kContextPixel);
    mask[0] = mask[1] = kPiecePixel;
    const PieceCellRule rule{4, 2, 1, 0};
    const ColourSet red_and_green = (1u << 2) | (1u << 5);
    for (const CellDither& dither : {CellDither::nearest(), CellDither::blended(), CellDither::smooth()}) {
        EXPECT_EQ(choose_cell_sets(lab, 4, 2, mask, rule, red_and_green, palette, 0.15f, dither),
                  std::vector<ColourSet>(8, 1u << 2));
        std::vector<std::uint8_t> no_role = mask;
        std::replace(no_role.begin(), no_role.end(), kContextPixel, std::uint8_t{0});
        EXPECT_EQ(choose_cell_sets(lab, 4, 2, no_role, rule, red_and_green, palette, 0.15f, dither),
                  std::vector<ColourSet>(8, 1u << 5));
        // A cell of no pixel with a role keeps the first choice: the lowest candidate.
        EXPECT_EQ(choose_cell_sets(lab, 4, 2, std::vector<std::uint8_t>(8, 0), rule, 0x0F00, palette, 0.15f, dither),
                  std::vector<ColourSet>(8, 1u << 8));
    }
}

TEST(PieceCells, TheNearestRulesOwnSearchPicksWhatThePairSearchPicks) {
    // Under the nearest rule a cell is searched over one distance a colour instead of the 136 pair
    // errors: the sets must be those the pair search finds, ties (palette colours and midpoints
    // between two of them) and pixels of no role included.
    const LabPalette palette = colodore();
    const std::size_t w = 16, h = 16;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-60.0f, 100.0f);
    std::vector<Lab> lab(w * h);
    std::vector<std::uint8_t> mask(w * h);
    for (std::size_t i = 0; i < lab.size(); ++i) {
        const Lab& a = palette[rng() % 16];
        const Lab& b = palette[rng() % 16];
        switch (rng() % 3) {
        case 0: lab[i] = a; break;
        case 1: lab[i] = Lab{(a.l + b.l) / 2.0f, (a.a + b.a) / 2.0f, (a.b + b.b) / 2.0f}; break;
        default: lab[i] = Lab{std::fabs(any(rng)), any(rng), any(rng)}; break;
        }
        mask[i] = rng() % 5 == 0 ? 0 : rng() % 2 == 0 ? kPiecePixel : kContextPixel;
    }
    const ColourPairs& pairs = colour_pairs();
    for (const PieceCellRule& rule : {PieceCellRule{4, 8, 3, 1}, PieceCellRule{4, 4, 2, 0},
                                      PieceCellRule{8, 8, 1, 0x8001}, PieceCellRule{2, 2, 0, 6},
                                      PieceCellRule{4, 4, 4, 0}}) {
        for (const ColourSet allowed : {ColourSet{0xFFFF}, ColourSet{0x0FF0}}) {
            const std::vector<ColourSet> sets =
                choose_cell_sets(lab, w, h, mask, rule, allowed, palette, 0.15f, CellDither::nearest());
            std::vector<std::uint8_t> free, candidates;
            for (std::uint8_t c = 0; c < 16; ++c) {
                if (rule.free >> c & 1u)
                    free.push_back(c);
                else if (allowed >> c & 1u)
                    candidates.push_back(c);
            }
            const std::size_t add = std::min<std::size_t>(rule.n, candidates.size());
            for (std::size_t y0 = 0; y0 < h; y0 += rule.ch)
                for (std::size_t x0 = 0; x0 < w; x0 += rule.cw) {
                    std::vector<float> rows;
                    for (std::size_t y = y0; y < y0 + rule.ch; ++y)
                        for (std::size_t x = x0; x < x0 + rule.cw; ++x)
                            for (std::size_t k = 0; k < kColourPairCount; ++k)
                                rows.push_back(mask[y * w + x] == 0
                                                   ? 0.0f
                                                   : pair_pixel_error(CellDither::nearest(), lab[y * w + x], palette, k,
                                                                      pairs[k].first, pairs[k].second, 0.15f));
                    const auto best = search_shared_colours(rows, free, candidates, add, 1);
                    ASSERT_EQ(best.size(), 1u);
                    EXPECT_EQ(sets[y0 * w + x0], best[0].set) << "cell at " << x0 << ", " << y0;
                }
        }
    }
}

TEST(PiecePairPick, ColoursAloneBeforePairsAndThePairsLevel) {
    const LabPalette palette = colodore();
    auto pick = [&](const Rgb& colour, ColourSet set, float spread) {
        const LinearRgb c{srgb_to_linear(colour[0]), srgb_to_linear(colour[1]), srgb_to_linear(colour[2])};
        return piece_pair_pick(srgb_to_lab(colour), c, set, PieceMixLevels(palette, 16, spread));
    };
    // A palette colour shows itself: alone in a set of its own, else (black first) as the last
    // level of black and it, which costs nothing either and comes first.
    const auto& red = colodore_rgb()[2];
    const Rgb own{float(red[0]), float(red[1]), float(red[2])};
    EXPECT_EQ(pick(own, 1u << 2, 0.15f), (PiecePairPick{2, 2, 0.0f}));
    EXPECT_EQ(pick(own, kAllColours, 0.15f), (PiecePairPick{0, 2, 1.0f}));
    EXPECT_EQ(pick(own, 0, 0.15f), (PiecePairPick{}));
    // Half of white's luminance between black and white is the pair at t = 0.5; a spread that
    // makes every inner level dear leaves the nearer colour alone.
    const float half = linear_to_srgb(0.5f);
    const PiecePairPick mixed = pick({half, half, half}, 0b11, 0.0f);
    EXPECT_EQ(mixed.a, 0);
    EXPECT_EQ(mixed.b, 1);
    EXPECT_NEAR(mixed.t, 0.5f, 1e-5f);
    const PiecePairPick alone = pick({half, half, half}, 0b11, 1000.0f);
    EXPECT_EQ(alone.a, alone.b);
}

TEST(PiecePairPick, MixLevelsAreThoseOfThePairMixTable) {
    const LabPalette palette = colodore();
    for (const unsigned levels : {1u, 16u, 300u}) {
        const PairMixTable table = pair_mix_table(palette, levels, 0.0f);
        const PieceMixLevels mixes(palette, levels, 0.15f);
        for (std::uint8_t a = 0; a < 16; ++a)
            for (std::uint8_t b = a + 1; b < 16; ++b)
                for (unsigned k = 0; k <= levels; k += std::max(1u, levels / 7))
                    for (int again = 0; again < 2; ++again)  // worked out, then kept
                        ASSERT_EQ(mixes.at(a, b, k), table.mixes[colour_pair_position(a, b) * (levels + 1) + k])
                            << int(a) << "," << int(b) << " level " << k << " of " << levels;
    }
}

TEST(PieceOrderedMap, PlanMapsAndPairMaps) {
    EXPECT_EQ(piece_ordered_map("bayer2", 99), (PieceOrderedMap{4, 0}));
    EXPECT_EQ(piece_ordered_map("bayer4", std::nullopt), (PieceOrderedMap{16, 0}));
    EXPECT_EQ(piece_ordered_map("bayer8", std::nullopt), (PieceOrderedMap{32, 0}));
    EXPECT_EQ(piece_ordered_map("blue", std::nullopt), (PieceOrderedMap{16, 0}));
    EXPECT_EQ(piece_ordered_map(std::nullopt, std::nullopt), (PieceOrderedMap{0, 16}));
    EXPECT_EQ(piece_ordered_map("Bayer4", 0), (PieceOrderedMap{0, 1}));
    EXPECT_EQ(piece_ordered_map("checker", 5000), (PieceOrderedMap{0, 4096}));
}

TEST(PieceMethod, TheFrontEndsKernelIdsAndWhatIsNoMethod) {
    // The two Sierras are named the other way round than in the settings.
    EXPECT_EQ(piece_method("sierra"), (PieceMethod{PiecePath::diffusion, DitherMethod::sierra3}));
    EXPECT_EQ(piece_method("sierralite"), (PieceMethod{PiecePath::diffusion, DitherMethod::sierra}));
    // The settings' keys, ordered map names and other cases are no method: nearest.
    for (const char* id : {"sierra3", "bayer4", "none", "pair2", "FLOYD", "ordered ", ""})
        EXPECT_EQ(piece_method(id), (PieceMethod{PiecePath::nearest, DitherMethod::none})) << id;
}

// ---- the engine services a piece relies on ----

TEST(PieceServices, PairPositions) {
    const ColourPairs& pairs = colour_pairs();
    for (unsigned a = 0; a < 16; ++a)
        for (unsigned b = a; b < 16; ++b) {
            const std::uint64_t at = 15 * a - a * (a - 1) / 2 + b;  // a(a - 1) is even, and 0 at a = 0
            EXPECT_EQ(colour_pair_position(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)), at);
            EXPECT_EQ(pairs[at], (ColourPair{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)}));
        }
    EXPECT_EQ(colour_pair_position(0, 0), 0u);
    EXPECT_EQ(colour_pair_position(0, 15), 15u);
    EXPECT_EQ(colour_pair_position(1, 1), 16u);
    EXPECT_EQ(colour_pair_position(15, 15), 135u);
}

TEST(PieceServices, TheSharedColourSearchKeepsTheEarlierOfEqualSetsAndTheFixedAlone) {
    // Two rows whose errors are 1 everywhere but for the pairs holding colour 4 or colour 9,
    // which show them exactly: the sets {4} and {9} tie, and so do {4, x} and {9, x}.
    std::vector<float> rows(2 * kColourPairCount, 1.0f);
    for (const std::uint8_t c : {4, 9})
        for (std::uint8_t x = 0; x < 16; ++x) {
            rows[colour_pair_position(c, x)] = 0.0f;
            rows[kColourPairCount + colour_pair_position(c, x)] = 0.0f;
        }
    const std::vector<std::uint8_t> fixed{0};
    const std::vector<std::uint8_t> candidates{2, 4, 9, 12};
    const auto one = search_shared_colours(rows, fixed, candidates, 1, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].set, (1u << 0) | (1u << 4));
    EXPECT_EQ(one[0].total, 0.0f);
    const auto reversed = search_shared_colours(rows, fixed, std::vector<std::uint8_t>{2, 9, 4, 12}, 1, 1);
    EXPECT_EQ(reversed[0].set, (1u << 0) | (1u << 9));
    // k = 0: the fixed colours alone.
    const auto none = search_shared_colours(rows, std::vector<std::uint8_t>{3, 7}, candidates, 0, 1);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].set, (1u << 3) | (1u << 7));
    EXPECT_EQ(none[0].total, 2.0f);
}

TEST(PieceServices, AFlatPiecesCloseColoursLieWithinLab23) {
    // Palette colours set at known distances from the piece's one colour: within 2.3 (squared
    // 5.29) they are close, beyond it not.
    const RgbImage piece(12, 12, Rgb{120.0f, 100.0f, 80.0f});
    const Lab p = srgb_to_lab(piece.pixels[0]);
    LabPalette palette{};
    for (Lab& c : palette) c = Lab{p.l + 40.0f, p.a, p.b};
    palette[1] = Lab{p.l + 2.29f, p.a, p.b};
    palette[2] = Lab{p.l, p.a - 2.31f, p.b};
    palette[3] = Lab{p.l, p.a, p.b + 1.6f};
    palette[4] = Lab{p.l + 1.6f, p.a + 1.65f, p.b};  // 1.6^2 + 1.65^2 = 5.2825
    palette[5] = Lab{p.l + 1.65f, p.a + 1.65f, p.b};  // 5.445
    palette[6] = p;
    const ColourSet close = (1u << 1) | (1u << 3) | (1u << 4) | (1u << 6);
    EXPECT_EQ(close_colour_masks(piece, palette, {}), std::vector<ColourSet>(144, close));
    // Fixed pixels of another colour are left out of the windows.
    RgbImage spotted = piece;
    spotted.at(5, 5) = {255.0f, 0.0f, 0.0f};
    std::vector<std::uint8_t> fixed(144, 0);
    fixed[5 * 12 + 5] = 1;
    const std::vector<ColourSet> masks = close_colour_masks(spotted, palette, fixed);
    EXPECT_EQ(masks[0], close);
    EXPECT_EQ(masks[5 * 12 + 6], close);
}

// What a request costs, from its shape alone: each road's weight a pixel, and under the cell rule
// a weight a pixel and a weight a cell (64 cells at least), and the passes of the colour search
// that prunes nothing, a pass of minima 1 and 1 for every 16 pixels of the cell, a pass of totals
// 1 and 1 for every 8, twice on the ordered road; the cell rule counts only where it is in force.
// The page's largest requests stay within the bounds in every format, the slow requests measured
// before them do not, and a request the previous pricing refused, answered in 54 ms, does.
TEST(PieceWork, ACostFromTheShapeAlone) {
    struct Case {
        std::uint64_t w, h;
        PiecePath path;
        std::optional<PieceCellRule> cells;
        ColourSet allowed;
        std::uint64_t minima, totals;  // a cell's passes in one search
        std::uint64_t cost;
        bool within;
    };
    const PieceCellRule koala{4, 8, 3, 1};
    const PieceCellRule hires{8, 8, 2, 0};
    const PieceCellRule eight{8, 8, 8, 0};
    const PieceCellRule sixteen{8, 8, 16, 0};
    // The cell rule's part, once a search: cells (64 at least) of `cell` pixels, and their passes.
    const auto ruled = [](std::uint64_t cells, std::uint64_t cell, std::uint64_t minima, std::uint64_t totals) {
        return cells * cell * 64 + cells * 256 + cells * minima * (cell + 16) / 16 + cells * totals * (cell + 8) / 8;
    };
    const Case cases[] = {
        {2048, 2048, PiecePath::nearest, std::nullopt, 0, 0, 0, 4194304ull * 16, true},
        {2049, 2048, PiecePath::nearest, std::nullopt, 0, 0, 0, 4196352ull * 16, false},
        // Exactly the bound is within.
        {1536, 1024, PiecePath::diffusion, std::nullopt, 0, 0, 0, 1572864ull * 1024, true},
        {1537, 1024, PiecePath::diffusion, std::nullopt, 0, 0, 0, 1573888ull * 1024, false},
        {2048, 2048, PiecePath::ordered, std::nullopt, 0, 0, 0, 4194304ull * 384, true},
        // Cells that don't divide the piece are no rule.
        {1030, 1032, PiecePath::diffusion, hires, 0, 0, 0, 1062960ull * 1024, true},
        // The page's largest, an Image stamp of 1,024 x 1,024 off the cell grid: koala's three own
        // colours of 15 (the background free), hires' two of 16.
        {1028, 1032, PiecePath::diffusion, koala, 0, 1975, 602, 1060896ull * 1024 + ruled(33153, 32, 1975, 602), true},
        {1028, 1032, PiecePath::ordered, koala, 0, 1975, 602, 1060896ull * 384 + 2 * ruled(33153, 32, 1975, 602), true},
        {1032, 1032, PiecePath::diffusion, hires, 0, 648, 167, 1065024ull * 1024 + ruled(16641, 64, 648, 167), true},
        {1032, 1032, PiecePath::ordered, hires, 0, 648, 167, 1065024ull * 384 + 2 * ruled(16641, 64, 648, 167), true},
        // Allowed colours narrow the sets: 8 of 10.
        {1920, 1080, PiecePath::ordered, eight, 0x03ff, 1409, 217, 2073600ull * 384 + 2 * ruled(32400, 64, 1409, 217), false},
        // As measured before (25.7 s), all 16 allowed.
        {1920, 1080, PiecePath::diffusion, eight, 0, 175853, 24410, 2073600ull * 1024 + ruled(32400, 64, 175853, 24410), false},
        // Answered in 54 ms where the search prunes; 0.6 to 0.9 s on noise, the palette's colours
        // and NaN, which it prunes little or not at all.
        {256, 256, PiecePath::diffusion, eight, 0, 175853, 24410, 65536ull * 1024 + ruled(1024, 64, 175853, 24410), true},
        // Sixteen own colours of 16 are one set, but its search's bounds and first bar pass over
        // the cell 1,718 times (2,016 x 2,016 took 2.3 s and more).
        {2016, 2016, PiecePath::ordered, sixteen, 0, 1565, 153, 4064256ull * 384 + 2 * ruled(63504, 64, 1565, 153), false},
        {1536, 1536, PiecePath::ordered, sixteen, 0, 1565, 153, 2359296ull * 384 + 2 * ruled(36864, 64, 1565, 153), false},
        {1280, 1280, PiecePath::ordered, sixteen, 0, 1565, 153, 1638400ull * 384 + 2 * ruled(25600, 64, 1565, 153), true},
        // One cell counts as 64: 42 x 42 is the largest square cell of 8 own colours of 16.
        {42, 42, PiecePath::diffusion, PieceCellRule{42, 42, 8, 0}, 0, 175853, 24410, 1764ull * 1024 + ruled(64, 1764, 175853, 24410), true},
        {43, 43, PiecePath::diffusion, PieceCellRule{43, 43, 8, 0}, 0, 175853, 24410, 1849ull * 1024 + ruled(64, 1849, 175853, 24410), false},
        // A cell of 4,096 pixels may be; one more is too large. The nearest rule's search.
        {64, 64, PiecePath::nearest, PieceCellRule{64, 64, 1, 0}, 0, 68, 32, 4096ull * 16 + ruled(64, 4096, 68, 32), true},
        {65, 64, PiecePath::nearest, PieceCellRule{65, 64, 1, 0}, 0, 68, 32, 4160ull * 16 + ruled(64, 4160, 68, 32), false},
    };
    for (const Case& c : cases) {
        const PieceWork work = piece_work(c.w, c.h, c.path, c.cells, c.allowed);
        const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " road " +
                                 std::to_string(static_cast<int>(c.path));
        EXPECT_EQ(work.pixels, c.w * c.h) << what;
        EXPECT_EQ(work.passes, c.minima + c.totals) << what;
        EXPECT_EQ(work.cost, c.cost) << what;
        EXPECT_EQ(work.pixels <= kMostPiecePixels && work.cell_pixels <= kMostPieceCellPixels && work.cost <= kMostPieceCost,
                  c.within)
            << what;
    }
    // Sizes past 64 bits saturate.
    const PieceWork huge = piece_work(std::uint64_t{1} << 40, std::uint64_t{1} << 40, PiecePath::ordered, eight, 0);
    EXPECT_EQ(huge.pixels, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(huge.cost, std::numeric_limits<std::uint64_t>::max());

    // Every format of the catalogue, with the page's largest pieces on every road: an Image stamp
    // of 1,024 x 1,024 and a pasted picture of 1,024 x 1,024 fitted into the format's picture
    // (corrected for the pixel shape), each widened to whole cells wherever it lies when the cell
    // rule goes with it, and without the rule ("allow"). The rule is the one the page sends: none
    // where the format's own shares colours, follows sprites, checks what a cell holds or has no
    // cells; the background (0) free, and a reserved colour (5) too.
    const ColourSet background = 1u << 0;
    const ColourSet reserved = 1u << 5;
    struct PageRule {
        std::string_view mode;
        std::vector<PieceCellRule> rules;
    };
    const PageRule page_rules[] = {
        {"hires", {{8, 8, 2, 0}}},
        {"koala", {{4, 8, 3, background}, {4, 8, 2, background | reserved}}},
        {"hiresspr", {}}, {"koalaspr", {}}, {"hiresfli", {}}, {"koalafli", {}},
        {"afli", {{8, 1, 2, 0}}},
        {"fli", {}}, {"ecm", {}},
        {"hireschars", {{8, 8, 1, background}}},
        {"mcchars", {}}, {"ecmchars", {}}, {"sprites", {}}, {"hires16", {}}, {"mixed", {}}, {"chunky160", {}},
        {"chunky80", {}}, {"hires240", {}}, {"koalascpu", {}},
    };
    // A side of n pixels anywhere, out to whole cells of c: one cell more where it doesn't start on one.
    const auto widened = [](std::uint64_t n, std::uint64_t c) { return c == 1 ? n : ((n + c - 1) / c + 1) * c; };
    std::set<std::string_view> formats;
    for (std::size_t m = 0; m < kModeCount; ++m) {
        const ModeInfo& info = mode_info(static_cast<Mode>(m));
        const std::string_view key = kModeKeys[m];
        const auto row = std::find_if(std::begin(page_rules), std::end(page_rules),
                                      [&](const PageRule& r) { return r.mode == key; });
        ASSERT_NE(row, std::end(page_rules)) << key << ": the page's cell rule in it";
        formats.insert(key);
        const bool free_size = info.size.kind == ModeSize::Kind::free;
        const double picture_w = static_cast<double>(free_size ? info.size.max_w : info.w);
        const double picture_h = static_cast<double>(free_size ? info.size.max_h : info.h);
        const double shaped_w = std::max(1.0, std::round(1024.0 * static_cast<double>(info.px[1]) / static_cast<double>(info.px[0])));
        const double fit = std::min({1.0, picture_w / shaped_w, picture_h / 1024.0});
        const std::pair<std::uint64_t, std::uint64_t> pieces[] = {
            {1024, 1024},
            {static_cast<std::uint64_t>(std::max(1.0, std::round(shaped_w * fit))),
             static_cast<std::uint64_t>(std::max(1.0, std::round(1024.0 * fit)))},
        };
        for (const auto& [w, h] : pieces)
            for (const PiecePath path : {PiecePath::nearest, PiecePath::ordered, PiecePath::diffusion}) {
                std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes{{w, h}};
                std::vector<std::optional<PieceCellRule>> rules{std::nullopt};
                for (const PieceCellRule& rule : row->rules) {
                    sizes.emplace_back(widened(w, rule.cw), widened(h, rule.ch));
                    rules.emplace_back(rule);
                }
                for (std::size_t i = 0; i < rules.size(); ++i) {
                    const auto [rw, rh] = sizes[i];
                    const PieceWork work = piece_work(rw, rh, path, rules[i], 0);
                    EXPECT_TRUE(work.pixels <= kMostPiecePixels && work.cell_pixels <= kMostPieceCellPixels &&
                                work.cost <= kMostPieceCost)
                        << key << " " << rw << " x " << rh << " road " << static_cast<int>(path)
                        << (rules[i] ? " with cells" : "") << ": " << work.cost;
                }
            }
    }
    EXPECT_EQ(formats.size(), std::size(page_rules)) << "a format the catalogue no longer has";
}

} // namespace
} // namespace vardello
