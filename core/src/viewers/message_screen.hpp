#pragma once
// A message on the C64's own text screen in place of a program's picture: white upper-case
// text on black, VIC bank 0, the screen at $0400 with the character ROM; the routine then stops
// in a jmp to itself.

#include <cstdint>
#include <span>
#include <string_view>

#include "prg/asm.hpp"

namespace vardello {

// The screen code of a message character: A-Z become 1-26, space to '?' keep their value, '@'
// becomes 0. Any other character is the generator's fault (InternalError).
std::uint8_t message_screen_code(char c);

// The routine with label prefix P: P.clr (the screen cleared, the colour RAM white), a copy loop
// P.l{i} for each non-empty line i onto screen row 2 + i from column 1, the display on, P.stop;
// then the texts P.t{i}. A line of 40 characters or more is the generator's fault.
void emit_message_screen(Asm& a, std::string_view prefix, std::span<const std::string_view> lines);

} // namespace vardello
