#pragma once
// A cycle-counting model of a C64, just enough of one to time a viewer program: a 6502 at
// 1 MHz with cycle-exact instruction timing (documented opcodes and the undocumented ones the
// assembler emits, no decimal mode), 64 KiB of RAM, the VIC-II's raster counter, raster
// interrupt, badline and sprite-DMA stalls, and CIA 2's timer A. No ROMs, no SID, no CIA 1,
// no NMI: a program is started straight at the address of its SYS line.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vardello {

enum class VideoStandard : std::uint8_t { pal, ntsc };

// One video standard's share of a frame, in CPU cycles (scaled to exactly one frame).
struct StandardUse {
    std::uint64_t frame = 0;  // cycles in one frame
    std::uint64_t kernel = 0; // cycles the program spends outside its idle loop
    std::uint64_t left = 0;   // idle-loop cycles the VIC did not take
    std::uint64_t vic = 0;    // cycles the VIC took from the CPU

    bool operator==(const StandardUse&) const = default;
};

// The VIC holds the bus from dma_start to end - 1 and has asked for it (BA low) from ba_start:
// a read cycle in [ba_start, end) and a write cycle in [dma_start, end) wait until end.
struct StallWindow {
    std::uint64_t ba_start = 0;
    std::uint64_t dma_start = 0;
    std::uint64_t end = 0;
};

// CIA 2 timer A.
struct CiaTimer {
    std::uint16_t latch = 0xFFFF;
    std::uint16_t counter = 0xFFFF;
    std::uint64_t start = 0; // cycle of the last write to the control register
    bool running = false;
};

// The whole machine. Cycle 0 is cycle 0 of raster line 0; line indexes count from the start,
// not per frame.
struct Emu6502 {
    std::array<std::uint8_t, 65536> ram{};
    // Backs $D000-$DFFF for the registers that are not modelled (colour RAM, SID, the rest of
    // the CIAs): they read back what was last written.
    std::array<std::uint8_t, 4096> io{};
    std::array<std::uint8_t, 64> vic{}; // $D000-$D03F, mirrored up to $D3FF
    std::uint8_t irq_flags = 0;         // latched VIC interrupt flags; only bit 0 is ever set
    std::uint64_t irq_raised_at = 0;    // cycle the raster-compare flag was last set
    std::uint8_t a = 0, x = 0, y = 0, sp = 0xFF, p = 0x24;
    std::uint16_t pc = 0;
    std::uint64_t clock = 0;
    VideoStandard standard = VideoStandard::pal;
    std::uint64_t next_line = 1;        // next line whose start is still to be processed
    std::uint64_t next_sprite_line = 0; // next line whose sprite check is still to be processed
    bool den_latch = false;             // badlines are enabled in this frame
    std::optional<std::uint64_t> last_badline;
    std::array<std::uint8_t, 8> sprite_counters{}; // lines of sprite DMA still to come
    std::vector<StallWindow> windows;              // pending stall windows
    std::uint64_t stolen = 0;                      // cycles the VIC has taken from the CPU
    CiaTimer timer;
};

inline constexpr std::uint64_t kPalFrameCycles = 19656;  // 312 lines of 63 cycles
inline constexpr std::uint64_t kNtscFrameCycles = 17095; // 263 lines of 65 cycles

std::uint64_t cycles_per_line(VideoStandard standard);
std::uint64_t lines_per_frame(VideoStandard standard);
std::uint64_t frame_cycles(VideoStandard standard);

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

// The building blocks of a step, open for tests and for finer-grained drivers.

// The VIC's line starts and sprite checks up to and including cycle t.
void emu_vic_advance(Emu6502& emu, std::uint64_t t);
// Spends k cycles, the last `writes` of them write cycles, waiting out the VIC's stall windows;
// returns the clock of the last cycle (the instruction's memory access).
std::uint64_t emu_tick(Emu6502& emu, unsigned k, unsigned writes);
std::uint8_t emu_read(const Emu6502& emu, std::uint16_t address, std::uint64_t t);
void emu_write(Emu6502& emu, std::uint16_t address, std::uint8_t value, std::uint64_t t);
// Binary A + value + C with N, V, Z, C.
void emu_add_with_carry(Emu6502& emu, std::uint8_t value);
// CIA 2 timer A's value at cycle t.
std::uint16_t emu_timer_value(const CiaTimer& timer, std::uint64_t t);

} // namespace vardello
