/*
 * Builds threshold tiles by formula. An order map ranks the cells of a tile from 0 to w * h - 1,
 * and matrix_from_order spreads those ranks evenly over (0, 1). bayer_matrix grows its ranks by
 * repeated doubling and converts them itself, while bit_reversal_matrix returns bare ranks for the
 * caller to convert.
 */
#include "quantize/threshold_map.hpp"

#include "base/error.hpp"

namespace vardello {

namespace {

bool is_power_of_two(std::uint32_t v) {
    // Clearing the lowest set bit leaves 0 only for a power of two; v = 0 would pass that test
    // too, so it is ruled out first.
    return v != 0 && (v & (v - 1)) == 0;
}

// Reverses the low log2(size) bits of v.
std::uint32_t reverse_bits(std::uint32_t v, std::uint32_t size) {
    std::uint32_t out = 0;
    for (std::uint32_t bit = 1; bit < size; bit <<= 1) {
        // With v = 1 and size = 8, out becomes 1, 2 and then 4.
        out = (out << 1) | (v & 1);
        v >>= 1;
    }
    return out;
}

} // namespace

ThresholdMatrix matrix_from_order(const std::vector<std::uint32_t>& order, std::uint32_t w, std::uint32_t h) {
    const std::size_t cells = std::size_t{w} * h;
    ensure(cells > 0 && order.size() == cells, "threshold map order of the wrong size");
    ThresholdMatrix m{std::vector<float>(cells), w, h, static_cast<std::uint32_t>(cells)};
    const float n = static_cast<float>(cells);
    // The half step centres each level: 4 cells give 0.125, 0.375, 0.625 and 0.875, never 0 or 1
    // for ranks below cells.
    for (std::size_t i = 0; i < cells; ++i) m.values[i] = (static_cast<float>(order[i]) + 0.5f) / n;
    return m;
}

ThresholdMatrix bayer_matrix(std::uint32_t n) {
    // Also keeps the doubling of side from wrapping to 0, which would never end the loop.
    ensure(n <= 1024, "Bayer map too large");
    std::uint32_t side = 1;
    while (side < n) side *= 2;
    std::vector<std::uint32_t> m{0};
    for (std::uint32_t k = 1; k < side; k *= 2) {
        std::vector<std::uint32_t> next(std::size_t{4} * k * k);
        const std::uint32_t k2 = 2 * k;
        for (std::uint32_t y = 0; y < k; ++y) {
            for (std::uint32_t x = 0; x < k; ++x) {
                // Each rank splits into four with offsets 0, 2, 3, 1: the single cell 0 becomes
                // the rows 0 2 and 3 1.
                const std::uint32_t v = 4 * m[std::size_t{y} * k + x];
                next[std::size_t{y} * k2 + x] = v;
                next[std::size_t{y} * k2 + x + k] = v + 2;
                next[std::size_t{y + k} * k2 + x] = v + 3;
                next[std::size_t{y + k} * k2 + x + k] = v + 1;
            }
        }
        m = std::move(next);
    }
    return matrix_from_order(m, side, side);
}

std::vector<std::uint32_t> bit_reversal_matrix(std::uint32_t w, std::uint32_t h) {
    ensure(is_power_of_two(w) && is_power_of_two(h) && w <= 1024 && h <= 1024,
           "bit-reversal map sides must be powers of two up to 1024");
    std::vector<std::uint32_t> order(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // A 4 x 2 tile gets the rows 0 2 1 3 and 4 6 5 7.
            order[std::size_t{y} * w + x] = w * reverse_bits(y, h) + reverse_bits(x, w);
        }
    }
    return order;
}

} // namespace vardello
