#pragma once
// One CRT signal request's simulation: every frame of the payload decoded (the 6567R8's two
// composite frames side by side), with the geometry the reply reports.

#include <cstdint>
#include <vector>

#include "crt/signal_options.hpp"
#include "crt/vic_frame.hpp"
#include "colour/palette.hpp"

namespace vardello::crt {

struct CrtSignal {
    std::vector<std::uint8_t> bytes; // frames × rows × samples × (R, G, B) little-endian halves
    Placement placement;
    std::uint32_t samples = 0;
    std::uint32_t rows = 0;
    std::uint32_t frames = 0;
    double samples_per_pixel = 0.0;
    double sample_offset = 0.0;
    double pixel_aspect = 0.0;
    std::uint32_t screen_w = 0;
    std::uint32_t screen_h = 0;
    std::uint32_t vis_w = 0;
    double frame_hz = 0.0;
    double fsc_mhz = 0.0;
    double sample_rate_mhz = 0.0;
    std::uint32_t top_raster = 0;
    std::int32_t vis_x = 0;
    std::int32_t x0 = 0;
    std::int32_t window_x = 0;
    std::int32_t window_y = 0;
    VicChip chip = VicChip::mos6569;
    bool ntsc = false;
};

// The 6567R8's subcarrier makes 227.5 cycles a line: its composite signal differs between two
// frames, so the payload holds both.
std::uint32_t signal_frames(VicChip chip, SignalConnection connection);

// The options are clamped here, so raw values are safe.
CrtSignal simulate_signal(const VicFrame& frame, const Rgb16& palette, const SignalOptions& options,
                          const Placement& placement);

} // namespace vardello::crt
