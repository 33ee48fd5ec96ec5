#pragma once
// The C64's two bitmap layouts: a converted picture's colour indexes turned into bitmap, screen
// and colour RAM bytes (Koala Painter's layout for multicolor), and those bytes turned back
// into colour indexes.

#include <cstdint>
#include <span>
#include <vector>

#include "colour/palette.hpp"
#include "image/image.hpp"
#include "quantize/nearest.hpp"

namespace vardello {

inline constexpr std::size_t kBitmapBytes = 8000;
inline constexpr std::size_t kScreenBytes = 1000;
// Bitmap and screen.
inline constexpr std::size_t kHiresDataBytes = 9000;
// Bitmap, screen, colour RAM and the background byte.
inline constexpr std::size_t kKoalaDataBytes = 10001;

struct EncodedBitmap {
    std::vector<std::uint8_t> data;
    // The picture exactly as a C64 shows the data.
    IndexImage shown;
    // The multicolor encoder's background; 0 for hires.
    ColourIndex background = 0;
};

// 320 x 200: two colours a cell, the most frequent first (ties to the lower colour), other
// colours to the nearer of the two by RGB distance.
EncodedBitmap encode_hires_bitmap(const IndexImage& picture, const Rgb16& palette);

// 160 x 200: the background (the given one, else the picture's most frequent colour), three
// colours a cell, or two and the reserved colour in colour RAM when `reserve` is set.
EncodedBitmap encode_koala_bitmap(const IndexImage& picture, OptionalColour background, OptionalColour reserve,
                                  const Rgb16& palette);
// The same, a colour the cell doesn't hold going to the nearest in Lab.
EncodedBitmap encode_koala_bitmap(const IndexImage& picture, OptionalColour background, OptionalColour reserve,
                                  const LabPalette& palette);

// bitmap 8,000 bytes, screen 1,000 bytes (shorter spans are a broken contract).
IndexImage decode_hires_bitmap(std::span<const std::uint8_t> bitmap, std::span<const std::uint8_t> screen);
IndexImage decode_multicolor_bitmap(std::span<const std::uint8_t> bitmap, std::span<const std::uint8_t> screen,
                                    std::span<const std::uint8_t> color_ram, ColourIndex background);

} // namespace vardello
