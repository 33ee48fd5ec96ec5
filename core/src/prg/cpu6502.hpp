#pragma once
// The 6502 at 1 MHz with cycle-exact instruction timing (documented opcodes and the undocumented
// ones the assembler emits, no decimal mode), talking to its machine only through a bus: one
// step runs the interrupt entry or one instruction. Opcode, operand, pointer, vector and stack
// bytes come straight from RAM; an instruction spends its cycles on the bus and makes its
// memory accesses at the cycles the bus gives back.

#include <concepts>
#include <cstdint>

#include "prg/cpu_alu.hpp"
#include "prg/cpu_decode.hpp"
#include "prg/opcodes.hpp"

namespace vardello {

// What the CPU needs of a bus.
template <class Bus>
concept CpuBus = requires(Bus& bus, std::uint16_t address, std::uint8_t value, std::uint64_t t, unsigned k) {
    // RAM outside time.
    { bus.peek(address) } -> std::same_as<std::uint8_t>;
    bus.poke(address, value);
    // Spends k cycles, the last `writes` of them write cycles; gives the last one's cycle.
    { bus.tick(k, k) } -> std::same_as<std::uint64_t>;
    // A memory access through the memory map at cycle t.
    { bus.read(address, t) } -> std::same_as<std::uint8_t>;
    bus.write(address, value, t);
    // The IRQ line asks for an interrupt at this instruction's start.
    { bus.irq() } -> std::same_as<bool>;
};

// An opcode the decode table lacks (code that runs into data: a generator's fault): throws
// InternalError "no opcode $XX at $XXXX".
[[noreturn]] void cpu_no_opcode(std::uint8_t opcode, std::uint16_t at);

// The effective address of an operand and whether indexing crossed a page.
struct CpuAddress {
    std::uint16_t ea = 0;
    bool crossed = false;
};

template <CpuBus Bus>
std::uint16_t cpu_peek_word(Bus& bus, std::uint16_t address) {
    return static_cast<std::uint16_t>(bus.peek(address) | (bus.peek(static_cast<std::uint16_t>(address + 1)) << 8));
}

template <CpuBus Bus>
CpuAddress cpu_effective_address(const Cpu6502& c, Bus& bus, AddrMode mode, std::uint8_t b1, std::uint8_t b2) {
    const std::uint16_t word = static_cast<std::uint16_t>(b1 | (b2 << 8));
    switch (mode) {
    case AddrMode::Zp: return {b1, false};
    case AddrMode::Zpx: return {static_cast<std::uint8_t>(b1 + c.x), false};
    case AddrMode::Zpy: return {static_cast<std::uint8_t>(b1 + c.y), false};
    case AddrMode::Abs: return {word, false};
    case AddrMode::Absx:
    case AddrMode::Absy: {
        const std::uint16_t ea = static_cast<std::uint16_t>(word + (mode == AddrMode::Absx ? c.x : c.y));
        return {ea, (ea & 0xFF00) != (word & 0xFF00)};
    }
    case AddrMode::Ind: {
        // The pointer's high byte comes from the same page ($xxFF reads $xx00).
        const std::uint16_t hi_at = static_cast<std::uint16_t>((word & 0xFF00) | ((word + 1) & 0x00FF));
        return {static_cast<std::uint16_t>(bus.peek(word) | (bus.peek(hi_at) << 8)), false};
    }
    case AddrMode::Indx: {
        const std::uint8_t zp = static_cast<std::uint8_t>(b1 + c.x);
        return {static_cast<std::uint16_t>(bus.peek(zp) | (bus.peek(static_cast<std::uint8_t>(zp + 1)) << 8)), false};
    }
    case AddrMode::Indy: {
        const std::uint8_t lo = bus.peek(b1);
        const std::uint8_t hi = bus.peek(static_cast<std::uint8_t>(b1 + 1));
        const std::uint16_t ea = static_cast<std::uint16_t>(((hi << 8) | lo) + c.y);
        return {ea, lo + c.y > 0xFF};
    }
    default: return {0, false};
    }
}

template <CpuBus Bus>
void cpu_push(Cpu6502& c, Bus& bus, std::uint8_t value) {
    bus.poke(static_cast<std::uint16_t>(0x100u + c.sp), value);
    --c.sp;
}

template <CpuBus Bus>
std::uint8_t cpu_pull(Cpu6502& c, Bus& bus) {
    ++c.sp;
    return bus.peek(static_cast<std::uint16_t>(0x100u + c.sp));
}

// pc high, pc low and p pushed, I set, pc from the vector at $FFFE.
template <CpuBus Bus>
void cpu_enter_interrupt(Cpu6502& c, Bus& bus, std::uint16_t return_address, std::uint8_t pushed_p) {
    cpu_push(c, bus, static_cast<std::uint8_t>(return_address >> 8));
    cpu_push(c, bus, static_cast<std::uint8_t>(return_address & 0xFF));
    cpu_push(c, bus, pushed_p);
    c.p |= kFlagI;
    c.pc = cpu_peek_word(bus, 0xFFFE);
}

// A read instruction: indexed forms pay a cycle for a page cross; the read is the last cycle.
template <CpuBus Bus>
void cpu_run_read(Cpu6502& c, Bus& bus, const CpuInstruction& d, std::uint8_t b1, std::uint8_t b2) {
    if (d.mode == AddrMode::Imm) {
        bus.tick(d.cycles, 0);
        cpu_execute_read(c, d.op, b1);
        return;
    }
    const CpuAddress address = cpu_effective_address(c, bus, d.mode, b1, b2);
    const bool cross_costs = d.mode == AddrMode::Absx || d.mode == AddrMode::Absy || d.mode == AddrMode::Indy;
    const std::uint64_t t = bus.tick(d.cycles + (cross_costs && address.crossed ? 1 : 0), 0);
    cpu_execute_read(c, d.op, bus.read(address.ea, t));
}

// A store writes in its last cycle.
template <CpuBus Bus>
void cpu_run_store(Cpu6502& c, Bus& bus, const CpuInstruction& d, std::uint8_t b1, std::uint8_t b2) {
    const CpuAddress address = cpu_effective_address(c, bus, d.mode, b1, b2);
    const std::uint64_t t = bus.tick(d.cycles, 1);
    std::uint8_t value = 0;
    switch (d.op) {
    case CpuOp::sta: value = c.a; break;
    case CpuOp::stx: value = c.x; break;
    case CpuOp::sty: value = c.y; break;
    default: value = c.a & c.x; break; // sax
    }
    bus.write(address.ea, value, t);
}

// A read-modify-write instruction reads its byte two cycles before its end, writes it back
// unchanged, then writes the result in the last cycle. The first write counts: INC $D019 or
// ASL $D019 acknowledges the VIC's interrupt with the flags it read.
template <CpuBus Bus>
void cpu_run_modify(Cpu6502& c, Bus& bus, const CpuInstruction& d, std::uint8_t b1, std::uint8_t b2) {
    if (d.mode == AddrMode::Acc) {
        bus.tick(d.cycles, 0);
        c.a = cpu_execute_modify(c, d.op, c.a);
        return;
    }
    const std::uint16_t ea = cpu_effective_address(c, bus, d.mode, b1, b2).ea;
    const std::uint8_t value = bus.read(ea, bus.tick(d.cycles - 2u, 0));
    bus.write(ea, value, bus.tick(1, 1));
    const std::uint8_t result = cpu_execute_modify(c, d.op, value);
    bus.write(ea, result, bus.tick(1, 1));
}

// A branch: 2 cycles, 3 taken, 4 taken to another page than the next instruction's.
template <CpuBus Bus>
void cpu_run_branch(Cpu6502& c, Bus& bus, CpuOp op, std::uint8_t offset) {
    unsigned cycles = 2;
    if (cpu_branch_taken(c, op)) {
        const std::uint16_t target = static_cast<std::uint16_t>(c.pc + static_cast<std::int8_t>(offset));
        cycles = (target & 0xFF00) != (c.pc & 0xFF00) ? 4 : 3;
        c.pc = target;
    }
    bus.tick(cycles, 0);
}

// jsr pushes the address of its own last byte; rts pulls it and adds 1; rti pulls p first.
template <CpuBus Bus>
void cpu_run_subroutine(Cpu6502& c, Bus& bus, const CpuInstruction& d, std::uint8_t b1, std::uint8_t b2) {
    if (d.op == CpuOp::jsr) {
        const std::uint16_t last_byte = static_cast<std::uint16_t>(c.pc - 1);
        cpu_push(c, bus, static_cast<std::uint8_t>(last_byte >> 8));
        cpu_push(c, bus, static_cast<std::uint8_t>(last_byte & 0xFF));
        c.pc = static_cast<std::uint16_t>(b1 | (b2 << 8));
    } else {
        if (d.op == CpuOp::rti) c.p = static_cast<std::uint8_t>((cpu_pull(c, bus) & ~kFlagB) | kFlag5);
        const std::uint8_t lo = cpu_pull(c, bus);
        const std::uint8_t hi = cpu_pull(c, bus);
        c.pc = static_cast<std::uint16_t>(lo | (hi << 8));
        if (d.op == CpuOp::rts) ++c.pc;
    }
    bus.tick(d.cycles, 0);
}

// The interrupt entry or one instruction.
template <CpuBus Bus>
void cpu_step(Cpu6502& c, Bus& bus) {
    if (bus.irq() && (c.p & kFlagI) == 0) {
        cpu_enter_interrupt(c, bus, c.pc, static_cast<std::uint8_t>((c.p & ~kFlagB) | kFlag5));
        bus.tick(7, 0);
        return;
    }

    static const std::array<CpuInstruction, 256>& table = cpu_decode_table();
    const std::uint16_t at = c.pc;
    const std::uint8_t opcode = bus.peek(at);
    const CpuInstruction& d = table[opcode];
    if (!d.valid) cpu_no_opcode(opcode, at);
    const std::uint8_t b1 = bus.peek(static_cast<std::uint16_t>(at + 1));
    const std::uint8_t b2 = bus.peek(static_cast<std::uint16_t>(at + 2));
    c.pc = static_cast<std::uint16_t>(at + d.length);

    switch (d.kind) {
    case CpuKind::read: cpu_run_read(c, bus, d, b1, b2); break;
    case CpuKind::store: cpu_run_store(c, bus, d, b1, b2); break;
    case CpuKind::rmw: cpu_run_modify(c, bus, d, b1, b2); break;
    case CpuKind::branch: cpu_run_branch(c, bus, d.op, b1); break;
    case CpuKind::jump:
        c.pc = d.mode == AddrMode::Ind ? cpu_effective_address(c, bus, AddrMode::Ind, b1, b2).ea
                                       : static_cast<std::uint16_t>(b1 | (b2 << 8));
        bus.tick(d.cycles, 0);
        break;
    case CpuKind::subroutine: cpu_run_subroutine(c, bus, d, b1, b2); break;
    case CpuKind::brk:
        cpu_enter_interrupt(c, bus, static_cast<std::uint16_t>(at + 2), static_cast<std::uint8_t>(c.p | kFlagB | kFlag5));
        bus.tick(d.cycles, 0);
        break;
    case CpuKind::push:
        cpu_push(c, bus, d.op == CpuOp::pha ? c.a : static_cast<std::uint8_t>(c.p | kFlagB | kFlag5));
        bus.tick(d.cycles, 1);
        break;
    case CpuKind::pull:
        if (d.op == CpuOp::pla) {
            c.a = cpu_pull(c, bus);
            cpu_set_nz(c, c.a);
        } else {
            c.p = static_cast<std::uint8_t>((cpu_pull(c, bus) & ~kFlagB) | kFlag5);
        }
        bus.tick(d.cycles, 0);
        break;
    case CpuKind::implied:
        cpu_execute_implied(c, d.op);
        bus.tick(d.cycles, 0);
        break;
    }
}

} // namespace vardello
