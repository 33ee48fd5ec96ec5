// The dithers' fast colour searches against plain loops over every candidate: pair mixing's
// pruned, vectorised search (and its two-step form), and the nearest-colour search over the
// palette's channels. Random colours, colour sets, spreads, level counts and palettes, with
// duplicate palette colours and exact palette and mix colours so that ties occur; the fast search
// must give the same choice and the same cost bits.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "colour/colour_pairs.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "quantize/nearest.hpp"
#include "base/parallel.hpp"
#include "image/image.hpp"
#include "quantize/pairmix.hpp"

namespace vardello {
namespace {

// Tables (palette, levels, bias) and colours tried on each.
#ifdef VARDELLO_SANITIZED
constexpr int kRounds = 12;
constexpr int kColours = 100;
#else
constexpr int kRounds = 120;
constexpr int kColours = 500;
#endif

// Uniform floats from the generator's bits alone (the standard distributions differ between
// libraries).
struct Random {
    std::mt19937 bits;
    float unit() { return static_cast<float>(bits() >> 8) / 16777216.0f; }
    float in(float low, float high) { return low + (high - low) * unit(); }
    std::uint32_t below(std::uint32_t n) { return bits() % n; }
};

// The first candidate of least cost, in ColourPairs order and levels ascending; a colour with
// itself at level 0 only.
PairChoice plain_pair_choice(const PairMixTable& table, const Lab& p, ColourSet set, float spread) {
    PairChoice best{0, 0, 0, std::numeric_limits<float>::infinity()};
    const ColourPairs& pairs = colour_pairs();
    const unsigned n = table.n;
    for (std::size_t pair = 0; pair < 136; ++pair) {
        const std::uint8_t a = pairs[pair].first;
        const std::uint8_t b = pairs[pair].second;
        if (!(set >> a & 1u) || !(set >> b & 1u)) continue;
        const unsigned last = a == b ? 0 : n;
        for (unsigned k = 0; k <= last; ++k) {
            const float cost = pair_mix_penalty(k, n, table.bias) * (table.dists[pair] * spread) +
                               lab_distance2(p, table.mixes[pair * (n + 1) + k]);
            if (cost < best.cost) best = PairChoice{k, a, b, cost};
        }
    }
    return best;
}

std::uint8_t plain_nearest(const Lab& p, ColourSet set, const LabPalette& palette) {
    std::uint8_t best = 0;
    float best_d = std::numeric_limits<float>::infinity();
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (!(set >> c & 1u)) continue;
        const float d = lab_distance2(p, palette[c]);
        if (d < best_d) best = c, best_d = d;
    }
    return best;
}

// A palette of the table, or random Lab colours, some of them repeated.
LabPalette palette_for(Random& random, std::size_t round) {
    const auto& table = palette_table();
    if (round % 3 != 2) return palette_to_lab(table[round % table.size()].rgb);
    LabPalette palette{};
    for (std::size_t c = 0; c < 16; ++c) {
        if (c > 0 && random.below(5) == 0) {
            palette[c] = palette[random.below(static_cast<std::uint32_t>(c))];
        } else {
            palette[c] = Lab{random.in(0.0f, 100.0f), random.in(-100.0f, 100.0f), random.in(-100.0f, 100.0f)};
        }
    }
    return palette;
}

// Any size of set from empty to all 16, and the whole set often.
ColourSet set_for(Random& random) {
    switch (random.below(4)) {
    case 0: return kAllColours;
    case 1: return static_cast<ColourSet>(random.bits());
    default: {
        ColourSet set = 0;
        const std::uint32_t size = random.below(17);
        while (std::popcount(set) < static_cast<int>(size)) set = static_cast<ColourSet>(set | (1u << random.below(16)));
        return set;
    }
    }
}

// Random colours in and out of the Lab gamut, and exact palette colours and mixes.
Lab colour_for(Random& random, const LabPalette& palette, const PairMixTable& table) {
    switch (random.below(5)) {
    case 0: return palette[random.below(16)];
    case 1: return table.mixes[random.below(static_cast<std::uint32_t>(table.mixes.size()))];
    case 2: return Lab{random.in(-20.0f, 120.0f), random.in(-150.0f, 150.0f), random.in(-150.0f, 150.0f)};
    default: return Lab{random.in(0.0f, 100.0f), random.in(-60.0f, 60.0f), random.in(-60.0f, 60.0f)};
    }
}

float spread_for(Random& random) {
    constexpr float kSpreads[] = {0.0f, 0.15f, 1.0f, 4.0f, 1e30f};
    return random.below(3) == 0 ? random.in(0.0f, 2.0f) : kSpreads[random.below(5)];
}

void expect_same(const PairChoice& fast, const PairChoice& plain) {
    EXPECT_EQ(fast.a, plain.a);
    EXPECT_EQ(fast.b, plain.b);
    EXPECT_EQ(fast.level, plain.level);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fast.cost), std::bit_cast<std::uint32_t>(plain.cost));
}

