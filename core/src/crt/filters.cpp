/*
 * Designs and runs the decoder's filters. fir_design looks for a finished design in a cache shared
 * by all threads and otherwise builds one from lowpass_taps, shifting it in frequency for a
 * band-pass; fir_apply then runs it over a row. The second-order sections are separate:
 * notch_and_bandpass computes a pair of coefficient sets and biquad_run applies one of them. A
 * mutex guards the cache, while finished designs are immutable and need no lock.
 */
#include "crt/filters.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "base/error.hpp"

namespace vardello::crt {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::size_t kCacheLimit = 32;

// The frequencies are stored as bit patterns, so a hit needs exactly equal bits: 0.0 and -0.0 are
// different keys, and a NaN matches itself.
struct CacheEntry {
    FirKind kind;
    std::uint64_t f1;
    std::uint64_t f2;
    std::uint64_t rate;
    std::size_t taps;
    std::shared_ptr<const SymmetricFir> design;
};

// Four floats operated on element by element (the compiler's vector extension, the width of the
// baseline SIMD registers): the same IEEE operations as scalar code, in fewer instructions at
// any optimisation level.
using F32x4 = float __attribute__((vector_size(16)));

// memcpy allows any address; the filter loads at offsets that are mostly not multiples of 16
// bytes.
inline F32x4 load4(const float* p) {
    F32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, F32x4 v) { std::memcpy(p, &v, sizeof v); }

std::mutex g_cache_mutex;
std::vector<CacheEntry> g_cache;
std::atomic<std::uint64_t> g_designs{0};

// The windowed-sinc low-pass with cut-off fc, divided by its sum.
void windowed_sinc(std::vector<double>& h, double fc, double nyq, double m) {
    const std::size_t n_taps = h.size();
    for (std::size_t n = 0; n < n_taps; ++n) {
        const double x = (static_cast<double>(n) - m) * fc / nyq;
        // The centre tap of an odd length has x = 0, where the quotient would be 0 / 0; its limit
        // is 1.
        const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        h[n] = sinc * (fc / nyq) *
               (0.54 - 0.46 * std::cos(2.0 * kPi * static_cast<double>(n) / static_cast<double>(n_taps - 1)));
    }
    double sum = 0.0;
    for (const double v : h) sum += v;
    for (double& v : h) v /= sum;
}

} // namespace

// Searches for the cut-off, because the window makes the response at f differ from what the
// cut-off alone suggests. For f = 1 and a rate of 32 the range is 0.3 to 3 and the first trial is
// 1.65; if the gain at f is still too low, the range becomes 1.65 to 3. At least two taps are
// needed since the window divides by taps - 1.
std::vector<double> lowpass_taps(std::size_t taps, double f, double sample_rate) {
    ensure(taps >= 2, "a low-pass has at least two taps");
    const double nyq = sample_rate / 2.0;
    const double w = 2.0 * kPi * f / sample_rate;
    const double m = static_cast<double>(taps - 1) / 2.0;
    double lo = 0.3 * f;
    // fmin: a NaN bound leaves 3 f.
    double hi = std::fmin(3.0 * f, 0.98 * nyq);
    std::vector<double> h(taps);
    for (int step = 0; step < 40; ++step) {
        const double fc = (lo + hi) / 2.0;
        windowed_sinc(h, fc, nyq, m);
        double re = 0.0;
        for (std::size_t n = 0; n < taps; ++n) re += h[n] * std::cos(static_cast<double>(n) * w);
        double im = 0.0;
        for (std::size_t n = 0; n < taps; ++n) im += h[n] * std::sin(static_cast<double>(n) * w);
        const double magnitude = std::hypot(re, -im);
        if (magnitude < 0.70711) {
            lo = fc;
        } else {
            hi = fc;
        }
    }
    // The taps still belong to the last trial, so they are rebuilt for the middle of the final
    // range.
    windowed_sinc(h, (lo + hi) / 2.0, nyq, m);
    return h;
}

std::shared_ptr<const SymmetricFir> fir_design(FirKind kind, std::size_t taps, double f1, double f2,
                                               double sample_rate) {
    const std::uint64_t k1 = std::bit_cast<std::uint64_t>(f1);
    const std::uint64_t k2 = std::bit_cast<std::uint64_t>(f2);
    const std::uint64_t kr = std::bit_cast<std::uint64_t>(sample_rate);
    {
        const std::lock_guard lock(g_cache_mutex);
        for (const CacheEntry& e : g_cache)
            if (e.kind == kind && e.f1 == k1 && e.f2 == k2 && e.rate == kr && e.taps == taps) return e.design;
    }
    // Designed without the lock: two threads asking at once both design, with equal results.
    ensure(taps % 2 == 1, "a symmetric FIR has an odd length");
    std::vector<double> h;
    if (kind == FirKind::lowpass) {
        h = lowpass_taps(taps, f1, sample_rate);
    } else {
        // The low-pass moved to f1, with unit gain there.
        h = lowpass_taps(taps, f2, sample_rate);
        // The cosine is centred on the middle tap, which keeps the taps symmetric, as storing only
        // one half requires. It splits the response into halves at +f1 and -f1, and the factor 2
        // restores the gain.
        const double m = static_cast<double>(taps - 1) / 2.0;
        for (std::size_t n = 0; n < taps; ++n)
            h[n] = 2.0 * h[n] * std::cos(2.0 * kPi * f1 * (static_cast<double>(n) - m) / sample_rate);
    }
    auto design = std::make_shared<SymmetricFir>();
    // With 5 taps the centre is h[2] and the side holds h[3] and h[4]; h[1] and h[0] equal them by
    // symmetry.
    const std::size_t mid = (taps - 1) / 2;
    design->centre = static_cast<float>(h[mid]);
    design->side.reserve(mid);
    for (std::size_t n = mid + 1; n < taps; ++n) design->side.push_back(static_cast<float>(h[n]));
    g_designs.fetch_add(1, std::memory_order_relaxed);

    std::shared_ptr<const SymmetricFir> shared = std::move(design);
    const std::lock_guard lock(g_cache_mutex);
    // The whole cache is dropped once it holds more than the limit, so it peaks at 33 entries.
    // Callers keep their designs alive through their own shared pointers.
    if (g_cache.size() > kCacheLimit) g_cache.clear();
    g_cache.push_back({kind, k1, k2, kr, taps, shared});
    return shared;
}

