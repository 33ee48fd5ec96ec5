#pragma once
// The C64 program that shows a charset logo: a map of up to 40 × 25 glyph numbers centred on a
// screen of one fill glyph, in character mode (256 glyphs) or extended colour mode (64), with
// one ink colour in colour RAM and one background. It sets the mode once and idles: any C64,
// PAL or NTSC.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "prg/program.hpp"

namespace vardello {

struct LogoViewerInput {
    std::vector<std::uint8_t> charset; // 8 bytes a glyph, at most 2,048 bytes
    std::vector<std::uint8_t> map;     // a glyph number a cell, row by row
    std::size_t columns = 0;           // 1-40
    std::size_t rows = 0;              // 1-25
    std::uint8_t fill = 0;             // the glyph of every cell outside the map
    std::uint8_t ink = 0;              // colour RAM, the glyphs' 1 bits
    std::uint8_t background = 0;       // $D021-$D024
    std::uint8_t border = 0;           // $D020
    bool ecm = false;                  // extended colour mode instead of character mode
};

Result<C64Program> build_charset_logo_viewer(const LogoViewerInput& input);

} // namespace vardello
