// The sprite list's upkeep: edge masks and their fades, the cover map, the colour re-choice,
// the helpful-sprite test with its 0.05 margin and the trim to the raster plan.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "koalaspr/raster_plan.hpp"
#include "koalaspr/upkeep.hpp"
#include "koalaspr_fixtures.hpp"

namespace vardello {
namespace {

using testing::placed;

bool all_set(const SpriteMask& m, std::size_t k0, std::size_t k1, std::size_t l0, std::size_t l1) {
    for (std::size_t k = k0; k <= k1; ++k)
        for (std::size_t l = l0; l <= l1; ++l)
            if (m[k * 12 + l] == 0) return false;
    return true;
}

std::size_t clear_count(const SpriteMask& m) {
    std::size_t n = 0;
    for (const std::uint8_t v : m) n += v == 0 ? 1 : 0;
    return n;
}

TEST(EdgeMasks, FadeWidthsFollowTheBlend) {
    const std::vector<PlacedSprite> one{placed(100, 80)};
    struct Case {
        float blend;
        std::size_t columns; // fade depth
        std::size_t lines;
    };
    for (const Case c : {Case{0.0f, 0, 0}, Case{0.5f, 2, 3}, Case{1.0f, 4, 6}, Case{0.1f, 1, 1}}) {
        const SpriteMask m = sprite_edge_masks(one, c.blend).front();
        // Everything inside the fade is shown; every faded side leaves some pixel clear.
        EXPECT_TRUE(all_set(m, c.lines, 20 - c.lines, c.columns, 11 - c.columns)) << c.blend;
        if (c.columns == 0) {
            EXPECT_EQ(clear_count(m), 0u);
            continue;
        }
        EXPECT_FALSE(all_set(m, c.lines, 20 - c.lines, 0, 0)) << c.blend;
        EXPECT_FALSE(all_set(m, c.lines, 20 - c.lines, 11, 11)) << c.blend;
        EXPECT_FALSE(all_set(m, 0, 0, c.columns, 11 - c.columns)) << c.blend;
        EXPECT_FALSE(all_set(m, 20, 20, c.columns, 11 - c.columns)) << c.blend;
    }
    // The ordered pattern: the left column at blend 1 has the ramp 1/8, which only thresholds
    // below it pass: of matrix column 50 % 4 = 2 (2, 14, 1, 13) only the 1, on lines 2 mod 4.
    const SpriteMask m = sprite_edge_masks(one, 1.0f).front();
    for (std::size_t k = 6; k <= 14; ++k) EXPECT_EQ(m[k * 12], (80 + k) % 4 == 2 ? 1 : 0) << k;
}

TEST(EdgeMasks, NoFadeAtThePictureEdgeOrAgainstOtherSprites) {
    const SpriteMask left = sprite_edge_masks(std::vector{placed(0, 80)}, 1.0f).front();
    EXPECT_TRUE(all_set(left, 6, 14, 0, 7));
    const SpriteMask right = sprite_edge_masks(std::vector{placed(296, 80)}, 1.0f).front();
    EXPECT_TRUE(all_set(right, 6, 14, 4, 11));
    const SpriteMask bottom = sprite_edge_masks(std::vector{placed(100, 179)}, 1.0f).front();
    EXPECT_TRUE(all_set(bottom, 6, 20, 4, 7));
    const SpriteMask top = sprite_edge_masks(std::vector{placed(100, 0)}, 1.0f).front();
    EXPECT_TRUE(all_set(top, 0, 14, 4, 7));
    // One line above the bottom, the line below is still inside and open.
    const SpriteMask above = sprite_edge_masks(std::vector{placed(100, 178)}, 1.0f).front();
    EXPECT_FALSE(all_set(above, 20, 20, 4, 7));
    // A sprite closed in by eight others shows every pixel.
    std::vector<PlacedSprite> grid;
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 3; ++c) grid.push_back(placed(100 + 24 * c, 50 + 21 * r));
    EXPECT_EQ(clear_count(sprite_edge_masks(grid, 1.0f)[4]), 0u);
}

TEST(CoverMap, LaterSpritesLieOverEarlierOnes) {
    const std::vector<Cover> empty = sprite_cover_map({}, {});
    ASSERT_EQ(empty.size(), 32000u);
    for (const Cover& c : empty) ASSERT_EQ(c.state, kUncovered);
    const std::vector<PlacedSprite> sprites{placed(0, 0), placed(12, 10)};
    std::vector<SpriteMask> masks(2);
    masks[0].fill(1);
    masks[1].fill(0);
    const std::vector<Cover> map = sprite_cover_map(sprites, masks);
    EXPECT_EQ(map[0], (Cover{0, 1}));
    EXPECT_EQ(map[10 * 160 + 6], (Cover{1, 0}));  // the second sprite's transparent pixel on top
    EXPECT_EQ(map[5 * 160 + 6], (Cover{0, 1}));
    EXPECT_EQ(map[30 * 160 + 17], (Cover{1, 0}));
    EXPECT_EQ(map[31 * 160 + 17].state, kUncovered);
}

TEST(RechooseColours, LargestGainAllowedAndNeverTheSharedColours) {
    GainTables gains;
    for (auto& row : gains.hires) row[10] = 2.0f, row[4] = 1.0f;
    for (auto& row : gains.multicolor) row[10] = 3.0f, row[13] = 3.0f, row[6] = 1.0f, row[7] = 1.0f;
    std::vector<Pin> pins{Pin{.x = 0, .y = 0, .own = 2, .id = 1}, Pin{.x = 50, .y = 0, .id = 2}};
    std::vector<PlacedSprite> sprites{placed(0, 0, 2, true, 0), placed(50, 0, 0, true, 1), placed(100, 0, 0, false),
                                      placed(150, 0, 0, true)};
    rechoose_sprite_colours(pins, sprites, gains, kAllColours, {10, 13});
    EXPECT_EQ(sprites[0].colour, 2); // a pin's own colour stays
    EXPECT_EQ(sprites[1].colour, 6); // a pin without one is recoloured; 6 before 7
    EXPECT_EQ(sprites[2].colour, 10);
    EXPECT_EQ(sprites[3].colour, 6);
    // Only the shared colours allowed: the fallback takes the lowest of them.
    rechoose_sprite_colours(pins, sprites, gains, 0x2400, {10, 13});
    EXPECT_EQ(sprites[3].colour, 10);
    rechoose_sprite_colours(pins, sprites, gains, 0x0010, {10, 13});
    EXPECT_EQ(sprites[2].colour, 4);
}

TEST(HelpfulSprites, TheMarginOfOneTwentiethDropsAutomaticSpritesOnly) {
    const std::vector<float> before(64000, 0.1f);
    const std::vector<float> exactly(64000, 0.05f); // 0.1f - 0.05f is 0.05f exactly
    const std::vector<float> better(64000, std::nextafter(0.05f, 0.0f));
    const std::vector<PlacedSprite> sprites{placed(0, 0), placed(100, 100, 1, false, 0), placed(200, 50)};
    EXPECT_EQ(keep_helpful_sprites(sprites, before, exactly), (std::vector{sprites[1]}));
    EXPECT_EQ(keep_helpful_sprites(sprites, before, better), sprites);
    // A pinned sprite stays even where it makes the picture worse.
    const std::vector<float> worse(64000, 1.0f);
    EXPECT_EQ(keep_helpful_sprites(sprites, before, worse), (std::vector{sprites[1]}));
    // The window: 2 pixels around the box, clipped; a change outside it doesn't count.
    std::vector<float> around = before;
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x)
            if (x >= 26 || y >= 23) around[y * 320 + x] = 0.0f;
    EXPECT_TRUE(keep_helpful_sprites(std::vector{placed(0, 0)}, before, around).empty());
    std::vector<float> inside = before;
    for (std::size_t y = 0; y < 23; ++y)
        for (std::size_t x = 0; x < 26; ++x) inside[y * 320 + x] = 0.0f;
    EXPECT_EQ(keep_helpful_sprites(std::vector{placed(0, 0)}, before, inside).size(), 1u);
}

TEST(TrimToPlan, DropsAutomaticSpritesUntilThePlanHolds) {
    // Nine sprites on one line: the plan fails; trimming drops one automatic sprite.
    std::vector<PlacedSprite> nine;
    for (std::uint32_t i = 0; i < 9; ++i) nine.push_back(placed(30 * i, 40, 1, false, i < 3 ? std::optional<std::size_t>(i) : std::nullopt));
    ASSERT_FALSE(plan_sprite_raster(nine).ok);
    const std::vector<PlacedSprite> trimmed = trim_sprites_to_plan(nine);
    EXPECT_EQ(trimmed.size(), 8u);
    EXPECT_TRUE(plan_sprite_raster(trimmed).ok);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(trimmed[i], nine[i]);
    // A list whose plan holds comes back equal; pinned sprites alone come back as they are.
    EXPECT_EQ(trim_sprites_to_plan(trimmed), trimmed);
    std::vector<PlacedSprite> pinned = nine;
    for (std::size_t i = 0; i < pinned.size(); ++i) pinned[i].pin = i;
    EXPECT_EQ(trim_sprites_to_plan(pinned), pinned);
    EXPECT_TRUE(trim_sprites_to_plan({}).empty());
}

} // namespace
} // namespace vardello
