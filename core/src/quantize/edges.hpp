#pragma once
// The edge mask: pixels along strong colour edges, which the dithers leave undithered so that
// sharp outlines stay sharp.

#include <cstdint>
#include <optional>
#include <vector>

#include "image/image.hpp"

namespace vardello {

// 1 for an edge pixel, 0 otherwise, row-major; no mask at all when protect <= 0 or the picture
// is empty. An edge is where the Lab colour difference across the pixel (the Sobel gradient of
// L, a and b) exceeds (1 - protect) x 52 + 8; the marked area then grows by `grow` pixels.
std::optional<std::vector<std::uint8_t>> edge_mask(const RgbImage& picture, std::uint32_t grow, float protect);

// Grows the set pixels of a w x h mask by `steps` pixels towards left, right, up and down.
void grow_edge_mask(std::vector<std::uint8_t>& mask, std::size_t w, std::size_t h, std::uint32_t steps);

} // namespace vardello
