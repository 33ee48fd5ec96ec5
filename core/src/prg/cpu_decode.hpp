#pragma once
// The 6502's decoding as the CPU runs it: each opcode byte's operation, addressing mode, class
// (how it spends its cycles), length and cycles without a page cross, resolved once from the
// opcode table.

#include <array>
#include <cstdint>

#include "prg/opcodes.hpp"

namespace vardello {

enum class CpuOp : std::uint8_t {
    adc, and_, asl, bcc, bcs, beq, bit, bmi, bne, bpl, brk, bvc, bvs, clc, cld, cli, clv, cmp,
    cpx, cpy, dec, dex, dey, eor, inc, inx, iny, jmp, jsr, lda, ldx, ldy, lsr, nop, ora, pha,
    php, pla, plp, rol, ror, rti, rts, sbc, sec, sed, sei, sta, stx, sty, tax, tay, tsx, txa,
    txs, tya, slo, rla, sre, rra, sax, lax, dcp, isc, anc, alr, arr, sbx, dop, top,
};

// How an instruction spends its cycles.
enum class CpuKind : std::uint8_t { read, store, rmw, branch, jump, subroutine, brk, push, pull, implied };

struct CpuInstruction {
    bool valid = false;
    CpuOp op = CpuOp::nop;
    AddrMode mode = AddrMode::Imp;
    CpuKind kind = CpuKind::implied;
    std::uint8_t length = 1;
    std::uint8_t cycles = 2; // indexed reads add one on a page cross, taken branches their own
};

// By opcode byte; $E2 runs as a two-byte no-operation, like dop #imm. Built once on first use
// (thread-safe) and read without locking.
const std::array<CpuInstruction, 256>& cpu_decode_table();

} // namespace vardello
