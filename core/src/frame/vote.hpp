#pragma once
// The block vote of the majority filter: each working pixel takes the colour that most of its
// 6 × 6 fine pixels show, or counts as outside the source when most of its area lies outside.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vardello {

// Fine pixels per working pixel along each axis.
inline constexpr std::size_t kVoteBlock = 6;

// A fine picture of 6w × 6h colour indexes (0-15) held as the grid of its distinct columns and
// rows: fine pixel (fx, fy) shows colours[row_of[fy] * columns + column_of[fx]]. An enlarged
// picture repeats its columns and rows, and the grid keeps each once.
struct FineGrid {
    std::span<const std::uint8_t> colours;
    std::size_t columns = 0;
    std::span<const std::uint32_t> column_of;  // 6w entries
    std::span<const std::uint32_t> row_of;     // 6h entries
};

// outside(fy, flags) writes the 6w flags of fine row fy (non-zero = outside the source) and
// returns whether any is set. Called from many workers at once.
using OutsideRow = std::function<bool(std::size_t, std::span<std::uint8_t>)>;

// Writes w × h winning colours to `indexes` and w × h transparency flags (1 = outside) to
// `transparent`; without `outside` every fine pixel counts as inside. Ties go to the lower
// colour; an outside share equal to the best inside count wins only with the lower colour.
void block_colour_votes(const FineGrid& fine, const OutsideRow* outside, std::size_t w, std::size_t h,
                        std::vector<std::uint8_t>& indexes, std::vector<std::uint8_t>& transparent);

// The same over a fine picture held whole: `fine` holds 6w × 6h colour indexes, row by row;
// `outside`, when given, flags the fine pixels that lie outside the source (non-zero).
void block_colour_votes(const std::vector<std::uint8_t>& fine, const std::vector<std::uint8_t>* outside,
                        std::size_t w, std::size_t h, std::vector<std::uint8_t>& indexes,
                        std::vector<std::uint8_t>& transparent);

// The identity map 0, 1, ..., n - 1: a grid axis that keeps every fine column or row.
std::vector<std::uint32_t> every_index(std::size_t n);

} // namespace vardello
