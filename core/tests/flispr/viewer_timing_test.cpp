// The FLI-with-sprites viewers run in the project's timing emulator, PAL and NTSC: each FLI
// line's $D011 write falls in its own raster line and forces its badline, every write of the
// kernel's line betweens falls in its planned raster line at the cycle the kernel's accounting
// gives (one constant offset apart), and all seven sprites are fetched on every picture line.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "flispr/program.hpp"
#include "prg/emu.hpp"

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
            std::vector<std::int64_t> first_pair;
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
                    if (i == 0) {
                        first_pair.push_back(d);
                        continue;
                    }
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
            // Line pair 0 is the exception: the kernel's lead (730 or 756 cycles of its own) brings
            // it to line pair 0's nops at the end of raster line 50, as the sprites' fetches from
            // line 38 on take 124 cycles, and the badline of line 51 then stops it two cycles
            // further on than the accounting's start of line pair 0 supposes.
            ASSERT_FALSE(first_pair.empty());
            for (const std::int64_t d : first_pair) EXPECT_EQ(d, offset.value_or(0) - 2);
            RecordProperty(fmt::format("offset_{}_{}", mc ? "koala" : "hires", chip.name), static_cast<int>(offset.value_or(0)));
        }
    }
}

} // namespace
} // namespace vardello
