#pragma once
// The C64 program that shows an AFLI or FLI picture: the BASIC line, the viewer code (set-up, a
// stable raster from two interrupts, one cycle-exact kernel per video chip that selects each
// line's screen with $D018 and forces a badline with $D011) and the picture's eight screens and
// bitmap. The program finds its chip at start and jumps through a vector to that chip's kernel.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "prg/program.hpp"

namespace vardello {

// One video chip the viewer has a kernel for; the row's place is the chip index the video
// standard test leaves in X.
struct FliViewerChip {
    std::string_view name;    // the kernel is "k_{name}"
    std::uint32_t lead_cycles; // from the stable raster's jmp to line 0's nops
    std::uint32_t line_wait;   // between a line's $D018 and $D011 writes
    std::size_t sync_wait;     // the stable raster's chip wait: 3 or 5 cycles
};

// PAL (6569) and NTSC (6567R8), in that order: every caller passes this table.
std::span<const FliViewerChip> fli_viewer_chips();

// What the viewer shows. `data` is the FLI data bytes (17,472, with the screens from offset
// 1,280) or the AFLI data bytes (16,383, the screens from 0); `colour_ram` the FLI picture's
// 1,000 colour RAM bytes, copied to $D800 at start.
struct FliViewerPicture {
    bool multicolor = false;
    std::optional<std::uint8_t> background;
    std::optional<std::span<const std::uint8_t>> colour_ram;
    std::span<const std::uint8_t> data;
};

// The program, with its memory notes. Only the border's low nibble counts.
Result<C64Program> build_fli_viewer(const FliViewerPicture& picture, std::uint8_t border,
                                    std::span<const FliViewerChip> chips);

// The program with the vectors' memory note and the text on what depends on the picture.
C64Program fli_viewer_memory_notes(C64Program program);

} // namespace vardello
