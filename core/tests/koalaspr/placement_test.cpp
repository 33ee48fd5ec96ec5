// Sprite placement: pins first and their refusals, the best-first search with its limits
// (overlap, 8 sprites a line, avoided points, 64 in all, 400 refusals), the ties, the colour
// and kind choice, all under a raster check the tests control.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koalaspr/place.hpp"
#include "koalaspr_fixtures.hpp"

namespace vardello {
namespace {

// Gains of `value` for the colour in every wide pixel of a table.
GainTables uniform_gains(std::size_t colour, float hires, float multicolor) {
    GainTables g;
    for (auto& row : g.hires) row[colour] = hires;
    for (auto& row : g.multicolor) row[colour] = multicolor;
    return g;
}

SpriteOptions options_with(std::uint64_t auto_count, float blend = 0.0f) {
    SpriteOptions o;
    o.auto_ = auto_count;
    o.blend = blend;
    return o;
}

Pin pin_at(std::int32_t x, std::int32_t y, PinKind kind = PinKind::auto_, OptionalColour own = std::nullopt) {
    return Pin{.x = x, .y = y, .kind = kind, .own = own, .id = 1};
}

RasterCheck accept_all(std::size_t* calls = nullptr) {
    return [calls](std::span<const PlacedSprite>) -> std::optional<std::string> {
        if (calls) ++*calls;
        return std::nullopt;
    };
}

const SharedColours kShared{10, 13};

TEST(Placement, PinsAreRefusedInOrderWithTheirReasons) {
    struct Case {
        const char* what;
        std::vector<Pin> pins;
        std::vector<std::size_t> kept;
        std::vector<PinProblem> dropped;
    };
    std::vector<Pin> eight;
    for (std::int32_t i = 0; i < 8; ++i) eight.push_back(pin_at(24 * i, 10 + i));
    std::vector<Pin> ninth = eight;
    ninth.push_back(pin_at(200, 30)); // lines 30..52 meet the eight spans 10..39
    std::vector<Pin> below = eight;
    below.push_back(pin_at(200, 40)); // first line after the last span (17 + 22 = 39)
    const std::vector<Case> cases = {
        {"24 pixels beside", {pin_at(0, 0), pin_at(24, 5)}, {0, 1}, {}},
        {"22 pixels beside", {pin_at(0, 0), pin_at(22, 0)}, {0}, {{1, "it overlaps another sprite"}}},
        {"21 lines below", {pin_at(0, 0), pin_at(2, 21)}, {0, 1}, {}},
        {"20 lines below", {pin_at(0, 0), pin_at(0, 20)}, {0}, {{1, "it overlaps another sprite"}}},
        {"a ninth on the lines", ninth, {0, 1, 2, 3, 4, 5, 6, 7}, {{8, "a line would have more than 8 sprites"}}},
        {"below the eight", below, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}},
    };
    const GainTables gains = uniform_gains(1, 1.0f, 0.0f);
    for (const Case& c : cases) {
        SpriteOptions o = options_with(0);
        o.pins = c.pins;
        const Placement p = place_sprites(o, gains, kAllColours, kShared, accept_all());
        std::vector<std::size_t> kept;
        for (const PlacedSprite& s : p.sprites) kept.push_back(s.pin.value_or(99));
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_EQ(p.dropped, c.dropped) << c.what;
    }
    // A pin the raster check refuses carries the check's reason.
    SpriteOptions o = options_with(0);
    o.pins = {pin_at(0, 0), pin_at(100, 100)};
    const RasterCheck second_refused = [](std::span<const PlacedSprite> list) -> std::optional<std::string> {
        if (list.size() == 2) return "the raster code runs into the frame start";
        return std::nullopt;
    };
    const Placement p = place_sprites(o, gains, kAllColours, kShared, second_refused);
    ASSERT_EQ(p.sprites.size(), 1u);
    EXPECT_EQ(p.dropped, (std::vector<PinProblem>{{1, "the raster code runs into the frame start"}}));
}

TEST(Placement, TheSearchTakesTheTopLeftOfEqualScoresAndKeepsItsLimits) {
    // Equal gains everywhere and no ring: rows fill left to right, 8 a line, 8 rows of 8.
    std::size_t calls = 0;
    const Placement p = place_sprites(options_with(64), uniform_gains(1, 1.0f, 0.0f), kAllColours, kShared,
                                      accept_all(&calls));
    ASSERT_EQ(p.sprites.size(), 64u);
    EXPECT_EQ(calls, 64u);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(p.sprites[i].x, 24 * (i % 8)) << i;
        EXPECT_EQ(p.sprites[i].y, 23 * (i / 8)) << i;
        EXPECT_FALSE(p.sprites[i].multicolor);
        EXPECT_EQ(p.sprites[i].colour, 1);
    }
    // Pins count towards the 64.
    SpriteOptions o = options_with(64);
    o.pins = {pin_at(0, 0), pin_at(24, 0), pin_at(48, 0), pin_at(72, 0)};
    const Placement with_pins = place_sprites(o, uniform_gains(1, 1.0f, 0.0f), kAllColours, kShared, accept_all());
    ASSERT_EQ(with_pins.sprites.size(), 64u);
    EXPECT_EQ(with_pins.sprites[4].pin, std::nullopt);
    EXPECT_EQ(with_pins.sprites[4].x, 96u);
    // auto stops the search; auto 0 places pins only, avoided points or not.
    EXPECT_EQ(place_sprites(options_with(5), uniform_gains(1, 1.0f, 0.0f), kAllColours, kShared, accept_all())
                  .sprites.size(),
              5u);
    SpriteOptions pins_only = options_with(0);
    pins_only.pins = {pin_at(0, 0)};
    pins_only.avoid = {Avoid{0, 0}};
    EXPECT_EQ(place_sprites(pins_only, uniform_gains(1, 1.0f, 0.0f), kAllColours, kShared, accept_all()).sprites.size(),
              1u);
}

