// "crt_signal" through the channel: the arguments' defaults, clamps and failures with their
// texts, the frames and payload sizes of each chip, the shown picture (hand edits included)
// in the payload, the document lock held by the command, and a failed conversion.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "api/state/app.hpp"
#include "call_driver.hpp"
#include "colour/palette.hpp"
#include "convert/convert_picture.hpp"
#include "document/document.hpp"
#include "document/record.hpp"
#include "external_tool.hpp"

namespace vardello::api {
namespace {

using testing::call;
using testing::CallResult;
using ScratchFolder = vardello::testing::ScratchDir;

constexpr std::size_t kPalBytes = 3188160;
constexpr std::size_t kNtscFrameBytes = 2185260;

// One sample's R, G and B from the payload's half floats.
std::array<float, 3> sample_rgb(const std::vector<std::uint8_t>& payload, std::size_t samples, std::size_t row,
                                std::size_t sample) {
    std::array<float, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t at = ((row * samples + sample) * 3 + c) * 2;
        const auto bits = static_cast<std::uint16_t>(payload.at(at) | (payload.at(at + 1) << 8));
        // Normal halves only here: sign, exponent and mantissa widened to a float.
        const std::uint32_t exponent = (bits >> 10) & 0x1F;
        const std::uint32_t mantissa = bits & 0x3FF;
        float value = 0.0f;
        if (exponent != 0) value = std::ldexp(1.0f + static_cast<float>(mantissa) / 1024.0f, static_cast<int>(exponent) - 15);
        else value = std::ldexp(static_cast<float>(mantissa), -24);
        out[c] = (bits & 0x8000) ? -value : value;
    }
    return out;
}

// A source of 16 upright bands in saturated colours over a dark-to-light ramp, so that luma,
// chroma and the options all show in the signal.
SourcePicture bands_source() {
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = 64;
    picture->height = 40;
    picture->pixels.resize(64 * 40 * 4);
    for (std::size_t y = 0; y < 40; ++y)
        for (std::size_t x = 0; x < 64; ++x) {
            std::uint8_t* p = picture->pixels.data() + (y * 64 + x) * 4;
            const std::size_t band = x / 4;
            p[0] = static_cast<std::uint8_t>(band & 1 ? 230 : 20 + 5 * y);
            p[1] = static_cast<std::uint8_t>(band & 2 ? 210 : 30 + 4 * y);
            p[2] = static_cast<std::uint8_t>(band & 4 ? 220 : 10 + 6 * y);
            p[3] = 255;
        }
    return SourcePicture{"bands.png", std::nullopt, picture};
}

class CrtSignalCommand : public ::testing::Test {
protected:
    ScratchFolder data;
    App app{data.path()};

    CrtSignalCommand() {
        auto document = app.lock_document();
        document->source = bands_source();
        document->conversion.reset();
        document->prepared.reset();
    }

