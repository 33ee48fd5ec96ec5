// Emulated cycles per second of the timing emulator.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "prg/emu.hpp"

namespace {

using vardello::Emu6502;
using vardello::VideoStandard;

// BASIC line 10 SYS 2061, then a busy loop of mixed instructions: indexed reads and stores
// across pages, a read-modify-write, compares and branches.
std::vector<std::uint8_t> busy_prg() {
    std::vector<std::uint8_t> prg = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E, '2', '0', '6', '1', 0x00, 0x00, 0x00};
    const std::uint8_t code[] = {
        0xA2, 0x00,       // $080D loop: ldx #0
        0xBD, 0x80, 0x20, // $080F copy: lda $2080,x
        0x9D, 0xC0, 0x30, //             sta $30C0,x
        0xFE, 0x00, 0x40, //             inc $4000,x
        0xE8,             //             inx
        0xE0, 0xC8,       //             cpx #200
        0xD0, 0xF3,       //             bne copy
        0x4C, 0x0D, 0x08, //             jmp loop
    };
    for (const std::uint8_t byte : code) prg.push_back(byte);
    return prg;
}

// Steps through the busy loop with the display on (badlines) and two sprites fetching.
void BM_EmuStep(benchmark::State& state) {
    const std::vector<std::uint8_t> prg = busy_prg();
    Emu6502 emu = vardello::emu_new(VideoStandard::pal);
    vardello::emu_load_prg(emu, prg);
    emu.vic[0x15] = 0x03;
    emu.vic[0x01] = 60;
    emu.vic[0x03] = 120;
    std::uint64_t cycles = 0;
    for (auto _ : state) {
        const std::uint64_t before = emu.clock;
        for (int i = 0; i < 1000; ++i) vardello::emu_step(emu);
        cycles += emu.clock - before;
    }
    benchmark::DoNotOptimize(emu.a);
    state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmuStep);

// A whole measurement: five PAL frames, as a viewer's report costs it.
void BM_EmuMeasurePal(benchmark::State& state) {
    const std::vector<std::uint8_t> prg = busy_prg();
    std::uint64_t cycles = 0;
    for (auto _ : state) {
        const vardello::StandardUse use = vardello::emu_measure_standard(prg, VideoStandard::pal);
        benchmark::DoNotOptimize(use);
        cycles += 5 * vardello::kPalFrameCycles;
    }
    state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmuMeasurePal)->Unit(benchmark::kMicrosecond);

} // namespace
