#pragma once
// The sizes the FLI-with-sprites solvers share: the picture's lines and cell columns, the
// columns the cell refinement revisits, and the number of colour pairs.

#include <cstddef>

#include "colour/colour_pairs.hpp"
#include "flispr/bands.hpp"

namespace vardello {

inline constexpr std::size_t kLines = 200;
inline constexpr std::size_t kColumns = kFliSpriteCellColumns;
inline constexpr std::size_t kRefinedColumns = 37; // columns 3-39
inline constexpr std::size_t kPairs = kColourPairCount;

} // namespace vardello