TEST(PairMixSearch, ChoosesAsThePlainLoopOverEveryCandidate) {
    Random random{std::mt19937(20261214)};
    // Level counts of the dithers' maps, odd ones, and tables searched candidate by candidate.
    constexpr unsigned kLevels[] = {1, 2, 3, 4, 8, 16, 64, 255, 256, 300};
    for (int round = 0; round < kRounds; ++round) {
        const LabPalette palette = palette_for(random, static_cast<std::size_t>(round));
        const unsigned n = kLevels[random.below(std::size(kLevels))];
        const float bias = random.below(2) == 0 ? 0.0f : 0.3f;
        const PairMixTable table = pair_mix_table(palette, n, bias);
        PairMixChoices choices;
        for (int i = 0; i < kColours; ++i) {
            const Lab p = colour_for(random, palette, table);
            const ColourSet set = set_for(random);
            const float spread = spread_for(random);
            SCOPED_TRACE(testing::Message() << "round " << round << " n " << n << " bias " << bias << " set " << set
                                            << " spread " << spread << " Lab " << p.l << " " << p.a << " " << p.b);
            const PairChoice plain = plain_pair_choice(table, p, set, spread);
            expect_same(choose_pair_mix(table, p, set, spread), plain);
            if (set != 0) {
                pair_mix_choices(table, p, spread, choices);
                expect_same(choose_from_pair_mix_choices(choices, set), plain);
            }
            if (HasFailure()) return;
        }
    }
}

TEST(PairMixSearch, NaNColoursAndSpreadsAreNeverChosen) {
    const LabPalette palette = palette_to_lab(palette_table()[0].rgb);
    const PairMixTable table = pair_mix_table(palette, 4, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const ColourSet set : {kAllColours, ColourSet{0x00F0}}) {
        expect_same(choose_pair_mix(table, Lab{nan, 0.0f, 0.0f}, set, 0.15f),
                    plain_pair_choice(table, Lab{nan, 0.0f, 0.0f}, set, 0.15f));
        expect_same(choose_pair_mix(table, palette[5], set, nan), plain_pair_choice(table, palette[5], set, nan));
    }
}

TEST(NearestColourSearch, ChoosesAsThePlainLoopOverTheSet) {
    Random random{std::mt19937(7)};
    for (int round = 0; round < kRounds; ++round) {
        const LabPalette palette = palette_for(random, static_cast<std::size_t>(round));
        const PaletteChannels channels = palette_channels(palette);
        const PairMixTable table = pair_mix_table(palette, 2, 0.0f);
        for (int i = 0; i < 4 * kColours; ++i) {
            const Lab p = colour_for(random, palette, table);
            const ColourSet set = set_for(random);
            const std::uint8_t plain = plain_nearest(p, set, palette);
            ASSERT_EQ(nearest_allowed_colour(p, set, channels), plain) << "round " << round << " set " << set;
            ASSERT_EQ(nearest_allowed_colour(p, set, palette), plain) << "round " << round << " set " << set;
        }
    }
}

// A picture's nearest colours, where pixels repeat their left or upper neighbour (as an enlarged
// picture does), are each pixel's own search: a repeat under another allowed set, a NaN, a -0
// beside a 0 and a value far beyond white included, on one thread and many.
TEST(NearestColourSearch, PictureWithRepeatsIsEachPixelsOwnSearch) {
    Random random{std::mt19937(21)};
    const LabPalette palette = palette_for(random, 3);
    const PaletteChannels channels = palette_channels(palette);
    RgbImage picture(53, 41);
    std::vector<ColourSet> sets(picture.pixels.size());
    for (std::size_t y = 0; y < picture.h; ++y)
        for (std::size_t x = 0; x < picture.w; ++x) {
            const std::size_t i = y * picture.w + x;
            const std::uint32_t pick = random.below(8);
            if (pick < 3 && x > 0) {
                picture.pixels[i] = picture.pixels[i - 1];
            } else if (pick < 6 && y > 0) {
                picture.pixels[i] = picture.pixels[i - picture.w];
            } else {
                for (float& c : picture.pixels[i]) c = random.in(0.0f, 255.0f);
            }
            if (random.below(50) == 0) picture.pixels[i][1] = std::numeric_limits<float>::quiet_NaN();
            if (random.below(50) == 0) picture.pixels[i][2] = random.below(2) == 0 ? 0.0f : -0.0f;
            // Far beyond white: an infinite linear value, whose cube root only the C library takes.
            if (random.below(60) == 0) picture.pixels[i][0] = 1e30f;
            sets[i] = random.below(4) == 0 ? set_for(random) : ColourSet{0x0F0F};
        }
    for (const std::vector<ColourSet>& allowed : {std::vector<ColourSet>{}, sets}) {
        std::vector<std::uint8_t> own(picture.pixels.size());
        for (std::size_t i = 0; i < own.size(); ++i)
            own[i] = nearest_allowed_colour(srgb_to_lab(picture.pixels[i]), pixel_set(allowed, i), channels);
        for (const std::size_t threads : {std::size_t{1}, std::size_t{8}})
            EXPECT_EQ(parallel::with_threads(threads, [&] { return quantize_nearest(picture, palette, allowed); }), own)
                << threads << " threads, sets " << !allowed.empty();
    }
    // The same searches a block of rows at a time, with one set for every pixel.
    for (const ColourSet set : {kAllColours, ColourSet{0x0F0F}}) {
        std::vector<std::uint8_t> own(picture.pixels.size());
        for (std::size_t i = 0; i < own.size(); ++i)
            own[i] = nearest_allowed_colour(srgb_to_lab(picture.pixels[i]), set, channels);
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, picture.h}) {
            std::vector<std::uint8_t> rows(own.size(), 99);
            for (std::size_t y = 0; y < picture.h; y += block) {
                const std::size_t n = std::min(block, picture.h - y) * picture.w;
                quantize_nearest_rows(std::span<const Rgb>(picture.pixels).subspan(y * picture.w, n), picture.w,
                                      channels, set, std::span<std::uint8_t>(rows).subspan(y * picture.w, n));
            }
            EXPECT_EQ(rows, own) << "blocks of " << block << " rows, set " << set;
        }
    }
}

} // namespace
} // namespace vardello
