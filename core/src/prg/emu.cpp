/*
 * Builds a C64 model, loads a .prg into it and measures how one frame's CPU cycles divide between
 * program, idle loop and VIC. The measurement lets a fresh machine settle, then classes each step
 * by whether the CPU stood at its idle jmp beforehand.
 */
#include "prg/emu.hpp"

#include <algorithm>

#include "prg/cpu6502.hpp"

namespace vardello {

Emu6502 emu_new(VideoStandard standard) {
    Emu6502 e;
    // Assigns only the VicII base of e; the other bases keep their default state.
    static_cast<VicII&>(e) = vic_new(standard);
    return e;
}

void emu_load_prg(Emu6502& emu, std::span<const std::uint8_t> prg) {
    if (prg.size() < 2) return;
    const std::size_t load = prg[0] | (prg[1] << 8);
    const std::size_t count = std::min(prg.size() - 2, emu.ram.size() - load);
    std::copy_n(prg.begin() + 2, count, emu.ram.begin() + static_cast<std::ptrdiff_t>(load));

    const std::size_t end = std::min<std::size_t>(prg.size(), 18);
    for (std::size_t i = 2; i < end; ++i) {
        if (prg[i] != 0x9E) continue;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        for (std::size_t j = i + 1; j < prg.size() && prg[j] >= '0' && prg[j] <= '9'; ++j) {
            value = value * 10 + (prg[j] - '0');
            ++digits;
            if (value > 0xFFFF) break;
        }
        if (digits > 0 && value <= 0xFFFF) emu.pc = static_cast<std::uint16_t>(value);
        // Only the first $9E counts: without digits right behind it, or with a number above
        // 65,535, pc stays as it was.
        return;
    }
}

void emu_step(Emu6502& e) { cpu_step<C64Bus>(e, e); }

bool emu_is_idle(const Emu6502& e) {
    const std::uint16_t pc = e.pc;
    if (e.ram[pc] != 0x4C || e.ram[static_cast<std::uint16_t>(pc + 1)] != (pc & 0xFF) ||
        e.ram[static_cast<std::uint16_t>(pc + 2)] != (pc >> 8)) {
        return false;
    }
    return (e.p & kFlagI) != 0 || !e.irq_due();
}

StandardUse emu_measure_standard(std::span<const std::uint8_t> prg, VideoStandard standard) {
    const std::uint64_t f = frame_cycles(standard);
    Emu6502 e = emu_new(standard);
    emu_load_prg(e, prg);

    while (e.clock < 4 * f) emu_step(e);
    const std::uint64_t c0 = e.clock;
    const std::uint64_t s0 = e.stolen;

    std::uint64_t idle = 0;
    std::uint64_t idle_stolen = 0;
    while (e.clock - c0 < f) {
        // Sampled before the step, because the step itself may move pc or change the interrupt
        // state.
        const bool was_idle = emu_is_idle(e);
        const std::uint64_t clock_before = e.clock;
        const std::uint64_t stolen_before = e.stolen;
        emu_step(e);
        if (was_idle) {
            idle += e.clock - clock_before;
            idle_stolen += e.stolen - stolen_before;
        }
    }
    // The count may run past the frame by the last step's cycles: scale back to one frame.
    const std::uint64_t d = e.clock - c0;
    // With f = 19,656, d = 19,660 and idle = 9,830, i becomes 9,828. Multiplying before dividing
    // keeps the integer division from losing the ratio.
    const std::uint64_t i = std::min(f, idle * f / d);
    const std::uint64_t i_vic = idle_stolen * f / d;
    const std::uint64_t vic = (e.stolen - s0) * f / d;
    return StandardUse{f, f - i, i > i_vic ? i - i_vic : 0, vic};
}

} // namespace vardello
