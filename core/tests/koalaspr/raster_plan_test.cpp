#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koalaspr/placement_check.hpp"
#include "koalaspr/raster_plan.hpp"
#include "viewers/usage.hpp"

namespace vardello {
namespace {

PlacedSprite sprite(std::uint32_t x, std::uint32_t y, ColourIndex colour = 1, bool multicolor = false) {
    return {.pin = std::nullopt, .x = x, .y = y, .multicolor = multicolor, .colour = colour};
}

RegWrite put(std::uint8_t value, std::uint16_t address) { return {RegWrite::store, value, address}; }
RegWrite wait(std::uint8_t line) { return {RegWrite::wait_line, line, 0}; }

// The frame start's four writes of one slot.
void first_use(std::vector<RegWrite>& writes, std::size_t slot, std::size_t index, const PlacedSprite& s) {
    writes.push_back(put(static_cast<std::uint8_t>(s.y + 50), static_cast<std::uint16_t>(0xD001 + 2 * slot)));
    writes.push_back(put(static_cast<std::uint8_t>((s.x + 24) & 0xFF), static_cast<std::uint16_t>(0xD000 + 2 * slot)));
    writes.push_back(put(static_cast<std::uint8_t>(16 + index), static_cast<std::uint16_t>(0x43F8 + slot)));
    writes.push_back(put(s.colour, static_cast<std::uint16_t>(0xD027 + slot)));
}

// Eight sprites at the top, slot k's at x = 24k with colour k, then `more`.
std::vector<PlacedSprite> eight_then(std::vector<PlacedSprite> more, std::uint32_t first_y = 0) {
    std::vector<PlacedSprite> sprites;
    for (std::uint32_t k = 0; k < 8; ++k) sprites.push_back(sprite(24 * k, first_y, static_cast<ColourIndex>(k)));
    sprites.insert(sprites.end(), more.begin(), more.end());
    return sprites;
}

struct PlanCase {
    const char* name;
    std::vector<PlacedSprite> sprites;
    bool ok;
    std::string reason;
    std::vector<std::uint8_t> slots; // checked when the plan got as far as slots
    std::optional<std::size_t> blamed;
};

// Slot assignment and the failures, each case a list and what the plan says of it.
TEST(RasterPlan, SlotsAndFailures) {
    std::vector<PlacedSprite> nine_close, eight_close;
    for (std::uint32_t k = 0; k < 9; ++k) nine_close.push_back(sprite(0, k == 8 ? 22 : k));
    eight_close.assign(nine_close.begin(), nine_close.begin() + 8);
    // Slot 0 last used at y 23, slot 1 at 5, slots 2-7 at 6: the sprite at y 46 takes slot 1.
    std::vector<PlacedSprite> least_last = {sprite(0, 0), sprite(0, 5)};
    for (std::uint32_t k = 2; k < 8; ++k) least_last.push_back(sprite(24 * k, 6));
    least_last.push_back(sprite(0, 23));
    least_last.push_back(sprite(100, 46));
    // Eight sprites at y 0, then eight at y 23 whose code is due within line 72: the third
    // event's writes run into line 73.
    std::vector<PlacedSprite> late_more;
    for (std::uint32_t k = 0; k < 8; ++k) late_more.push_back(sprite(24 * k, 23, static_cast<ColourIndex>(k)));

    const PlanCase cases[] = {
        {"nine within 22 lines", nine_close, false, "more than 8 sprites on a line", {}, std::nullopt},
        {"eight within 22 lines", eight_close, true, "", {0, 1, 2, 3, 4, 5, 6, 7}, std::nullopt},
        {"empty slots first", {sprite(0, 0), sprite(0, 23)}, true, "", {0, 1}, std::nullopt},
        {"ninth at 22 under eight at 0", eight_then({sprite(0, 22)}), false, "more than 8 sprites on a line", {}, std::nullopt},
        {"ninth at 23 reuses slot 0", eight_then({sprite(0, 23)}), true, "", {0, 1, 2, 3, 4, 5, 6, 7, 0}, std::nullopt},
        {"least last y before the lower slot", least_last, true, "", {0, 1, 2, 3, 4, 5, 6, 7, 0, 1}, std::nullopt},
        {"(y, x) order, equal places keep list order", {sprite(50, 10), sprite(10, 10), sprite(10, 10), sprite(0, 5)},
         true, "", {3, 1, 2, 0}, std::nullopt},
        {"code late for its sprite", eight_then(late_more), false,
         "sprite 10 at 48, 23: its raster code can't be done in time (it ends on line 73, the sprite starts on 74)",
         {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7}, 10},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RasterPlan plan = plan_sprite_raster(c.sprites);
        EXPECT_EQ(plan.ok, c.ok);
        EXPECT_EQ(plan.reason, c.reason);
        EXPECT_EQ(plan.slots, c.slots);
        EXPECT_EQ(plan.blamed, c.blamed);
        if (!c.ok) {
            EXPECT_TRUE(plan.interrupts.empty());
            EXPECT_EQ(plan.cycles, 0u);
            EXPECT_EQ(plan.most, c.slots.empty() ? 0u : 8u);
        } else {
            EXPECT_FALSE(plan.interrupts.empty());
            EXPECT_EQ(assign_sprite_slots(c.sprites), c.slots);
        }
    }
    EXPECT_EQ(assign_sprite_slots(nine_close), std::nullopt);
}

// The choice among free slots, from each slot's last line.
TEST(RasterPlan, FreeSlotChoice) {
    constexpr std::optional<std::uint32_t> none;
    struct Case {
        const char* name;
        SlotLastLines last;
        std::uint32_t y;
        std::optional<std::uint8_t> slot;
    };
    const Case cases[] = {
        {"all empty: slot 0", {none, none, none, none, none, none, none, none}, 0, 0},
        {"an empty slot before a free used one", {0, none, none, none, none, none, none, none}, 23, 1},
        {"slot 1 (last y 5) before slot 0 (last y 10)", {10, 5, 20, 20, 20, 20, 20, 20}, 33, 1},
        {"equal last lines: the lower slot", {20, 5, 20, 20, 20, 20, 20, 5}, 43, 1},
        {"22 lines below is not free", {0, 0, 0, 0, 0, 0, 0, 0}, 22, std::nullopt},
        {"23 lines below is", {1, 1, 1, 0, 1, 1, 1, 1}, 23, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick_free_slot(c.last, c.y), c.slot);
    }
}

// Whole plans worked out by hand: interrupts, lines, waits, writes and cycles.
TEST(RasterPlan, WholePlans) {
    // No sprites: the frame start's three mask writes; 6 x 3 + 14 to enter + 34 to leave.
    {
        const RasterPlan plan = plan_sprite_raster({});
        ASSERT_TRUE(plan.ok);
        EXPECT_EQ(plan.cycles, 66u);
        EXPECT_EQ(plan.most, 0u);
        EXPECT_TRUE(plan.slots.empty());
        EXPECT_EQ(plan.interrupts, (std::vector<RasterInterrupt>{
                                       {{put(0, 0xD010), put(0, 0xD01C), put(0, 0xD015)}, 0, 251}}));
    }
    // Slot 0 at y 0, slots 1-7 at y 1; then A (y 40) on slot 0, due from line 72, and B (y 41)
    // and C (y 42) on slots 1 and 2, due from line 73. A opens an interrupt at line 72; leaving
    // it would end on line 73, so B stays in it behind a wait for 73; C is ready on 73 and
    // needs no wait of its own. Only C changes its slot's colour.
    {
        std::vector<PlacedSprite> sprites = {sprite(0, 0, 0)};
        for (std::uint32_t k = 1; k < 8; ++k) sprites.push_back(sprite(24 * (k - 1), 1, static_cast<ColourIndex>(k)));
        sprites.push_back(sprite(0, 40, 0));
        sprites.push_back(sprite(100, 41, 1));
        sprites.push_back(sprite(200, 42, 9));
        const RasterPlan plan = plan_sprite_raster(sprites);
        ASSERT_TRUE(plan.ok) << plan.reason;
        EXPECT_EQ(plan.slots, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2}));
        EXPECT_EQ(plan.most, 8u);
        std::vector<RegWrite> start;
        for (std::size_t k = 0; k < 8; ++k) first_use(start, k, k, sprites[k]);
        start.push_back(put(0x00, 0xD010));
        start.push_back(put(0x00, 0xD01C));
        start.push_back(put(0xFF, 0xD015));
        const std::vector<RegWrite> reuse = {
            put(90, 0xD001), put(24, 0xD000), put(24, 0x43F8),
            wait(73), put(91, 0xD003), put(124, 0xD002), put(25, 0x43F9),
            put(92, 0xD005), put(224, 0xD004), put(26, 0x43FA), put(9, 0xD029),
        };
        EXPECT_EQ(plan.interrupts, (std::vector<RasterInterrupt>{{start, 1, 251}, {reuse, 0, 72}}));
        // Frame start 35 x 6 + 14; the new interrupt 14 + 34; ten writes; one wait; leaving 34.
        EXPECT_EQ(plan.cycles, 224u + 48u + 60u + 13u + 34u);
    }
    // The X bit 8 goes to $D010 only when the mask changes: slot 0 moves from X 254 to X 256,
    // slot 1 from X 24 to X 24.
    {
        std::vector<PlacedSprite> sprites = {sprite(230, 0, 3, true)};
        for (std::uint32_t k = 1; k < 8; ++k) sprites.push_back(sprite(24 * (k - 1), 1, static_cast<ColourIndex>(k)));
        sprites.push_back(sprite(232, 30, 3, false));
        sprites.push_back(sprite(0, 31, 1));
        const RasterPlan plan = plan_sprite_raster(sprites);
        ASSERT_TRUE(plan.ok) << plan.reason;
        ASSERT_EQ(plan.interrupts.size(), 2u);
        const auto& start = plan.interrupts[0].writes;
        EXPECT_EQ(start[start.size() - 3], put(0x00, 0xD010));
        EXPECT_EQ(start[start.size() - 2], put(0x01, 0xD01C));
        EXPECT_EQ(start[start.size() - 1], put(0xFF, 0xD015));
        // Slot 0's event is due from line 72 (y 0 + 72), slot 1's from 73: one interrupt.
        EXPECT_EQ(plan.interrupts[1].line, 72);
        EXPECT_EQ(plan.interrupts[1].writes,
                  (std::vector<RegWrite>{put(80, 0xD001), put(0, 0xD000), put(24, 0x43F8), put(0x01, 0xD010),
                                         put(0x00, 0xD01C), wait(73), put(81, 0xD003), put(24, 0xD002),
                                         put(25, 0x43F9)}));
    }
    // A slot re-used 23 lines below: earliest = deadline = p.y + 72; the code fits that line.
    {
        const RasterPlan plan = plan_sprite_raster(eight_then({sprite(0, 23, 0)}));
        ASSERT_TRUE(plan.ok);
        ASSERT_EQ(plan.interrupts.size(), 2u);
        EXPECT_EQ(plan.interrupts[0].next, 1u);
        EXPECT_EQ(plan.interrupts[1].line, 72);
        EXPECT_EQ(plan.interrupts[1].next, 0u);
        EXPECT_EQ(plan.interrupts[1].writes, (std::vector<RegWrite>{put(73, 0xD001), put(24, 0xD000), put(24, 0x43F8)}));
    }
}

