/*
 * Applies the effects of instructions to a Cpu6502 that the caller owns. The step decodes an
 * opcode, its helpers supply the operand, and the matching cpu_execute function changes registers
 * and flags; for read-modify-write it also hands back the byte to store. Flags stay packed in p
 * between instructions, so code that needs the old C reads it before setting the new one.
 */
#pragma once
// The 6502's registers and what its instructions do to them, apart from memory and time: loads,
// logic, binary adds (no decimal mode), compares, shifts, the undocumented combinations, the
// transfers and flag instructions, and the branch conditions. Inline: they run once an
// instruction in the timing emulator's step.

#include <cstdint>

#include "prg/cpu_decode.hpp"

namespace vardello {

// Adds and rotates use p & kFlagC directly as the number 0 or 1, so C must stay bit 0.
inline constexpr std::uint8_t kFlagC = 0x01;
inline constexpr std::uint8_t kFlagZ = 0x02;
inline constexpr std::uint8_t kFlagI = 0x04;
inline constexpr std::uint8_t kFlagD = 0x08;
// B exists only in pushed copies of p: php and brk set it, an interrupt entry clears it, and plp
// and rti drop it from what they pull.
inline constexpr std::uint8_t kFlagB = 0x10;
inline constexpr std::uint8_t kFlag5 = 0x20;
inline constexpr std::uint8_t kFlagV = 0x40;
// Must stay bit 7: cpu_set_nz copies that bit straight from the value.
inline constexpr std::uint8_t kFlagN = 0x80;

struct Cpu6502 {
    std::uint8_t a = 0, x = 0, y = 0, sp = 0xFF, p = 0x24;
    std::uint16_t pc = 0;
};

inline void cpu_set_flag(Cpu6502& c, std::uint8_t flag, bool on) {
    c.p = static_cast<std::uint8_t>(on ? (c.p | flag) : (c.p & ~flag));
}

inline void cpu_set_nz(Cpu6502& c, std::uint8_t v) {
    c.p = static_cast<std::uint8_t>((c.p & ~(kFlagN | kFlagZ)) | (v & kFlagN) | (v == 0 ? kFlagZ : 0));
}

// C means no borrow, with both values unsigned. Comparing 0x10 with 0x20 leaves C and Z clear, and
// the difference 0xF0 sets N. V and the register keep their values.
inline void cpu_compare(Cpu6502& c, std::uint8_t reg, std::uint8_t m) {
    cpu_set_flag(c, kFlagC, reg >= m);
    cpu_set_flag(c, kFlagZ, reg == m);
    cpu_set_flag(c, kFlagN, ((reg - m) & 0x80) != 0);
}

// Binary A + value + C with N, V, Z, C.
inline void cpu_add_with_carry(Cpu6502& c, std::uint8_t value) {
    const unsigned sum = c.a + value + (c.p & kFlagC);
    const std::uint8_t result = static_cast<std::uint8_t>(sum);
    cpu_set_flag(c, kFlagC, sum > 0xFF);
    // Signed overflow: both operands share a sign that the result lacks. 0x50 + 0x50 = 0xA0 sets V
    // while C stays clear. c.a must still hold the old value here.
    cpu_set_flag(c, kFlagV, ((c.a ^ result) & (value ^ result) & 0x80) != 0);
    c.a = result;
    cpu_set_nz(c, result);
}

// A read instruction's effect with its operand m.
inline void cpu_execute_read(Cpu6502& c, CpuOp op, std::uint8_t m) {
    switch (op) {
    case CpuOp::lda: c.a = m; cpu_set_nz(c, m); break;
    case CpuOp::ldx: c.x = m; cpu_set_nz(c, m); break;
    case CpuOp::ldy: c.y = m; cpu_set_nz(c, m); break;
    case CpuOp::lax: c.a = m; c.x = m; cpu_set_nz(c, m); break;
    case CpuOp::and_: c.a &= m; cpu_set_nz(c, c.a); break;
    case CpuOp::ora: c.a |= m; cpu_set_nz(c, c.a); break;
    case CpuOp::eor: c.a ^= m; cpu_set_nz(c, c.a); break;
    case CpuOp::adc: cpu_add_with_carry(c, m); break;
    // A - m - (1 - C), done by adding the complement: 5 - 3 with C set is 0x05 + 0xFC + 1 = 0x102,
    // so A becomes 2 and C is set, meaning no borrow.
    case CpuOp::sbc: cpu_add_with_carry(c, static_cast<std::uint8_t>(m ^ 0xFF)); break;
    case CpuOp::cmp: cpu_compare(c, c.a, m); break;
    case CpuOp::cpx: cpu_compare(c, c.x, m); break;
    case CpuOp::cpy: cpu_compare(c, c.y, m); break;
    case CpuOp::bit:
        // N and V come from the operand itself; only Z depends on A, which is left unchanged.
        cpu_set_flag(c, kFlagN, (m & 0x80) != 0);
        cpu_set_flag(c, kFlagV, (m & 0x40) != 0);
        cpu_set_flag(c, kFlagZ, (c.a & m) == 0);
        break;
    case CpuOp::anc:
        c.a &= m;
        cpu_set_nz(c, c.a);
        cpu_set_flag(c, kFlagC, (c.a & 0x80) != 0);
        break;
    case CpuOp::alr: {
        const std::uint8_t t = c.a & m;
        cpu_set_flag(c, kFlagC, (t & 1) != 0);
        c.a = static_cast<std::uint8_t>(t >> 1);
        cpu_set_nz(c, c.a);
        break;
    }
    case CpuOp::arr: {
        const std::uint8_t t = c.a & m;
        // The old C rotates into bit 7, so this has to come before C is set below.
        c.a = static_cast<std::uint8_t>((t >> 1) | ((c.p & kFlagC) << 7));
        cpu_set_flag(c, kFlagC, (t & 0x80) != 0);
        // V is the exclusive or of bits 7 and 6 as they were before the rotate: t = 0x40 sets V
        // and leaves C clear.
        cpu_set_flag(c, kFlagV, (((t >> 7) ^ (t >> 6)) & 1) != 0);
        cpu_set_nz(c, c.a);
        break;
    }
    case CpuOp::sbx: {
        const std::uint8_t t = c.a & c.x;
        // Takes no borrow from the old C and sets C as a compare does; V stays as it was.
        cpu_set_flag(c, kFlagC, t >= m);
        c.x = static_cast<std::uint8_t>(t - m);
        cpu_set_nz(c, c.x);
        break;
    }
    default: break; // dop, top: the read is all they do
    }
}

// A read-modify-write instruction's effect on the value v; returns the value it writes.
inline std::uint8_t cpu_execute_modify(Cpu6502& c, CpuOp op, std::uint8_t v) {
    // The old C is kept here because the rotates set the new C before they shift the old one in.
    const std::uint8_t carry = c.p & kFlagC;
    std::uint8_t r = v;
    switch (op) {
    case CpuOp::asl: case CpuOp::slo:
        cpu_set_flag(c, kFlagC, (v & 0x80) != 0);
        r = static_cast<std::uint8_t>(v << 1);
        break;
    case CpuOp::lsr: case CpuOp::sre:
        cpu_set_flag(c, kFlagC, (v & 1) != 0);
        r = static_cast<std::uint8_t>(v >> 1);
        break;
    case CpuOp::rol: case CpuOp::rla:
        cpu_set_flag(c, kFlagC, (v & 0x80) != 0);
        r = static_cast<std::uint8_t>((v << 1) | carry);
        break;
    case CpuOp::ror: case CpuOp::rra:
        cpu_set_flag(c, kFlagC, (v & 1) != 0);
        r = static_cast<std::uint8_t>((v >> 1) | (carry << 7));
        break;
    case CpuOp::inc: case CpuOp::isc: r = static_cast<std::uint8_t>(v + 1); break;
    case CpuOp::dec: case CpuOp::dcp: r = static_cast<std::uint8_t>(v - 1); break;
    default: break;
    }
    // The combined operations now apply the new byte to A and set the flags from that; the plain
    // ones set N and Z from the byte itself.
    switch (op) {
    case CpuOp::slo: c.a |= r; cpu_set_nz(c, c.a); break;
    case CpuOp::rla: c.a &= r; cpu_set_nz(c, c.a); break;
    case CpuOp::sre: c.a ^= r; cpu_set_nz(c, c.a); break;
    // The bit the rotate just moved into C is the carry into this add.
    case CpuOp::rra: cpu_add_with_carry(c, r); break;
    case CpuOp::dcp: cpu_compare(c, c.a, r); break;
    case CpuOp::isc: cpu_add_with_carry(c, static_cast<std::uint8_t>(r ^ 0xFF)); break;
    default: cpu_set_nz(c, r); break;
    }
    return r;
}

// A transfer, register step or flag instruction.
inline void cpu_execute_implied(Cpu6502& c, CpuOp op) {
    switch (op) {
    case CpuOp::tax: c.x = c.a; cpu_set_nz(c, c.x); break;
    case CpuOp::tay: c.y = c.a; cpu_set_nz(c, c.y); break;
    case CpuOp::txa: c.a = c.x; cpu_set_nz(c, c.a); break;
    case CpuOp::tya: c.a = c.y; cpu_set_nz(c, c.a); break;
    case CpuOp::tsx: c.x = c.sp; cpu_set_nz(c, c.x); break;
    case CpuOp::txs: c.sp = c.x; break;
    case CpuOp::inx: ++c.x; cpu_set_nz(c, c.x); break;
    case CpuOp::iny: ++c.y; cpu_set_nz(c, c.y); break;
    case CpuOp::dex: --c.x; cpu_set_nz(c, c.x); break;
    case CpuOp::dey: --c.y; cpu_set_nz(c, c.y); break;
    case CpuOp::clc: cpu_set_flag(c, kFlagC, false); break;
    case CpuOp::sec: cpu_set_flag(c, kFlagC, true); break;
    case CpuOp::cli: cpu_set_flag(c, kFlagI, false); break;
    case CpuOp::sei: cpu_set_flag(c, kFlagI, true); break;
    case CpuOp::clv: cpu_set_flag(c, kFlagV, false); break;
    case CpuOp::cld: cpu_set_flag(c, kFlagD, false); break;
    case CpuOp::sed: cpu_set_flag(c, kFlagD, true); break;
    default: break; // nop
    }
}

inline bool cpu_branch_taken(const Cpu6502& c, CpuOp op) {
    switch (op) {
    case CpuOp::bpl: return (c.p & kFlagN) == 0;
    case CpuOp::bmi: return (c.p & kFlagN) != 0;
    case CpuOp::bvc: return (c.p & kFlagV) == 0;
    case CpuOp::bvs: return (c.p & kFlagV) != 0;
    case CpuOp::bcc: return (c.p & kFlagC) == 0;
    case CpuOp::bcs: return (c.p & kFlagC) != 0;
    case CpuOp::bne: return (c.p & kFlagZ) == 0;
    // Any op outside the branch group would be tested as beq; cpu_step comes here only for
    // CpuKind::branch.
    default: return (c.p & kFlagZ) != 0; // beq
    }
}

} // namespace vardello
