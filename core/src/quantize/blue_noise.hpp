#pragma once
// The generated threshold maps: void-and-cluster blue noise on a 64 x 64 torus (for square and
// for wide pixels) and the 8 x 8 void-filling order for wide pixels. Their generators run
// single-threaded in a fixed order, so their bytes never depend on the number of worker threads;
// the process-wide maps come from their output, kept as tables in blue_noise_orders.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quantize/threshold_map.hpp"

namespace vardello {

inline constexpr std::uint32_t kBlueNoiseSide = 64;

// One term of the energy filter: the offset it reaches and its weight.
struct EnergyTap {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    float weight = 0.0f;
};

// The Gaussian taps for pixels `aspect` times as wide as high (aspect 1 or 2), dy outer.
std::vector<EnergyTap> blue_noise_taps(std::uint32_t aspect);

// Adds sign * weight of every tap, in tap order, around `position` of the 64 x 64 torus.
void stamp_energy(std::vector<float>& energy, std::span<const EnergyTap> taps, std::size_t position,
                  float sign);

// Order numbers 0-4095 of the 64 x 64 void-and-cluster map, row-major.
std::vector<std::uint32_t> blue_noise_order(std::uint32_t aspect);
ThresholdMatrix blue_noise_matrix(std::uint32_t aspect);

// Order numbers of a w x h map that always fills the cell of least energy next, energy being a
// periodic Gaussian of deviation sigma with horizontal distances multiplied by `scale`.
std::vector<std::uint32_t> void_fill_order(std::uint32_t w, std::uint32_t h, float scale, float sigma);

// The process-wide generated maps, from the tables (only read).
const ThresholdMatrix& blue_noise_square();
const ThresholdMatrix& blue_noise_wide();
// The 8 x 8 order numbers 0-63 for wide pixels: void_fill_order(8, 8, 2, 1.5).
const std::array<std::uint8_t, 64>& wide_order8();

} // namespace vardello
