#pragma once
// The 32 × 32 window icon, drawn in code: no file is read at run time.

#include <array>
#include <cstdint>

namespace vardello {

// 32 × 32 RGBA, rows top to bottom (4,096 bytes).
std::array<std::uint8_t, 32 * 32 * 4> window_icon_rgba();

}  // namespace vardello
