#pragma once
// The sizes the bitmap-with-sprites files share: the multicolor picture of 160 wide pixels by
// 200 lines, and the bitmap's 40 x 25 cells.

#include <cstddef>

namespace vardello {

inline constexpr std::size_t kWideColumns = 160;
inline constexpr std::size_t kPictureLines = 200;
inline constexpr std::size_t kWidePixels = 160 * 200;
inline constexpr std::size_t kCellColumns = 40;
inline constexpr std::size_t kCells = 1000;

} // namespace vardello
