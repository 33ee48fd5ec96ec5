#pragma once
// The block vote of the majority filter: each working pixel takes the colour that most of its
// 6 × 6 fine pixels show, or counts as outside the source when most of its area lies outside.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardello {

// Fine pixels per working pixel along each axis.
inline constexpr std::size_t kVoteBlock = 6;

// `fine` holds 6w × 6h colour indexes (0-15), row by row; `outside`, when given, flags the fine
// pixels that lie outside the source (non-zero). Writes w × h winning colours to `indexes` and
// w × h transparency flags (1 = outside) to `transparent`. Ties go to the lower colour; an
// outside share equal to the best inside count wins only with the lower colour.
void block_colour_votes(const std::vector<std::uint8_t>& fine, const std::vector<std::uint8_t>* outside,
                        std::size_t w, std::size_t h, std::vector<std::uint8_t>& indexes,
                        std::vector<std::uint8_t>& transparent);

} // namespace vardello
