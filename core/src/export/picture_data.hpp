#pragma once
// A converted picture's own data bytes (what the raw data export writes) and the pixels a C64
// really shows for it.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "bitmap/codec.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"

namespace vardello {

// `picture` is the conversion's picture with the hand edits laid over it.
Result<std::vector<std::uint8_t>> export_picture_data(const Conversion& conversion, const IndexImage& picture);

// The picture as the C64 shows it: hires and koala through their encoders, the character modes'
// recoloured cells redrawn, the rest unchanged.
IndexImage shown_pixels(const Conversion& conversion, const IndexImage& picture);

// The plain bitmap data (9,000 or 10,001 bytes) of a bitmap + sprites picture that holds no
// sprite; none for any other picture.
std::optional<std::vector<std::uint8_t>> sprite_free_bitmap(const Conversion& conversion, const IndexImage& picture);

// The Koala encoder's result for the conversion's multicolor picture: its background (else
// none), the settings' reserved colour and palette.
EncodedBitmap koala_encoding(const Conversion& conversion, const IndexImage& picture);

} // namespace vardello
