// The solved sprites of a bitmap-with-sprites picture as pinned sprite settings.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "export/solved_sprites.hpp"
#include "koalaspr_fixtures.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

Conversion sprite_conversion(const std::vector<Pin>& pins, std::vector<PlacedSprite> sprites) {
    Conversion c;
    c.settings = settings_default();
    c.settings.format = Mode::koalaspr;
    c.settings.ks.pins = pins;
    c.settings.ks.avoid = {{8, 8}};
    c.settings.ks.kinds = SpriteKinds::mc;
    c.settings.ks.blend = 0.25f;
    c.picture = std::make_shared<const KoalaSpritesPicture>(
        testing::sprites_record(false, testing::filled_picture(1), std::move(sprites), {4, 11}));
    c.indexes = c.picture->indexes();
    return c;
}

TEST(PinsFromSolvedSprites, EverySolvedSpritePinnedKeepingTheIdsOfPinsAtItsPlace) {
    const std::vector<Pin> pins = {{40, 30, PinKind::auto_, std::nullopt, 7},
                                   {40, 30, PinKind::hires, std::nullopt, 9},
                                   {100, 50, PinKind::mc, 2, 3}};
    struct Case {
        std::vector<PlacedSprite> sprites;
        std::vector<std::uint32_t> ids;
    };
    const Case cases[] = {
        // Two solved sprites where two pins sit keep both ids; the pin left over is gone.
        {{testing::placed(40, 30, 5, true), testing::placed(40, 30, 6), testing::placed(200, 60, 2)}, {7, 9, 10}},
        // One sprite there keeps the first pin's id; a sprite without a pin gets a fresh one.
        {{testing::placed(200, 60, 2), testing::placed(40, 30, 5)}, {8, 7}},
    };
    for (const Case& c : cases) {
        const SolvedSpriteSettings solved = pins_from_solved_sprites(sprite_conversion(pins, c.sprites));
        ASSERT_TRUE(solved.ks.has_value());
        EXPECT_FALSE(solved.sheet.has_value());
        const KoalaSprites& ks = *solved.ks;
        ASSERT_EQ(ks.pins.size(), c.sprites.size());
        for (std::size_t i = 0; i < c.sprites.size(); ++i) {
            EXPECT_EQ(ks.pins[i].x, static_cast<std::int32_t>(c.sprites[i].x));
            EXPECT_EQ(ks.pins[i].y, static_cast<std::int32_t>(c.sprites[i].y));
            EXPECT_EQ(ks.pins[i].kind, c.sprites[i].multicolor ? PinKind::mc : PinKind::hires);
            EXPECT_EQ(ks.pins[i].own, OptionalColour(c.sprites[i].colour));
            EXPECT_EQ(ks.pins[i].id, c.ids[i]) << i;
        }
        EXPECT_EQ(ks.auto_, 0u);
        EXPECT_TRUE(ks.avoid.empty());
        EXPECT_EQ(ks.d025, OptionalColour(4));
        EXPECT_EQ(ks.d026, OptionalColour(11));
        EXPECT_EQ(ks.kinds, SpriteKinds::mc);
        EXPECT_EQ(ks.blend, 0.25f);
        // What normalisation makes of it is what it is already.
        Settings s = settings_default();
        s.ks = ks;
        EXPECT_EQ(normalize_settings(s)->ks, ks);
    }
}

TEST(PinsFromSolvedSprites, NothingForOtherConversions) {
    Conversion plain;
    plain.settings = settings_default();
    const SolvedSpriteSettings none = pins_from_solved_sprites(plain);
    EXPECT_FALSE(none.ks.has_value());
    EXPECT_FALSE(none.sheet.has_value());
}

} // namespace
} // namespace vardello
