// The band-change schedule: the writes every later band needs, their placement into the lines
// between of each chip (windows, capacities, the one write left out) and the refusal.

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "flispr/schedule.hpp"

namespace vardello {
namespace {

TEST(FliSpritesSchedule, WritesOfTheLaterBands) {
    const std::vector<BandWrite> writes = fli_sprites_band_writes();
    ASSERT_EQ(writes.size(), 174u);
    // Sprite 1's second band (entry 6, top 42, pointer 70) comes first of its sprite.
    const std::vector<BandWrite> sprite1 = {writes.begin() + 24, writes.begin() + 30};
    const std::vector<BandWrite> expected = {
        {2, 39, 0, 0xD003, true, 92},    {37, 41, 0, 0x47F9, true, 70}, {39, 43, 0, 0x4BF9, true, 70},
        {41, 45, 0, 0x4FF9, true, 70},   {43, 47, 0, 0x43F9, true, 70}, {41, 41, 26, 0xD028, false, 0},
    };
    EXPECT_EQ(sprite1, expected);
    // The colour writes' earliest cycles, sprites 0-6.
    std::vector<std::uint32_t> cycles(7, 0);
    for (const BandWrite& w : writes)
        if (!w.has_value) cycles[w.reg - 0xD027] = w.min_cycle;
    EXPECT_EQ(cycles, (std::vector<std::uint32_t>{20, 26, 32, 38, 44, 50, 55}));
}

TEST(FliSpritesSchedule, PlacedInTheirWindowsWithinEachLinesCapacity) {
    const std::vector<BandWrite> writes = fli_sprites_band_writes();
    for (const FliSpritesChip& chip : fli_sprites_chips()) {
        SCOPED_TRACE(chip.name);
        const auto plan = place_band_writes(chip);
        ASSERT_TRUE(plan.has_value()) << plan.error().detail();
        std::size_t placed = 0;
        // Each write of the list is found in a line of its window, once.
        std::map<std::int32_t, std::vector<LineWrite>> left = *plan;
        for (const BandWrite& w : writes) {
            const LineWrite as_placed{w.min_cycle, w.reg, w.has_value, w.value};
            bool found = false;
            for (std::int32_t line = std::max(w.first_line, 1); line <= std::min(w.last_line, 197) && !found; ++line) {
                auto it = left.find(line);
                if (it == left.end()) continue;
                auto hit = std::find(it->second.begin(), it->second.end(), as_placed);
                if (hit == it->second.end()) continue;
                it->second.erase(hit);
                found = true;
            }
            if (found) {
                ++placed;
            } else {
                EXPECT_EQ(w.reg, 0x4BFE);
                EXPECT_EQ(w.first_line, 199);
                EXPECT_EQ(w.last_line, 203);
            }
        }
        EXPECT_EQ(placed, 173u);
        for (const auto& [line, rest] : left) EXPECT_TRUE(rest.empty()) << line;
        for (const auto& [line, list] : *plan) {
            EXPECT_EQ(line % 2, 1);
            EXPECT_GE(line, 1);
            EXPECT_LE(line, 197);
            EXPECT_LE(static_cast<std::int32_t>(list.size()), line_between_capacity(chip, line)) << line;
            if (chip.name == "pal" && line % 8 == 7) {
                EXPECT_LE(list.size(), 4u) << line;
            }
        }
    }
    // The capacities by a line pair's place in its group of four.
    const auto chips = fli_sprites_chips();
    EXPECT_EQ((std::vector<std::int32_t>{line_between_capacity(chips[0], 1), line_between_capacity(chips[0], 3),
                                         line_between_capacity(chips[0], 5), line_between_capacity(chips[0], 7)}),
              (std::vector<std::int32_t>{5, 5, 5, 4}));
    EXPECT_EQ((std::vector<std::int32_t>{line_between_capacity(chips[1], 1), line_between_capacity(chips[1], 3),
                                         line_between_capacity(chips[1], 5), line_between_capacity(chips[1], 7)}),
              (std::vector<std::int32_t>{5, 6, 6, 5}));
}

// Sprite 1's second band: the Y in lines 3-39, the pointers and the colour in line 41.
TEST(FliSpritesSchedule, SpriteOnesSecondBandInItsWindows) {
    for (const FliSpritesChip& chip : fli_sprites_chips()) {
        const auto plan = place_band_writes(chip);
        ASSERT_TRUE(plan.has_value());
        struct Window {
            std::uint16_t reg;
            std::uint8_t value; // 0: the colour write
            std::int32_t first, last;
        };
        for (const Window& w : {Window{0xD003, 92, 3, 39}, Window{0x47F9, 70, 37, 41}, Window{0x4BF9, 70, 39, 43},
                                Window{0x4FF9, 70, 41, 45}, Window{0x43F9, 70, 43, 47}, Window{0xD028, 0, 41, 41}}) {
            std::size_t inside = 0;
            for (const auto& [line, list] : *plan)
                for (const LineWrite& lw : list)
                    if (lw.reg == w.reg && lw.value == w.value && line >= w.first && line <= w.last) ++inside;
            EXPECT_EQ(inside, 1u) << chip.name << " $" << std::hex << w.reg;
        }
    }
}

TEST(FliSpritesSchedule, ALineTooShortForItsWritesIsRefused) {
    FliSpritesChip chip = fli_sprites_chips()[0];
    chip.between_cycles = 18; // 18 / 6 - 2 = one write a line
    chip.skip_between_cycles = 18;
    const auto plan = place_band_writes(chip);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().detail().substr(0, 18), "pal: no line for $");
    EXPECT_NE(plan.error().detail().find(" (rows "), std::string::npos);
}

} // namespace
} // namespace vardello
