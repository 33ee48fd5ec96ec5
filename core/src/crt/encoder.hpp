#pragma once
// The video signal of a VIC frame's rows: luma and colour-difference values per sample, the
// pixel edges smoothed as the VIC's output smooths them, and the colour subcarrier modulated by
// them with the phase the chip's timing gives each raster line. Eight samples per subcarrier
// cycle.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crt/vic_frame.hpp"
#include "colour/palette.hpp"

namespace vardello::crt {

// Y, U and V of each colour code (16 = blanking, all 0).
struct YuvTable {
    std::array<float, 17> y{};
    std::array<float, 17> u{};
    std::array<float, 17> v{};
};

YuvTable yuv_table(const Rgb16& palette);

// The Gaussian edge filter's width in half-samples and its reach N (taps -N ... N).
struct EdgeKernel {
    double sigma = 0.0;
    int reach = 0;
};
EdgeKernel edge_kernel(VicChip chip);

// For each sample of a row four frame columns and their weights; unused slots repeat the first
// column with weight 0.
struct EdgeTaps {
    std::vector<std::array<std::uint32_t, 4>> columns;
    std::vector<std::array<float, 4>> weights;
};

EdgeTaps edge_taps(VicChip chip);

// The subcarrier's phase at sample 0 of each row of frame `frame_index`, in cycles.
std::vector<double> row_phases(VicChip chip, std::uint32_t frame_index);
// The V switch of each row: +1 or -1 (PAL alternates by raster line).
std::vector<float> row_switches(VicChip chip);

// sin and cos of 2π(phase + k/8) + θ for k = 0 ... 7; sample i uses entry i mod 8.
struct SubcarrierTable {
    std::array<float, 8> sin{};
    std::array<float, 8> cos{};
};
SubcarrierTable subcarrier_table(std::span<const double> phases, std::size_t row, double theta);

enum class SignalKind : std::uint8_t { composite, chroma, none };

// What the encoder reads for every row of one frame.
struct EncoderTables {
    const VicFrame* frame = nullptr;
    std::uint32_t samples = 0;
    YuvTable yuv;
    EdgeTaps taps;
    std::vector<double> phases;
    std::vector<float> switches;
    std::vector<SubcarrierTable> carrier; // per row, θ = 0
};

EncoderTables encoder_tables(const VicFrame& frame, const Rgb16& palette, std::uint32_t frame_index);

// Writes the row's Y, U and V planes and, for composite and chroma, its signal. Each span holds
// one float a sample (the signal may be empty with kind none).
void encode_row(const EncoderTables& tables, std::size_t row, std::span<float> y, std::span<float> u,
                std::span<float> v, SignalKind kind, std::span<float> signal);

} // namespace vardello::crt
