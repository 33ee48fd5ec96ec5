#pragma once
// The viewer program of an AFLI or FLI picture's data, and the raster time that viewer takes,
// measured once per process on a blank picture of each kind.

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "fli/data.hpp"
#include "prg/program.hpp"
#include "viewers/fli_viewer.hpp"

namespace vardello {

// The FLI viewer of the data: its data bytes, colour RAM and background.
Result<C64Program> build_fli_viewer(const FliData& data, std::uint8_t border, std::span<const FliViewerChip> chips);

struct FliFrameUse {
    nlohmann::json afli; // the JSON form of a ClockUse, or null when the viewer couldn't be built
    nlohmann::json fli;
};

// Built on the first call in the process (by whichever thread comes first) and shared after.
const FliFrameUse& fli_viewer_frame_use();

// How many viewers fli_viewer_frame_use has built and timed in this process: 2 once it ran.
std::uint64_t fli_viewer_frame_use_builds();

} // namespace vardello
