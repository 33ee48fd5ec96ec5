#pragma once
// The sprite sheet's files: its sprite blocks with SpritePad's colour bytes (a .spr), and the
// SpritePad project (version 1, SpritePad 2.0's).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace vardello {

// For each sprite (as many as both lists have): its block's first 63 bytes, then its colour byte
// (bit 7 multicolor, the colour modulo 16 below). `blocks` holds 64 bytes a sprite.
std::vector<std::uint8_t> sprite_blocks_bytes(std::span<const std::uint8_t> blocks, std::span<const std::uint8_t> colors);

// shared: the transparent background, $D025, $D026. Refused with "a SpritePad file holds 1 to
// 256 sprites, not {n}" outside that range. `colors` holds one colour a sprite.
Result<std::vector<std::uint8_t>> write_spritepad_spd(std::span<const std::uint8_t> blocks,
                                                      std::span<const std::uint8_t> colors,
                                                      const std::array<std::uint8_t, 3>& shared);

} // namespace vardello
