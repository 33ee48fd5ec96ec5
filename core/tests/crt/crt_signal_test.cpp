// The CRT signal chain end to end: the standards' constants, the encoder's rows, the half floats,
// the decoded picture's properties (plain RGB, saturation, comb, blanking and the delay line,
// the 6567R8's two frames), independence from the number of workers, and the exchange's
// arguments and reply.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "crt/decoder.hpp"
#include "crt/driver.hpp"
#include "crt/encoder.hpp"
#include "crt/exchange.hpp"
#include "crt/half_float.hpp"
#include "crt/vic_frame.hpp"
#include "colour/palette.hpp"
#include "base/parallel.hpp"

namespace vardello {
namespace {

using namespace crt;

// The palette is taken by its position in the table. The expected colours are computed from the
// same entry, so they follow it.
const Rgb16& colodore() { return palette_table()[0].rgb; }

// A frame with a 320 × 200 picture of 16 vertical bands of 20 pixels, colour c in band c, on a
// border of `border`.
VicFrame banded_frame(VicChip chip, std::uint8_t border) {
    // The bands are 20 pixels wide because 320 / 20 = 16, one for each colour. Centring puts the
    // picture at the window's origin, so band c starts at column window_x + 20 * c; the tests find
    // their samples through this.
    VicFrame f = vic_frame_new(chip, border);
    IndexImage bands(320, 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x) bands.at(x, y) = static_cast<std::uint8_t>(x / 20);
    place_picture(f, bands, 1, 1);
    return f;
}

// The three planes of one decoded row, with one value per sample.
struct Planes {
    std::vector<float> luma, u, v;
};

// Decodes a single row with buffers of its own. The result is the row before the delay line
// averages it with its neighbour, so tests can repeat that step by hand and compare it with the
// payload.
Planes pass_one(const FrameContext& c, std::size_t row) {
    LineScratch scratch(c.samples);
    Planes p{std::vector<float>(c.samples), std::vector<float>(c.samples), std::vector<float>(c.samples)};
    decode_row(c, row, scratch, p.luma, p.u, p.v);
    return p;
}

// The payload is ordered by frame, row, sample and channel, with each half float stored low byte
// first. Sample 1, channel 2 of the first row is at (1 * 3 + 2) * 2 = 10, in bytes 10 and 11.
std::uint16_t payload_half(const CrtSignal& s, std::size_t frame, std::size_t row, std::size_t sample, int channel) {
    const std::size_t at = (((frame * s.rows + row) * s.samples + sample) * 3 + static_cast<std::size_t>(channel)) * 2;
    return static_cast<std::uint16_t>(s.bytes.at(at) | s.bytes.at(at + 1) << 8);
}

// The shortcut for tests that look at the signal itself; the placement is left at its default
// because the banded picture is already in the frame.
CrtSignal simulate(VicChip chip, const SignalOptions& options, std::uint8_t border = 0) {
    const VicFrame f = banded_frame(chip, border);
    return simulate_signal(f, colodore(), options, Placement{});
}

TEST(CrtSignal, StandardConstants) {
    // The constants are compared exactly and not within a tolerance, so even a reordered
    // calculation that changes the last bit fails here.
    EXPECT_EQ(edge_kernel(VicChip::mos6569).sigma, 1.5666065555252184);
    EXPECT_EQ(edge_kernel(VicChip::mos6567r8).sigma, 1.2648220289120526);
    EXPECT_EQ(edge_kernel(VicChip::mos6569).reach, 6);
    EXPECT_EQ(edge_kernel(VicChip::mos6567r56a).reach, 5);
    EXPECT_EQ(row_phases(VicChip::mos6569, 0)[0], -15.1875);
    // The two frames of the 6567R8 start half a cycle apart, which is why its composite signal has
    // two different frames. The other chips start both frames at the same phase and need one.
    EXPECT_EQ(row_phases(VicChip::mos6567r8, 0)[0], -12.6875);
    EXPECT_EQ(row_phases(VicChip::mos6567r8, 1)[0], -12.1875);
    EXPECT_EQ(row_phases(VicChip::mos6567r56a, 0)[0], -14.4375);
    EXPECT_EQ(row_phases(VicChip::mos6567r56a, 1)[0], -14.4375);
    EXPECT_EQ(row_phases(VicChip::mos6569, 1), row_phases(VicChip::mos6569, 0));
    EXPECT_EQ(chip_geometry(VicChip::mos6569).frame_hz, 50.124542124542124);
    EXPECT_EQ(chip_geometry(VicChip::mos6567r8).frame_hz, 59.82610412401287);
    EXPECT_EQ(chip_geometry(VicChip::mos6567r56a).frame_hz, 60.99279878339695);

    struct Size {
        VicChip chip;
        SignalConnection connection;
        std::size_t bytes;
        std::uint32_t frames;
    };
    // Each sample takes 6 bytes, three channels of two bytes. On the 6569 that is 288 rows * 1845
    // samples * 6 = 3188160. On the 6567R8 it is 242 * 1505 * 6 = 2185260 per frame, doubled for
    // composite but not for Y/C.
    for (const Size s : {Size{VicChip::mos6569, SignalConnection::composite, 3188160, 1},
                         Size{VicChip::mos6567r8, SignalConnection::composite, 4370520, 2},
                         Size{VicChip::mos6567r8, SignalConnection::yc, 2185260, 1},
                         Size{VicChip::mos6567r56a, SignalConnection::composite, 2185260, 1}}) {
        SignalOptions o;
        o.connection = s.connection;
        const CrtSignal signal = simulate(s.chip, o);
        EXPECT_EQ(signal.bytes.size(), s.bytes);
        EXPECT_EQ(signal.frames, s.frames);
        EXPECT_EQ(signal.bytes.size(), std::size_t{signal.frames} * signal.rows * signal.samples * 6);
    }
}

TEST(CrtSignal, EncoderRows) {
    const EdgeTaps pal = edge_taps(VicChip::mos6569);
    // 410 columns at 4.5 samples each give 1845 samples.
    ASSERT_EQ(pal.columns.size(), 1845u);
    // At the left end the unused places repeat column 0, so no tap points before the row.
    EXPECT_EQ(pal.columns[0], (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
    // Centres at half-samples 8 and 10, column 1 begins at 9: both reach columns 0 and 1.
    for (const std::size_t i : {4u, 5u}) {
        EXPECT_EQ(pal.columns[i][0], 0u) << i;
        EXPECT_EQ(pal.columns[i][1], 1u) << i;
        EXPECT_GT(pal.weights[i][0], 0.0f);
        EXPECT_GT(pal.weights[i][1], 0.0f);
    }
    // The last sample starts from the last column, 409, so the table ends inside the row.
    EXPECT_EQ(pal.columns[1844][0], 409u);

    // A row of one colour gives constant planes, first and last samples included; blanking gives 0.
    VicFrame f = vic_frame_new(VicChip::mos6569, 0);
    // The whole row is filled, blanking columns included, so that there is no edge anywhere in it
    // and the edge filter must return the colour itself.
    std::fill(f.pixels.begin() + 100 * 410, f.pixels.begin() + 101 * 410, 7);
    const EncoderTables t = encoder_tables(f, colodore(), 0);
    const YuvTable yuv = yuv_table(colodore());
    std::vector<float> y(1845), u(1845), v(1845), s(1845);
    // With SignalKind::none only the three planes are written, so an empty span is enough for the
    // signal.
    encode_row(t, 100, y, u, v, SignalKind::none, {});
    for (std::size_t i = 0; i < 1845; ++i) {
        ASSERT_NEAR(y[i], yuv.y[7], 1e-6) << i;
        ASSERT_NEAR(u[i], yuv.u[7], 1e-6) << i;
        ASSERT_NEAR(v[i], yuv.v[7], 1e-6) << i;
    }
    // Row 0 is blank in this frame. The buffers still hold the values of row 100, so the zeros
    // prove that they are overwritten, and the composite signal must be 0 as well.
    encode_row(t, 0, y, u, v, SignalKind::composite, s);
    for (std::size_t i = 0; i < 1845; ++i) ASSERT_TRUE(y[i] == 0.0f && u[i] == 0.0f && v[i] == 0.0f && s[i] == 0.0f);

    // On the 6569 neighbouring raster lines have opposite V switches and subcarriers half a cycle apart.
    const std::vector<float> sw = row_switches(VicChip::mos6569);
    const std::vector<double> ph = row_phases(VicChip::mos6569, 0);
    // The loop stops one row early because each row is compared with the next.
    for (std::size_t r = 0; r + 1 < 288; ++r) {
        ASSERT_EQ(sw[r], -sw[r + 1]);
        // Phases are counted in cycles, so 0.5 is half a cycle. The comparison is exact because
        // these values are multiples of 1/16, which a double holds without rounding.
        ASSERT_EQ(std::abs(ph[r] - ph[r + 1]), 0.5);
    }
    EXPECT_EQ(sw[0], 1.0f); // raster line 14
    // NTSC does not alternate the V component from line to line, so the switch stays at 1.
    for (const float w : row_switches(VicChip::mos6567r8)) ASSERT_EQ(w, 1.0f);

    // A colour code above 16 is a broken contract.
    f.pixels[5 * 410 + 3] = 17;
    // The tables are built again from the changed frame, and row 5 is the one that holds the bad
    // code. The expression covers both calls, so the exception may come from either.
    EXPECT_THROW(encode_row(encoder_tables(f, colodore(), 0), 5, y, u, v, SignalKind::none, {}), InternalError);
}

TEST(CrtSignal, HalfFloats) {
    struct Case {
        float in;
        std::uint16_t out;
    };
    // These cases sit on the rounding limits, with ties going to the even pattern. 65520 is
    // halfway between the largest half, 65504, and 65536, and becomes infinity. 2^-25 is halfway
    // between 0 and the smallest step 2^-24 and becomes 0, while the next float above it becomes
    // 1. The float just below 2^-14 rounds up to the smallest normal half.
    const Case cases[] = {
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {-65520.0f, 0xFC00},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::nextafter(std::ldexp(1.0f, -25), 1.0f), 0x0001},
        {1.5f * std::ldexp(1.0f, -24), 0x0002},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::nextafter(std::ldexp(1.0f, -14), 0.0f), 0x0400},
    };
    for (const Case c : cases) EXPECT_EQ(half_bits(c.in), c.out) << c.in;
    const std::uint16_t nan = half_bits(std::numeric_limits<float>::quiet_NaN());
    // A NaN needs all exponent bits set and some mantissa bit; which one is left open, so the
    // exact pattern is not compared.
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
    // The compiler's own conversion agrees over a spread of all float patterns.
    for (std::uint64_t b = 0; b < (1ull << 32); b += 4093) {
        // The counter has 64 bits because a 32-bit one would wrap before reaching the limit. The
        // odd step varies the low bits too and gives roughly a million patterns.
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(b));
        // NaNs are skipped because the two conversions may keep different mantissa bits.
        if (std::isnan(f)) continue;
        // Comparing bits instead of values also tells -0 from 0.
        ASSERT_EQ(half_bits(f), std::bit_cast<std::uint16_t>(static_cast<_Float16>(f))) << std::hex << b;
    }
}

TEST(CrtSignal, RgbAreasDecodeToTheirPaletteColours) {
    SignalOptions o;
    o.connection = SignalConnection::rgb;
    for (const VicChip chip : {VicChip::mos6569, VicChip::mos6567r8}) {
        const VicFrame f = banded_frame(chip, 0);
        const FrameContext c = frame_context(f, colodore(), o, 0);
        const ChipGeometry& g = chip_geometry(chip);
        // The picture begins at window_y, so this is its row 100, well away from the upper and
        // lower border.
        const Planes p = pass_one(c, static_cast<std::size_t>(g.window_y) + 100);
        for (std::size_t colour = 0; colour < 16; ++colour) {
            // The band's middle 12 pixels: the edge filter reaches less than a pixel.
            for (std::size_t x = 4; x < 16; ++x) {
                const double column = static_cast<double>(g.window_x) + static_cast<double>(20 * colour + x);
                // A frame column becomes a sample index through the chip's samples per pixel. On
                // the 6569, band 0 and x = 4 give column 55 and 55 * 4.5 = 247.5, cut to sample
                // 247.
                const auto i = static_cast<std::size_t>(column * g.samples_per_pixel);
                // The last three arguments are contrast, brightness and saturation; 1, 0 and 1
                // leave the colour as it is.
                const auto rgb = rgb_sample(p.luma[i], p.u[i], p.v[i], 1.0f, 0.0f, 1.0f);
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(rgb[ch], colodore()[colour][ch] / 255.0, 1e-6) << colour << " " << ch;
            }
        }
    }
}

TEST(CrtSignal, SaturationZeroIsGrey) {
    SignalOptions o;
    o.saturation = 0.0f;
    for (const VicChip chip : {VicChip::mos6569, VicChip::mos6567r8}) {
        const VicFrame f = banded_frame(chip, 6);
        const FrameContext c = frame_context(f, colodore(), o, 0);
        // Row 2 is border on the 6569 but blank on the 6567R8, where the visible rows start at 3;
        // the other two rows cross the picture on both chips.
        for (const std::size_t row : {2u, 60u, 150u}) {
            const Planes p = pass_one(c, row);
            for (std::size_t i = 0; i < c.samples; ++i) {
                // The grey comes from the saturation of 0 passed here; the decoded U and V planes
                // are used as they are.
                const auto rgb = rgb_sample(p.luma[i], p.u[i], p.v[i], 1.0f, 0.0f, 0.0f);
                // Red and blue must equal the luma exactly, while green is allowed a small
                // rounding error.
                ASSERT_EQ(rgb[0], p.luma[i]);
                ASSERT_EQ(rgb[2], p.luma[i]);
                ASSERT_NEAR(rgb[1], p.luma[i], 1e-6);
            }
        }
        // Brightness and contrast act on all three alike.
        const Planes p = pass_one(c, 100);
        // Sample 900 of row 100 lies in the picture on both chips: column 900 / 4.5 = 200 on the
        // 6569 and 900 / 3.5 = 257 on the 6567R8.
        const auto plain = rgb_sample(p.luma[900], p.u[900], p.v[900], 1.0f, 0.0f, 1.0f);
        const auto graded = rgb_sample(p.luma[900], p.u[900], p.v[900], 1.2f, 0.1f, 1.0f);
        // Contrast multiplies first and brightness is added afterwards, so the brightness is not
        // scaled by the contrast.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(graded[ch], plain[ch] * 1.2f + 0.1f, 1e-6);
    }
}

TEST(CrtSignal, CombLeavesRowZeroWithoutChroma) {
    SignalOptions o;
    o.decoder = SignalDecoder::comb;
    // Row 0 is blanking in a normal frame; fill it so that it carries a signal.
    VicFrame f = banded_frame(VicChip::mos6567r8, 6);
    // The first 430 pixels are exactly row 0 of this chip's frame.
    std::fill(f.pixels.begin(), f.pixels.begin() + 430, 10);
    const FrameContext c = frame_context(f, colodore(), o, 0);
    // Without the comb in force the checks below would be about the notch, so the test stops here
    // if it is not chosen.
    ASSERT_TRUE(c.comb);
    const Planes p = pass_one(c, 0);
    std::vector<float> y(c.samples), u(c.samples), v(c.samples), s(c.samples);
    encode_row(c.encoder, 0, y, u, v, SignalKind::composite, s);
    // Row 0 has no row above to be compared with, so the comb cannot separate luma from chroma and
    // the whole composite signal ends up in the luma.
    EXPECT_EQ(p.luma, s);
    for (std::size_t i = 0; i < c.samples; ++i) ASSERT_TRUE(p.u[i] == 0.0f && p.v[i] == 0.0f) << i;
    // Not so on the row below, nor on the other chips, which take the notch.
    const Planes below = pass_one(c, 1);
    // Row 1 is itself blank here, as the visible rows start at 3. Any chroma found in it therefore
    // comes from the filled row 0 above.
    EXPECT_TRUE(std::any_of(below.u.begin(), below.u.end(), [](float x) { return x != 0.0f; }));
    EXPECT_FALSE(frame_context(vic_frame_new(VicChip::mos6567r56a, 0), colodore(), o, 0).comb);
    EXPECT_FALSE(frame_context(vic_frame_new(VicChip::mos6569, 0), colodore(), o, 0).comb);
}

TEST(CrtSignal, BlankRowsAndTheDelayLine) {
    // A blue border gives the rows next to the blanking some chroma.
    SignalOptions o;
    const VicFrame f = banded_frame(VicChip::mos6569, 6);
    const CrtSignal s = simulate_signal(f, colodore(), o, Placement{});
    const FrameContext c = frame_context(f, colodore(), o, 0);
    // Each of these rows is blank and has no coloured row directly above it, so even the delay
    // line brings nothing in: row 287 follows the blank row 286.
    for (const std::size_t row : {0u, 1u, 287u})
        for (std::size_t i = 0; i < s.samples; ++i)
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(payload_half(s, 0, row, i, ch), 0) << row << " " << i;
    // Row 286 is blank but takes half of row 285's U and V; row 2 keeps half of its own.
    const Planes p285 = pass_one(c, 285);
    const Planes p2 = pass_one(c, 2);
    bool coloured = false;
    for (std::size_t i = 0; i < s.samples; ++i) {
        // The added 0 stands for the blank neighbour's U or V. It also turns -0 into 0, which
        // matters because the results are compared as bits below. The luma is 0 since the delay
        // line carries chroma only.
        const auto below = rgb_sample(0.0f, (p285.u[i] + 0.0f) * 0.5f, (p285.v[i] + 0.0f) * 0.5f, 1.0f, 0.0f, 1.0f);
        // The row above row 2 is blank, so its own chroma is averaged with 0 while its luma stays
        // whole.
        const auto top = rgb_sample(p2.luma[i], (p2.u[i] + 0.0f) * 0.5f, (p2.v[i] + 0.0f) * 0.5f, 1.0f, 0.0f, 1.0f);
        for (int ch = 0; ch < 3; ++ch) {
            ASSERT_EQ(payload_half(s, 0, 286, i, ch), half_bits(below[ch])) << i;
            ASSERT_EQ(payload_half(s, 0, 2, i, ch), half_bits(top[ch])) << i;
            // This records that row 286 really carries colour; if the border decoded to nothing,
            // the comparisons above would hold for zeros alone.
            coloured = coloured || below[ch] != 0.0f;
        }
    }
    EXPECT_TRUE(coloured);
    // Without the delay line every blank row is 0.
    o.delay_line = false;
    // Only the option differs from the first run, so row 286 loses its colour because of the delay
    // line and nothing else.
    const CrtSignal plain = simulate_signal(f, colodore(), o, Placement{});
    for (std::size_t i = 0; i < s.samples; ++i)
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(payload_half(plain, 0, 286, i, ch), 0);
}

TEST(CrtSignal, FramesOfThe6567R8AndTheNotchFor6567R56A) {
    SignalOptions o;
    const CrtSignal two = simulate(VicChip::mos6567r8, o);
    ASSERT_EQ(two.frames, 2u);
    // The frames follow one another in the payload and have the same size, so the second starts at
    // the middle.
    const std::size_t half = two.bytes.size() / 2;
    // Both frames show the same picture, and the difference comes from the subcarrier phase, which
    // starts half a cycle later in the second.
    EXPECT_NE(std::memcmp(two.bytes.data(), two.bytes.data() + half, half), 0);

    o.decoder = SignalDecoder::comb;
    const CrtSignal comb = simulate(VicChip::mos6567r56a, o);
    o.decoder = SignalDecoder::notch;
    const CrtSignal notch = simulate(VicChip::mos6567r56a, o);
    // The comb applies to the 6567R8 only, so asking for it on this chip must give the notch's
    // bytes.
    EXPECT_EQ(comb.bytes, notch.bytes);
    // And on the 6569 the decoder and the I/Q choice are ignored.
    o.decoder = SignalDecoder::comb;
    o.chroma = SignalChroma::iq;
    // The right side uses default options, so equal bytes show that neither of the two settings
    // reaches the 6569's decoder.
    EXPECT_EQ(simulate(VicChip::mos6569, o).bytes, simulate(VicChip::mos6569, SignalOptions{}).bytes);
}

TEST(CrtSignal, SameBytesWithOneThreadAndMany) {
    // The three cases take different ways through the decoder: the default one, the comb with I/Q
    // over two frames, and Y/C with a phase error.
    SignalOptions comb_iq;
    comb_iq.decoder = SignalDecoder::comb;
    comb_iq.chroma = SignalChroma::iq;
    SignalOptions yc;
    yc.connection = SignalConnection::yc;
    yc.phase_error = -12.0f;
    struct Case {
        VicChip chip;
        SignalOptions options;
    };
    for (const Case c : {Case{VicChip::mos6569, SignalOptions{}}, Case{VicChip::mos6567r8, comb_iq},
                         Case{VicChip::mos6569, yc}}) {
        const VicFrame f = banded_frame(c.chip, 6);
        // The callable runs the whole simulation inside with_threads(), so that the worker count
        // applies to everything it does.
        const auto run = [&] { return simulate_signal(f, colodore(), c.options, Placement{}).bytes; };
        const std::vector<std::uint8_t> one = parallel::with_threads(1, run);
        const std::vector<std::uint8_t> many = parallel::with_threads(8, run);
        // The bytes have to be identical and not merely close, so a result may not depend on how
        // the rows are shared out among the workers.
        EXPECT_EQ(one, many);
    }
}

TEST(CrtSignal, SecondCallDesignsNoFilterAndAllocatesNoBuffer) {
    SignalOptions comb_iq;
    comb_iq.decoder = SignalDecoder::comb;
    comb_iq.chroma = SignalChroma::iq;
    for (const auto& [chip, options] : {std::pair{VicChip::mos6567r8, comb_iq}, std::pair{VicChip::mos6569, SignalOptions{}}}) {
        // The first run may design filters and allocate buffers. The counters are read only after
        // it, so that they measure the second run alone.
        simulate(chip, options);
        const std::uint64_t designs = fir_designs_made();
        const std::uint64_t buffers = pass_buffers_allocated();
        simulate(chip, options);
        EXPECT_EQ(fir_designs_made(), designs);
        EXPECT_EQ(pass_buffers_allocated(), buffers);
        // At least one buffer must be kept after use, or the next run would have to allocate
        // again, and the upper limit keeps the pool from growing.
        EXPECT_GE(pass_buffers_pooled(), 1u);
        EXPECT_LE(pass_buffers_pooled(), 4u);
    }
}

// ---- The exchange ----

std::expected<SignalRequest, std::string> request(const char* text) {
    return read_signal_request(nlohmann::json::parse(text));
}

TEST(CrtExchange, ReadingTheArguments) {
    SignalRequest defaults;
    // An empty object, null, a list and members set to null all count as giving no arguments and
    // yield the defaults.
    for (const char* text : {"{}", "null", "[1, 2]", R"({"vic": null, "options": null, "border": null})"})
        EXPECT_EQ(request(text), defaults) << text;

    // Arguments that are accepted and the request they must turn into.
    struct Good {
        const char* text;
        VicChip vic;
        std::uint8_t border;
        SignalOptions options;
    };
    SignalOptions yc;
    yc.connection = SignalConnection::yc;
    SignalOptions clamped;
    // The phase error 45 is limited to 30 and the saturation -1 to 0. The contrast 1e39 is too
    // large for a float and comes out as 1, which is not the upper bound: 1.2 is accepted in
    // another case.
    clamped.phase_error = 30.0f;
    clamped.saturation = 0.0f;
    clamped.contrast = 1.0f;
    // The members are given in the same order as in the list form of the options, so this
    // initialiser matches the eight-entry case below one to one.
    SignalOptions full{SignalConnection::rgb, SignalDecoder::comb, SignalChroma::iq, false, -2.5f, 0.5f, 0.1f, 1.2f};
    // The chip may be a string or an object with one key, and the options a list that stops early
    // or an object with unknown members. The border is kept as given up to 255; its reduction to a
    // colour happens later. Brightness 0.31 and contrast 0.2 show the bounds 0.3 and 0.5.
    const Good good[] = {
        {R"({"vic": "6567r8"})", VicChip::mos6567r8, 0, {}},
        {R"({"vic": {"6567r56a": null}})", VicChip::mos6567r56a, 0, {}},
        {R"({"border": 16})", VicChip::mos6569, 16, {}},
        {R"({"border": 30})", VicChip::mos6569, 30, {}},
        {R"({"border": 255})", VicChip::mos6569, 255, {}},
        {R"({"options": {"phaseError": 45, "saturation": -1, "contrast": 1e39}})", VicChip::mos6569, 0, clamped},
        {R"({"options": ["yc"]})", VicChip::mos6569, 0, yc},
        {R"({"options": {"connection": "yc", "unknown": [1, {"x": 2}]}})", VicChip::mos6569, 0, yc},
        {R"({"options": ["rgb", "comb", "iq", false, -2.5, 0.5, 0.1, 1.2]})", VicChip::mos6569, 0, full},
        {R"({"options": {"brightness": 0.31, "contrast": 0.2}})", VicChip::mos6569, 0,
         SignalOptions{SignalConnection::composite, SignalDecoder::notch, SignalChroma::tv, true, 0.0f, 1.0f, 0.3f, 0.5f}},
    };
    for (const Good& g : good) {
        const auto r = request(g.text);
        // The error is streamed only when the assertion fails, which is the only case in which the
        // result holds one.
        ASSERT_TRUE(r.has_value()) << g.text << ": " << r.error();
        EXPECT_EQ(r->vic, g.vic) << g.text;
        EXPECT_EQ(r->border, g.border) << g.text;
        EXPECT_EQ(r->options, g.options) << g.text;
    }

    struct Bad {
        const char* text;
        // Only the beginning of the message is given, so the list of allowed names after "expected
        // one of" need not be repeated here.
        const char* message;
    };
    // Each message starts with the name of the argument that failed. A wrong type or a number
    // outside 0 to 255 is refused here, unlike an option that is merely out of range, which is
    // limited. The list form holds at most eight entries, so nine are refused.
    const Bad bad[] = {
        {R"({"border": 256})", "border: invalid value: integer `256`, expected u8"},
        {R"({"border": -1})", "border: invalid value: integer `-1`, expected u8"},
        {R"({"border": 2.5})", "border: invalid type: floating point `2.5`, expected u8"},
        {R"({"options": [1]})", "options: invalid type: integer `1`, expected string or map"},
        {R"({"options": ["composite", "notch", "tv", true, 0, 1, 0, 1, 9]})",
         "options: invalid length 9, expected fewer elements in array"},
        {R"({"options": {"phaseError": "x"}})", "options: invalid type: string \"x\", expected f32"},
        {R"({"options": {"delayLine": 1}})", "options: invalid type: integer `1`, expected a boolean"},
        {R"({"options": 5})", "options: invalid type: integer `5`, expected struct SignalOptions"},
        {R"({"vic": "pal"})", "vic: unknown variant `pal`, expected one of"},
        // The first failure in the order vic, options, border.
        {R"({"border": -1, "options": 5, "vic": "pal"})", "vic: "},
        {R"({"border": -1, "options": 5})", "options: "},
    };
    for (const Bad& b : bad) {
        const auto r = request(b.text);
        ASSERT_FALSE(r.has_value()) << b.text;
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix.
        EXPECT_EQ(r.error().rfind(b.message, 0), 0u) << b.text << " gave " << r.error();
    }
}

TEST(CrtExchange, ReplyDescriptionAndPayload) {
    IndexImage koala(160, 200);
    // The colours run from 0 to 12, and as 160 is not a multiple of 13 the rows are shifted
    // against each other.
    for (std::size_t i = 0; i < koala.pixels.size(); ++i) koala.pixels[i] = static_cast<std::uint8_t>(i % 13);
    const auto reply_for = [&](const char* args) {
        const auto r = request(args);
        // The lambda returns a value, so it cannot use an ASSERT, which returns nothing. The
        // request is read right after this check, so the arguments passed in have to be valid
        // ones.
        EXPECT_TRUE(r.has_value());
        return crt_signal_reply(*r, koala, nullptr, Mode::koala, std::nullopt, colodore());
    };

    const SignalReply pal = reply_for("{}");
    const nlohmann::json& d = pal.description;
    EXPECT_EQ(pal.payload.size(), 3188160u);
    EXPECT_EQ(d["standard"], "pal");
    EXPECT_EQ(d["vic"], "6569");
    EXPECT_EQ(d["samples"], 1845);
    EXPECT_EQ(d["lines"], 288);
    EXPECT_EQ(d["frames"], 1);
    EXPECT_EQ(d["samplesPerPixel"], 4.5);
    EXPECT_EQ(d["sampleOffset"], 0.25);
    EXPECT_EQ(d["pixelAspect"], 0.9365);
    EXPECT_EQ(d["screenW"], 410);
    EXPECT_EQ(d["screenH"], 288);
    EXPECT_EQ(d["topRaster"], 14);
    EXPECT_EQ(d["visX"], 3);
    // The visible columns 3 to 405 are both included, which gives 405 - 3 + 1 = 403.
    EXPECT_EQ(d["visW"], 403);
    EXPECT_EQ(d["x0"], 27);
    EXPECT_EQ(d["windowX"], 51);
    EXPECT_EQ(d["windowY"], 37);
    // The 160 koala pixels are two frame pixels wide, so the reported picture is 320 wide and
    // fills the window.
    EXPECT_EQ(d["picture"], nlohmann::json::parse("[51, 37, 320, 200]"));
    EXPECT_EQ(d["frameHz"], 50.124542124542124);
    EXPECT_EQ(d["fscMhz"], 4.43361875);
    // The sample rate is eight times the subcarrier: 8 * 4.43361875 = 35.46895.
    EXPECT_EQ(d["sampleRateMhz"], 35.46895);
    // The time taken changes from run to run, so only its type and sign are checked.
    ASSERT_TRUE(d["ms"].is_number());
    EXPECT_GE(d["ms"].get<double>(), 0.0);
    EXPECT_EQ(d.size(), 21u);
    // Members sorted by name, bytewise.
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    // Bytewise order puts capitals before small letters, hence frameHz before frames, and a name
    // before a longer one that starts with it, hence samples before samplesPerPixel.
    EXPECT_EQ(keys, (std::vector<std::string>{"frameHz", "frames", "fscMhz", "lines", "ms", "picture", "pixelAspect",
                                              "sampleOffset", "sampleRateMhz", "samples", "samplesPerPixel", "screenH",
                                              "screenW", "standard", "topRaster", "vic", "visW", "visX", "windowX",
                                              "windowY", "x0"}));
    // The written text is checked too, so that the frame rate keeps all its digits and the count
    // stays a whole number.
    EXPECT_EQ(d.dump().rfind(R"({"frameHz":50.124542124542124,"frames":1,)", 0), 0u);

    const SignalReply ntsc = reply_for(R"({"vic": "6567r8"})");
    // Composite on this chip carries two frames of 2185260 bytes; the Y/C reply below has just one
    // of them.
    EXPECT_EQ(ntsc.payload.size(), 4370520u);
    EXPECT_EQ(ntsc.description["frames"], 2);
    EXPECT_EQ(ntsc.description["picture"], nlohmann::json::parse("[53, 13, 320, 200]"));
    EXPECT_EQ(ntsc.description["visX"], 6);
    EXPECT_EQ(ntsc.description["x0"], 29);
    EXPECT_EQ(ntsc.description["fscMhz"], 3.579545);
    const SignalReply yc = reply_for(R"({"vic": "6567r8", "options": ["yc"]})");
    EXPECT_EQ(yc.payload.size(), 2185260u);
    EXPECT_EQ(yc.description["frames"], 1);
    const SignalReply older = reply_for(R"({"vic": "6567r56a"})");
    EXPECT_EQ(older.description["windowX"], 57);
    EXPECT_EQ(older.description["frameHz"], 60.99279878339695);

    // border 16 is black, 30 is colour 14.
    EXPECT_EQ(reply_for(R"({"border": 16})").payload, pal.payload);
    // The border was stored as 30 by the request and is reduced to its low four bits only on the
    // way to the frame: 30 - 16 = 14.
    EXPECT_EQ(reply_for(R"({"border": 30})").payload, reply_for(R"({"border": 14})").payload);
    // This shows that the border reaches the payload at all; without it the two equalities above
    // could hold for a border that is ignored.
    EXPECT_NE(reply_for(R"({"border": 14})").payload, pal.payload);
    // Clamped options act as their bounds.
    EXPECT_EQ(reply_for(R"({"options": {"phaseError": 45}})").payload,
              reply_for(R"({"options": {"phaseError": 30}})").payload);
}

} // namespace
} // namespace vardello
