#include "prg/delay.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/error.hpp"

namespace vardello {
namespace {

// Rounds towards minus infinity, as the lengths' "div" does for the short ones.
std::int64_t floor_div(std::int64_t n, std::int64_t d) {
    const std::int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

std::string fresh_label(Asm& a, std::string_view prefix) {
    ++a.label_counter;
    return fmt::format("{}.{}", prefix, a.label_counter);
}

// ldx #$C8; F: dex; bne F: 2 + 200 passes of 5 - 1 = 1,001 cycles.
constexpr std::int64_t kInnerLoopCycles = 1001;
// Each pass of the nest's outer loop: ldx 2, the inner loop 999, dey 2, bne 3.
constexpr std::int64_t kOuterPassCycles = 1006;

} // namespace

void emit_delay_tail(Asm& a, std::int64_t n) {
    using enum AddrMode;
    const std::int64_t loops = floor_div(n - 1, 5);
    if (loops < 2 || loops > 256) internal_error(fmt::format("a delay tail of {} cycles", n));
    const std::string loop = fresh_label(a, "dl");
    asm_imm(a, "ldx", static_cast<std::uint8_t>(loops - 1));
    asm_label(a, loop);
    asm_op(a, "dex", Imp, Operand::none());
    asm_op_label(a, "bne", Rel, loop);
    asm_delay_loop(a, loop);
    // The loop took 5(loops - 1) + 1; 5 to 9 cycles are left.
    std::int64_t rest = n - 5 * (loops - 1) - 1;
    if (rest % 2 != 0) {
        asm_op(a, "clc", Imp, Operand::none());
        // A branch to the next instruction, always taken: 3 cycles.
        asm_op_num(a, "bcc", Rel, a.here() + 2u);
        rest -= 5;
    }
    for (; rest >= 2; rest -= 2) asm_op(a, "nop", Imp, Operand::none());
}

void emit_delay(Asm& a, std::int64_t n) {
    using enum AddrMode;
    if (n < 12) internal_error(fmt::format("a delay of {} cycles", n));
    const std::int64_t passes = floor_div(n - 20, kOuterPassCycles);
    // ldy takes one byte: a longer wait than 255 passes is no raced program's.
    if (passes > 255) internal_error(fmt::format("a delay of {} cycles", n));
    if (passes < 1) {
        emit_delay_tail(a, n);
        return;
    }
    const std::string outer = fresh_label(a, "dy");
    const std::string inner = fresh_label(a, "dx");
    asm_imm(a, "ldy", static_cast<std::uint8_t>(passes));
    asm_label(a, outer);
    asm_imm(a, "ldx", 0xC8);
    asm_label(a, inner);
    asm_op(a, "dex", Imp, Operand::none());
    asm_op_label(a, "bne", Rel, inner);
    asm_op(a, "dey", Imp, Operand::none());
    asm_op_label(a, "bne", Rel, outer);
    asm_delay_loop(a, outer);
    emit_delay_tail(a, n - kOuterPassCycles * passes - 1);
}

void emit_delay_keep_y(Asm& a, std::int64_t n) {
    using enum AddrMode;
    if (n < 12) internal_error(fmt::format("a delay of {} cycles", n));
    const std::int64_t loops = std::max<std::int64_t>(floor_div(n - 20, kInnerLoopCycles), 0);
    for (std::int64_t i = 0; i < loops; ++i) {
        const std::string loop = fresh_label(a, "df");
        asm_imm(a, "ldx", 0xC8);
        asm_label(a, loop);
        asm_op(a, "dex", Imp, Operand::none());
        asm_op_label(a, "bne", Rel, loop);
        asm_delay_loop(a, loop);
    }
    emit_delay_tail(a, n - kInnerLoopCycles * loops);
}

} // namespace vardello
