#pragma once
// The programs of the raced modes (hires16, mixed, chunky160, chunky80, hires240): the picture
// made screen-wide with its band layout, its bytes laid out as the line routines read them, and
// the raced viewer of its clock built around them.

#include <cstdint>

#include "base/error.hpp"
#include "image/image.hpp"
#include "prg/program.hpp"
#include "settings/settings.hpp"

namespace vardello {

// The first write's delay (D1) the viewers of a clock are built with for a screen picture of
// width w (384, or else 320).
std::uint64_t raced_first_write_delay(Clock clock, std::size_t w);

// A picture 320 or 384 wide and 1 to 200 lines high with its band layout (a band valid for its
// height) as the 64 or 48 MHz viewer; d1_ntsc and d1_pal are the first write's delay.
Result<C64Program> build_raced_viewer_64(const IndexImage& picture, const Mixed& layout, std::uint64_t d1_ntsc,
                                         std::uint64_t d1_pal);
Result<C64Program> build_raced_viewer_48(const IndexImage& picture, const Mixed& layout, std::uint64_t d1_ntsc,
                                         std::uint64_t d1_pal);

// What a raced mode's viewer is built from: the screen-wide picture with its band layout, the
// clock of the viewer and the first write's delays of the picture's width.
struct RacedViewerInput {
    IndexImage picture;
    Mixed layout;
    Clock clock = Clock::mhz64;
    std::uint64_t d1_ntsc = 0;
    std::uint64_t d1_pal = 0;
};

// The painted picture (at the settings' working size) made ready for its raced mode's viewer:
// hires16 widened to the screen, chunky160 and chunky80 scaled up to it, a mixed picture's chunky
// blocks made one colour (and at 48 MHz its band's fourth pixels the third's colour), hires240
// placed on a 4-pixel boundary. `settings` normalised, of a raced mode.
RacedViewerInput raced_viewer_input(const Settings& settings, const IndexImage& picture);

} // namespace vardello
