#pragma once
// The C64's bus as the CPU sees it: 64 KiB of RAM with the I/O area at $D000-$DFFF laid over it
// (the VIC-II, the CIAs, and read-back bytes for the registers not modelled: colour RAM, SID,
// the CIAs' others), the cycle clock, and the cycles the VIC takes from the CPU. No ROMs.

#include <array>
#include <cstdint>

#include "prg/cia.hpp"
#include "prg/vic_ii.hpp"

namespace vardello {

// The chips' state is part of the bus's own record, so that the machine reads as one record
// (emu.vic, emu.windows, emu.timer beside emu.ram and emu.clock).
struct C64Bus : VicII, Cias {
    std::array<std::uint8_t, 65536> ram{};
    // Backs $D000-$DFFF for the registers that are not modelled: they read back what was last written.
    std::array<std::uint8_t, 4096> io{};
    std::uint64_t clock = 0;  // the next cycle the CPU will spend
    std::uint64_t stolen = 0; // cycles the VIC has taken from the CPU

    // RAM itself, outside time: the CPU's opcode, operand, pointer, vector and stack accesses,
    // which cost nothing beyond an instruction's cycles.
    std::uint8_t peek(std::uint16_t address) const { return ram[address]; }
    void poke(std::uint16_t address, std::uint8_t value) { ram[address] = value; }

    // The memory access of an instruction at cycle t, through the memory map.
    std::uint8_t read(std::uint16_t address, std::uint64_t t) const {
        return is_io(address) ? read_io(address, t) : ram[address];
    }
    void write(std::uint16_t address, std::uint8_t value, std::uint64_t t) {
        if (is_io(address)) {
            write_io(address, value, t);
        } else {
            ram[address] = value;
        }
    }

    // Spends k cycles, the last `writes` of them write cycles, waiting out the VIC's stall
    // windows; returns the clock of the last cycle (the instruction's memory access).
    std::uint64_t tick(unsigned k, unsigned writes) {
        if (k == 0) return clock;
        // Most instructions meet no VIC event and no stall: spend their cycles at once.
        const std::uint64_t last = clock + k - 1;
        if (last < vic_next_event(*this) && !vic_claims_bus(*this, clock, last)) {
            clock += k;
            return last;
        }
        return tick_through_events(k, writes);
    }

    // The chips up to the clock.
    void sync() { vic_advance(*this, clock); }
    // An interrupt is latched and was raised 2 or more cycles ago (one raised in the last
    // cycle is seen one instruction later).
    bool irq_due() const { return vic_irq_pending(*this) && irq_raised_at + 1 < clock; }
    // The IRQ line as the CPU samples it at an instruction's start: the chips are brought up
    // to the clock first.
    bool irq() {
        sync();
        return irq_due();
    }

private:
    static bool is_io(std::uint16_t address) { return (address & 0xF000) == 0xD000; }
    std::uint8_t read_io(std::uint16_t address, std::uint64_t t) const;
    void write_io(std::uint16_t address, std::uint8_t value, std::uint64_t t);
    std::uint64_t tick_through_events(unsigned k, unsigned writes);
};

} // namespace vardello
