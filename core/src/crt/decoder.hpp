#pragma once
// Decoding one frame's signal as a television would: luma and chroma separated (notch or comb
// for composite, nothing to separate for Y/C, no signal at all for RGB), the chroma demodulated
// with the phase error and low-passed (U/V or I/Q bandwidths), then the PAL delay line and the
// conversion to R, G, B with saturation, brightness and contrast, written as half floats.
// Rows are spread over the worker pool in two passes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "crt/encoder.hpp"
#include "crt/filters.hpp"
#include "crt/signal_options.hpp"
#include "crt/vic_frame.hpp"
#include "colour/palette.hpp"

namespace vardello::crt {

// Built once per frame, read by every row.
struct FrameContext {
    EncoderTables encoder;
    SignalOptions options;                 // clamped
    std::vector<SubcarrierTable> demod;    // per row, θ = the phase error
    std::shared_ptr<const SymmetricFir> chroma_bandpass;
    std::shared_ptr<const SymmetricFir> u_lowpass;  // filters I with iq
    std::shared_ptr<const SymmetricFir> v_lowpass;  // filters Q with iq
    NotchAndBandpass biquads;
    std::uint32_t samples = 0;
    std::uint32_t rows = 0;
    bool comb = false;       // the comb decoder is in force (6567R8 only)
    bool iq = false;         // I/Q bandwidths are in force (NTSC only)
    bool delay_line = false; // the PAL delay line is in force
};

FrameContext frame_context(const VicFrame& frame, const Rgb16& palette, const SignalOptions& options,
                           std::uint32_t frame_index);

// One worker's reusable rows for pass 1.
struct LineScratch {
    explicit LineScratch(std::size_t samples);
    std::vector<float> y, u, v;    // the row's planes, then its demodulated pair
    std::vector<float> py, pu, pv; // the row above (comb), then the filtered I/Q pair
    std::vector<float> signal;
    std::vector<float> chroma;
    std::vector<float> fir;        // the FIR's extended row, grown as needed
};

// Pass 1 for one row: its luma plane and its demodulated, low-passed U and V planes.
void decode_row(const FrameContext& context, std::size_t row, LineScratch& scratch, std::span<float> luma,
                std::span<float> u, std::span<float> v);

// R, G and B of one sample from its luma and (delayed) U and V, before the conversion to halves.
inline std::array<float, 3> rgb_sample(float luma, float u, float v, float contrast, float brightness,
                                       float saturation) {
    const float y = luma * contrast + brightness;
    const float r = v * contrast * saturation / 0.877f + y;
    const float b = u * contrast * saturation / 0.492f + y;
    const float g = (r * -0.299f + y + b * -0.114f) / 0.587f;
    return {r, g, b};
}

// Pass 2 for one row of the pass buffer (per row: luma, U, V planes of `samples` floats):
// R, G, B as little-endian halves, 6 bytes a sample.
void rgb_row(std::span<const float> pass, std::size_t samples, std::size_t row, bool delay_line, float contrast,
             float brightness, float saturation, std::span<std::uint8_t> out_row);

// One frame into its part of the payload: rows × samples × 6 bytes.
void decode_frame(const VicFrame& frame, const Rgb16& palette, const SignalOptions& options,
                  std::uint32_t frame_index, std::span<std::uint8_t> out);

// Pass buffers allocated or lengthened since the process started, and buffers kept in the pool.
std::uint64_t pass_buffers_allocated();
std::size_t pass_buffers_pooled();

} // namespace vardello::crt
