#pragma once
// The C64 program that shows an AFLI or FLI picture: the BASIC line, the viewer code (set-up, a
// stable raster from two interrupts, one cycle-exact kernel per video chip that selects each
// line's screen with $D018 and forces a badline with $D011) and the picture's eight screens and
// bitmap. The program finds its chip at start and jumps through a vector to that chip's kernel.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "prg/asm.hpp"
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

// The pieces every FLI viewer is built from (the plain one here and the one with sprite bands).
// They use the labels start, frame, w0, idle, irq1, irq2, d1, sync, sync_end, stable, rti, kvec,
// kvec_lo, kvec_hi, sync0-sync2, ccopy and color_ram, and each chip's kernel "k_{name}".

// "PAL (6569)" for the chip named "pal", else "NTSC (6567R8)".
std::string fli_chip_display_name(std::string_view name);

// Idle code for n cycles: nops, and a bit $00 for an odd count (1 cycle can't be made).
void emit_fli_idle_cycles(Asm& a, std::uint64_t n);

// While n >= 60: an ldy/dey/bne loop of 5 m + 1 cycles (m up to 255) named label_at(its
// address), with a nop first wherever its branch would cross a page. Returns the cycles left.
std::uint64_t emit_fli_delay_loops(Asm& a, std::uint64_t n, const std::function<std::string(std::size_t)>& label_at);

// The start: vectors to rti, ROMs out, interrupts and sprites off, 1 MHz, the chip test and
// the chip's kernel vector and stable-raster wait patched in.
void emit_fli_viewer_start(Asm& a);
// lda $DD00; and #$FC; ora #$02; sta $DD00.
void emit_fli_vic_bank_1(Asm& a);
// The 1,000 bytes at color_ram to $D800 in four runs of 250.
void emit_fli_colour_ram_copy(Asm& a);
// frame: the stack reset, the wait for line 251, then `at_line_251`'s code, line 0's $D011 and
// $D018, the interrupt at line 35, and idle: jmp idle.
void emit_fli_frame_code(Asm& a, std::string_view comment, const std::function<void(Asm&)>& at_line_251);
// `pad` zero bytes, then the two interrupts of the stable raster ending in jmp (kvec).
void emit_fli_stable_raster(Asm& a, std::size_t pad);

// A kernel's chip as the tables see it.
struct FliChipWait {
    std::string_view name;
    std::size_t sync_wait; // 3 or 5 cycles
};
// rti, kvec (never at $xxFF), the kernels' addresses, the chips' waits and the colour RAM bytes.
// Fails for a wait other than 3 or 5.
Result<void> emit_fli_viewer_tables(Asm& a, std::span<const FliChipWait> chips,
                                    std::optional<std::span<const std::uint8_t>> colour_ram);

// The first code attempt(pad) makes, pad = 0, 1, ..., whose d1 loop stays on one page;
// attempt's error is returned at once.
Result<Asm> fli_code_with_padding(const std::function<Result<Asm>(std::size_t pad)>& attempt);

// The BASIC start and the code segment of an FLI viewer's code (noting the colour RAM's bytes
// after it when it carries them); refused when the code reaches the screens at $4000.
Result<std::vector<ProgramSegment>> fli_viewer_code_segments(Asm code, bool colour_ram);

// The program with the vectors' memory note and the text on what depends on the picture.
C64Program fli_viewer_memory_notes(C64Program program);

} // namespace vardello
