/*
 * Sends reads and writes of the I/O area to the video chip below $D400, then to the CIA handlers,
 * and leaves what those don't take to plain bytes in io. It also moves the clock on, cycle by
 * cycle, past the time the video chip holds the bus.
 */
#include "prg/c64_bus.hpp"

namespace vardello {

std::uint8_t C64Bus::read_io(std::uint16_t address, std::uint64_t t) const {
    if (address < 0xD400) return vic_read(*this, address & 0x3Fu, t);
    if (const std::optional<std::uint8_t> value = cia_read(*this, address, t)) return *value;
    return io[address & 0x0FFF];
}

void C64Bus::write_io(std::uint16_t address, std::uint8_t value, std::uint64_t t) {
    if (address < 0xD400) {
        vic_write(*this, address & 0x3Fu, value, t);
    } else if (!cia_write(*this, address, value, t)) {
        io[address & 0x0FFF] = value;
    }
}

std::uint64_t C64Bus::tick_through_events(unsigned k, unsigned writes) {
    std::uint64_t last = clock;
    for (unsigned j = 0; j < k; ++j) {
        // The last cycles are the writes: with k = 6 and writes = 2 they are j = 4 and 5.
        const bool write = j + writes >= k;
        vic_advance(*this, clock);
        // Asked again after each jump, since advancing the chip to the new time may change when
        // the bus is free.
        for (std::uint64_t free = vic_bus_free_at(*this, clock, write); free != clock;
             free = vic_bus_free_at(*this, clock, write)) {
            stolen += free - clock;
            clock = free;
            vic_advance(*this, clock);
        }
        // The result is the time of the final cycle itself, one before the clock on return.
        last = clock;
        ++clock;
    }
    return last;
}

} // namespace vardello
