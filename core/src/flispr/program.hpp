#pragma once
// The C64 program that shows a hiresfli or koalafli picture: the FLI viewer's start, stable
// raster and tables around one kernel per chip that forces each line pair's badline, picks the
// next line pair's screen and moves the seven sprites down to their next bands as the band
// schedule places the writes; and the raster time that viewer takes, measured once per process.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "flispr/schedule.hpp"
#include "flispr/split.hpp"
#include "prg/program.hpp"

namespace vardello {

// `shared`: $D025 in the low byte, $D026 in the high byte; `owns`: band e's colour.
Result<C64Program> build_fli_sprites_viewer(const FliSpritesLayers& layers, std::uint16_t shared,
                                            const std::array<ColourIndex, kSpriteBandCount>& owns,
                                            std::uint8_t background, std::span<const FliSpritesChip> chips);
Result<C64Program> build_fli_sprites_viewer(const FliSpritesLayers& layers, std::uint16_t shared,
                                            const std::array<ColourIndex, kSpriteBandCount>& owns,
                                            std::uint8_t background);

// One write of a kernel's line between, with its timing by the kernel's cycle accounting.
struct KernelWrite {
    std::uint16_t reg = 0;
    std::uint8_t value = 0;
    std::uint32_t min_cycle = 0; // 0: no limit
    std::int32_t wait = 0;       // idle cycles before its lda
    bool slow = false;           // sta abs,x: one cycle more
    std::int32_t cycle = 0;      // the cycle of the line between its store writes in
};

// One line pair of a kernel: its FLI line (nops, then the $D011 write unless the line pair is a
// 4n one) and its line between (the writes, then idle cycles).
struct KernelLinePair {
    std::int32_t fli_nops = 0;
    std::optional<std::uint8_t> fli_d011;
    bool fli_d011_slow = false;
    std::vector<KernelWrite> writes;
    std::int32_t idle_after = 0;
};

// The 99 line pairs of the chip's kernel. Fails with "{name} row {line}: an odd cycle left" or
// "{name} row {line}: {n} cycles too many" when a line between can't be timed.
Result<std::vector<KernelLinePair>> fli_sprites_kernel_schedule(const FliSpritesChip& chip, const BandWritePlan& plan,
                                                                const std::array<ColourIndex, kSpriteBandCount>& owns);

// The program with its run-time memory notes and the text on what depends on the picture.
C64Program fli_sprites_memory_notes(C64Program program);

// The JSON form of each kind's viewer's ClockUse (index 0 hiresfli, 1 koalafli), null where the
// blank picture's viewer couldn't be built. Built once, by whichever thread asks first.
const std::array<nlohmann::json, 2>& fli_sprites_frame_use();

// How many viewers fli_sprites_frame_use has built and timed in this process: 2 once it ran.
std::uint64_t fli_sprites_frame_use_builds();

} // namespace vardello
