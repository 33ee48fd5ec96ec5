#pragma once
// What a raced program says about itself besides its code: the facts on how it runs, the note on
// where code of the user's own can go (also a listing comment), its memory notes and the text on
// what depends on the picture, and the data segment of the picture's bytes. They differ by the
// clock and by the picture's size and position only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "prg/program.hpp"
#include "settings/settings.hpp"

namespace vardello {

// w × lines hires pixels; `sync_line` is T, the raster line on which each frame's sync starts.
std::vector<std::string> raced_viewer_facts(Clock clock, std::uint64_t w, std::uint64_t lines,
                                            std::uint64_t sync_line);
std::string raced_own_code_note(Clock clock, std::uint64_t w, std::uint64_t lines, std::uint64_t sync_line);

// "about {} lines PAL ({} cycles), {} NTSC ({} cycles)".
std::string raced_budget_text(std::uint64_t pal_line_cycles, std::uint64_t ntsc_line_cycles, std::uint64_t pal_lines,
                              std::uint64_t ntsc_lines);

// The program with its memory notes and depends text (replacing any it had).
C64Program raced_viewer_memory_notes(C64Program program, Clock clock, std::uint64_t w, std::uint64_t lines,
                                     Chunky chunky);

// The data segment "picture" at the page-aligned address, with its note and placement rule.
ProgramSegment raced_picture_segment(std::uint16_t address, std::span<const std::uint8_t> data);

} // namespace vardello
