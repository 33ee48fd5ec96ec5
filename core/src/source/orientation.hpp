#pragma once
// The EXIF orientation tag: reading it from an EXIF block and turning a picture upright by it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vardello {

// The orientation (1-8) that an EXIF block records: TIFF-structured data, optionally behind the
// "Exif\0\0" header. 1 (as stored) when the block is damaged or holds no valid orientation.
int exif_orientation(std::span<const std::uint8_t> exif);

// Turns an RGBA picture as stored into the upright one: orientations 2-4 mirror or turn it by a
// half turn, 5-8 also swap width and height. Other values leave it as it is.
void apply_orientation(std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height,
                       int orientation);

// Transposes a w x h RGBA picture where it lies (the result is h x w): square pictures by swaps,
// others by following the permutation's cycles with one bit of bookkeeping a pixel.
void transpose_pixels_in_place(std::vector<std::uint8_t>& rgba, std::size_t w, std::size_t h);

} // namespace vardello
