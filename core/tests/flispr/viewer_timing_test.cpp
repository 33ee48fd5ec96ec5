// The FLI-family viewers run in the project's timing emulator, PAL and NTSC. What the VIC-II
// needs of an FLI line: the $D011 write that forces its badline lands at one cycle of the line,
// the same for every forced line of every viewer (earlier, and the badline is already there when
// the row counter is reset: the bitmap restarts at the character's first line). Beside that, the
// FLI-with-sprites kernels' line-between writes fall in their planned raster lines at the cycle
// the kernel's accounting gives (one constant offset apart, line pair 0 included), and all seven
// sprites are fetched on every picture line.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "flispr/program.hpp"
#include "prg/emu.hpp"
#include "viewers/fli_viewer.hpp"

namespace vardello {
namespace {

struct TracedWrite {
    std::uint64_t raster;
    std::uint64_t cycle; // in its line
    std::uint16_t reg;
    std::uint8_t value;
    bool badline;
};

// The target of a sta abs or sta abs,x at pc (X is 0 in the kernels).
std::optional<std::uint16_t> store_target(const Emu6502& e) {
    const std::uint8_t op = e.ram[e.pc];
    if (op != 0x8D && op != 0x9D) return std::nullopt;
    return static_cast<std::uint16_t>((e.ram[static_cast<std::uint16_t>(e.pc + 1)] |
                                      (e.ram[static_cast<std::uint16_t>(e.pc + 2)] << 8)) + (op == 0x9D ? e.x : 0));
}

struct ForcedBadline {
    std::uint64_t raster;
    std::uint64_t cycle; // in its line
};

// The $D011 writes of one frame (the sixth, long after the start) that leave their raster line of
// the picture (51-250) a badline.
std::vector<ForcedBadline> forced_badlines(std::span<const std::uint8_t> prg, VideoStandard standard) {
    const std::uint64_t cpl = cycles_per_line(standard), lines = lines_per_frame(standard);
    const std::uint64_t frame = frame_cycles(standard);
    constexpr std::uint64_t kTraced = 5;
    Emu6502 e = emu_new(standard);
    emu_load_prg(e, prg);
    std::vector<ForcedBadline> out;
    while (e.clock < (kTraced + 1) * frame) {
        const auto target = store_target(e);
        emu_step(e);
        if (e.clock < kTraced * frame || target != 0xD011) continue;
        const std::uint64_t at = e.clock - 1; // a store writes in its last cycle
        const std::uint64_t n = at / cpl;
        if (n % lines >= 51 && n % lines <= 250 && e.last_badline == n) out.push_back({n % lines, at % cpl});
    }
    return out;
}

// Every FLI-family viewer forces each of its badlines at one cycle of the line, the same for all
// four viewers on a chip: the plain FLI viewer's 196 lines, the FLI-with-sprites viewer's 74 (the
// line pairs 4n have their badline anyway), line pair 1 among them.
TEST(FliSpritesViewerTiming, EveryForcedBadlineOfEveryFliViewerAtOneCycle) {
    struct Viewer {
        const char* name;
        Result<C64Program> program;
        std::size_t forced;
    };
    const std::vector<std::uint8_t> fli_data(1280 + 8192 + 8000, 0x5A), colour_ram(1000, 3);
    const std::array<ColourIndex, kSpriteBandCount> owns = testing::cycling_owns();
    std::vector<Viewer> viewers;
    viewers.push_back(
        {"afli", build_fli_viewer(FliViewerPicture{false, std::nullopt, std::nullopt, fli_data}, 0, fli_viewer_chips()), 196});
    viewers.push_back({"fli", build_fli_viewer(FliViewerPicture{true, 6, colour_ram, fli_data}, 0, fli_viewer_chips()), 196});
    for (const bool mc : {false, true})
        viewers.push_back({mc ? "koalafli" : "hiresfli",
                           build_fli_sprites_viewer(testing::random_split(mc, 5).layers, 0x0C01, owns, 6), 74});
    for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
        std::optional<std::uint64_t> cycle;
        for (const Viewer& v : viewers) {
            SCOPED_TRACE(fmt::format("{} {}", v.name, standard == VideoStandard::pal ? "PAL" : "NTSC"));
            ASSERT_TRUE(v.program.has_value());
            const std::vector<ForcedBadline> forced = forced_badlines(v.program->prg, standard);
            EXPECT_EQ(forced.size(), v.forced);
            for (const ForcedBadline& f : forced) {
                if (!cycle) cycle = f.cycle;
                EXPECT_EQ(f.cycle, *cycle) << "raster line " << f.raster;
            }
        }
    }
}

TEST(FliSpritesViewerTiming, WritesLandWhereTheKernelsAccountingPutsThem) {
    const std::array<ColourIndex, kSpriteBandCount> owns = testing::cycling_owns();
    for (const bool mc : {false, true}) {
        const FliSpritesSplit split = testing::random_split(mc, 21);
        const auto program = build_fli_sprites_viewer(split.layers, 0x0C01, owns, 6);
        ASSERT_TRUE(program.has_value());
        for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
            const FliSpritesChip& chip = fli_sprites_chips()[standard == VideoStandard::pal ? 0 : 1];
            SCOPED_TRACE(fmt::format("{} {}", mc ? "koalafli" : "hiresfli", chip.name));
            const auto plan = place_band_writes(chip);
            ASSERT_TRUE(plan.has_value());
            const auto schedule = fli_sprites_kernel_schedule(chip, *plan, owns);
            ASSERT_TRUE(schedule.has_value());

            const std::uint64_t cpl = cycles_per_line(standard), lines = lines_per_frame(standard);
            const std::uint64_t frame = frame_cycles(standard);
            constexpr std::uint64_t kTraced = 5;
            Emu6502 e = emu_new(standard);
            emu_load_prg(e, program->prg);
            std::vector<TracedWrite> writes;
            std::map<std::uint64_t, std::uint8_t> fetched; // raster line -> sprites fetched on it
            while (e.clock < (kTraced + 1) * frame) {
                const bool traced = e.clock >= kTraced * frame;
                const auto target = store_target(e);
                const std::uint8_t value = e.a;
                const std::array<std::uint8_t, 8> before = e.sprite_counters;
                const std::uint64_t sprite_line = e.next_sprite_line;
                emu_step(e);
                if (traced && e.next_sprite_line > sprite_line) {
                    // The line's sprite check ran in this step: a sprite is fetched on the line when
                    // its DMA was running or has just started.
                    const std::uint64_t m = e.next_sprite_line - 1;
                    std::uint8_t mask = 0;
                    for (unsigned s = 0; s < 8; ++s)
                        if (before[s] != 0 || e.sprite_counters[s] != 0) mask = static_cast<std::uint8_t>(mask | 1u << s);
                    for (std::uint64_t l = sprite_line; l <= m; ++l) fetched[l % lines] = mask;
                }
                if (traced && target) {
                    const std::uint64_t at = e.clock - 1; // a store writes in its last cycle
                    const std::uint64_t n = at / cpl;
                    writes.push_back({n % lines, at % cpl, *target, value, e.last_badline == n});
                }
            }

            // The kernel's writes in order: per line pair the FLI line's $D011, then the line between's.
            std::size_t k = 0;
            // Picture line y is raster line 51 + y: line pair 0's line between is raster line 52.
            while (k < writes.size() && writes[k].raster != 52) ++k;
            ASSERT_LT(k, writes.size()) << "line pair 0's writes";
            std::optional<std::int64_t> offset;
            for (std::size_t i = 0; i < schedule->size(); ++i) {
                SCOPED_TRACE(fmt::format("line pair {}", i));
                const KernelLinePair& pair = (*schedule)[i];
                const std::uint64_t fli_raster = 51 + 2 * i;
                if (pair.fli_d011) {
                    ASSERT_LT(k, writes.size());
                    const TracedWrite& w = writes[k++];
                    EXPECT_EQ(w.reg, 0xD011);
                    EXPECT_EQ(w.value, *pair.fli_d011);
                    EXPECT_EQ(w.raster, fli_raster);
                    EXPECT_TRUE(w.badline);
                }
                for (const KernelWrite& planned : pair.writes) {
                    ASSERT_LT(k, writes.size());
                    const TracedWrite& w = writes[k++];
                    EXPECT_EQ(w.reg, planned.reg);
                    EXPECT_EQ(w.value, planned.value);
                    EXPECT_EQ(w.raster, fli_raster + 1);
                    const std::int64_t d = static_cast<std::int64_t>(w.cycle) - planned.cycle;
                    if (!offset) offset = d;
                    EXPECT_EQ(d, *offset) << fmt::format("${:04X} planned at cycle {}", planned.reg, planned.cycle);
                }
            }
            // The picture's 200 lines (raster 51-250) each show sprites 0-6, whose data the VIC
            // fetches at the end of the line before.
            for (std::uint64_t r = 50; r <= 249; ++r) EXPECT_EQ(fetched[r] & 0x7F, 0x7F) << "fetched at the end of raster line " << r;
            EXPECT_TRUE(offset.has_value());
            // The NTSC kernel carries a cycle into some FLI lines (sta $D011,x, no nop): they are
            // among the lines checked.
            const auto carried = std::count_if(schedule->begin(), schedule->end(),
                                               [](const KernelLinePair& p) { return p.fli_d011_slow; });
            EXPECT_EQ(carried > 0, chip.name == "r8");
            RecordProperty(fmt::format("offset_{}_{}", mc ? "koala" : "hires", chip.name), static_cast<int>(offset.value_or(0)));
        }
    }
}

} // namespace
} // namespace vardello
