/*
 * Answers CIA reads from constants or from arithmetic on cycle numbers. The running timer is not
 * stepped: its value is worked out on demand from the state stored at the last control write.
 * Registers without a case here come back as nullopt or false.
 */
#include "prg/cia.hpp"

namespace vardello {

std::uint16_t cia_timer_value(const CiaTimer& timer, std::uint64_t t) {
    if (!timer.running) return timer.counter;
    const std::uint64_t period = std::uint64_t{timer.latch} + 1;
    const std::uint64_t elapsed = t > timer.start ? t - timer.start : 0;
    // Counts down from counter and wraps from 0 to latch: with both at 9 and start 100, cycle 103
    // gives (19 - 3) mod 10 = 6 and cycle 110 gives 9 again.
    return static_cast<std::uint16_t>((timer.counter + period - elapsed % period) % period);
}

std::optional<std::uint8_t> cia_read(const Cias& cias, std::uint16_t address, std::uint64_t t) {
    switch (address) {
    case 0xDC00: case 0xDC01: return 0xFF; // no key, no joystick
    case 0xDC0D: case 0xDD0D: return 0;    // no interrupt pending
    case 0xDD04: return static_cast<std::uint8_t>(cia_timer_value(cias.timer, t) & 0xFF);
    case 0xDD05: return static_cast<std::uint8_t>(cia_timer_value(cias.timer, t) >> 8);
    default: return std::nullopt;
    }
}

bool cia_write(Cias& cias, std::uint16_t address, std::uint8_t value, std::uint64_t t) {
    CiaTimer& timer = cias.timer;
    switch (address) {
    case 0xDD04: timer.latch = static_cast<std::uint16_t>((timer.latch & 0xFF00) | value); return true;
    case 0xDD05: timer.latch = static_cast<std::uint16_t>((timer.latch & 0x00FF) | (value << 8)); return true;
    case 0xDD0E: {
        // Taken before start and running change, since the value depends on both.
        const std::uint16_t current = cia_timer_value(timer, t);
        timer.counter = (value & 0x10) != 0 ? timer.latch : current; // bit 4: force load
        timer.start = t;
        timer.running = (value & 0x01) != 0;
        return true;
    }
    default: return false;
    }
}

} // namespace vardello
