// The FLI viewers run in the project's timing emulator: every frame reaches the idle loop, and
// each kernel line writes $D018 and then forces its badline with $D011 at one cycle of its line.

#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fli/program.hpp"
#include "prg/emu.hpp"
#include "random_fli_data.hpp"
#include "viewers/bitmap_viewer.hpp"
#include "viewers/usage.hpp"

namespace vardello {
namespace {

struct RegisterWrite {
    std::uint64_t at;    // the write's cycle
    std::uint64_t raster;
    std::uint64_t cycle; // in its line
    std::uint16_t reg;
    std::uint8_t value;
    bool badline;        // the line is a badline once the write is done
};

// The absolute operand of a sta at pc, if the instruction is one.
std::optional<std::uint16_t> sta_target(const Emu6502& e) {
    if (e.ram[e.pc] != 0x8D) return std::nullopt;
    return static_cast<std::uint16_t>(e.ram[static_cast<std::uint16_t>(e.pc + 1)] |
                                      (e.ram[static_cast<std::uint16_t>(e.pc + 2)] << 8));
}

TEST(FliViewerTiming, EveryFrameIdlesAndEveryLineIsForcedToABadline) {
    for (const FliKind kind : {FliKind::hires_afli, FliKind::multicolor_fli}) {
        const auto program = build_fli_viewer(testing::random_fli_data(kind, 17), 0, fli_viewer_chips());
        ASSERT_TRUE(program.has_value());
        const std::uint64_t idle = std::get<CodeBody>(program->segments[1].body).code.labels.at("idle");
        for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
            SCOPED_TRACE(fmt::format("kind {} {}", static_cast<int>(kind), standard == VideoStandard::pal ? "PAL" : "NTSC"));
            const std::uint64_t cpl = cycles_per_line(standard);
            const std::uint64_t lines = lines_per_frame(standard);
            const std::uint64_t frame = frame_cycles(standard);
            Emu6502 e = emu_new(standard);
            emu_load_prg(e, program->prg);

            // The start (finding the chip takes a frame and more) ends within three frames;
            // from then on every frame reaches idle.
            constexpr std::uint64_t kFrames = 8, kTraced = 6;
            std::vector<bool> idled(kFrames, false);
            std::vector<RegisterWrite> writes;
            while (e.clock < kFrames * frame) {
                const std::uint64_t f = e.clock / frame;
                if (e.pc == idle && emu_is_idle(e)) idled[f] = true;
                const auto target = sta_target(e);
                const std::uint8_t value = e.a;
                emu_step(e);
                if (f == kTraced && target && (*target == 0xD011 || *target == 0xD018)) {
                    const std::uint64_t at = e.clock - 1; // a store's last cycle is its write
                    const std::uint64_t n = at / cpl;
                    writes.push_back({at, n % lines, at % cpl, *target, value, e.last_badline == n});
                }
            }
            for (std::uint64_t f = 3; f < kFrames; ++f) EXPECT_TRUE(idled[f]) << "frame " << f;

            // The $D011 writes of raster lines 52-247, one a line at one cycle of it, each making
            // its line a badline; the write before each is its line's $D018, at a fixed distance
            // (on the line before, so the screen is chosen before the badline fetches it).
            std::vector<std::size_t> d011;
            for (std::size_t i = 0; i < writes.size(); ++i)
                if (writes[i].reg == 0xD011 && writes[i].raster >= 52 && writes[i].raster <= 247) d011.push_back(i);
            ASSERT_EQ(d011.size(), 196u);
            const RegisterWrite& first = writes[d011[0]];
            ASSERT_GE(d011[0], 1u);
            const std::uint64_t lead = first.at - writes[d011[0] - 1].at;
            for (std::size_t k = 0; k < 196; ++k) {
                const std::uint64_t y = k + 1; // picture line y is raster line 51 + y
                SCOPED_TRACE(y);
                const RegisterWrite& w = writes[d011[k]];
                const RegisterWrite& before = writes[d011[k] - 1];
                EXPECT_EQ(w.raster, 51 + y);
                EXPECT_EQ(w.value, ((y + 3) & 7) | 0x38);
                EXPECT_EQ(w.cycle, first.cycle);
                EXPECT_TRUE(w.badline);
                EXPECT_EQ(before.reg, 0xD018);
                EXPECT_EQ(before.value, ((y * 16) & 0x70) | 8);
                EXPECT_EQ(w.at - before.at, lead);
            }
            EXPECT_LT(lead, cpl);
            // Line 0's registers are set again at raster line 251.
            std::size_t at_251 = 0;
            for (const RegisterWrite& w : writes) at_251 += w.raster == 251 ? 1 : 0;
            EXPECT_EQ(at_251, 2u);
        }
    }
}

// The VIC takes about 40 cycles of each forced badline more than of the plain bitmap viewer's frame.
TEST(FliViewerTiming, VicShareAboveThePlainBitmapViewer) {
    const std::vector<std::uint8_t> bitmap(8000, 0x55), screen(1000, 0x10);
    const auto plain = build_bitmap_viewer(bitmap, screen, std::nullopt, 0, 0);
    ASSERT_TRUE(plain.has_value());
    const auto fli = build_fli_viewer(testing::random_fli_data(FliKind::hires_afli, 4), 0, fli_viewer_chips());
    ASSERT_TRUE(fli.has_value());
    for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
        const StandardUse p = emu_measure_standard(plain->prg, standard);
        const StandardUse f = emu_measure_standard(fli->prg, standard);
        // 196 lines forced, 24 of which the plain bitmap has as badlines anyway.
        const double per_line = static_cast<double>(f.vic - p.vic) / (196 - 24);
        EXPECT_NEAR(per_line, 40.0, 1.5) << f.vic << " " << p.vic;
        EXPECT_GT(f.left, 0u);
    }
}

} // namespace
} // namespace vardello
