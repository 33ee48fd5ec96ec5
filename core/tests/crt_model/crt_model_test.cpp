// The CRT signal chain against an outside model: a numpy script written from the signal's
// definition alone computes the payload of a 320 × 200 koala picture (the engine's conversion of
// ImageMagick's rose) in several chip and option configurations, and the bytes must be equal.
// Also the half-float rounding against numpy.float16.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "convert/convert_picture.hpp"
#include "pipeline/prepared_source.hpp"
#include "crt/driver.hpp"
#include "crt/half_float.hpp"
#include "crt/vic_frame.hpp"
#include "decoded_fixture.hpp"
#include "external_tool.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

using namespace crt;

// Debian's interpreter: python3-numpy installs into it (a python3 earlier on PATH may lack it).
constexpr const char* kPython = "/usr/bin/python3";

// Keeps the converted indexes next to the palette they refer to, because the engine's signal and
// the script's model have to start from the same pair.
struct KoalaFixture {
    IndexImage picture;
    Rgb16 palette{};
};

// The conversion runs once, on the first call, and later calls return the same object, so the
// parametrised cases share one picture. The reference stays valid until the process ends. If the
// lambda throws, the static stays uninitialised and the next call converts again.
const KoalaFixture& koala_rose() {
    static const KoalaFixture fixture = [] {
        Settings s = settings_default();
        s.format = Mode::koala;
        const Settings n = normalize_settings(s).get();
        const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
        const PreparedSource prepared = prepare_source(source, normalize_settings(n), std::nullopt);
        const Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
        // An exception instead of ASSERT_TRUE, because gtest's fatal assertions need a function
        // returning void and this lambda returns the fixture.
        if (!c) throw std::runtime_error("the koala conversion failed: " + engine_error_display(c.error()));
        return KoalaFixture{c->indexes, c->palette};
    }();
    return fixture;
}

// One chip and option set to compare. The name also becomes the last part of the gtest test name,
// so it must be unique and hold just letters, digits and underscores.
struct ModelCase {
    const char* name;
    VicChip chip;
    SignalOptions options;
};

// The braces fill SignalOptions by position, so the parameters must stay in the order of its
// members. A case that leaves out the last three gets saturation 1, brightness 0 and contrast 1.
SignalOptions opts(SignalConnection connection, SignalDecoder decoder, SignalChroma chroma, bool delay,
                   float phase, float saturation = 1.0f, float brightness = 0.0f, float contrast = 1.0f) {
    return {connection, decoder, chroma, delay, phase, saturation, brightness, contrast};
}

std::vector<ModelCase> model_cases() {
    using C = SignalConnection;
    using D = SignalDecoder;
    using Q = SignalChroma;
    // The second case turns the delay line off together with a phase error of 10, and the last one
    // is the one that moves saturation, brightness and contrast from their defaults.
    return {
        {"6569_composite", VicChip::mos6569, SignalOptions{}},
        {"6569_yc_no_delay_phase10", VicChip::mos6569, opts(C::yc, D::notch, Q::tv, false, 10.0f)},
        {"6567r8_composite_comb_iq", VicChip::mos6567r8, opts(C::composite, D::comb, Q::iq, true, 0.0f)},
        {"6567r56a_comb", VicChip::mos6567r56a, opts(C::composite, D::comb, Q::tv, true, 0.0f)},
        {"6569_rgb_graded", VicChip::mos6569, opts(C::rgb, D::notch, Q::tv, true, 0.0f, 0.5f, 0.1f, 1.2f)},
    };
}