TEST(RasterPlan, FreeCycles) {
    // One sprite at y 0 on slot 0 (fetched on lines 50-71), one at y 100 on slot 2 (150-171).
    const std::vector<PlacedSprite> sprites = {sprite(0, 0), sprite(0, 100)};
    const std::vector<std::uint8_t> slots = {0, 2};
    const auto free = raster_free_cycles(sprites, slots);
    EXPECT_EQ(free[49], 59u);
    EXPECT_EQ(free[50], 54u);  // one run of one sprite
    EXPECT_EQ(free[51], 11u);  // a badline too
    EXPECT_EQ(free[71], 54u);
    EXPECT_EQ(free[72], 59u);
    EXPECT_EQ(free[155], 11u);
    EXPECT_EQ(free[3], 59u);   // no badline above line 48
    EXPECT_EQ(free[251], 59u); // nor below 247
    const std::vector<PlacedSprite> three = {sprite(0, 0), sprite(0, 0), sprite(0, 0)};
    const auto runs = raster_free_cycles(three, std::vector<std::uint8_t>{0, 1, 3});
    EXPECT_EQ(runs[60], 59u - 6u - 6u); // slots 0-1 one run, slot 3 another
    EXPECT_EQ(runs[59], 59u - 43u - 12u);
    const std::vector<PlacedSprite> four = {sprite(0, 0), sprite(0, 0), sprite(0, 0), sprite(0, 0)};
    const auto apart = raster_free_cycles(four, std::vector<std::uint8_t>{0, 2, 4, 6});
    EXPECT_EQ(apart[60], 59u - 8u - 12u);
    EXPECT_EQ(apart[59], 0u); // a badline with four runs: never below 0
}

