#pragma once
// The per-sample colour choices of the sprite sheet's solvers and the colour counts they rank:
// each sample's nearest match colour (keyed) or nearest allowed palette colour (automatic), and
// the most frequent colour of a count table.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "colour/lab.hpp"
#include "image/image.hpp"

namespace vardello {

using ColourCounts = std::array<std::uint64_t, 16>;

// Among colours first <= c < end (and c <= 15) whose `present` count is not 0 and that are not
// excluded, the one with the largest `values` count; the lower colour on ties.
std::optional<ColourIndex> most_frequent_colour(const ColourCounts& present, const ColourCounts& values,
                                                std::size_t first, std::size_t end,
                                                std::span<const ColourIndex> excluded);

// Per sample the class 0-3 of the nearest of the four match colours by squared Lab distance, the
// lower class on ties; a distance to match 0 that isn't a number counts as infinite.
std::vector<std::uint8_t> classify_by_matches(const RgbImage& samples, const std::array<Lab, 4>& matches);

// Per sample the nearest palette colour among `allowed` (0 when the set is empty).
std::vector<std::uint8_t> nearest_allowed_colours(const RgbImage& samples, const std::array<Lab, 16>& palette,
                                                  std::uint16_t allowed);

} // namespace vardello
