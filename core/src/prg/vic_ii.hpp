#pragma once
// The VIC-II as far as a viewer's timing needs it: the raster counter and its compare interrupt,
// badlines (the display's character fetches) and sprite DMA, which take the bus from the CPU.
// Events are processed lazily, up to the cycle an access or a step needs. Cycle 0 is cycle 0 of
// raster line 0; line indexes count from the start, not per frame.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vardello {

enum class VideoStandard : std::uint8_t { pal, ntsc };

inline constexpr std::uint64_t kPalFrameCycles = 19656;  // 312 lines of 63 cycles
inline constexpr std::uint64_t kNtscFrameCycles = 17095; // 263 lines of 65 cycles

inline constexpr std::uint64_t cycles_per_line(VideoStandard standard) {
    return standard == VideoStandard::pal ? 63 : 65;
}
inline constexpr std::uint64_t lines_per_frame(VideoStandard standard) {
    return standard == VideoStandard::pal ? 312 : 263;
}
inline constexpr std::uint64_t frame_cycles(VideoStandard standard) {
    return standard == VideoStandard::pal ? kPalFrameCycles : kNtscFrameCycles;
}

// The VIC holds the bus from dma_start to end - 1 and has asked for it (BA low) from ba_start:
// a read cycle in [ba_start, end) and a write cycle in [dma_start, end) wait until end.
struct StallWindow {
    std::uint64_t ba_start = 0;
    std::uint64_t dma_start = 0;
    std::uint64_t end = 0;
};

struct VicII {
    VideoStandard standard = VideoStandard::pal;
    std::array<std::uint8_t, 64> vic{}; // the registers $D000-$D03F, mirrored up to $D3FF
    std::uint8_t irq_flags = 0;         // latched interrupt flags; only bit 0 is ever set
    std::uint64_t irq_raised_at = 0;    // cycle the raster-compare flag was last set
    std::uint64_t next_line = 1;        // next line whose start is still to be processed
    std::uint64_t next_sprite_line = 0; // next line whose sprite check is still to be processed
    bool den_latch = false;             // badlines are enabled in this frame
    std::optional<std::uint64_t> last_badline;
    std::array<std::uint8_t, 8> sprite_counters{}; // lines of sprite DMA still to come
    std::vector<StallWindow> windows;              // pending stall windows
};

// Registers as at power-on: all 0 but $D011 = $1B (display on, 25 rows, YSCROLL 3).
VicII vic_new(VideoStandard standard);

// The line starts and sprite checks up to and including cycle t.
void vic_advance(VicII& vic, std::uint64_t t);

// The first cycle at which `vic_advance` has a line start or sprite check to process.
inline std::uint64_t vic_next_event(const VicII& v) {
    const std::uint64_t cpl = cycles_per_line(v.standard);
    return std::min(cpl * v.next_line, cpl * v.next_sprite_line + 54);
}

// Whether a pending window asks for the bus (BA low) at any cycle of [from, to].
inline bool vic_claims_bus(const VicII& v, std::uint64_t from, std::uint64_t to) {
    return std::any_of(v.windows.begin(), v.windows.end(),
                       [&](const StallWindow& w) { return w.end > from && w.ba_start <= to; });
}

// The cycle a CPU access at cycle t can happen: t itself, or the end of the first window that
// holds it (a read waits while BA is low, a write only once the DMA has started).
inline std::uint64_t vic_bus_free_at(const VicII& v, std::uint64_t t, bool write) {
    for (const StallWindow& w : v.windows) {
        if ((write ? w.dma_start : w.ba_start) <= t && t < w.end) return w.end;
    }
    return t;
}

// An enabled interrupt flag is latched (the CPU's IRQ line is low).
inline bool vic_irq_pending(const VicII& v) { return (v.irq_flags & v.vic[0x1A] & 0x0F) != 0; }

// Register r ($00-$3F) read or written at cycle t.
std::uint8_t vic_read(const VicII& vic, unsigned r, std::uint64_t t);
void vic_write(VicII& vic, unsigned r, std::uint8_t value, std::uint64_t t);

} // namespace vardello