// gtest finds this by argument-dependent lookup, so it has to stay in ModelCase's namespace.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class CrtModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CrtModel, PayloadEqualsTheOutsideModel) {
    const ModelCase& mc = GetParam();
    const KoalaFixture& k = koala_rose();
    // The command below states 160 × 200 as fixed numbers, so a picture of another size would make
    // the script read picture.bin with the wrong rows.
    ASSERT_EQ(k.picture.w, 160u);
    ASSERT_EQ(k.picture.h, 200u);

    // The order matters: place_picture works on the frame and returns the placement, and
    // simulate_signal needs both.
    VicFrame frame = vic_frame_new(mc.chip, 0);
    const CrtPicture prepared = prepare_crt_picture(k.picture, Mode::koala, std::nullopt, nullptr);
    const Placement placement = place_picture(frame, prepared.picture, prepared.sx, prepared.sy);
    const CrtSignal signal = simulate_signal(frame, k.palette, mc.options, placement);

    testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    testing::write_bytes(dir.file("picture.bin"), k.picture.pixels);
    // The palette is flattened colour by colour: the three bytes of colour 0, then those of colour
    // 1, and so on.
    std::vector<std::uint8_t> palette;
    for (const auto& rgb : k.palette) palette.insert(palette.end(), rgb.begin(), rgb.end());
    testing::write_bytes(dir.file("palette.bin"), palette);
    testing::write_bytes(dir.file("engine.bin"), signal.bytes);

    const SignalOptions& o = mc.options;
    // The .bin names are relative, so the command works just inside the scratch directory, while
    // the script's path comes from the test data directory. The key tables are indexed by enum
    // value and must keep the order of their enums. fmt prints a float in its shortest exact form,
    // so 0.1f reaches the script as 0.1.
    const std::string command = fmt::format(
        "{} {}/crt/crt_model.py --picture picture.bin --width 160 --height 200 --mode koala --palette palette.bin "
        "--vic {} --connection {} --decoder {} --chroma {} --delay-line {} --phase-error {} --saturation {} "
        "--brightness {} --contrast {} --compare engine.bin",
        kPython, VARDELLO_TEST_DATA, kVicChipKeys[static_cast<std::size_t>(mc.chip)],
        kSignalConnectionKeys[static_cast<std::size_t>(o.connection)],
        kSignalDecoderKeys[static_cast<std::size_t>(o.decoder)], kSignalChromaKeys[static_cast<std::size_t>(o.chroma)],
        o.delay_line ? 1 : 0, o.phase_error, o.saturation, o.brightness, o.contrast);
    const int status = testing::run_in(dir, command);
    // The script does the comparison and a zero exit status means equal bytes. On failure the
    // message carries the command and the tool's log.
    EXPECT_EQ(status, 0) << command << "\n" << testing::read_text(dir.file("tool.log"));
}

INSTANTIATE_TEST_SUITE_P(Configurations, CrtModel, ::testing::ValuesIn(model_cases()),
                         [](const ::testing::TestParamInfo<ModelCase>& p) { return std::string(p.param.name); });

// Every exponent and sign with the mantissa patterns around each rounding boundary, converted by
// the engine and by numpy.float16.
TEST(CrtHalves, MatchNumpyFloat16) {
    // Float bit patterns to convert. Of the edge values added last, 65519 rounds down to 65504,
    // the largest finite half, while 65520 is the tie that goes to infinity. 2^-25 is a tie that
    // goes to zero, and the next float above it rounds up to 2^-24.
    std::vector<std::uint32_t> bits;
    // A half keeps 10 of the float's 23 mantissa bits, so 13 are dropped. 0x1000 is exactly
    // halfway, and 0x0FFF and 0x1001 are its neighbours on either side.
    constexpr std::uint32_t kLow[] = {0x0000, 0x0001, 0x0FFF, 0x1000, 0x1001, 0x1FFF};
    // The 19 top bits are the sign, 8 exponent bits and the 10 mantissa bits that a normal half
    // keeps. A step of 3 still meets odd and even values, which ties to even need, and gives
    // 174,763 × 6 patterns.
    for (std::uint32_t top = 0; top < (1u << 19); top += 3)
        for (const std::uint32_t low : kLow) bits.push_back((top << 13) | low);
    // The overflow and underflow edges and NaN.
    for (const float f : {65519.0f, 65520.0f, -65520.0f, std::ldexp(1.0f, -25),
                          std::nextafter(std::ldexp(1.0f, -25), 1.0f), 1.5f * std::ldexp(1.0f, -24),
                          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
        bits.push_back(std::bit_cast<std::uint32_t>(f));
    std::vector<std::uint8_t> in(bits.size() * 4), out(bits.size() * 2);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        // Shifts write the low byte first whatever the host's byte order, so the files have one
        // fixed layout: 4 bytes a float and 2 bytes a half, at matching positions.
        for (int b = 0; b < 4; ++b) in[4 * i + b] = static_cast<std::uint8_t>(bits[i] >> (8 * b));
        const std::uint16_t h = half_bits(std::bit_cast<float>(bits[i]));
        out[2 * i] = static_cast<std::uint8_t>(h);
        out[2 * i + 1] = static_cast<std::uint8_t>(h >> 8);
    }
    testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    testing::write_bytes(dir.file("floats.bin"), in);
    testing::write_bytes(dir.file("halves.bin"), out);
    const std::string command = fmt::format("{} {}/crt/check_halves.py floats.bin halves.bin", kPython, VARDELLO_TEST_DATA);
    EXPECT_EQ(testing::run_in(dir, command), 0) << testing::read_text(dir.file("tool.log"));
}

} // namespace
} // namespace vardello
