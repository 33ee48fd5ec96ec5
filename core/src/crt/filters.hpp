#pragma once
// The decoder's filters: linear-phase FIR filters of odd length designed at run time (a
// band-pass around the subcarrier, low-passes for the colour-difference signals), kept in a
// process-wide design cache, and second-order sections (the luma notch and its complementary
// band-pass).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vardello::crt {

// An FIR of odd length 2a + 1, symmetric around its centre tap.
struct SymmetricFir {
    std::vector<float> side; // the a taps right of the centre, nearest first
    float centre = 0.0f;
};

enum class FirKind : std::uint8_t { lowpass, bandpass };

// A shared, immutable design. lowpass: f1 is the -3 dB frequency, f2 is 0. bandpass: f1 is the
// centre, f2 the half-width (the -3 dB frequency of the low-pass it is made from). MHz.
// Designs are cached process-wide, compared by kind, taps and the frequencies' bits.
std::shared_ptr<const SymmetricFir> fir_design(FirKind kind, std::size_t taps, double f1, double f2,
                                               double sample_rate);

// All taps of a Hamming-windowed sinc low-pass whose response is 0.70711 at f (cut-off found
// by bisection), normalised to unit gain at 0 Hz.
std::vector<double> lowpass_taps(std::size_t taps, double f, double sample_rate);

// output = the filter over input, the edges extended by repeating the end samples; output has
// the input's length and may be the input itself. `scratch` is the caller's reusable row.
void fir_apply(const SymmetricFir& fir, std::span<const float> input, std::span<float> output,
               std::vector<float>& scratch);

struct Biquad {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    double a0 = 1.0, a1 = 0.0, a2 = 0.0;
};

struct NotchAndBandpass {
    Biquad notch;
    Biquad bandpass;
};

// The luma notch and the complementary band-pass at the subcarrier, width 2 × half, at a sample
// rate of 8 × fsc (MHz).
NotchAndBandpass notch_and_bandpass(double fsc, double half);

// Runs the section over the shorter of the two lengths, starting as if the first input had been
// applied for ever; 64-bit inside. output may be the input itself.
void biquad_run(const Biquad& biquad, std::span<const float> input, std::span<float> output);

// Designs computed (not found in the cache) since the process started, and the cache's size.
std::uint64_t fir_designs_made();
std::size_t fir_cache_size();

} // namespace vardello::crt
