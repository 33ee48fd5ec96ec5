#pragma once
// What the exports need of a converted picture's data beyond its picture object: the plain
// bitmap inside a bitmap-with-sprites picture that holds no sprite, the Koala encoding of a
// multicolor picture, and Koala data decoded.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bitmap/codec.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"

namespace vardello {

// `picture` is the conversion's picture with the hand edits laid over it.

// The plain bitmap data (9,000 or 10,001 bytes) of a bitmap + sprites picture that holds no
// sprite; none for any other picture.
std::optional<std::vector<std::uint8_t>> sprite_free_bitmap(const Conversion& conversion, const IndexImage& picture);

// The Koala encoder's result for the conversion's multicolor picture: its background (else
// none), the settings' reserved colour and palette.
EncodedBitmap koala_encoding(const Conversion& conversion, const IndexImage& picture);

// Koala data (at least 10,001 bytes) decoded: the data, the multicolor picture it shows and its
// background (byte 10,000, modulo 16).
EncodedBitmap koala_data_picture(std::span<const std::uint8_t> data);

} // namespace vardello
