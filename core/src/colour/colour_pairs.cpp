/*
 * Builds the pair list and its reverse lookup; the loop order here must match the formula in
 * colour_pair_position, or the two tables disagree.
 */
#include "colour/colour_pairs.hpp"

namespace vardello {

ColourPairs build_colour_pairs() {
    ColourPairs pairs{};
    std::size_t n = 0;
    for (std::uint8_t i = 0; i < 16; ++i) {
        for (std::uint8_t j = i; j < 16; ++j) pairs[n++] = ColourPair{i, j};
    }
    return pairs;
}

const ColourPairs& colour_pairs() {
    static const ColourPairs pairs = build_colour_pairs();
    return pairs;
}

const PairIndex& pair_index() {
    static const PairIndex index = [] {
        PairIndex table{};
        for (std::uint8_t a = 0; a < 16; ++a) {
            // Both orders get one position: (2, 5) and (5, 2) give 2 × 29 / 2 + 5 = 34.
            for (std::uint8_t b = 0; b < 16; ++b) table[a][b] = colour_pair_position(a, b);
        }
        return table;
    }();
    return index;
}

} // namespace vardello
