#pragma once
// The two CIAs as far as the viewers use them: CIA 1 reads no key, no joystick and no pending
// interrupt; CIA 2's timer A counts down once a cycle. Their other registers are not modelled.

#include <cstdint>
#include <optional>

namespace vardello {

// CIA 2 timer A.
struct CiaTimer {
    std::uint16_t latch = 0xFFFF;
    std::uint16_t counter = 0xFFFF;
    std::uint64_t start = 0; // cycle of the last write to the control register
    bool running = false;
};

struct Cias {
    CiaTimer timer; // CIA 2 timer A
};

// The timer's value at cycle t.
std::uint16_t cia_timer_value(const CiaTimer& timer, std::uint64_t t);

// A read of $DC00-$DDFF at cycle t; none for a register that is not modelled.
std::optional<std::uint8_t> cia_read(const Cias& cias, std::uint16_t address, std::uint64_t t);
// A write at cycle t; false for a register that is not modelled.
bool cia_write(Cias& cias, std::uint16_t address, std::uint8_t value, std::uint64_t t);

} // namespace vardello
