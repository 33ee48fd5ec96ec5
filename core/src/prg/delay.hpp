#pragma once
// Waits of an exact number of CPU cycles for cycle-counted code (the raced viewers and their
// speed test). Counts are the NMOS 6502's with no branch crossing a page; every loop is recorded
// as a delay loop, so the listing carries the rule that it stays on its page. Each loop gets a
// fresh label "{prefix}.{n}" from the Asm's label counter (incremented before use): dl for a
// tail's loop, dy and dx for the nest of `emit_delay`, df for the loops of `emit_delay_keep_y`.
// A length outside an emitter's range is the generator's fault: it throws InternalError and
// emits nothing more.

#include <cstdint>

#include "prg/asm.hpp"

namespace vardello {

// 11 to 1,285 cycles ((n - 1) div 5 from 2 to 256); changes X and the flags.
void emit_delay_tail(Asm& a, std::int64_t n);

// 12 cycles or more; changes X, Y and the flags.
void emit_delay(Asm& a, std::int64_t n);

// 12 cycles or more; changes X and the flags, keeps Y.
void emit_delay_keep_y(Asm& a, std::int64_t n);

} // namespace vardello
