#pragma once
// The emulator check of a bitmap-with-sprites viewer: the program runs in the timing emulator
// (badlines, sprite fetches) and every sprite's registers and pointer must hold its values from
// the start of the line its Y matches to the end of its last line; no sprite may be fetched in
// the border below the picture.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "koalaspr/record.hpp"
#include "prg/emu.hpp"
#include "prg/program.hpp"

namespace vardello::testing {

// The registers and pointers the multiplexer writes, each a channel with its change log.
struct Channel {
    const char* name;
    bool ram;
    std::uint16_t index; // VIC register number, or the RAM address
};

inline std::vector<Channel> channels() {
    std::vector<Channel> list;
    for (std::uint16_t r = 0; r < 16; ++r) list.push_back({r % 2 == 0 ? "X" : "Y", false, r});
    list.push_back({"$D010", false, 0x10});
    list.push_back({"$D015", false, 0x15});
    list.push_back({"$D01C", false, 0x1C});
    for (std::uint16_t k = 0; k < 8; ++k) list.push_back({"colour", false, static_cast<std::uint16_t>(0x27 + k)});
    for (std::uint16_t k = 0; k < 8; ++k) list.push_back({"pointer", true, static_cast<std::uint16_t>(0x43F8 + k)});
    return list;
}

struct Change {
    std::uint64_t cycle;
    std::uint8_t value;
};

struct Trace {
    std::vector<Channel> channels = testing::channels();
    std::vector<std::vector<Change>> changes = std::vector<std::vector<Change>>(channels.size());
    VideoStandard standard = VideoStandard::pal;
    // Raster lines of 252 or more (below the picture's last sprite line) on which a sprite was
    // being fetched, after the first frame.
    std::vector<std::uint64_t> border_fetches;

    std::uint8_t read(const Emu6502& e, std::size_t c) const {
        return channels[c].ram ? e.ram[channels[c].index] : e.vic[channels[c].index];
    }
    // The value writes before `from` left, and whether a write in [from, to) changed it.
    std::pair<std::uint8_t, bool> held(std::size_t c, std::uint64_t from, std::uint64_t to) const {
        std::uint8_t value = 0;
        bool changed = false;
        for (const Change& change : changes[c]) {
            if (change.cycle < from) value = change.value;
            else if (change.cycle < to && change.value != value) changed = true;
        }
        return {value, changed};
    }
};

// Runs the program for `frames` frames, noting every change of a channel with the cycle of the
// write (the store's last cycle).
inline Trace run(const C64Program& program, VideoStandard standard, std::uint64_t frames) {
    Trace trace;
    trace.standard = standard;
    Emu6502 e = emu_new(standard);
    emu_load_prg(e, program.prg);
    std::vector<std::uint8_t> last(trace.channels.size());
    for (std::size_t c = 0; c < last.size(); ++c) {
        last[c] = trace.read(e, c);
        trace.changes[c].push_back({0, last[c]});
    }
    const std::uint64_t end = frames * frame_cycles(standard);
    while (e.clock < end) {
        emu_step(e);
        const std::uint64_t line = e.clock / cycles_per_line(standard);
        if (line >= lines_per_frame(standard) && line % lines_per_frame(standard) >= 252 &&
            std::ranges::any_of(e.sprite_counters, [](std::uint8_t n) { return n != 0; }) &&
            (trace.border_fetches.empty() || trace.border_fetches.back() != line))
            trace.border_fetches.push_back(line);
        for (std::size_t c = 0; c < last.size(); ++c) {
            const std::uint8_t now = trace.read(e, c);
            if (now == last[c]) continue;
            trace.changes[c].push_back({e.clock - 1, now});
            last[c] = now;
        }
    }
    return trace;
}

// Every sprite's channels over its lines y + 50 to y + 71 of the frame.
inline void check_frame(const Trace& trace, const KoalaSpritesRecord& record, std::uint64_t frame, const std::string& where) {
    const std::uint64_t cpl = cycles_per_line(trace.standard);
    const std::uint64_t lines = lines_per_frame(trace.standard);
    for (std::size_t i = 0; i < record.sprites.size(); ++i) {
        const PlacedSprite& s = record.sprites[i];
        const std::size_t k = record.plan.slots[i];
        const std::uint64_t first = frame * lines + s.y + 50;
        const std::uint64_t from = first * cpl;
        const std::uint64_t to = (first + 22) * cpl;
        const std::uint32_t x = s.x + 24;
        struct Expected {
            std::size_t channel;
            std::uint8_t mask;
            std::uint8_t value;
        };
        const Expected expected[] = {
            {2 * k + 1, 0xFF, static_cast<std::uint8_t>(s.y + 50)},
            {2 * k, 0xFF, static_cast<std::uint8_t>(x & 0xFF)},
            {16, static_cast<std::uint8_t>(1u << k), static_cast<std::uint8_t>((x >> 8 & 1) << k)},
            {17, static_cast<std::uint8_t>(1u << k), static_cast<std::uint8_t>(1u << k)},
            {18, static_cast<std::uint8_t>(1u << k), static_cast<std::uint8_t>((s.multicolor ? 1u : 0u) << k)},
            {19 + k, 0xFF, s.colour},
            {27 + k, 0xFF, static_cast<std::uint8_t>(16 + i)},
        };
        for (const Expected& want : expected) {
            const auto [value, changed] = trace.held(want.channel, from, to);
            // A change of another sprite's bit in a shared register is fine; of this one's not.
            bool bit_changed = changed;
            if (changed && want.mask != 0xFF) {
                std::uint8_t v = value;
                bit_changed = false;
                for (const Change& c : trace.changes[want.channel])
                    if (c.cycle >= from && c.cycle < to) bit_changed = bit_changed || ((c.value ^ v) & want.mask) != 0;
            }
            EXPECT_TRUE((value & want.mask) == want.value && !bit_changed)
                << where << ": sprite " << i << " at " << s.x << ", " << s.y << " (slot " << k << "), "
                << trace.channels[want.channel].name << " holds " << int(value & want.mask) << ", wants "
                << int(want.value) << (bit_changed ? ", and changes within its lines" : "") << " (frame " << frame
                << ", lines " << first % lines << "-" << (first + 21) % lines << ")";
        }
    }
}

} // namespace vardello::testing
