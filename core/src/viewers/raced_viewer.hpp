#pragma once
// The raced viewers of the turbo modes: with the display blanked every picture pixel is a write
// to the border colour $D020 made as the beam passes, so the code is cycle-exact throughout.
// At 64 MHz (63 CPU cycles a phi2) a raster line is 3,969 cycles PAL and 4,095 NTSC and an
// 8-pixel column 63; at 48 MHz (47 a phi2) 2,961, 3,055 and 47, and a hires band shows Hires
// 240's six pixels a column. One program: start, the turbo's reset hold, the speed check, the
// standard test, the frame loop, the sync and line loop of each standard, one line routine per
// band, the tables, and the picture data from a page start.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "prg/asm.hpp"
#include "prg/program.hpp"
#include "settings/settings.hpp"

namespace vardello {

// One band of the data as its line routine reads it: byte column j of the band's row y lies at
// offset + j * stride + y, two pixels a byte, the left one in the low nybble. A column's rows
// stay inside one page of the data, which starts on a page.
struct BandLayout {
    bool hires = false;
    std::size_t block_w = 1;  // a chunky band's block width in hires pixels (2, or 4)
    std::size_t stride = 0;
    std::size_t offset = 0;

    bool operator==(const BandLayout&) const = default;
};

// A picture line's band and its row in the band (lines of one chunky block row share a row).
struct LineRef {
    std::size_t band = 0;
    std::size_t row = 0;

    bool operator==(const LineRef&) const = default;
};

// What a raced viewer draws: 320 or 384 pixels wide, 1 to 200 lines.
struct RacedPicture {
    std::size_t w = 0;
    std::size_t lines = 0;
    std::vector<BandLayout> bands;
    std::vector<LineRef> line_refs; // one a line
    std::vector<std::uint8_t> data;
    Chunky chunky = Chunky::c2x2;   // the block shape the texts name
};

// The timing of a raced picture's lines; the waits may come out below 12 (the fit check refuses
// them).
struct RacedTiming {
    std::uint64_t columns = 0;      // c: 8-pixel columns
    std::uint64_t sync_line = 0;    // T: the raster line on which each frame's sync starts
    std::uint64_t first_line = 0;   // the raster lines of the picture
    std::uint64_t last_line = 0;
    std::uint64_t pal_line = 0;     // L: CPU cycles a raster line
    std::uint64_t ntsc_line = 0;
    std::uint64_t lead = 0;         // m: the smaller first-write delay
    std::uint64_t routine = 0;      // a line routine's cycles, its rts included
    std::int64_t pal_wait = 0;      // E: the wait after each line's routine
    std::int64_t ntsc_wait = 0;
};

RacedTiming raced_timing(Clock clock, std::size_t w, std::size_t lines, std::uint64_t d1_ntsc, std::uint64_t d1_pal);

// The width and line-count checks every raced viewer starts with.
Result<void> check_raced_picture_size(std::size_t w, std::size_t lines);

// The whole program, linked, with its facts, memory notes and depends text. d1_ntsc and d1_pal
// are the first write's delay (D1) for each standard, in CPU cycles.
Result<C64Program> build_raced_viewer(Clock clock, const RacedPicture& picture, std::uint64_t d1_ntsc,
                                      std::uint64_t d1_pal);

// The tables mx_hi (a byte's high nybble), mx_row (each line's row), mx_kl and mx_kh (each
// line's routine mx_r{band}), each from a page start.
void emit_raced_tables(Asm& a, std::span<const LineRef> lines);

} // namespace vardello
