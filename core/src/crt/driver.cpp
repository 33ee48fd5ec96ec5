/*
 * Sizes the payload for one or two frames, decodes them into it and copies the chip's geometry
 * beside it. Two frames are decoded in parallel, each into its own half of the bytes.
 */
#include "crt/driver.hpp"

#include <span>

#include "crt/decoder.hpp"
#include "base/error.hpp"
#include "base/parallel.hpp"

namespace vardello::crt {

std::uint32_t signal_frames(VicChip chip, SignalConnection connection) {
    return chip == VicChip::mos6567r8 && connection == SignalConnection::composite ? 2 : 1;
}

CrtSignal simulate_signal(const VicFrame& frame, const Rgb16& palette, const SignalOptions& raw,
                          const Placement& placement) {
    // Clamped before use because the connection decides the frame count and so the payload's size.
    const SignalOptions options = clamp_signal_options(raw);
    const ChipGeometry& g = chip_geometry(frame.chip);
    CrtSignal out;
    out.frames = signal_frames(frame.chip, options.connection);
    // Three halves of 2 bytes make 6 bytes a sample.
    const std::size_t frame_bytes = std::size_t{g.height} * g.samples * 6;
    // The bytes get their final size before the span is taken; resizing later would leave it
    // dangling.
    out.bytes.assign(out.frames * frame_bytes, 0);
    const std::span<std::uint8_t> all(out.bytes);
    if (out.frames == 1) {
        decode_frame(frame, palette, options, 0, all);
    } else {
        // The halves don't overlap, and only the frame index, 0 or 1, differs between the calls.
        parallel::fork_join([&] { decode_frame(frame, palette, options, 0, all.first(frame_bytes)); },
                            [&] { decode_frame(frame, palette, options, 1, all.subspan(frame_bytes)); });
    }
    out.placement = placement;
    out.samples = g.samples;
    out.rows = g.height;
    out.samples_per_pixel = g.samples_per_pixel;
    out.sample_offset = 0.25;
    out.pixel_aspect = g.pixel_aspect;
    out.screen_w = g.width;
    out.screen_h = g.height;
    out.vis_w = g.visible_pixels;
    out.frame_hz = g.frame_hz;
    out.fsc_mhz = g.fsc_mhz;
    out.sample_rate_mhz = 8.0 * g.fsc_mhz;
    out.top_raster = g.top_raster;
    out.vis_x = g.vis_x;
    out.x0 = g.x0;
    out.window_x = g.window_x;
    out.window_y = g.window_y;
    out.chip = frame.chip;
    out.ntsc = g.ntsc;
    return out;
}

} // namespace vardello::crt