TEST(Placement, AvoidedPointsLowScoresAndRefusals) {
    const GainTables gains = uniform_gains(1, 1.0f, 0.0f);
    // An avoided point at the corner blocks the candidates whose box would cover it.
    SpriteOptions avoid = options_with(1);
    avoid.avoid = {Avoid{0, 0}};
    const Placement a = place_sprites(avoid, gains, kAllColours, kShared, accept_all());
    ASSERT_EQ(a.sprites.size(), 1u);
    EXPECT_EQ(a.sprites[0].x, 24u);
    EXPECT_EQ(a.sprites[0].y, 0u);
    // A score below 20 places nothing: 252 wide pixels of 0.079.
    EXPECT_TRUE(place_sprites(options_with(64), uniform_gains(1, 0.079f, 0.0f), kAllColours, kShared, accept_all())
                    .sprites.empty());
    // A refused candidate is not tried again: the next one along the row is.
    const RasterCheck corner_refused = [](std::span<const PlacedSprite> list) -> std::optional<std::string> {
        if (list.back().x == 0 && list.back().y == 0) return "no";
        return std::nullopt;
    };
    const Placement r = place_sprites(options_with(1), gains, kAllColours, kShared, corner_refused);
    ASSERT_EQ(r.sprites.size(), 1u);
    EXPECT_EQ(r.sprites[0].x, 2u);
    // A check that refuses every automatic sprite ends the search at its 400th refusal.
    std::size_t calls = 0;
    const RasterCheck refuse = [&calls](std::span<const PlacedSprite> list) -> std::optional<std::string> {
        ++calls;
        if (!list.back().pin) return "more than 8 sprites on a line";
        return std::nullopt;
    };
    SpriteOptions o = options_with(64);
    o.pins = {pin_at(100, 100)};
    const Placement refused = place_sprites(o, gains, kAllColours, kShared, refuse);
    EXPECT_EQ(refused.sprites.size(), 1u);
    EXPECT_EQ(calls, 1u + kMaxRefusals);
}

