#pragma once
// The C64 program that shows a hires or multicolor bitmap with multiplexed sprites: each raster
// interrupt of the plan becomes a routine chained through the IRQ vector, the picture and the
// sprite blocks go to VIC bank 1, and a start-up tells PAL from NTSC. On PAL a sprite whose Y
// register is below 56 would also match one of the frame's last lines (256 to 311) and be
// fetched there, unseen in the border; so on PAL the frame start leaves such sprites off and a
// "wake" interrupt at line 40 turns them on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "prg/asm.hpp"
#include "prg/program.hpp"
#include "viewers/raster_interrupt.hpp"

namespace vardello {

using SpriteBlock = std::array<std::uint8_t, 64>;

inline constexpr std::size_t kMaxSpriteBlocks = 112; // $4400 up to the bitmap at $6000
inline constexpr std::uint8_t kPalWakeLine = 40;

// What the viewer shows; borrowed for the build.
struct SpriteViewerInput {
    // The colour RAM's 1,000 bytes for a multicolor picture, none for hires.
    std::optional<std::span<const std::uint8_t>> colors;
    std::span<const std::uint8_t> bitmap; // 8,000 bytes, cell by cell
    std::span<const std::uint8_t> screen; // 1,000 bytes
    std::span<const SpriteBlock> blocks;  // block i under sprite pointer 16 + i
    std::span<const RasterInterrupt> handlers;
    // $D025, $D026, $D021, $D020: low nybbles used.
    std::uint8_t sprite_colour_1 = 0;
    std::uint8_t sprite_colour_2 = 0;
    std::uint8_t background = 0;
    std::uint8_t border = 0;
    std::uint8_t priority = 0;   // $D01B, written as it is
    std::uint8_t multicolor = 0; // 0 or 1: $D016 = multicolor * 16 + 8
};

// `pal_wake` asks for the handling of sprites that start in the top border on PAL.
Result<C64Program> build_sprite_viewer(const SpriteViewerInput& input, bool pal_wake);

// The sprites the frame start (handler 0) enables and places in the top border: its last $D015
// value and the mask of the sprites it enables whose Y register it writes below 56.
struct TopBorderSprites {
    std::uint8_t mask = 0;
    std::uint8_t enable = 0;

    bool operator==(const TopBorderSprites&) const = default;
};
// None when no such sprite (or no handler).
std::optional<TopBorderSprites> top_border_sprite_mask(std::span<const RasterInterrupt> handlers);

// The pieces of the build, open for tests.

// One interrupt routine: it saves A only, makes its steps, acknowledges the raster interrupt
// and, with `next` (line, label), sets the next one's line and vector through the labels
// "{name}_lo" and "{name}_hi", whose operand bytes the NTSC start-up may rewrite.
void emit_raster_handler(Asm& a, const std::string& name, std::span<const RegWrite> writes,
                         const std::optional<std::pair<std::uint8_t, std::string>>& next);
// A copy in which every $D015 write of `enable` leaves the mask's sprites off.
std::vector<RegWrite> hold_top_border_sprites(std::span<const RegWrite> writes, std::uint8_t enable, std::uint8_t mask);
// The least value written to the Y register of a sprite in the mask.
std::optional<std::uint8_t> lowest_top_border_y(std::span<const RegWrite> writes, std::uint8_t mask);
// The handlers k >= 1 that chain back to the frame start, ascending.
std::vector<std::size_t> frame_end_handlers(std::span<const RasterInterrupt> handlers);
// Handler 0's next as (line, label), none when it is the frame start itself.
std::optional<std::pair<std::uint8_t, std::string>> frame_start_next(std::span<const RasterInterrupt> handlers);
// n runs of 64 bytes, "sprite block {i}: pointer {i + 16}".
std::vector<DataLabel> sprite_block_labels(std::size_t n);

} // namespace vardello
