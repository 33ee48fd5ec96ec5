/*
 * Builds threshold orders by spreading points as evenly as a Gaussian energy field allows, and
 * hands out the ready maps. In blue_noise_order a point raises the energy around it through
 * stamp_energy, and the two searches read that field to find the most crowded point and the
 * emptiest cell. void_fill_order is a simpler variant that starts from an empty map of a given
 * size. Both add floats, so the order of loops and stamps is part of the result. The accessors at
 * the end run neither generator and read tables.
 */
#include "quantize/blue_noise.hpp"

#include <cmath>

#include "base/error.hpp"
#include "quantize/blue_noise_orders.hpp"

namespace vardello {

namespace {

constexpr std::size_t kCells = std::size_t{kBlueNoiseSide} * kBlueNoiseSide;
constexpr std::size_t kInitialPoints = 409;  // about a tenth of the torus

// The tightest cluster: the point of largest energy, the highest cell on ties.
std::size_t tightest_cluster(const std::vector<float>& energy, const std::vector<std::uint8_t>& point) {
    std::size_t best = kCells;
    for (std::size_t i = 0; i < kCells; ++i) {
        // kCells stands for "none yet". With >= a later cell of equal energy takes over, while the
        // strict < in largest_void keeps the earlier one; changing either comparison can change
        // the map.
        if (point[i] && (best == kCells || energy[i] >= energy[best])) best = i;
    }
    ensure(best < kCells, "blue noise: no point left to remove");
    return best;
}

// The largest void: the free cell of smallest energy, the lowest cell on ties.
std::size_t largest_void(const std::vector<float>& energy, const std::vector<std::uint8_t>& point) {
    std::size_t best = kCells;
    for (std::size_t i = 0; i < kCells; ++i) {
        if (!point[i] && (best == kCells || energy[i] < energy[best])) best = i;
    }
    ensure(best < kCells, "blue noise: no free cell left");
    return best;
}

} // namespace

std::vector<EnergyTap> blue_noise_taps(std::uint32_t aspect) {
    ensure(aspect == 1 || aspect == 2, "blue noise aspect must be 1 or 2");
    const float s = static_cast<float>(aspect);
    // The filter reaches 6 units each way. At aspect 2 a cell is 2 units wide, so 3 cells cover
    // that, giving 7 x 13 = 91 taps instead of 13 x 13 = 169.
    const std::int32_t reach_x = static_cast<std::int32_t>(std::ceil(6.0f / s));
    std::vector<EnergyTap> taps;
    for (std::int32_t dy = -6; dy <= 6; ++dy) {
        for (std::int32_t dx = -reach_x; dx <= reach_x; ++dx) {
            const float fx = static_cast<float>(dx) * s;
            const float fy = static_cast<float>(dy);
            // The divisor 4.5 is 2 * 1.5 * 1.5, a deviation of 1.5. At distance 6 the weight is
            // exp(-8), about 0.0003, so little is lost by stopping there.
            taps.push_back(EnergyTap{dx, dy, std::exp(-(fx * fx + fy * fy) / 4.5f)});
        }
    }
    return taps;
}

void stamp_energy(std::vector<float>& energy, std::span<const EnergyTap> taps, std::size_t position,
                  float sign) {
    ensure(energy.size() == kCells && position < kCells, "blue noise energy field out of range");
    constexpr std::int32_t side = kBlueNoiseSide;
    const std::int32_t x = static_cast<std::int32_t>(position % kBlueNoiseSide);
    const std::int32_t y = static_cast<std::int32_t>(position / kBlueNoiseSide);
    for (const EnergyTap& tap : taps) {
        // The remainder of a negative number is negative in C++, hence the second step: x = 2 with
        // dx = -6 gives -4, then 60, the cell across the left edge.
        const std::int32_t tx = ((x + tap.dx) % side + side) % side;
        const std::int32_t ty = ((y + tap.dy) % side + side) % side;
        energy[static_cast<std::size_t>(tx + side * ty)] += sign * tap.weight;
    }
}

std::vector<std::uint32_t> blue_noise_order(std::uint32_t aspect) {
    const std::vector<EnergyTap> taps = blue_noise_taps(aspect);
    std::vector<float> energy(kCells, 0.0f);
    std::vector<std::uint8_t> point(kCells, 0);

    // Initial pattern from Knuth's MMIX linear congruential generator.
    std::uint64_t state = 1541;
    std::size_t placed = 0;
    while (placed < kInitialPoints) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Twelve bits of the state name one of the 4096 cells. A cell already taken is simply
        // drawn again, so exactly kInitialPoints distinct cells end up set.
        const std::size_t cell = static_cast<std::size_t>((state >> 33) & 4095);
        if (!point[cell]) {
            point[cell] = 1;
            ++placed;
        }
    }
    for (std::size_t i = 0; i < kCells; ++i) {
        if (point[i]) stamp_energy(energy, taps, i, 1.0f);
    }

