/*
 * Chooses the matrix of thresholds a dither compares against, from the method, the pixel's step
 * sizes and the style wanted for wide pixels. Blue noise is settled first, then the Bayer maps, so
 * the last two switches see only wide pixels in the rows or diagonal style. The helpers turn
 * integer ranks into thresholds at the middle of each level.
 */
#include "quantize/threshold.hpp"

#include <array>

#include "quantize/blue_noise.hpp"

namespace vardello {

namespace {

// The added half keeps thresholds off 0 and 1: with 4 levels, ranks 0 to 3 become 0.125, 0.375,
// 0.625 and 0.875.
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
    // `levels` must divide 64; above 64 this is 0 and the division below breaks. With 16 levels it
    // is 4, so order 13 falls on level 3, threshold 3.5 / 16 = 0.21875.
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

ThresholdMatrix threshold_matrix(DitherMethod method, std::uint32_t step_x, std::uint32_t step_y,
                                 DitherWide wide) {
    // Equal steps count as not wide.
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
        // One column wide, so the threshold varies only by row.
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
