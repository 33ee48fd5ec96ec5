#pragma once
// The majority vote: each working pixel takes the colour that most of its block of fine pixels
// shows, and counts as outside the source when more of its block lies outside than the inside
// winner holds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vardello {

struct MajorityPicture {
    // w × h colour indexes 0-15, row by row.
    std::vector<std::uint8_t> indexes;
    // w × h flags: 1 where the working pixel counts as outside the source.
    std::vector<std::uint8_t> transparent;

    bool operator==(const MajorityPicture&) const = default;
};

// Votes over the (w·block) × (h·block) fine picture `fine` (colour indexes 0-15, row by row).
// `outside` is one flag a fine pixel (non-zero = outside the source), or empty when every fine
// pixel lies inside. Lower colours win ties. Parallel over working rows.
MajorityPicture block_colour_votes(std::span<const std::uint8_t> fine, std::span<const std::uint8_t> outside,
                                   std::size_t w, std::size_t h, std::size_t block);

} // namespace vardello
