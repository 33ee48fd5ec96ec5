#pragma once
// Threshold maps for ordered and pair dithering: a small tile of thresholds in (0, 1) laid over
// the picture; and the maps made by formula.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardello {

// Immutable after construction; shared read-only by the per-pixel loops.
struct ThresholdMatrix {
    std::vector<float> values;  // row-major, width x height, each strictly inside (0, 1)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t levels = 0;   // distinct threshold levels: the level count of pair mixing

    // The threshold of picture pixel (x, y): the tile repeats in both directions.
    float at(std::size_t x, std::size_t y) const { return values[(y % height) * width + x % width]; }

    bool operator==(const ThresholdMatrix&) const = default;
};

// The Bayer map whose side is the smallest power of two >= n (n at most 1024).
ThresholdMatrix bayer_matrix(std::uint32_t n);

// The w x h bit-reversal order numbers (w, h powers of two): order(x, y) = w * rev(y) + rev(x),
// which completes whole rows one after another.
std::vector<std::uint32_t> bit_reversal_matrix(std::uint32_t w, std::uint32_t h);

// A map whose cell with order number r holds (r + 0.5) / (w * h).
ThresholdMatrix matrix_from_order(const std::vector<std::uint32_t>& order, std::uint32_t w, std::uint32_t h);

} // namespace vardello
