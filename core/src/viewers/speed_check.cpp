/*
 * Emits the 6502 code that measures the CPU against phi2 and lets a raced picture start only when
 * the count is within one of the expected value. mx_check calls mx.speed, which hands back the
 * count in A and the timer's high byte in $06; the bounds check then returns to the caller or
 * branches to mx.fail, where $D031 picks one of two message screens. The pieces find each other by
 * label, so a program needs all of them.
 */
#include "viewers/speed_check.hpp"

#include <array>

#include <fmt/format.h>

#include "prg/delay.hpp"
#include "viewers/message_screen.hpp"

namespace vardello {
namespace {

// The array size is part of the text: a line removed without lowering it still compiles and leaves
// an empty string, a blank row, at the end.
constexpr std::array<std::string_view, 9> kMessage1At64 = {
    "THIS PICTURE IS RACED AT 64 MHZ.",
    "",
    "SET TURBO CONTROL TO",
    "C64U TURBO REGISTERS",
    "(U64 SPECIFIC SETTINGS IN THE MENU)",
    "AND RUN IT AGAIN.",
    "",
    "IT NEEDS A C64 ULTIMATE OR AN",
    "ULTIMATE 64 ELITE-II.",
};

constexpr std::array<std::string_view, 7> kMessage2At64 = {
    "NO 64 MHZ ON THIS MACHINE.",
    "",
    "THIS PICTURE IS RACED AT 64 MHZ: IT",
    "NEEDS A C64 ULTIMATE OR AN ULTIMATE 64",
    "ELITE-II WITH TURBO CONTROL SET TO",
    "C64U TURBO REGISTERS. (A PLAIN",
    "ULTIMATE 64 TOPS OUT AT 48 MHZ.)",
};

constexpr std::array<std::string_view, 9> kMessage1At48 = {
    "THIS PICTURE IS RACED AT 48 MHZ.",
    "",
    "SET TURBO CONTROL TO",
    "C64U TURBO REGISTERS",
    "(U64 SPECIFIC SETTINGS IN THE MENU)",
    "AND RUN IT AGAIN.",
    "",
    "IT IS MADE FOR THE C64 ULTIMATE AND",
    "THE ULTIMATE 64 ELITE-II.",
};

constexpr std::array<std::string_view, 7> kMessage2At48 = {
    "48 MHZ ON THIS MACHINE ISN'T 47 CYCLES",
    "A PHI2: NOT SUPPORTED YET.",
    "",
    "THE 48 MHZ VIEWER IS MADE FOR THE C64",
    "ULTIMATE AND THE ULTIMATE 64 ELITE-II",
    "WITH TURBO CONTROL SET TO",
    "C64U TURBO REGISTERS.",
};

// Bounds of the count at each clock: 6,300 CPU cycles are 100 phi2 cycles at 63 a phi2 and
// 134 at 47.
constexpr std::uint8_t kLow64 = 99;
constexpr std::uint8_t kHigh64 = 101;
// 6,300 / 47 is 134.04, with one count allowed either side. 46 cycles a phi2 would count about 137
// and 48 about 131, so both fall outside.
constexpr std::uint8_t kLow48 = 133;
constexpr std::uint8_t kHigh48 = 135;
// A first count below this at $D031 = $8F means 63 cycles a phi2: the 64 MHz machines.
constexpr std::uint8_t kCountAt63 = 0x75;

} // namespace

// A clock other than mhz48 gets the 64 MHz texts, and a number other than 1 gets message 2. The
// spans point at static constants, so they outlive the call.
std::span<const std::string_view> wrong_speed_message(Clock clock, int message) {
    const bool at48 = clock == Clock::mhz48;
    if (message == 1) return at48 ? std::span<const std::string_view>(kMessage1At48) : kMessage1At64;
    return at48 ? std::span<const std::string_view>(kMessage2At48) : kMessage2At64;
}

void emit_speed_test(Asm& a) {
    using enum AddrMode;
    asm_comment(a, fmt::format("the speed test: CIA 2's timer A counts phi2 cycles over {} CPU cycles "
                               "(cycle-exact, on one page)",
                               kSpeedTestCycles));
    asm_label(a, "mx.speed");
    asm_imm(a, "lda", 0xFF);
    asm_op_addr(a, "sta", Abs, 0xDD04);
    asm_op_addr(a, "sta", Abs, 0xDD05);
    // $11 loads the latch ($FFFF) into the counter and starts it, counting down; that is why the
    // first reading less the second is the time passed.
    asm_imm(a, "lda", 0x11);
    asm_op_addr(a, "sta", Abs, 0xDD0E);
    asm_op_addr(a, "lda", Abs, 0xDD04);
    asm_op_byte(a, "sta", Zp, 0x05);
    emit_delay(a, kSpeedTestCycles);
    asm_op_byte(a, "lda", Zp, 0x05);
    implied(a, "sec");
    asm_op_addr(a, "sbc", Abs, 0xDD04);
    // The low bytes alone can't tell 356 cycles from 100; the high byte can, as it has dropped to
    // $FE by then. Loading X leaves the count in A.
    asm_op_addr(a, "ldx", Abs, 0xDD05);
    asm_op_byte(a, "stx", Zp, 0x06);
    asm_imm(a, "ldx", 0x00);
    asm_op_addr(a, "stx", Abs, 0xDD0E);
    implied(a, "rts");
}

Result<void> emit_speed_test_block(Asm& a) {
    // A taken branch costs one more cycle when it crosses a page, which would upset the
    // cycle-exact delay.
    asm_align(a, 256);
    const std::uint16_t first = a.here();
    emit_speed_test(a);
    asm_branch_page_check(a, "mx.speed", 1, "the speed test: its delay's timing");
    // here() is the first free address, so a routine filling $1000 to $10FF ends at $1100 and
    // would seem to cross without the - 1.
    const auto last = static_cast<std::uint16_t>(a.here() - 1);
    if ((first >> 8) != (last >> 8)) return std::unexpected(EngineError::message("the speed test must sit in one page"));
    return {};
}

void emit_speed_check(Asm& a, std::uint8_t low, std::uint8_t high) {
    using enum AddrMode;
    asm_op_addr(a, "sta", Abs, 0x0345);
    asm_op_byte(a, "ldx", Zp, 0x06);
    asm_imm(a, "cpx", 0xFF);
    asm_op_label(a, "bne", Rel, "mx.fail");
    asm_imm(a, "cmp", low);
    asm_op_label(a, "bcc", Rel, "mx.fail");
    // cmp sets the carry from its operand upwards, so the inclusive bound 101 is tested as 102.
    // high must stay below 255, where + 1 wraps to 0 and the branch is taken for every count.
    asm_imm(a, "cmp", static_cast<std::uint8_t>(high + 1));
    asm_op_label(a, "bcs", Rel, "mx.fail");
}

void emit_raced_speed_check(Asm& a, Clock clock) {
    using enum AddrMode;
    if (clock == Clock::mhz48) {
        asm_comment(a, "the speed: $8F, then $8E where $8F counts 63 cycles a phi2 (64 MHz); checked at 47 cycles "
                       "a phi2 before the picture");
        asm_label(a, "mx_check");
        asm_imm(a, "lda", 0x8F);
        asm_op_addr(a, "sta", Abs, 0xD031);
        asm_op_label(a, "jsr", Abs, "mx.speed");
        // A count near 100 goes on to $8E, one near 134 skips it.
        asm_imm(a, "cmp", kCountAt63);
        asm_op_label(a, "bcs", Rel, "mx_sp48");
        asm_imm(a, "lda", 0x8E);
        asm_op_addr(a, "sta", Abs, 0xD031);
        asm_label(a, "mx_sp48");
    } else {
        asm_comment(a, "the speed check: $D031 and the test's count kept at $0344, $0345; on to the picture only at "
                       "63 CPU cycles a phi2");
        asm_label(a, "mx_check");
    }
    asm_op_addr(a, "lda", Abs, 0xD031);
    asm_op_addr(a, "sta", Abs, 0x0344);
    // At 48 MHz this is a second run: the first count is out of date once $8E is set.
    asm_op_label(a, "jsr", Abs, "mx.speed");
    if (clock == Clock::mhz48) {
        emit_speed_check(a, kLow48, kHigh48);
    } else {
        emit_speed_check(a, kLow64, kHigh64);
    }
    asm_imm(a, "lda", 0x00);
    asm_op_addr(a, "sta", Abs, 0x0346);
    implied(a, "rts");
}

void emit_wrong_speed_screens(Asm& a, std::span<const std::string_view> message1,
                              std::span<const std::string_view> message2) {
    using enum AddrMode;
    asm_comment(a, "not the speed it races at: a message on the text screen instead, and stop");
    asm_label(a, "mx.fail");
    asm_op_addr(a, "lda", Abs, 0xD031);
    asm_imm(a, "cmp", 0xFF);
    asm_op_label(a, "beq", Rel, "mx.fr");
    // A jmp, because the first message screen lies in between and may be longer than a branch can
    // reach.
    asm_op_label(a, "jmp", Abs, "mx.fs");
    asm_label(a, "mx.fr");
    asm_imm(a, "lda", 0x01);
    asm_op_addr(a, "sta", Abs, 0x0346);
    emit_message_screen(a, "mx.mr", message1);
    asm_label(a, "mx.fs");
    asm_imm(a, "lda", 0x02);
    asm_op_addr(a, "sta", Abs, 0x0346);
    emit_message_screen(a, "mx.ms", message2);
}

} // namespace vardello