    // Phase 1: move the tightest cluster into the largest void until that changes nothing.
    for (;;) {
        const std::size_t cluster = tightest_cluster(energy, point);
        // The point leaves the field before the void is sought, so its own old cell is among the
        // candidates. Getting that cell back means the pattern has settled, which is what ends the
        // loop.
        point[cluster] = 0;
        stamp_energy(energy, taps, cluster, -1.0f);
        const std::size_t hole = largest_void(energy, point);
        point[hole] = 1;
        stamp_energy(energy, taps, hole, 1.0f);
        if (hole == cluster) break;
    }

    std::vector<std::uint32_t> order(kCells, 0);
    // Phase 2: number the initial points by removing the tightest cluster each time.
    {
        // Works on copies, because phase 3 must start from the settled pattern with all its points
        // in place.
        std::vector<float> e = energy;
        std::vector<std::uint8_t> p = point;
        for (std::size_t k = kInitialPoints; k-- > 0;) {
            const std::size_t cluster = tightest_cluster(e, p);
            p[cluster] = 0;
            stamp_energy(e, taps, cluster, -1.0f);
            // k runs down from 408 to 0, so the most crowded point gets the highest number and the
            // last one left gets 0.
            order[cluster] = static_cast<std::uint32_t>(k);
        }
    }
    // Phase 3: fill the largest void each time.
    for (std::size_t k = kInitialPoints; k < kCells; ++k) {
        const std::size_t hole = largest_void(energy, point);
        point[hole] = 1;
        stamp_energy(energy, taps, hole, 1.0f);
        // Numbers go on from 409 to 4095, so each cell has exactly one number and `order` is a
        // permutation.
        order[hole] = static_cast<std::uint32_t>(k);
    }
    return order;
}

ThresholdMatrix blue_noise_matrix(std::uint32_t aspect) {
    return matrix_from_order(blue_noise_order(aspect), kBlueNoiseSide, kBlueNoiseSide);
}

std::vector<std::uint32_t> void_fill_order(std::uint32_t w, std::uint32_t h, float scale, float sigma) {
    ensure(w >= 1 && h >= 1 && w <= 256 && h <= 256, "void-fill map size out of range");
    const std::size_t cells = std::size_t{w} * h;
    // sigma must not be 0, since d divides the exponent. With 1.5 it is 4.5, as in
    // blue_noise_taps.
    const float d = 2.0f * (sigma * sigma);
    const std::int32_t iw = static_cast<std::int32_t>(w);
    const std::int32_t ih = static_cast<std::int32_t>(h);
    std::vector<float> energy(cells, 0.0f);
    std::vector<std::uint8_t> numbered(cells, 0);
    std::vector<std::uint32_t> order(cells, 0);
    for (std::size_t j = 0; j < cells; ++j) {
        std::size_t c = cells;
        for (std::size_t i = 0; i < cells; ++i) {
            // All energies begin at 0, so cell 0 is numbered first; later ties also go to the
            // lowest cell.
            if (!numbered[i] && (c == cells || energy[i] < energy[c])) c = i;
        }
        numbered[c] = 1;
        order[c] = static_cast<std::uint32_t>(j);
        const std::int32_t xc = static_cast<std::int32_t>(c % w);
        const std::int32_t yc = static_cast<std::int32_t>(c / w);
        for (std::size_t k = 0; k < cells; ++k) {
            const std::int32_t tx = static_cast<std::int32_t>(k % w) - xc;
            const std::int32_t ty = static_cast<std::int32_t>(k / w) - yc;
            // Sums the chosen cell's 25 nearest periodic copies, two maps each way, since on a
            // small map the Gaussian reaches past the edges. The work grows with the square of the
            // cell count: 8 x 8 takes 64 * 64 * 25 = 102,400 exponentials.
            for (std::int32_t ix = -2; ix <= 2; ++ix) {
                for (std::int32_t iy = -2; iy <= 2; ++iy) {
                    const float fx = static_cast<float>(tx + ix * iw) * scale;
                    const float fy = static_cast<float>(ty + iy * ih);
                    energy[k] += std::exp(-(fx * fx + fy * fy) / d);
                }
            }
        }
    }
    return order;
}

namespace {

template <std::size_t N>
ThresholdMatrix matrix_from_table(const std::array<std::uint16_t, N>& order, std::uint32_t side) {
    return matrix_from_order(std::vector<std::uint32_t>(order.begin(), order.end()), side, side);
}

} // namespace

// The maps come from the generated tables (checked against the generators by the tests): building
// one takes a fresh process as long as a whole conversion.
const ThresholdMatrix& blue_noise_square() {
    // Built on the first call, once even when threads race for it, and kept until the program
    // ends, so the reference may be held.
    static const ThresholdMatrix map = matrix_from_table(generated::kBlueNoiseOrderSquare, kBlueNoiseSide);
    return map;
}

const ThresholdMatrix& blue_noise_wide() {
    static const ThresholdMatrix map = matrix_from_table(generated::kBlueNoiseOrderWide, kBlueNoiseSide);
    return map;
}

const std::array<std::uint8_t, 64>& wide_order8() { return generated::kWideOrder8; }

} // namespace vardello
