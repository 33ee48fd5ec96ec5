#pragma once
// The raced programs' guard: a speed test that counts phi2 cycles with CIA 2's timer A over a
// cycle-exact wait, the check that lets a program on to its picture only at the speed its line
// routines are timed for, and the branch that shows a message on the text screen instead.
// Labels: mx.speed, mx_check, mx.fail with its halves mx.fr and mx.fs, the message routines mx.mr
// and mx.ms. Out values: $0344 the $D031 value read, $0345 the test's count, $0346 0 racing, or
// the message shown (1 or 2).

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "prg/asm.hpp"
#include "settings/settings.hpp"

namespace vardello {

// The CPU cycles the speed test waits between its two timer readings.
inline constexpr std::int64_t kSpeedTestCycles = 6300;

// Message 1 (9 lines: Turbo Control is off, $D031 reads $FF) and message 2 (7 lines: the speed
// is wrong) of a clock; an empty line is a blank row.
std::span<const std::string_view> wrong_speed_message(Clock clock, int message);

// The routine mx.speed: returns A = the phi2 cycles counted (modulo 256), $06 = the timer's high
// byte at the end ($FF while fewer than 256 passed), X = 0; changes $05.
void emit_speed_test(Asm& a);

// From a page start: the speed test with its page check. Fails when it crosses a page.
Result<void> emit_speed_test_block(Asm& a);

// Right after a jsr mx.speed: keeps the count at $0345 and branches to mx.fail unless the high
// byte was $FF and low <= count <= high.
void emit_speed_check(Asm& a, std::uint8_t low, std::uint8_t high);

// The subroutine mx_check of a clock. At 64 MHz: the speed checked at 63 CPU cycles a phi2. At
// 48 MHz: $D031 = $8F, then $8E where $8F runs 63 cycles a phi2, checked at 47.
void emit_raced_speed_check(Asm& a, Clock clock);

// mx.fail: message 1 when $D031 reads $FF, else message 2; each in its own message screen.
void emit_wrong_speed_screens(Asm& a, std::span<const std::string_view> message1,
                              std::span<const std::string_view> message2);

} // namespace vardello
