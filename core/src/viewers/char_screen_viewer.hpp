#pragma once
// The C64 program that shows a character-mode picture (hires, multicolor or ECM characters):
// a full charset, a map of up to 40 × 25 screen codes with their colour RAM bytes centred on
// the screen, and the mode's shared colours. Nothing is timed: any C64, PAL or NTSC.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "prg/program.hpp"

namespace vardello {

struct CharScreenViewerInput {
    std::vector<std::uint8_t> charset; // 2,048 bytes (256 glyphs); 512 (64 glyphs) for ECM
    std::vector<std::uint8_t> map;     // a screen code a cell, row by row
    std::vector<std::uint8_t> colors;  // a colour RAM byte a cell, row by row
    std::size_t columns = 0;           // 1-40
    std::size_t rows = 0;              // 1-25
    // $D021 (also the border), $D022, $D023, $D024; low nybbles used.
    std::array<std::uint8_t, 4> shared{};
    std::uint8_t blank = 0; // the screen code of every cell outside the map
    std::uint8_t kind = 0;  // 0 hires, 1 multicolor, 2 ECM
};

Result<C64Program> build_char_screen_viewer(const CharScreenViewerInput& input);

} // namespace vardello
