#pragma once
// Where the bitmap, FLI, sprite and character viewers keep their picture in VIC bank 1
// ($4000-$7FFF): the screen at the bank's start, a charset at $4800, a bitmap in the bank's upper
// half; and the sizes of a screen and a bitmap.

#include <cstddef>
#include <cstdint>

namespace vardello {

inline constexpr std::uint16_t kViewerScreenAddress = 0x4000;
inline constexpr std::uint16_t kViewerCharsetAddress = 0x4800;
inline constexpr std::uint16_t kViewerBitmapAddress = 0x6000;

inline constexpr std::size_t kViewerScreenBytes = 1000; // 40 x 25 cells, a byte each
inline constexpr std::size_t kViewerBitmapBytes = 8000;

} // namespace vardello
