#pragma once
// The C64 program that shows one plain hires or multicolor bitmap: it sets the VIC up once,
// copies the colour RAM (multicolor), switches the display on below the picture and loops.

#include <cstdint>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "prg/asm.hpp"
#include "prg/program.hpp"

namespace vardello {

// bitmap: 8,000 bytes cell by cell; screen: 1,000 bytes; colors: the 1,000 colour RAM bytes,
// present exactly for a multicolor picture. Only the low nybbles of background and border count.
Result<C64Program> build_bitmap_viewer(std::span<const std::uint8_t> bitmap, std::span<const std::uint8_t> screen,
                                       std::optional<std::span<const std::uint8_t>> colors, std::uint8_t background,
                                       std::uint8_t border);

// The two halves of the build. The code: start block, set-up, colour RAM copy and colour table
// (when `colors` is given), display on, `main`, `rti`.
Asm bitmap_viewer_code(std::optional<std::span<const std::uint8_t>> colors, std::uint8_t background,
                       std::uint8_t border);
// The size check, the segments (basic, code, screen, bitmap), the link, the memory note.
Result<C64Program> link_bitmap_viewer(Asm code, std::span<const std::uint8_t> bitmap,
                                      std::span<const std::uint8_t> screen, bool multicolor);

} // namespace vardello
