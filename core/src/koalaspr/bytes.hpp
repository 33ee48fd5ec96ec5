#pragma once
// The C64 bytes of a picture split into bitmap and sprites: the hires bitmap with its screen,
// the Koala bitmap with screen, colour RAM and background, the sprites' 64-byte blocks, and the
// data bytes of a bitmap-with-sprites picture (a file format of its own, without a load
// address): the bitmap part, $D025, $D026, the sprite count, a 6-byte record per sprite, then
// a block per sprite.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "koalaspr/parts.hpp"
#include "viewers/sprite_viewer.hpp"

namespace vardello {

inline constexpr std::size_t kSpriteRecordBytes = 6;

// 9,000 bytes: the bitmap cell by cell (bit 7 the leftmost pixel), then the screen (set-bit
// colour in the high nybble).
std::vector<std::uint8_t> encode_hires_part(const HiresBitmap& bitmap);

// 10,001 bytes, a Koala Painter file without its load address.
std::vector<std::uint8_t> encode_koala_part(const KoalaBitmap& bitmap, ColourIndex background, OptionalColour reserve,
                                            const LabPalette& palette);

// One block per sprite, up to the shorter of the two lists: 21 rows of 3 bytes, then a 0.
std::vector<SpriteBlock> make_sprite_blocks(std::span<const PlacedSprite> sprites,
                                            std::span<const std::vector<std::uint8_t>> sprite_pixels);

// Appends $D025, $D026, the count, the records (X = x + 24 little-endian, Y = y + 50, colour,
// flags: bit 0 multicolor, bit 1 a hires bitmap; the slot, 0 where `slots` has none) and the
// blocks.
void append_sprite_data(std::vector<std::uint8_t>& bytes, std::span<const PlacedSprite> sprites, SharedColours shared,
                        std::span<const std::uint8_t> slots, std::span<const std::vector<std::uint8_t>> sprite_pixels,
                        bool hires);

// The data bytes' length: 9,003 (hires) or 10,004 (Koala) + 70 a sprite.
std::size_t sprite_picture_data_size(bool hires, std::size_t sprites);

} // namespace vardello
