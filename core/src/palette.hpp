#pragma once
// The C64 palettes.

#include <array>
#include <cstdint>

namespace vardello {

// 16 RGB byte triples indexed by C64 colour number.
using Rgb16 = std::array<std::array<std::uint8_t, 3>, 16>;

} // namespace vardello