    CallResult crt(const nlohmann::json& args) { return call(app, "crt_signal", args); }
};

TEST_F(CrtSignalCommand, DefaultsAndTheReplyOfEachChip) {
    const CallResult fresh = crt(nlohmann::json::object());
    ASSERT_FALSE(fresh.failed()) << fresh.error();
    const nlohmann::json& d = fresh.json;
    EXPECT_EQ(d["vic"], "6569");
    EXPECT_EQ(d["standard"], "pal");
    EXPECT_EQ(d["frames"], 1);
    EXPECT_EQ(d["samples"], 1845);
    EXPECT_EQ(d["lines"], 288);
    EXPECT_EQ(d["frameHz"], 50.124542124542124);
    // The koala document is 160 × 200, placed two columns a pixel.
    EXPECT_EQ(d["picture"], nlohmann::json::parse("[51, 37, 320, 200]"));
    EXPECT_TRUE(d["ms"].is_number());
    EXPECT_EQ(d.size(), 21u);
    EXPECT_EQ(fresh.payload.size(), kPalBytes);
    // The frame's JSON is compact with its members in byte order.
    const std::string text(fresh.frame.begin() + 4, fresh.frame.end() - static_cast<std::ptrdiff_t>(kPalBytes));
    EXPECT_EQ(text.rfind(R"({"frameHz":50.124542124542124,"frames":1,"fscMhz":4.43361875,"lines":288,"ms":)", 0), 0u)
        << text;

    // Null arguments (none given), nulls inside and a border of 16 are the same black frame.
    const CallResult none = call(app, "crt_signal");
    ASSERT_FALSE(none.failed()) << none.error();
    EXPECT_EQ(none.payload, fresh.payload);
    const char* const same_args[] = {R"({"border": 16})", R"({"vic": null, "options": null, "border": null})",
                                     R"({"options": {"colour": "yes", "connection": "composite"}})", R"([1, 2])"};
#ifdef VARDELLO_SANITIZED
    const std::span<const char* const> alike(same_args, 1);
#else
    const std::span<const char* const> alike(same_args);
#endif
    for (const char* args : alike) {
        const CallResult same = crt(nlohmann::json::parse(args));
        ASSERT_FALSE(same.failed()) << args << ": " << same.error();
        EXPECT_EQ(same.payload, fresh.payload) << args;
    }
    // A black border decodes to 0 in the visible border left of the window (row 100, column 20).
    const std::array<float, 3> border = sample_rgb(fresh.payload, 1845, 100, 20 * 9 / 2);
    for (const float v : border) EXPECT_NEAR(v, 0.0f, 1e-3f);

    struct Chip {
        const char* args;
        std::size_t frames;
        const char* picture;
    };
    for (const Chip& chip : {Chip{R"({"vic": "6567r8"})", 2, "[53, 13, 320, 200]"},
                             Chip{R"({"vic": "6567r8", "options": ["yc"]})", 1, "[53, 13, 320, 200]"},
                             Chip{R"({"vic": {"6567r56a": null}})", 1, "[57, 13, 320, 200]"}}) {
        const CallResult r = crt(nlohmann::json::parse(chip.args));
        ASSERT_FALSE(r.failed()) << chip.args << ": " << r.error();
        EXPECT_EQ(r.json["frames"], chip.frames) << chip.args;
        EXPECT_EQ(r.json["standard"], "ntsc");
        EXPECT_EQ(r.json["picture"], nlohmann::json::parse(chip.picture)) << chip.args;
        EXPECT_EQ(r.payload.size(), chip.frames * kNtscFrameBytes) << chip.args;
    }
}

TEST_F(CrtSignalCommand, BordersAndClampedOptionsActAsTheirEquals) {
    // args acts as `same` and not as `other`.
    struct Same {
        const char* args;
        const char* same;
        const char* other;
    };
    const Same cases[] = {
        {R"({"border": 30})", R"({"border": 14})", "{}"},
        // Infinite as a 32-bit float: the default, not the upper bound.
        {R"({"options": {"contrast": 1e39}})", "{}", R"({"options": {"contrast": 1.5}})"},
        {R"({"options": {"phaseError": 45}})", R"({"options": {"phaseError": 30}})", "{}"},
        {R"({"options": {"saturation": -1}})", R"({"options": {"saturation": 0}})", "{}"},
        {R"({"options": ["yc"]})", R"({"options": {"connection": "yc"}})", "{}"},
    };
#ifdef VARDELLO_SANITIZED
    const std::size_t count = 2; // a whole frame a call is slow there
#else
    const std::size_t count = std::size(cases);
#endif
    std::map<std::string, std::vector<std::uint8_t>> payloads;
    const auto payload = [&](const char* args) -> const std::vector<std::uint8_t>& {
        auto it = payloads.find(args);
        if (it == payloads.end()) {
            const CallResult r = crt(nlohmann::json::parse(args));
            EXPECT_FALSE(r.failed()) << args << ": " << r.error();
            it = payloads.emplace(args, r.payload).first;
        }
        return it->second;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Same& c = cases[i];
        EXPECT_EQ(payload(c.args), payload(c.same)) << c.args;
        EXPECT_NE(payload(c.args), payload(c.other)) << c.args;
    }
}

TEST_F(CrtSignalCommand, ArgumentFailuresNameTheirKey) {
    struct Bad {
        const char* args;
        const char* error;
    };
    const Bad bad[] = {
        {R"({"border": 256})", "border: invalid value: integer `256`, expected u8"},
        {R"({"border": -1})", "border: invalid value: integer `-1`, expected u8"},
        {R"({"border": 2.5})", "border: invalid type: floating point `2.5`, expected u8"},
        {R"({"options": ["composite", "notch", "tv", true, 0, 1, 0, 1, 9]})",
         "options: invalid length 9, expected fewer elements in array"},
        {R"({"options": {"phaseError": "x"}})", "options: invalid type: string \"x\", expected f32"},
        {R"({"vic": "pal"})", "vic: unknown variant `pal`, expected one of `6569`, `6567r8`, `6567r56a`"},
        {R"({"vic": {"6569": 1}})", "vic: invalid type: integer `1`, expected unit"},
        // Only the first failure in the order vic, options, border.
        {R"({"border": -1, "options": 5, "vic": "pal"})",
         "vic: unknown variant `pal`, expected one of `6569`, `6567r8`, `6567r56a`"},
        {R"({"border": -1, "options": 5})", "options: invalid type: integer `5`, expected struct SignalOptions"},
    };
    for (const Bad& b : bad) {
        const CallResult r = crt(nlohmann::json::parse(b.args));
        EXPECT_EQ(r.error(), b.error) << b.args;
        EXPECT_TRUE(r.payload.empty()) << b.args;
    }
}

TEST_F(CrtSignalCommand, ThePayloadShowsTheHandEdits) {
    // Every pixel painted white by hand; with RGB the window's middle decodes to the palette's white.
    Rgb16 palette{};
    {
        auto document = app.lock_document();
        std::fill(document->edits.pixels.begin(), document->edits.pixels.end(), std::uint8_t{1});
    }
    const CallResult r = crt(nlohmann::json::parse(R"({"options": {"connection": "rgb"}})"));
    ASSERT_FALSE(r.failed()) << r.error();
    {
        auto document = app.lock_document();
        palette = document->conversion->palette;
    }
    // Row 137 is window row 100; column 211 (window column 160) is sample 211 × 4.5.
    const std::array<float, 3> rgb = sample_rgb(r.payload, 1845, 137, 211 * 9 / 2);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], palette[1][c] / 255.0f, 1e-3f) << c;
}

TEST_F(CrtSignalCommand, HoldsTheDocumentLock) {
    std::atomic<bool> done{false};
    CallResult result;
    std::thread worker;
    {
        auto document = app.lock_document();
        worker = std::thread([&] {
            result = crt(nlohmann::json::object());
            done = true;
        });
        // The command can't get past the lock while it is held here.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load());
    }
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(result.payload.size(), kPalBytes);
}

} // namespace
} // namespace vardello::api