struct CheckCase {
    const char* name;
    std::vector<PlacedSprite> sprites;
    std::optional<std::size_t> moved;
    std::int32_t x, y;
    std::optional<std::string> answer;
};

TEST(PlacementCheck, Cases) {
    const std::string overlap = "it overlaps another sprite";
    std::vector<PlacedSprite> eight;
    for (std::uint32_t k = 0; k < 8; ++k) eight.push_back(sprite(30 * k, 10));
    // Eight at the top and seven 23 lines below: the eighth below makes the code late.
    std::vector<PlacedSprite> late;
    for (std::uint32_t k = 0; k < 15; ++k) late.push_back(sprite(24 * (k % 8), k < 8 ? 0 : 23, static_cast<ColourIndex>(k % 8)));
    const CheckCase cases[] = {
        {"a drag to (-5, 250) is tested at (0, 179): 20 lines below", {sprite(20, 159)}, std::nullopt, -5, 250, overlap},
        {"... and 21 lines below", {sprite(20, 158)}, std::nullopt, -5, 250, std::nullopt},
        {"|dx| 23 overlaps", {sprite(101, 50)}, std::nullopt, 124, 50, overlap},
        {"|dx| 24 does not", {sprite(100, 50)}, std::nullopt, 124, 50, std::nullopt},
        {"odd x rounds down: 125 is 124", {sprite(100, 50)}, std::nullopt, 125, 50, std::nullopt},
        {"odd x rounds down: 123 is 122", {sprite(100, 50)}, std::nullopt, 123, 50, overlap},
        {"|dx| 23 to the left", {sprite(101, 50)}, std::nullopt, 78, 50, overlap},
        {"|dx| 25 to the left", {sprite(101, 50)}, std::nullopt, 76, 50, std::nullopt},
        {"|dy| 20 overlaps", {sprite(100, 50)}, std::nullopt, 100, 70, overlap},
        {"|dy| 21 does not", {sprite(100, 50)}, std::nullopt, 100, 71, std::nullopt},
        {"onto its own place", {sprite(100, 50), sprite(0, 0)}, 0, 100, 50, std::nullopt},
        {"onto another's place", {sprite(100, 50), sprite(0, 0)}, 0, 10, 5, overlap},
        {"a moved index outside the list moves nothing", {sprite(100, 50)}, 7, 100, 50, overlap},
        {"a ninth on lines holding eight", eight, std::nullopt, 290, 25, std::string("more than 8 sprites on a line")},
        {"moving one of the eight keeps eight", eight, 7, 290, 25, std::nullopt},
        {"a timing failure passes its reason on", late, std::nullopt, 168, 23,
         std::string("sprite 10 at 48, 23: its raster code can't be done in time (it ends on line 73, the sprite "
                     "starts on 74)")},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(koalaspr_check_placement(c.sprites, c.moved, c.x, c.y), c.answer);
    }
}

} // namespace
} // namespace vardello
