#pragma once
// How much of each frame a picture's viewer needs, on PAL and NTSC, and how many sprites it
// shows per raster line: measured in the timing emulator for the viewers that race the raster,
// computed for the raced turbo modes, and the JSON the reports and the render reply carry.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "prg/emu.hpp"
#include "settings/settings.hpp"

namespace vardello {

// The frame-time report of a viewer.
struct ClockUse {
    std::string clock;          // "1 MHz", "64 MHz", "48 MHz", "20 MHz (SuperCPU)"
    std::string how;            // how the numbers come about, for the user
    std::uint64_t per_phi2 = 1; // CPU cycles per phi2 cycle
    StandardUse pal;
    StandardUse ntsc;
    bool whole = false;         // no cycle left on either standard

    bool operator==(const ClockUse&) const = default;
};

// A maximal run of consecutive raster lines that show the same non-zero number of sprites.
struct SpriteBand {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t count = 0;

    bool operator==(const SpriteBand&) const = default;
};

struct SpritePlanSummary {
    std::vector<std::string> roles;
    std::vector<SpriteBand> bands;
    std::uint64_t hardware = 0; // the caller's count, kept unchanged
    std::uint64_t placed = 0;   // sprite spans counted
    std::uint64_t most = 0;     // most sprites on one line

    bool operator==(const SpritePlanSummary&) const = default;
};

// One sprite's lines: from `first` (may lie above the picture) for `height` lines.
struct SpriteSpan {
    std::int64_t first = 0;
    std::uint64_t height = 0;
};

// Runs the .prg in the timing emulator for a PAL frame and then an NTSC one. `text` leads the
// how text. Throws InternalError when the program runs into an opcode the CPU lacks.
ClockUse measure_viewer_timing(std::span<const std::uint8_t> prg, std::string_view text);

// The raced viewers' frame use, which follows from their line count by construction.
ClockUse raced_frame_use(std::uint64_t lines, Clock machine);

// {"clock", "how", "ntsc", "pal", "per_phi2", "whole"}; pal and ntsc {"frame", "kernel",
// "left", "vic"}. Members stand in bytewise key order.
nlohmann::json clock_use_to_value(const ClockUse& use);

// The summary as the reports carry it: {"bands": [[first, last, count], ...], "hardware", "most",
// "placed", "roles": [...]}.
nlohmann::json sprite_plan_json(const SpritePlanSummary& summary);

// Sprites per line over lines 0 to n - 1.
SpritePlanSummary sprite_line_use(std::uint64_t hardware, std::span<const SpriteSpan> spans, std::size_t n,
                                  std::vector<std::string> roles);

} // namespace vardello
