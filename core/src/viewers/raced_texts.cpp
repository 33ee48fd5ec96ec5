/*
 * Makes the descriptive side of a raced picture viewer: the facts, the note on where a user's own
 * code can run, the memory notes and the picture's data segment. No machine code is emitted here.
 * The raster lines and the end of the zero-page copy come from picture_lines, so the texts agree
 * with each other. They restate addresses, labels and register values of the viewer's routines as
 * plain text, so a change there must be repeated here by hand.
 */
#include "viewers/raced_texts.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/thousands.hpp"

namespace vardello {
namespace {

struct PictureLines {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t after = 0;     // the line after the picture
    std::uint64_t page_end = 0;  // the last byte of the zero-page copy
};

PictureLines picture_lines(std::uint64_t w, std::uint64_t lines) {
    const std::uint64_t g = lines < 200 ? (200 - lines) / 2 : 0;
    return {g + 51, g + 50 + lines, g + lines + 51, 0xAF + w / 8};
}

std::uint64_t pal_line_cycles(Clock clock) { return clock == Clock::mhz48 ? 2961 : 3969; }
std::uint64_t ntsc_line_cycles(Clock clock) { return clock == Clock::mhz48 ? 3055 : 4095; }
std::uint64_t mhz(Clock clock) { return clock == Clock::mhz48 ? 48 : 64; }

// Lines from `from` up to `to` (never below 0).
std::uint64_t lines_between(std::uint64_t from, std::uint64_t to) { return to > from ? to - from : 0; }

std::string budget(Clock clock, std::uint64_t pal_lines, std::uint64_t ntsc_lines) {
    return raced_budget_text(pal_line_cycles(clock), ntsc_line_cycles(clock), pal_lines, ntsc_lines);
}

} // namespace

// Takes the cycles per line as arguments, so it isn't tied to the two clocks here. 201 PAL lines
// of 2,961 cycles come to 595,161.
std::string raced_budget_text(std::uint64_t pal_line_cycles, std::uint64_t ntsc_line_cycles, std::uint64_t pal_lines,
                              std::uint64_t ntsc_lines) {
    return fmt::format("about {} lines PAL ({} cycles), {} NTSC ({} cycles)", pal_lines,
                       format_thousands(pal_lines * pal_line_cycles), ntsc_lines,
                       format_thousands(ntsc_lines * ntsc_line_cycles));
}

std::string raced_own_code_note(Clock clock, std::uint64_t w, std::uint64_t lines, std::uint64_t sync_line) {
    const PictureLines p = picture_lines(w, lines);
    // From the picture's end to the next frame's sync: the frame has 312 lines PAL, 263 NTSC.
    const std::string to_sync = budget(clock, lines_between(p.after, sync_line + 312), lines_between(p.after, sync_line + 263));
    std::string how;
    if (clock == Clock::mhz48) {
        how = fmt::format("put your code before its jmp mx_frame, which waits for line {0} (the next frame's sync): your "
                          "code must end before line {0}, or a frame is skipped (all black); budget {1}",
                          sync_line, to_sync);
    } else {
        // At 64 MHz there are two ways to add code, so two budgets. Keeping the count needs the
        // code done before the frame's last line: for the same 100-line picture 311 - 201 = 110
        // lines PAL and 262 - 201 = 61 NTSC.
        how = fmt::format(
            "replace the free-time count (from mx_end to its jmp mx_go) with your code and a jmp mx_frame, which waits "
            "for line {0} (the next frame's sync): your code must end before line {0}, or a frame is skipped (all "
            "black); budget {1}. Or keep the count after your code: it first waits for line 256, so your code must then "
            "end before the frame's last line (311 PAL, 262 NTSC); budget {2}",
            sync_line, to_sync, budget(clock, lines_between(p.after, 311), lines_between(p.after, 262)));
    }
    return fmt::format("Code of your own: at mx_end, reached as the picture's last line ends (line {}): {}. It may use "
                       "A, X, Y, the stack, and zero page but $02-$07 and $B0-${:02X}; keep the interrupts off (sei), "
                       "the display blanked and the sprites off.",
                       p.after, how, p.page_end);
}

std::vector<std::string> raced_viewer_facts(Clock clock, std::uint64_t w, std::uint64_t lines,
                                            std::uint64_t sync_line) {
    const bool at48 = clock == Clock::mhz48;
    const PictureLines p = picture_lines(w, lines);
    // Only the commas divide the facts: neighboring string literals join into one, so a lost comma
    // would merge two entries without an error.
    return {
        fmt::format("Zero page: $02 the line, $03 the border color (0), $04 the standard (0 NTSC, 1 PAL), {}, "
                    "$B0-${:02X} a line's zero-page pairs.",
                    at48 ? "$05-$06 the speed test" : "$05-$07 the free-time count and the speed test", p.page_end),
        fmt::format("Out, for checks: {}$0343 a frame counter, $0344 the $D031 value, $0345 the speed test's count, "
                    "$0346 0 racing (1 or 2: the message shown).",
                    at48 ? "" : "$0340-$0342 the last frame's free-time count (17 cycles a count), "),
        "$01 = $35: BASIC and the KERNAL switched out, I/O in. sei and no cli: no IRQ ever (the CIA interrupts off, "
        "the IRQ vector unset); the NMI vector ($FFFA) points at mx_rti (RESTORE does nothing).",
        fmt::format("The turbo registers: $D031 = {} (Turbo Control set to C64U Turbo Registers); $D030 and "
                    "$D07A/$D07B are never written.",
                    at48 ? "$8F; then $8E (48 MHz) when the speed test finds $8F running at 64 MHz (a C64 Ultimate or "
                           "Ultimate 64 Elite-II); else $8F stays"
                         : "$8F: 64 MHz, badline timing off"),
        "The display blanked ($D011 = $0B): all border, no badlines, the VIC never takes the bus; the picture is $D020 "
        "writes, a pixel each, as the beam passes. No sprites.",
        "When the speed is wrong it shows a message on the text screen (VIC bank 0, $0400, the character ROM) and "
        "stops.",
        fmt::format("Each frame from line {} the CPU is the picture's: the sync, then lines {}-{} (a loop pass a "
                    "raster line each). It never returns.",
                    sync_line, p.first, p.last),
        raced_own_code_note(clock, w, lines, sync_line),
    };
}

C64Program raced_viewer_memory_notes(C64Program program, Clock clock, std::uint64_t w, std::uint64_t lines,
                                     Chunky chunky) {
    // Starts as 2 x 2, so c2x2 changes nothing and c2x1 lowers only the height. The sizes go into
    // the text alone.
    std::uint64_t block_w = 2;
    std::uint64_t block_h = 2;
    switch (chunky) {
    case Chunky::c2x1: block_h = 1; break;
    case Chunky::c2x2: break;
    case Chunky::c4x4: block_w = 4; block_h = 4; break;
    }
    // The first note starts at $0340 only at 64 MHz, where the free-time count takes $0340-$0342;
    // this must match the "Out, for checks" fact. $07E7 is the last cell of a 1,000-byte screen at
    // $0400.
    std::vector<MemoryNote> notes = {
        {clock == Clock::mhz48 ? std::uint16_t{0x0343} : std::uint16_t{0x0340}, 0x0346, "the viewer's out values"},
        {0x0400, 0x07E7, "the message screen (only when the speed is wrong)"},
        {0xFFFA, 0xFFFB, "the NMI vector"},
    };
    std::string depends = fmt::format("only the picture block: the code and tables are the same for any picture of the "
                                      "same size ({} x {} hires pixels), band and chunky blocks ({} x {}) at {} MHz",
                                      w, lines, block_w, block_h, mhz(clock));
    return program_with_memory_notes(std::move(program), std::move(notes), std::move(depends));
}

// The address is used as given and the text calls the picture page-aligned, so the caller must
// pass an address whose low byte is 0.
ProgramSegment raced_picture_segment(std::uint16_t address, std::span<const std::uint8_t> data) {
    ProgramSegment segment = data_segment(address, "picture",
                                          fmt::format("the picture ({} bytes, page-aligned): its chunks' nybble pairs, "
                                                      "column-major, the left pixel in the low nybble; the routines "
                                                      "read it at picture+offset,y",
                                                      data.size()),
                                          data, 16);
    // An indexed read that crosses a page costs a 6502 one more cycle, which would shift the
    // border writes that follow it against the beam. The rule travels with the segment for whoever
    // moves the data.
    segment.rule = "the routines' reads at picture+offset,y must not cross a page";
    return segment;
}

} // namespace vardello
