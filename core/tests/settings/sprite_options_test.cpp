/*
 * Feeds hand-made sprite settings through normalize_koala_sprites and colour sets through
 * lowest_free_colour, and compares the results with tables of wanted values. The position cases
 * all go into one KoalaSprites that is normalised once, so list order and id numbering are checked
 * along with the coordinates. The blend and colour cases each get a fresh KoalaSprites, because
 * those settings hold one value per record.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "settings/sprite_options.hpp"

namespace vardello {
namespace {

// Wanted x values are even and lie in 0 to 296, wanted y values lie in 0 to 179: x 5 becomes 4,
// 295 becomes 294 and 297 becomes 296. The int32 limits would show an overflow in that arithmetic.
TEST(NormalizeKoalaSprites, PutsPinsAndAvoidedPointsOnSpritePositions) {
    struct Case { std::int32_t x, y, want_x, want_y; };
    const Case cases[] = {
        {-3, 0, 0, 0},     {297, 0, 296, 0},  {5, 400, 4, 179}, {-1, -5, 0, 0},
        {296, 179, 296, 179}, {295, 178, 294, 178},
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 0, 179},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 296, 0},
    };
    KoalaSprites ks;
    for (const Case& c : cases) {
        ks.pins.push_back(Pin{c.x, c.y, PinKind::mc, 15, 0});
        ks.avoid.push_back(Avoid{c.x, c.y});
    }
    const SpriteOptions options = normalize_koala_sprites(ks);
    // Two cases end on 0,0 and two on 296,0, so equal sizes also show that points which coincide
    // are kept.
    ASSERT_EQ(options.pins.size(), std::size(cases));
    ASSERT_EQ(options.avoid.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(options.pins[i].x, cases[i].want_x) << cases[i].x;
        EXPECT_EQ(options.pins[i].y, cases[i].want_y) << cases[i].y;
        EXPECT_EQ(options.avoid[i], (Avoid{cases[i].want_x, cases[i].want_y}));
        // Pins given id 0 are numbered from 1 in list order.
        EXPECT_EQ(options.pins[i].id, i + 1);
        EXPECT_EQ(options.pins[i].own, 15);
        EXPECT_EQ(options.pins[i].kind, PinKind::mc);
    }
}

TEST(NormalizeKoalaSprites, KeepsTheFirst64PinsWithIdsMadeUniqueOverAll) {
    KoalaSprites ks;
    // These positions are already even and in range, so they pass unchanged; colour 16 is past the
    // last index, 15, and comes back as no colour.
    for (int i = 0; i < 64; ++i) ks.pins.push_back(Pin{2 * i, i, PinKind::auto_, 16, 0});
    for (std::uint32_t id = 100; id < 106; ++id) ks.pins.push_back(Pin{0, 0, PinKind::hires, 3, id});
    const SpriteOptions options = normalize_koala_sprites(ks);
    ASSERT_EQ(options.pins.size(), 64u);
    // The six cut pins' ids (up to 105) still count: the zeros get 106 on.
    EXPECT_EQ(options.pins.front().id, 106u);
    // Sixty-four zeros numbered from 106 end at 106 + 63 = 169.
    EXPECT_EQ(options.pins.back().id, 169u);
    EXPECT_EQ(options.pins[10].x, 20);
    EXPECT_EQ(options.pins[10].own, std::nullopt);
}

TEST(NormalizeKoalaSprites, BoundsTheNumbersAndSharedColours) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float blend;
        std::uint64_t auto_;
        OptionalColour d025, d026;
        float want_blend;
        std::uint64_t want_auto;
        OptionalColour want_d025, want_d026;
    };
    // Infinities of either sign give 0.5 like NaN, while finite blends are clamped to 0 to 1. When
    // both shared colours are 5, d025 keeps it and d026 is emptied.
    const Case cases[] = {
        {kNan, 200, 5, 5, 0.5f, 64, 5, std::nullopt},
        {1.7f, 64, 3, 4, 1.0f, 64, 3, 4},
        {-0.5f, 10, 20, 5, 0.0f, 10, std::nullopt, 5},
        {kInf, 0, std::nullopt, 16, 0.5f, 0, std::nullopt, std::nullopt},
        {-kInf, 65, 15, std::nullopt, 0.5f, 64, 15, std::nullopt},
        {0.25f, 63, std::nullopt, 0, 0.25f, 63, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        KoalaSprites ks;
        ks.blend = c.blend;
        ks.auto_ = c.auto_;
        ks.d025 = c.d025;
        ks.d026 = c.d026;
        ks.kinds = SpriteKinds::mc;
        const SpriteOptions options = normalize_koala_sprites(ks);
        EXPECT_EQ(options.blend, c.want_blend) << c.blend;
        EXPECT_EQ(options.auto_, c.want_auto);
        EXPECT_EQ(options.d025, c.want_d025);
        EXPECT_EQ(options.d026, c.want_d026);
        EXPECT_EQ(options.kinds, SpriteKinds::mc);
    }
}

TEST(LowestFreeColour, TakesTheLowestUnusedColourOfTheSet) {
    struct Case { ColourSet set; std::vector<ColourIndex> used; ColourIndex want; };
    // Bit n of the set stands for colour n. When each member is used, the lowest member is wanted
    // again (2 for the set of 2 and 5), and an empty set gives 0.
    const Case cases[] = {
        {(1 << 2) | (1 << 5), {2}, 5},
        {(1 << 2) | (1 << 5), {2, 5}, 2},
        {(1 << 2) | (1 << 5), {}, 2},
        {0, {}, 0},
        {0, {1, 2}, 0},
        {0xFFFF, {0, 1}, 2},
        {0x8000, {3}, 15},
        {0x8001, {0, 15}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lowest_free_colour(c.set, c.used), c.want) << c.set << " " << c.used.size();
}

} // namespace
} // namespace vardello
