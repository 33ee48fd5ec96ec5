#pragma once
// The C64 program that shows a hiresfli or koalafli picture: the FLI viewer's start, stable
// raster and tables around one kernel per chip that forces each line pair's badline, picks the
// next line pair's screen and moves the seven sprites down to their next bands as the band
// schedule places the writes; and the raster time that viewer takes, measured once per process.

#include <array>
#include <cstdint>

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

// The program with its run-time memory notes and the text on what depends on the picture.
C64Program fli_sprites_memory_notes(C64Program program);

// The JSON form of each kind's viewer's ClockUse (index 0 hiresfli, 1 koalafli), null where the
// blank picture's viewer couldn't be built. Built once, by whichever thread asks first.
const std::array<nlohmann::json, 2>& fli_sprites_frame_use();

// How many viewers fli_sprites_frame_use has built and timed in this process: 2 once it ran.
std::uint64_t fli_sprites_frame_use_builds();

} // namespace vardello
