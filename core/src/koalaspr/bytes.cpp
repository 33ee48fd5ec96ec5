/*
 * Packs a picture's bitmap and sprites into C64 byte layouts, shifting pixels in from the left so
 * that the leftmost ends in the highest bits. The Koala part is left to the bitmap encoder, and
 * the sprite data is appended behind whatever `bytes` already holds. sprite_picture_data_size
 * works out the length of the same layout in advance, so it and append_sprite_data must change
 * together. Inputs of the wrong size end in internal_error.
 */
#include "koalaspr/bytes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/error.hpp"
#include "bitmap/codec.hpp"
#include "koalaspr/shapes.hpp"

namespace vardello {

std::vector<std::uint8_t> encode_hires_part(const HiresBitmap& bitmap) {
    if (bitmap.pixel_bits.size() != 64000 || bitmap.cell_pairs.size() != kCells)
        internal_error("a hires bitmap part has 64000 bits and 1000 cell pairs");
    std::vector<std::uint8_t> bytes(kHiresDataBytes, 0);
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        const std::size_t x0 = (cell % kCellColumns) * 8;
        const std::size_t y0 = (cell / kCellColumns) * 8;
        for (std::size_t k = 0; k < 8; ++k) {
            // Cell 41 starts at x0 = 8, y0 = 8; its top row is read from 8 * 320 + 8 = 2568 and
            // goes to byte 328.
            const std::uint8_t* bits = &bitmap.pixel_bits[(y0 + k) * 320 + x0];
            unsigned byte = 0;
            // Any non-zero value sets the bit: 1 0 0 0 0 0 0 1 gives 0x81.
            for (std::size_t x = 0; x < 8; ++x) byte = byte << 1 | (bits[x] != 0 ? 1u : 0u);
            bytes[cell * 8 + k] = static_cast<std::uint8_t>(byte);
        }
        const auto& pair = bitmap.cell_pairs[cell];
        // The pair (1, 6) gives 0x16; the masks keep one colour from spilling into the other's
        // nybble.
        bytes[kBitmapBytes + cell] = static_cast<std::uint8_t>((pair[0] & 15) << 4 | (pair[1] & 15));
    }
    return bytes;
}

std::vector<std::uint8_t> encode_koala_part(const KoalaBitmap& bitmap, ColourIndex background, OptionalColour reserve,
                                            const LabPalette& palette) {
    return encode_koala_bitmap(bitmap.pixels, background, reserve, palette).data;
}

std::vector<SpriteBlock> make_sprite_blocks(std::span<const PlacedSprite> sprites,
                                            std::span<const std::vector<std::uint8_t>> sprite_pixels) {
    const std::size_t n = std::min(sprites.size(), sprite_pixels.size());
    std::vector<SpriteBlock> blocks(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<std::uint8_t>& v = sprite_pixels[i];
        SpriteBlock& block = blocks[i];
        // The loops below fill bytes 0 to 62, so this zero is what stays in the last byte.
        block.fill(0);
        // 8 hires pixels or 4 wide pixels a byte, the leftmost in the high bits.
        const std::size_t bits = sprites[i].multicolor ? 2 : 1;
        const std::size_t per_byte = 8 / bits;
        // 63 bytes take 504 hires values or 252 multicolor ones.
        if (v.size() != 63 * per_byte)
            internal_error(fmt::format("a sprite of {} values for {}", v.size(), 63 * per_byte));
        for (std::size_t b = 0; b < 63; ++b) {
            unsigned byte = 0;
            // Multicolor values 1, 2, 3, 0 give binary 01101100, 0x6C. The mask keeps a value out
            // of its neighbours' bits.
            for (std::size_t k = 0; k < per_byte; ++k) byte = byte << bits | (v[b * per_byte + k] & ((1u << bits) - 1));
            block[b] = static_cast<std::uint8_t>(byte);
        }
    }
    return blocks;
}

void append_sprite_data(std::vector<std::uint8_t>& bytes, std::span<const PlacedSprite> sprites, SharedColours shared,
                        std::span<const std::uint8_t> slots, std::span<const std::vector<std::uint8_t>> sprite_pixels,
                        bool hires) {
    if (sprites.size() > 255) internal_error(fmt::format("{} sprites don't fit the count byte", sprites.size()));
    bytes.push_back(shared.d025);
    bytes.push_back(shared.d026);
    bytes.push_back(static_cast<std::uint8_t>(sprites.size()));
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        const PlacedSprite& s = sprites[i];
        // X can pass 255, so it takes two bytes: x = 296 gives 320, written as 0x40, 0x01. Y has a
        // single byte, which holds y + 50 up to y = 205.
        const std::uint32_t x = s.x + 24;
        bytes.push_back(static_cast<std::uint8_t>(x & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(x >> 8 & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((s.y + 50) & 0xFF));
        bytes.push_back(s.colour);
        // Bit 1 describes the bitmap and is the same in every record; a multicolor sprite over a
        // hires bitmap gives 3.
        bytes.push_back(static_cast<std::uint8_t>((s.multicolor ? 1 : 0) | (hires ? 2 : 0)));
        bytes.push_back(i < slots.size() ? slots[i] : 0);
    }
    // Blocks follow after the last record. `sprite_pixels` needs an entry for each sprite, since a
    // shorter list yields fewer blocks than the count byte says.
    for (const SpriteBlock& block : make_sprite_blocks(sprites, sprite_pixels))
        bytes.insert(bytes.end(), block.begin(), block.end());
}

std::size_t sprite_picture_data_size(bool hires, std::size_t sprites) {
    // The 3 is for two shared colours and the count; two sprites over a hires bitmap make 9,003 +
    // 140 = 9,143.
    return (hires ? kHiresDataBytes : kKoalaDataBytes) + 3 + (kSpriteRecordBytes + 64) * sprites;
}

} // namespace vardello
