/*
 * Builds the 256-entry table that cpu_step indexes with the opcode byte. decode_opcode gives a
 * mnemonic and an addressing mode; the mnemonic's place in kOpNames becomes the CpuOp, kind_of
 * picks the class, and class and mode together give the cycles. The work is done on the first call
 * to cpu_decode_table, and later calls return the same table.
 */
#include "prg/cpu_decode.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace vardello {
namespace {

// The mnemonics in `CpuOp` order.
constexpr std::array<std::string_view, 70> kOpNames = {
    "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl", "brk", "bvc", "bvs",
    "clc", "cld", "cli", "clv", "cmp", "cpx", "cpy", "dec", "dex", "dey", "eor", "inc", "inx",
    "iny", "jmp", "jsr", "lda", "ldx", "ldy", "lsr", "nop", "ora", "pha", "php", "pla", "plp",
    "rol", "ror", "rti", "rts", "sbc", "sec", "sed", "sei", "sta", "stx", "sty", "tax", "tay",
    "tsx", "txa", "txs", "tya", "slo", "rla", "sre", "rra", "sax", "lax", "dcp", "isc", "anc",
    "alr", "arr", "sbx", "dop", "top",
};

constexpr CpuKind kind_of(CpuOp op) {
    using enum CpuOp;
    switch (op) {
    case sta: case stx: case sty: case sax: return CpuKind::store;
    case asl: case lsr: case rol: case ror: case inc: case dec:
    case slo: case rla: case sre: case rra: case dcp: case isc:
        return CpuKind::rmw;
    case bpl: case bmi: case bvc: case bvs: case bcc: case bcs: case bne: case beq: return CpuKind::branch;
    case jmp: return CpuKind::jump;
    case jsr: case rts: case rti: return CpuKind::subroutine;
    case brk: return CpuKind::brk;
    case pha: case php: return CpuKind::push;
    case pla: case plp: return CpuKind::pull;
    case tax: case tay: case txa: case tya: case tsx: case txs: case inx: case iny: case dex: case dey:
    case clc: case sec: case cli: case sei: case clv: case cld: case sed: case nop:
        return CpuKind::implied;
    // Whatever is not listed above counts as a read, dop and top included, so a new CpuOp of
    // another class needs its own case.
    default: return CpuKind::read;
    }
}

// Cycles without a page cross.
constexpr std::uint8_t base_cycles(CpuKind kind, AddrMode mode) {
    switch (kind) {
    case CpuKind::read:
        switch (mode) {
        case AddrMode::Imm: return 2;
        case AddrMode::Zp: return 3;
        case AddrMode::Indx: return 6;
        // cpu_run_read adds one when indexing crosses a page, so Indy takes 5 or 6 cycles, and
        // Absx and Absy take 4 or 5.
        case AddrMode::Indy: return 5;
        default: return 4; // Zpx Zpy Abs Absx Absy
        }
    case CpuKind::store:
        switch (mode) {
        case AddrMode::Zp: return 3;
        case AddrMode::Zpx: case AddrMode::Zpy: case AddrMode::Abs: return 4;
        // Indexed stores have a fixed cost: cpu_run_store adds nothing for a page cross.
        case AddrMode::Absx: case AddrMode::Absy: return 5;
        default: return 6; // Indx Indy
        }
    // Outside Acc, cpu_run_modify splits off the last two cycles as writes: at 6 cycles it reads
    // in the 4th and writes in the 5th and 6th.
    case CpuKind::rmw:
        switch (mode) {
        case AddrMode::Acc: return 2;
        case AddrMode::Zp: return 5;
        case AddrMode::Zpx: case AddrMode::Abs: return 6;
        case AddrMode::Absx: case AddrMode::Absy: return 7;
        default: return 8; // Indx Indy
        }
    // The cost when not taken; cpu_run_branch counts its 2, 3 or 4 cycles itself.
    case CpuKind::branch: return 2;
    case CpuKind::jump: return mode == AddrMode::Ind ? 5 : 3;
    case CpuKind::subroutine: return 6;
    case CpuKind::brk: return 7;
    case CpuKind::push: return 3;
    case CpuKind::pull: return 4;
    case CpuKind::implied: return 2;
    }
    return 2;
}

std::array<CpuInstruction, 256> build_cpu_decode_table() {
    std::array<CpuInstruction, 256> table{};
    for (unsigned code = 0; code < 256; ++code) {
        const std::optional<DecodedOpcode> decoded = decode_opcode(static_cast<std::uint8_t>(code));
        // Bytes that do not decode keep valid = false, on which cpu_step calls cpu_no_opcode.
        if (!decoded) continue;
        const auto name = std::find(kOpNames.begin(), kOpNames.end(), decoded->mnemonic);
        ensure(name != kOpNames.end(), "the opcode table holds a mnemonic the emulator does not run");
        // The index is the enum value, so kOpNames and CpuOp must keep the same order: "and"
        // stands at 1, as CpuOp::and_ does.
        const CpuOp op = static_cast<CpuOp>(name - kOpNames.begin());
        const CpuKind kind = kind_of(op);
        table[code] = CpuInstruction{true, op, decoded->mode, kind,
                                     static_cast<std::uint8_t>(instruction_length(decoded->mode)),
                                     base_cycles(kind, decoded->mode)};
    }
    // Set after the loop, so it holds whatever the opcode table says of this byte.
    // cpu_execute_read ignores dop's operand, so only pc and the clock move.
    table[0xE2] = CpuInstruction{true, CpuOp::dop, AddrMode::Imm, CpuKind::read, 2, 2};
    return table;
}

} // namespace

const std::array<CpuInstruction, 256>& cpu_decode_table() {
    static const std::array<CpuInstruction, 256> table = build_cpu_decode_table();
    return table;
}

} // namespace vardello
