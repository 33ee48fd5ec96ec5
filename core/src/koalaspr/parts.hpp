#pragma once
// What a C64 can really show of a picture made of a bitmap and multiplexed sprites: which pixels
// each sprite draws, the colours of every bitmap cell, the picture as shown and the pixels it
// fails to reproduce. Hires bitmaps have their sprites behind the set pixels, Koala bitmaps in
// front of everything.
//
// Every function takes a 320 x 200 picture of colour indexes below 16 and sprites whose boxes
// lie inside it; anything else is a broken contract.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "image/image.hpp"
#include "quantize/nearest.hpp"
#include "settings/sprite_options.hpp"

namespace vardello {

inline constexpr std::size_t kSpriteWidth = 24;
inline constexpr std::size_t kSpriteHeight = 21;

// The multicolor sprites' shared colours.
struct SharedColours {
    ColourIndex d025 = 0;
    ColourIndex d026 = 0;

    bool operator==(const SharedColours&) const = default;
};

struct HiresBitmap {
    // 64,000 bits, 0 or 1, one a pixel.
    std::vector<std::uint8_t> pixel_bits;
    // 1,000 cells: the colour of set bits (the screen byte's high nybble), then of clear bits.
    std::vector<std::array<ColourIndex, 2>> cell_pairs;
};

struct KoalaBitmap {
    // 160 x 200 wide pixels; wide pixel (u, y) covers picture pixels (2u, y) and (2u + 1, y).
    IndexImage pixels;
};

using BitmapPart = std::variant<HiresBitmap, KoalaBitmap>;

struct BitmapSpriteParts {
    IndexImage shown;
    // 64,000 flags: 1 where `shown` differs from the given picture.
    std::vector<std::uint8_t> unshown;
    // Per sprite, rows top to bottom: a multicolor sprite 21 x 12 values 0-3 (0 clear, 1 $D025,
    // 2 its own colour, 3 $D026), a hires sprite 21 x 24 values 0-1.
    std::vector<std::vector<std::uint8_t>> sprite_pixels;
    BitmapPart bitmap;
};

// Per pixel (row-major, 64,000 rows) and colour, the cost of showing the pixel in that colour.
using PixelCosts = std::span<const std::array<float, 16>>;

// The hires split: costs from the table, or the Lab distances between palette colours.
BitmapSpriteParts hires_sprite_parts(const IndexImage& picture, std::span<const PlacedSprite> sprites,
                                     SharedColours shared, PixelCosts costs);
BitmapSpriteParts hires_sprite_parts(const IndexImage& picture, std::span<const PlacedSprite> sprites,
                                     SharedColours shared, const LabPalette& palette);

// The Koala split over the background (0 when the picture has none) and the reserve colour.
BitmapSpriteParts koala_sprite_parts(const IndexImage& picture, std::span<const PlacedSprite> sprites,
                                     SharedColours shared, ColourIndex background, OptionalColour reserve,
                                     const LabPalette& palette);

// The bitmap part alone, 320 x 200, without the sprites.
IndexImage parts_bitmap_pixels(const BitmapSpriteParts& parts);

} // namespace vardello
