// The raster plan, the viewer and the timing emulator together: seeded random sprite lists that
// the plan accepts, made into pictures, run as programs on PAL and NTSC; every sprite's
// registers and pointer must hold its values from the start of the line its Y matches to the
// end of its last line, and no sprite may be fetched in the border below the picture.

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "koalaspr/picture.hpp"
#include "koalaspr_fixtures.hpp"
#include "prg/emu.hpp"

namespace vardello {
namespace {

using testing::placed;

#if defined(VARDELLO_SANITIZED)
constexpr unsigned kSeeds = 4;
#else
constexpr unsigned kSeeds = 48;
#endif

// Eight lanes of sprites at least 23 lines apart (so slot assignment always succeeds), some
// lanes starting in the top border, then thinned out to a random count and fitted to the plan
// by dropping the sprite it blames (or the last one). Clustered lists start their lanes within
// a few lines of each other, so that many slots are due for re-use at once and the plan keeps
// what its timing just allows.
std::vector<PlacedSprite> random_sprites(std::mt19937& random, bool clustered) {
    std::uniform_int_distribution<int> coin(0, 1), colour(0, 15), start(0, 12), jitter(0, 3), gap(0, 24);
    std::uniform_int_distribution<std::uint32_t> column(0, 148), right(115, 148);
    const int common = start(random);
    std::vector<PlacedSprite> sprites;
    for (int lane = 0; lane < 8; ++lane) {
        // Tight lanes re-use their slot every 23 lines; loose ones leave gaps.
        const bool tight = clustered || coin(random) == 0;
        const int first = clustered ? std::min(common + jitter(random), 18) : start(random);
        for (std::uint32_t y = static_cast<std::uint32_t>(first); y <= 179;
             y += 23 + (tight ? 0 : static_cast<std::uint32_t>(gap(random)))) {
            // Half of them far right, where X reaches 256 and $D010 takes the bit.
            const std::uint32_t x = 2 * (coin(random) == 0 ? right(random) : column(random));
            sprites.push_back(placed(x, y, static_cast<ColourIndex>(colour(random)), coin(random) == 0));
        }
    }
    std::shuffle(sprites.begin(), sprites.end(), random);
    std::uniform_int_distribution<std::size_t> count(1, sprites.size());
    if (!clustered) sprites.resize(count(random));
    for (;;) {
        const RasterPlan plan = plan_sprite_raster(sprites);
        if (plan.ok) return sprites;
        sprites.erase(sprites.begin() + static_cast<std::ptrdiff_t>(plan.blamed.value_or(sprites.size() - 1)));
    }
}

// The registers and pointers the multiplexer writes, each a channel with its change log.
struct Channel {
    const char* name;
    bool ram;
    std::uint16_t index; // VIC register number, or the RAM address
};

std::vector<Channel> channels() {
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
    std::vector<Channel> channels = vardello::channels();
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
Trace run(const C64Program& program, VideoStandard standard, std::uint64_t frames) {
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
void check_frame(const Trace& trace, const KoalaSpritesRecord& record, std::uint64_t frame, const std::string& where) {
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

TEST(SpriteMultiplexer, EverySpriteHoldsItsRegistersInTheEmulator) {
    std::size_t most = 0, top_border = 0, x_bit = 0, lists = 0;
    // Seed 0 is the full 64.
    for (unsigned seed = 0; seed <= kSeeds; ++seed) {
        std::mt19937 random(seed);
        const std::vector<PlacedSprite> sprites =
            seed == 0 ? testing::sixty_four_sprites() : random_sprites(random, seed % 4 < 2);
        const bool hires = seed % 2 == 0;
        std::uniform_int_distribution<int> colour(0, 15);
        const SharedColours shared{static_cast<ColourIndex>(colour(random)), static_cast<ColourIndex>(colour(random))};
        const auto background = static_cast<ColourIndex>(colour(random));
        const int reserve = seed % 3 == 0 ? colour(random) : -1;
        const KoalaSpritesPicture picture(
            testing::sprites_record(hires, testing::random_picture(random), sprites, shared, background, reserve));
        const KoalaSpritesRecord& record = picture.record();
        ASSERT_TRUE(record.plan.ok);
        const auto program = picture.program(picture.indexes());
        ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());

        ++lists;
        most = std::max(most, sprites.size());
        top_border += std::ranges::count_if(sprites, [](const PlacedSprite& s) { return s.y < 6; }) > 0;
        x_bit += std::ranges::count_if(sprites, [](const PlacedSprite& s) { return s.x + 24 >= 256; }) > 0;
        for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
            const Trace trace = run(*program, standard, 4);
            // Sprites starting in the top border are held off until the PAL wake: none is
            // fetched again in the frame's last lines.
            EXPECT_TRUE(trace.border_fetches.empty())
                << "seed " << seed << ": a sprite is fetched on line " << trace.border_fetches.front() % 312;
            for (const std::uint64_t frame : {2u, 3u})
                check_frame(trace, record, frame,
                            fmt::format("seed {} ({}, {} sprites) on {}", seed, hires ? "hires" : "koala", sprites.size(),
                                        standard == VideoStandard::pal ? "PAL" : "NTSC"));
        }
        if (HasFailure()) break;
    }
#if !defined(VARDELLO_SANITIZED)
    // The lists reach the cases the multiplexer must get right.
    EXPECT_GE(most, 40u);
    EXPECT_GE(top_border, lists / 4);
    EXPECT_GE(x_bit, lists / 2);
#endif
}

} // namespace
} // namespace vardello