std::uint64_t fir_designs_made() { return g_designs.load(std::memory_order_relaxed); }

std::size_t fir_cache_size() {
    const std::lock_guard lock(g_cache_mutex);
    return g_cache.size();
}

void fir_apply(const SymmetricFir& fir, std::span<const float> input, std::span<float> output,
               std::vector<float>& scratch) {
    const std::size_t n = input.size();
    ensure(output.size() == n, "an FIR's output has its input's length");
    if (n == 0) return;
    const std::size_t a = fir.side.size();
    // The extended row: a copies of the first sample, the row, a copies of the last.
    if (scratch.size() < n + 2 * a) scratch.resize(n + 2 * a);
    // The row is copied before any output is written, which is why output may be the input. The
    // scratch vector must be a separate buffer, since it may be reallocated and is overwritten.
    float* ext = scratch.data();
    for (std::size_t i = 0; i < a; ++i) ext[i] = input[0];
    for (std::size_t i = 0; i < n; ++i) ext[a + i] = input[i];
    for (std::size_t i = 0; i < a; ++i) ext[a + n + i] = input[n - 1];

    // x[0] is the row's first sample, with a valid samples on either side, so x[i - k] and x[i +
    // k] need no bounds checks for k up to a.
    const float* x = ext + a;
    float* y = output.data();
    const float centre = fir.centre;
    const float* side = fir.side.data();
    // Blocks of 32 outputs held in registers while every tap is added, in tap order; each
    // output's arithmetic is the plain loop's, element by element. Zero taps add nothing.
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        F32x4 acc[8];
        for (int b = 0; b < 8; ++b) acc[b] = centre * load4(x + i + 4 * b);
        for (std::size_t k = 1; k <= a; ++k) {
            const float s = side[k - 1];
            if (s == 0.0f) continue;
            for (int b = 0; b < 8; ++b) acc[b] += s * (load4(x + i + 4 * b - k) + load4(x + i + 4 * b + k));
        }
        for (int b = 0; b < 8; ++b) store4(y + i + 4 * b, acc[b]);
    }
    // The outputs left over after the blocks: a row of 70 has 64 done above and 6 here.
    for (; i < n; ++i) {
        float acc = centre * x[i];
        for (std::size_t k = 1; k <= a; ++k) {
            const float s = side[k - 1];
            if (s == 0.0f) continue;
            acc += s * (x[i - k] + x[i + k]);
        }
        y[i] = acc;
    }
}

NotchAndBandpass notch_and_bandpass(double fsc, double half) {
    const double fs = 8.0 * fsc;
    // At eight samples per cycle the normalised frequency is 0.25, divided here by the quality
    // factor fsc / (2 × half). A larger half gives a larger t and a wider notch.
    const double t = std::tan(((2.0 * fsc / fs) / (fsc / (2.0 * half))) * kPi * 0.5);
    const double alpha = 1.0 / (1.0 + t);
    const double kappa = std::cos(kPi * 2.0 * fsc / fs);
    NotchAndBandpass out;
    out.notch = {alpha, -2.0 * alpha * kappa, alpha, 1.0, -2.0 * alpha * kappa, 2.0 * alpha - 1.0};
    // The numerators of the two sections add up to their common denominator, for instance alpha +
    // (1 - alpha) = 1, so the two outputs add up to the input.
    out.bandpass = {1.0 - alpha, 0.0, alpha - 1.0, 1.0, -2.0 * alpha * kappa, 2.0 * alpha - 1.0};
    return out;
}

void biquad_run(const Biquad& q, std::span<const float> input, std::span<float> output) {
    const std::size_t n = input.size() < output.size() ? input.size() : output.size();
    if (n == 0) return;
    // The state of a section that has seen the first input for ever.
    const double g = (q.b0 + q.b1 + q.b2) / (q.a0 + q.a1 + q.a2);
    const double x0 = static_cast<double>(input[0]);
    // g is the gain for a constant input, 1 for the notch and 0 for the band-pass. These states
    // make the first output g × x0, so a row starts without a transient. The loop does not divide
    // by a0, so a0 has to be 1.
    double z2 = x0 * (q.b2 - g * q.a2);
    double z1 = x0 * (q.b1 - g * q.a1) + z2;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(input[i]);
        const double y = q.b0 * x + z1;
        z1 = q.b1 * x - q.a1 * y + z2;
        z2 = q.b2 * x - q.a2 * y;
        output[i] = static_cast<float>(y);
    }
}

} // namespace vardello::crt
