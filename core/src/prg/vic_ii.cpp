/*
 * Models the VIC-II's timing as two streams of events, line starts and sprite checks, which
 * vic_advance runs in clock order up to a given cycle. The events raise the raster interrupt flag
 * and append stall windows to the shared VicII state. Register reads and writes do not advance
 * that state themselves, so it must be brought up to their cycle first.
 */
#include "prg/vic_ii.hpp"

namespace vardello {
namespace {

std::uint16_t raster_compare(const VicII& v) {
    return static_cast<std::uint16_t>(((v.vic[0x11] & 0x80) << 1) | v.vic[0x12]);
}

// The line's start: frame-start latch, raster compare, badline window, old windows dropped.
void line_start(VicII& v, std::uint64_t n) {
    const std::uint64_t cpl = cycles_per_line(v.standard);
    const std::uint64_t r = n % lines_per_frame(v.standard);
    const std::uint64_t h = cpl * n;
    if (r == 0) {
        v.den_latch = false;
    } else if (r == 48 && (v.vic[0x11] & 0x10) != 0) {
        v.den_latch = true;
    }
    if (r == raster_compare(v)) {
        v.irq_flags |= 0x01;
        v.irq_raised_at = h;
    }
    // With YSCROLL 3 the badlines are 51, 59 and so on up to 243.
    if (v.den_latch && r >= 48 && r <= 247 && (r & 7) == (v.vic[0x11] & 7u)) {
        v.last_badline = n;
        v.windows.push_back(StallWindow{h + 11, h + 14, h + 54}); // BA low 3 cycles before the 40 fetches
    }
    std::erase_if(v.windows, [h](const StallWindow& w) { return w.end <= h; });
}

void sprite_check(VicII& v, std::uint64_t m) {
    const std::uint8_t y8 = static_cast<std::uint8_t>((m % lines_per_frame(v.standard)) & 0xFF);
    bool any = false;
    for (unsigned i = 0; i < 8; ++i) {
        if (v.sprite_counters[i] == 0 && ((v.vic[0x15] >> i) & 1) != 0 && y8 == v.vic[1 + 2 * i]) {
            v.sprite_counters[i] = ((v.vic[0x17] >> i) & 1) != 0 ? 42 : 21;
        }
        any = any || v.sprite_counters[i] != 0;
    }
    if (!any) return;
    const std::uint64_t base = cycles_per_line(v.standard) * m + 57 + (v.standard == VideoStandard::ntsc ? 2 : 0);
    // Sprites whose fetches follow each other closely enough share one BA period.
    bool open = false;
    StallWindow group{};
    for (unsigned i = 0; i < 8; ++i) {
        if (v.sprite_counters[i] == 0) continue;
        const std::uint64_t s = base + 2 * i;
        // Sprites 0 and 2 share a window from cycle 54 to 63 on PAL; sprites 0 and 3 get two, as
        // 60 lies past the first one's end at 59.
        if (open && s - 3 <= group.end) {
            group.end = s + 2;
        } else {
            if (open) v.windows.push_back(group);
            group = StallWindow{s - 3, s, s + 2};
            open = true;
        }
    }
    v.windows.push_back(group);
    for (std::uint8_t& counter : v.sprite_counters) {
        if (counter != 0) --counter;
    }
}

} // namespace

VicII vic_new(VideoStandard standard) {
    VicII v;
    v.standard = standard;
    v.vic[0x11] = 0x1B;
    return v;
}

void vic_advance(VicII& v, std::uint64_t t) {
    const std::uint64_t cpl = cycles_per_line(v.standard);
    for (;;) {
        const std::uint64_t line_at = cpl * v.next_line;
        // Cycle 54 is the earliest BA start for sprite 0 (57 - 3), so its window exists before the
        // CPU can reach it.
        const std::uint64_t sprite_at = cpl * v.next_sprite_line + 54;
        if (line_at <= sprite_at) {
            if (line_at > t) return;
            line_start(v, v.next_line);
            ++v.next_line;
        } else {
            if (sprite_at > t) return;
            sprite_check(v, v.next_sprite_line);
            ++v.next_sprite_line;
        }
    }
}

std::uint8_t vic_read(const VicII& v, unsigned r, std::uint64_t t) {
    const std::uint64_t line = (t / cycles_per_line(v.standard)) % lines_per_frame(v.standard);
    switch (r) {
    // Bit 7 reads back the current raster line's bit 8, not the compare bit last written.
    case 0x11: return static_cast<std::uint8_t>(((line >> 8) << 7) | (v.vic[0x11] & 0x7F));
    case 0x12: return static_cast<std::uint8_t>(line & 0xFF);
    case 0x19: return static_cast<std::uint8_t>(v.irq_flags | 0x70 | (vic_irq_pending(v) ? 0x80 : 0));
    case 0x1E: case 0x1F: return 0; // no collisions
    default: return (r <= 0x2E || r == 0x31) ? v.vic[r] : 0xFF;
    }
}

void vic_write(VicII& v, unsigned r, std::uint8_t value, std::uint64_t t) {
    v.vic[r] = value;
    if (r == 0x11) {
        const std::uint64_t cpl = cycles_per_line(v.standard);
        const std::uint64_t n = t / cpl;
        const std::uint64_t line = n % lines_per_frame(v.standard);
        const std::uint64_t h = cpl * n;
        if ((value & 0x10) != 0 && line == 48) v.den_latch = true;
        // A YSCROLL that matches the current line turns it into a badline from here on.
        if (v.den_latch && v.last_badline != n && t - h <= 53 && line >= 48 && line <= 247 &&
            (line & 7) == (value & 7u)) {
            v.last_badline = n;
            // BA cannot fall before the write has happened: a write at cycle 20 opens the window
            // at 21, one at cycle 5 at the usual 11.
            const std::uint64_t ba = std::max(t + 1, h + 11);
            v.windows.push_back(StallWindow{ba, ba + 3, h + 54});
        }
    } else if (r == 0x19) {
        v.irq_flags &= static_cast<std::uint8_t>(~value); // writing 1s acknowledges
    }
}

} // namespace vardello
