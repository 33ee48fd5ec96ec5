#pragma once
// The pieces the viewer programs share: the code origin after the BASIC line, the start block
// that switches the ROMs, interrupts and sprites off and the VIC to bank 1, register set-up,
// colour RAM loops, the display switch-on, the ending, the size check and the memory notes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "prg/asm.hpp"
#include "prg/program.hpp"

namespace vardello {

// The facts the viewers share, word for word.
inline constexpr std::string_view kFactRomsOut =
    "$01 = $35: BASIC and the KERNAL switched out (RAM under them), I/O in.";
inline constexpr std::string_view kFactNoZeroPageUntimed = "No zero page but $01. Nothing is timed: any C64, PAL or NTSC.";
inline constexpr std::string_view kFactEndsInMain = "It never returns: it ends in `main`, a jmp to itself.";
inline constexpr std::string_view kFactMainLoop = "It never returns: the main loop `main` is a jmp to itself.";

// Where every viewer's code begins: right after the BASIC line 10 SYS 2061, so $080D.
std::uint16_t viewer_code_origin();

// Whether the start block clears $D01B (sprite priority); the plain bitmap viewer leaves it.
enum class SpritePriorityWrite : std::uint8_t { write, skip };

// The start block; it refers to the label `rti`, which the caller defines.
void emit_viewer_start(Asm& a, SpritePriorityWrite priority = SpritePriorityWrite::write);

// sta address: a store to an absolute address.
inline void sta(Asm& a, std::uint16_t address) { asm_op_addr(a, "sta", AddrMode::Abs, address); }

// A register setting of a viewer's set-up: lda #value, sta register.
struct RegisterSetting {
    std::uint16_t reg;
    std::uint8_t value;
};
void emit_register_settings(Asm& a, std::span<const RegisterSetting> settings);

// label; lda $D012; cmp #line; bcc label: falls through once the raster's low 8 bits reach the line.
void emit_raster_wait(Asm& a, std::string label, std::uint8_t line);

// Waits for a raster line of 256 or more (below the display window), then writes the mode to $D011.
void emit_display_on(Asm& a, std::uint8_t mode);

// The colour RAM loops: four blocks of 250 bytes at $D800, $D8FA, $D9F4, $DAEE, X from 0 to 249.
void emit_color_ram_fill(Asm& a, std::uint8_t ink);
void emit_color_ram_copy_from_colors(Asm& a); // from the label `colors`
void emit_color_ram_copy_from_5000(Asm& a);

// label main; jmp main; label rti; rti.
void emit_viewer_ending(Asm& a);

// The first address after the code (not reduced modulo 64 KiB).
std::size_t asm_code_end(const Asm& a);

// The element viewers' size check: the code ends at $4000 at the latest, where the screen begins.
Result<void> check_viewer_code_end(const Asm& a);

// The element viewers' last steps: the size check, then the BASIC line, the code ("the viewer")
// and the data segments, linked with the facts.
Result<C64Program> link_element_viewer(Asm code, std::vector<ProgramSegment> data_segments,
                                       std::vector<std::string> facts);

// n runs of 8 bytes named "glyph 0", "glyph 1", ...
std::vector<DataLabel> glyph_labels(std::size_t n);

// The memory notes and picture dependence of each element viewer.
C64Program sprite_viewer_notes(C64Program program);
C64Program logo_viewer_notes(C64Program program);
C64Program sheet_viewer_notes(C64Program program);
C64Program char_screen_viewer_notes(C64Program program);

} // namespace vardello
