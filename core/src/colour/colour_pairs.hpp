#pragma once
// The 136 unordered pairs of C64 colours (the diagonal included) that every per-cell pair
// table, the pair mixing of the dithers and the bitmap solvers index by. Order: first colour
// ascending, then second: (0,0), (0,1), ..., (0,15), (1,1), ..., (15,15).

#include <array>
#include <cstddef>
#include <cstdint>

namespace vardello {

struct ColourPair {
    std::uint8_t first = 0;
    std::uint8_t second = 0;  // first <= second

    bool operator==(const ColourPair&) const = default;
};

inline constexpr std::size_t kColourPairCount = 136;

using ColourPairs = std::array<ColourPair, kColourPairCount>;
// [a][b] = [b][a] = the position of (min(a, b), max(a, b)) in ColourPairs.
using PairIndex = std::array<std::array<std::uint64_t, 16>, 16>;

// The position of the pair of colours a and b (both below 16), in either order.
constexpr std::uint64_t colour_pair_position(std::uint8_t a, std::uint8_t b) {
    const std::uint64_t i = a < b ? a : b;
    const std::uint64_t j = a < b ? b : a;
    return i * (31 - i) / 2 + j;
}

ColourPairs build_colour_pairs();

// The process-wide tables, built once on first use (safe when threads arrive together).
const ColourPairs& colour_pairs();
const PairIndex& pair_index();

} // namespace vardello
