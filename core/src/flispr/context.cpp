/*
 * Spreads 136 pair sums over a full table, so that callers can look up two colours in either
 * order.
 */
#include "flispr/context.hpp"

#include "colour/colour_pairs.hpp"

namespace vardello {

PairCosts pair_costs_from_sums(const float* sums) {
    PairCosts costs{};
    const PairIndex& index = pair_index();
    for (std::size_t a = 0; a < 16; ++a)
        for (std::size_t b = 0; b < 16; ++b) costs[a][b] = sums[index[a][b]];
    return costs;
}

} // namespace vardello
