// The signal filters: the designed low-passes meet their -3 dB point, the band-pass sits on the
// subcarrier, constant rows pass unchanged (or vanish from the band-pass section), designs are
// shared through the cache, and the FIR runs exactly its taps.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "crt/filters.hpp"

namespace vardello {
namespace {

using namespace crt;

constexpr double kPalFsc = 4.43361875;
constexpr double kNtscFsc = 3.579545;

// |H(f)| of a full tap list.
double response(const std::vector<double>& h, double f, double fs) {
    const double w = 2.0 * std::numbers::pi * f / fs;
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        re += h[n] * std::cos(static_cast<double>(n) * w);
        im -= h[n] * std::sin(static_cast<double>(n) * w);
    }
    return std::hypot(re, im);
}

// The zero-phase response of a stored design at f.
double response(const SymmetricFir& fir, double f, double fs) {
    double sum = static_cast<double>(fir.centre);
    for (std::size_t k = 1; k <= fir.side.size(); ++k)
        sum += 2.0 * static_cast<double>(fir.side[k - 1]) * std::cos(2.0 * std::numbers::pi * f * static_cast<double>(k) / fs);
    return sum;
}

TEST(CrtFilters, LowpassesAreAtMinus3dBAtTheirFrequency) {
    struct Case {
        double f, fsc;
    };
    for (const Case c : {Case{1.1, kPalFsc}, Case{0.6, kNtscFsc}, Case{1.3, kNtscFsc}, Case{0.5, kNtscFsc}}) {
        const double fs = 8.0 * c.fsc;
        const std::vector<double> h = lowpass_taps(161, c.f, fs);
        ASSERT_EQ(h.size(), 161u);
        EXPECT_NEAR(response(h, c.f, fs), 0.70711, 1e-9) << c.f << " MHz at " << fs;
        double sum = 0.0;
        for (double v : h) sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-12);
        // Symmetric but for rounding: the stored design keeps the taps right of the centre.
        for (std::size_t n = 0; n < 80; ++n) EXPECT_NEAR(h[n], h[160 - n], 1e-15) << n;
        // Its stored form keeps the same gain at 0 Hz and the cut-off (within float rounding).
        const auto fir = fir_design(FirKind::lowpass, 161, c.f, 0.0, fs);
        EXPECT_NEAR(response(*fir, 0.0, fs), 1.0, 1e-6);
        EXPECT_NEAR(response(*fir, c.f, fs), 0.70711, 1e-6);
    }
}

TEST(CrtFilters, BandpassSitsOnTheSubcarrierAndKeepsItsTinyTaps) {
    for (const auto& [fsc, half] : {std::pair{kPalFsc, 1.3}, std::pair{kNtscFsc, 1.0}}) {
        const double fs = 8.0 * fsc;
        const auto fir = fir_design(FirKind::bandpass, 121, fsc, half, fs);
        ASSERT_EQ(fir->side.size(), 60u);
        EXPECT_NEAR(response(*fir, fsc, fs), 1.0, 0.001);
        EXPECT_LT(std::abs(response(*fir, 0.0, fs)), 0.001);
        // Taps 2, 6, 10, ... from the centre sit at cos(π/2): about 1e-17, not 0.
        for (std::size_t k = 2; k <= 60; k += 4) {
            EXPECT_NE(fir->side[k - 1], 0.0f) << k;
            EXPECT_LT(std::abs(fir->side[k - 1]), 1e-15f) << k;
        }
        // An impulse comes back as the taps themselves: every tap is applied, the tiny ones too.
        std::vector<float> impulse(301, 0.0f), out(301);
        std::vector<float> scratch;
        impulse[150] = 1.0f;
        fir_apply(*fir, impulse, out, scratch);
        EXPECT_EQ(out[150], fir->centre);
        for (std::size_t k = 1; k <= 60; ++k) {
            ASSERT_EQ(out[150 + k], fir->side[k - 1]) << k;
            ASSERT_EQ(out[150 - k], fir->side[k - 1]) << k;
        }
        EXPECT_EQ(out[150 + 61], 0.0f);
    }
}

