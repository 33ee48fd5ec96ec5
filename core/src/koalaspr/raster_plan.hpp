#pragma once
// Whether a list of placed sprites can be shown with the C64's eight hardware sprites, re-used
// down the screen by a chain of raster interrupts, and if so the plan the viewer runs: the
// hardware slot of every sprite, the interrupts with their lines and register writes, the CPU
// time they take and the most sprites on one line. A plan that fails says why (and, when the
// raster code can't be done in time, which sprite is to blame); it is a result, not an error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/sprite_options.hpp"
#include "viewers/raster_interrupt.hpp"

namespace vardello {

struct RasterPlan {
    // The sprite whose raster code can't be done in time; set only for that failure.
    std::optional<std::size_t> blamed;
    // Empty on success.
    std::string reason;
    // One hardware slot 0-7 per sprite, in list order; empty when slot assignment failed.
    std::vector<std::uint8_t> slots;
    // Entry 0 is the frame start; empty on any failure.
    std::vector<RasterInterrupt> interrupts;
    // The most sprites sharing one picture line; 0 when slot assignment failed.
    std::uint64_t most = 0;
    // CPU cycles the whole chain takes a frame; 0 on failure.
    std::uint32_t cycles = 0;
    bool ok = false;

    bool operator==(const RasterPlan&) const = default;
};

inline constexpr std::size_t kPalLines = 312;
inline constexpr std::uint8_t kFrameStartLine = 251;

// The raster code's costs in CPU cycles; the viewer's code keeps to them.
inline constexpr std::uint32_t kWriteCycles = 6;
inline constexpr std::uint32_t kEnterCycles = 14;
inline constexpr std::uint32_t kLeaveCycles = 34;
inline constexpr std::uint32_t kWaitCycles = 13;

RasterPlan plan_sprite_raster(std::span<const PlacedSprite> sprites);

// Each sprite's slot, taken in (y, x) order: a slot with no sprite yet first, else the free slot
// whose last sprite is highest; none when some sprite finds no free slot.
std::optional<std::vector<std::uint8_t>> assign_sprite_slots(std::span<const PlacedSprite> sprites);

// Per slot, the top line of its last sprite; none while it has none.
using SlotLastLines = std::array<std::optional<std::uint32_t>, 8>;
// The slot a sprite at line y takes: a slot is free when it has no sprite yet or its last one is
// at least 23 lines higher; of the free slots an empty one first (lowest number), else the one
// whose last sprite is highest. None when no slot is free.
std::optional<std::uint8_t> pick_free_slot(const SlotLastLines& last, std::uint32_t y);

// Per PAL raster line, the CPU cycles left to the raster code (badlines and sprite fetches
// taken off); lines beyond 311 have 63.
std::array<std::uint32_t, kPalLines> raster_free_cycles(std::span<const PlacedSprite> sprites,
                                                        std::span<const std::uint8_t> slots);

} // namespace vardello