TEST(Placement, KindAndColourChoice) {
    struct Case {
        const char* what;
        GainTables gains;
        ColourSet allowed;
        SpriteKinds kinds;
        std::optional<Pin> pin; // else the first automatic sprite
        std::optional<std::pair<bool, ColourIndex>> expected; // none: nothing placed
    };
    GainTables hires_tie = uniform_gains(3, 1.0f, 1.0f);
    GainTables colour_tie = uniform_gains(5, 1.0f, 0.0f);
    for (auto& row : colour_tie.hires) row[2] = 1.0f;
    GainTables mc_better = uniform_gains(4, 1.0f, 2.0f);
    const std::vector<Case> cases = {
        {"hires before multicolor on ties", hires_tie, kAllColours, SpriteKinds::both, {}, {{false, 3}}},
        {"the lower colour on ties", colour_tie, kAllColours, SpriteKinds::both, {}, {{false, 2}}},
        {"multicolor when it scores more", mc_better, kAllColours, SpriteKinds::both, {}, {{true, 4}}},
        {"kinds hires", mc_better, kAllColours, SpriteKinds::hires, {}, {{false, 4}}},
        {"a colour outside allowed is never taken", mc_better, 0x00EF, SpriteKinds::both, {}, std::nullopt},
        {"no usable colour places no automatic sprite", uniform_gains(10, 5.0f, 5.0f), 0x0400, SpriteKinds::mc, {},
         std::nullopt},
        {"a pin's own colour outside allowed is kept", mc_better, 0x0010, SpriteKinds::both,
         pin_at(0, 0, PinKind::auto_, 7), {{false, 7}}},
        {"a pin's own colour may be $D025", mc_better, kAllColours, SpriteKinds::both,
         pin_at(0, 0, PinKind::hires, 10), {{false, 10}}},
        {"a pin with its own colour keeps the kind it was tried as", mc_better, kAllColours, SpriteKinds::hires,
         pin_at(0, 0, PinKind::mc, 13), {{true, 13}}},
        {"a multicolor pin without a usable colour falls back", mc_better, 0x2400, SpriteKinds::both,
         pin_at(0, 0, PinKind::mc), {{true, 10}}},
        {"a hires pin without a usable colour falls back", mc_better, 0x2400, SpriteKinds::mc,
         pin_at(0, 0, PinKind::hires), {{false, 10}}},
    };
    for (const Case& c : cases) {
        SpriteOptions o = options_with(c.pin ? 0 : 1);
        o.kinds = c.kinds;
        if (c.pin) o.pins = {*c.pin};
        const Placement p = place_sprites(o, c.gains, c.allowed, kShared, accept_all());
        if (!c.expected) {
            EXPECT_TRUE(p.sprites.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(p.sprites.size(), 1u) << c.what;
        EXPECT_EQ(p.sprites[0].multicolor, c.expected->first) << c.what;
        EXPECT_EQ(p.sprites[0].colour, c.expected->second) << c.what;
    }
}

TEST(Placement, TheRingPullsSpritesToWhereTheirSurroundingsGainLeast) {
    // A block of gain 24 x 21 hires pixels at (100, 60) inside a weaker field: with blend the
    // sprite centres on the block; without, the field's equal scores go top-left first only
    // where the block doesn't reach.
    GainTables gains;
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 160; ++x) {
            const bool block = y >= 60 && y < 81 && x >= 50 && x < 62;
            gains.hires[y * 160 + x][1] = block ? 1.0f : 0.5f;
        }
    for (const float blend : {0.0f, 1.0f}) {
        const Placement p = place_sprites(options_with(1, blend), gains, kAllColours, kShared, accept_all());
        ASSERT_EQ(p.sprites.size(), 1u);
        EXPECT_EQ(p.sprites[0].x, 100u) << blend;
        EXPECT_EQ(p.sprites[0].y, 60u) << blend;
    }
}

} // namespace
} // namespace vardello