TEST(CrtFilters, ConstantRows) {
    const std::vector<float> constant(500, 0.375f);
    std::vector<float> out(500), scratch;
    for (const auto& [f, fsc] : {std::pair{1.1, kPalFsc}, std::pair{0.6, kNtscFsc}}) {
        const auto fir = fir_design(FirKind::lowpass, 161, f, 0.0, 8.0 * fsc);
        fir_apply(*fir, constant, out, scratch);
        double taps = static_cast<double>(fir->centre);
        for (float s : fir->side) taps += 2.0 * static_cast<double>(s);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(static_cast<double>(out[i]), 0.375 * taps, 1e-6) << i;
        EXPECT_NEAR(taps, 1.0, 1e-6);
    }
    for (const auto& [fsc, half] : {std::pair{kPalFsc, 1.3}, std::pair{kNtscFsc, 1.0}}) {
        const NotchAndBandpass q = notch_and_bandpass(fsc, half);
        biquad_run(q.notch, constant, out);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.375f) << i;
        biquad_run(q.bandpass, constant, out);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    }
    // Lengths: the shorter of the two; an empty row leaves everything alone.
    std::vector<float> short_out(3, -1.0f);
    biquad_run(notch_and_bandpass(kPalFsc, 1.3).notch, constant, short_out);
    EXPECT_EQ(short_out, (std::vector<float>{0.375f, 0.375f, 0.375f}));
    biquad_run(notch_and_bandpass(kPalFsc, 1.3).notch, std::vector<float>{}, short_out);
    EXPECT_EQ(short_out[0], 0.375f);
}

TEST(CrtFilters, SectionConstantsAndTheNotchAtTheSubcarrier) {
    const NotchAndBandpass pal = notch_and_bandpass(kPalFsc, 1.3);
    const NotchAndBandpass ntsc = notch_and_bandpass(kNtscFsc, 1.0);
    EXPECT_EQ(pal.notch.b0, 0.8100779038574423);
    EXPECT_EQ(ntsc.notch.b0, 0.8176594893990872);
    EXPECT_EQ(pal.bandpass.b0, 1.0 - 0.8100779038574423);
    EXPECT_EQ(pal.notch.a2, 2.0 * 0.8100779038574423 - 1.0);
    // A subcarrier sine (8 samples a cycle) dies in the notch and passes the band-pass.
    std::vector<float> sine(4000), notched(4000), passed(4000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 8.0));
    biquad_run(pal.notch, sine, notched);
    biquad_run(pal.bandpass, sine, passed);
    for (std::size_t i = 3000; i < sine.size(); ++i) {
        ASSERT_NEAR(notched[i], 0.0f, 1e-4) << i;
        ASSERT_NEAR(passed[i], sine[i], 1e-4) << i;
    }
}

TEST(CrtFilters, DesignsAreSharedAndTheCacheEmptiesPastItsLimit) {
    const double fs = 8.0 * kPalFsc;
    const auto first = fir_design(FirKind::lowpass, 11, 0.77, 0.0, fs);
    const std::uint64_t made = fir_designs_made();
    EXPECT_EQ(fir_design(FirKind::lowpass, 11, 0.77, 0.0, fs), first);
    EXPECT_EQ(fir_designs_made(), made);
    // Kind, taps and every frequency tell designs apart.
    EXPECT_NE(fir_design(FirKind::bandpass, 11, 0.77, 0.0, fs), first);
    EXPECT_NE(fir_design(FirKind::lowpass, 13, 0.77, 0.0, fs), first);
    EXPECT_NE(fir_design(FirKind::lowpass, 11, std::nextafter(0.77, 1.0), 0.0, fs), first);
    EXPECT_EQ(fir_designs_made(), made + 3);

    // New designs until the cache holds 33; the next one empties it before it is kept.
    double f = 0.2;
    while (fir_cache_size() < 33) {
        const std::size_t before = fir_cache_size();
        fir_design(FirKind::lowpass, 11, f += 0.01, 0.0, fs);
        ASSERT_EQ(fir_cache_size(), before + 1);
    }
    fir_design(FirKind::lowpass, 11, f += 0.01, 0.0, fs);
    EXPECT_EQ(fir_cache_size(), 1u);
    // The first design is gone from the cache: asking again designs it afresh, equal to the old.
    const std::uint64_t before = fir_designs_made();
    const auto again = fir_design(FirKind::lowpass, 11, 0.77, 0.0, fs);
    EXPECT_EQ(fir_designs_made(), before + 1);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->side, first->side);
    EXPECT_EQ(again->centre, first->centre);
}

TEST(CrtFilters, FirExtendsTheEdgesAndMayRunInPlace) {
    SymmetricFir fir;
    fir.centre = 0.5f;
    fir.side = {0.25f, 0.0f, 0.125f};
    std::vector<float> x = {1.0f, 2.0f, 4.0f, 8.0f};
    std::vector<float> out(4), scratch;
    fir_apply(fir, x, out, scratch);
    // Sample 0: 0.5·1 + 0.25·(1 + 2) + 0.125·(1 + 8); sample 3: 0.5·8 + 0.25·(4 + 8) + 0.125·(1 + 8).
    EXPECT_EQ(out, (std::vector<float>{0.5f + 0.75f + 1.125f, 1.0f + 1.25f + 1.125f, 2.0f + 2.5f + 1.125f,
                                       4.0f + 3.0f + 1.125f}));
    fir_apply(fir, x, x, scratch);
    EXPECT_EQ(x, out);
    std::vector<float> none;
    fir_apply(fir, none, none, scratch);
}

} // namespace
} // namespace vardello
