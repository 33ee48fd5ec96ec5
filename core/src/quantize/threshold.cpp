#include "quantize/threshold.hpp"

#include <array>

#include "error.hpp"
#include "quantize/blue_noise.hpp"

namespace vardello {

namespace {

bool is_power_of_two(std::uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Reverses the low log2(size) bits of v.
std::uint32_t reverse_bits(std::uint32_t v, std::uint32_t size) {
    std::uint32_t out = 0;
    for (std::uint32_t bit = 1; bit < size; bit <<= 1) {
        out = (out << 1) | (v & 1);
        v >>= 1;
    }
    return out;
}

ThresholdMatrix fixed_map(const std::array<std::uint32_t, 16>& order, std::uint32_t levels) {
    ThresholdMatrix m{std::vector<float>(16), 4, 4, levels};
    for (std::size_t i = 0; i < 16; ++i) m.values[i] = (static_cast<float>(order[i]) + 0.5f) / static_cast<float>(levels);
    return m;
}

// Diagonal maps for wide pixels: a plain Bayer map on wide pixels shows vertical streaks.
ThresholdMatrix diagonal_4() {
    return fixed_map({0, 2, 1, 3, 2, 0, 3, 1, 1, 3, 0, 2, 3, 1, 2, 0}, 4);
}

ThresholdMatrix diagonal_16() {
    return fixed_map({0, 8, 6, 12, 10, 2, 14, 4, 7, 13, 1, 9, 15, 5, 11, 3}, 16);
}

// WideOrder8 folded to `levels` levels: order r falls on level r / (64 / levels).
ThresholdMatrix wide_order8_map(std::uint32_t levels) {
    const std::uint32_t per_level = 64 / levels;
    ThresholdMatrix m{std::vector<float>(64), 8, 8, levels};
    const auto& order = wide_order8();
    for (std::size_t i = 0; i < 64; ++i) {
        m.values[i] = (static_cast<float>(order[i] / per_level) + 0.5f) / static_cast<float>(levels);
    }
    return m;
}

ThresholdMatrix bit_reversal_map(std::uint32_t w, std::uint32_t h) {
    return matrix_from_order(bit_reversal_matrix(w, h), w, h);
}

} // namespace

ThresholdMatrix matrix_from_order(const std::vector<std::uint32_t>& order, std::uint32_t w, std::uint32_t h) {
    const std::size_t cells = std::size_t{w} * h;
    ensure(cells > 0 && order.size() == cells, "threshold map order of the wrong size");
    ThresholdMatrix m{std::vector<float>(cells), w, h, static_cast<std::uint32_t>(cells)};
    const float n = static_cast<float>(cells);
    for (std::size_t i = 0; i < cells; ++i) m.values[i] = (static_cast<float>(order[i]) + 0.5f) / n;
    return m;
}

ThresholdMatrix bayer_matrix(std::uint32_t n) {
    ensure(n <= 1024, "Bayer map too large");
    std::uint32_t side = 1;
    while (side < n) side *= 2;
    std::vector<std::uint32_t> m{0};
    for (std::uint32_t k = 1; k < side; k *= 2) {
        std::vector<std::uint32_t> next(std::size_t{4} * k * k);
        const std::uint32_t k2 = 2 * k;
        for (std::uint32_t y = 0; y < k; ++y) {
            for (std::uint32_t x = 0; x < k; ++x) {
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
            order[std::size_t{y} * w + x] = w * reverse_bits(y, h) + reverse_bits(x, w);
        }
    }
    return order;
}

ThresholdMatrix threshold_matrix(DitherMethod method, std::uint32_t step_x, std::uint32_t step_y,
                                 DitherWide wide) {
    const bool wide_pixels = step_y < step_x;
    if (method == DitherMethod::blue) return wide_pixels ? blue_noise_wide() : blue_noise_square();
    if (!wide_pixels || wide == DitherWide::classic) {
        switch (method) {
        case DitherMethod::bayer2:
        case DitherMethod::pair2: return bayer_matrix(2);
        case DitherMethod::bayer8: return bayer_matrix(8);
        default: return bayer_matrix(4);
        }
    }
    if (wide == DitherWide::rows) {
        switch (method) {
        case DitherMethod::bayer2: return bit_reversal_map(1, 4);
        case DitherMethod::bayer8: return bit_reversal_map(8, 8);
        case DitherMethod::pair2: return bit_reversal_map(2, 4);
        default: return bit_reversal_map(4, 4);
        }
    }
    switch (method) {  // diagonal
    case DitherMethod::bayer2: return diagonal_4();
    case DitherMethod::bayer8: return wide_order8_map(64);
    case DitherMethod::pair2: return wide_order8_map(8);
    case DitherMethod::pair4: return wide_order8_map(16);
    default: return diagonal_16();
    }
}

} // namespace vardello
