#pragma once
// A cycle-counting model of a C64, just enough of one to time a viewer program: the 6502
// (cpu6502) on the C64's bus (c64_bus) with 64 KiB of RAM, the VIC-II's raster counter, raster
// interrupt, badline and sprite-DMA stalls (vic_ii), and CIA 2's timer A (cia). No ROMs, no SID,
// no CIA 1 timers, no NMI: a program is started straight at the address of its SYS line.

#include <cstdint>
#include <span>

#include "prg/c64_bus.hpp"
#include "prg/cia.hpp"
#include "prg/cpu_alu.hpp"
#include "prg/vic_ii.hpp"

namespace vardello {

// One video standard's share of a frame, in CPU cycles (scaled to exactly one frame).
struct StandardUse {
    std::uint64_t frame = 0;  // cycles in one frame
    std::uint64_t kernel = 0; // cycles the program spends outside its idle loop
    std::uint64_t left = 0;   // idle-loop cycles the VIC did not take
    std::uint64_t vic = 0;    // cycles the VIC took from the CPU

    bool operator==(const StandardUse&) const = default;
};

// The whole machine: the CPU's registers and the bus with its RAM, chips and clock.
struct Emu6502 : Cpu6502, C64Bus {};

Emu6502 emu_new(VideoStandard standard);

// Copies the .prg to its load address (cut off at $FFFF) and sets pc to the number after the
// SYS token among the file's bytes 2 to 17; pc stays 0 without one.
void emu_load_prg(Emu6502& emu, std::span<const std::uint8_t> prg);

// Runs the interrupt entry or one instruction. An opcode the decode table lacks (code that
// runs into data: a generator's fault) throws InternalError "no opcode $XX at $XXXX".
void emu_step(Emu6502& emu);

// pc is at a jmp to itself and no interrupt will be taken before that jmp runs.
bool emu_is_idle(const Emu6502& emu);

// Runs the program for four frames to settle, then counts one frame: the cycles spent outside
// the idle jmp, the idle cycles left to other code, and the VIC's cycles.
StandardUse emu_measure_standard(std::span<const std::uint8_t> prg, VideoStandard standard);

// The parts of a step, open for tests and for finer-grained drivers.

// The VIC's line starts and sprite checks up to and including cycle t.
inline void emu_vic_advance(Emu6502& emu, std::uint64_t t) { vic_advance(emu, t); }
// Spends k cycles, the last `writes` of them write cycles, waiting out the VIC's stall windows;
// returns the clock of the last cycle (the instruction's memory access).
inline std::uint64_t emu_tick(Emu6502& emu, unsigned k, unsigned writes) { return emu.tick(k, writes); }
inline std::uint8_t emu_read(const Emu6502& emu, std::uint16_t address, std::uint64_t t) {
    return emu.read(address, t);
}
inline void emu_write(Emu6502& emu, std::uint16_t address, std::uint8_t value, std::uint64_t t) {
    emu.write(address, value, t);
}
// Binary A + value + C with N, V, Z, C.
inline void emu_add_with_carry(Emu6502& emu, std::uint8_t value) { cpu_add_with_carry(emu, value); }
// CIA 2 timer A's value at cycle t.
inline std::uint16_t emu_timer_value(const CiaTimer& timer, std::uint64_t t) { return cia_timer_value(timer, t); }

} // namespace vardello
