// The JSON writers: number texts at each width, the two layouts byte for byte, string escapes,
// and checks against outside readers (python3's shortest digits and json module, jq).

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "json/number_text.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "settings/settings.hpp"
#include "settings/settings_json.hpp"

namespace vardello {
namespace {

// A file in this process's own scratch folder, so that parallel runs never share a name.
std::string scratch_file(const std::string& name) {
    static const vardello::testing::ScratchDir dir;
    return dir.file(name).string();
}

// Runs a shell command; its exit status, with its output in `output`.
int run(const std::string& command, std::string& output) {
    const std::string log = scratch_file("json_writer_command.log");
    const int status = std::system((command + " >" + log + " 2>&1").c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(JsonNumberText, FixedCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string written, expected;
    };
    const Case cases[] = {
        {json::f64_text(1.0), "1.0"},
        {json::f32_text(1.0f), "1.0"},
        {json::f32_text(0.15f), "0.15"},
        {json::f64_text(static_cast<double>(0.15f)), "0.15000000596046448"},
        {json::f64_text(-0.0), "-0.0"},
        {json::f64_text(0.0), "0.0"},
        {json::f64_text(1e15), "1000000000000000.0"},
        {json::f64_text(1e16), "1e+16"},
        {json::f64_text(1.5e-7), "1.5e-7"},
        {json::f64_text(3e20), "3e+20"},
        {json::f64_text(0.00001), "0.00001"},
        {json::f64_text(1e-6), "1e-6"},
        {json::f32_text(1e-6f), "0.000001"},
        {json::f32_text(1e13f), "1e+13"},
        {json::f32_text(1e12f), "1000000000000.0"},
        {json::f64_text(100.0), "100.0"},
        {json::f64_text(5e-324), "5e-324"},
        {json::f64_text(nan), "null"},
        {json::f64_text(inf), "null"},
        {json::f64_text(-inf), "null"},
        {json::f32_text(std::numeric_limits<float>::quiet_NaN()), "null"},
        {json::f32_text(-std::numeric_limits<float>::infinity()), "null"},
        {json::f64_message_text(1e-7), "0.0000001"},
        {json::f64_message_text(18446744073709551616.0), "18446744073709552000.0"},
        {json::f64_message_text(-0.0), "-0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);

    // A 32-bit member put into a parsed value is widened and then written by the 64-bit rule.
    Tone tone;
    tone.gamma = 0.15f;
    tone.hue = std::numeric_limits<float>::infinity();
    const json::Json value = json::to_value(tone);
    EXPECT_EQ(json::to_json_text(value),
              R"({"black":0.0,"brightness":0.0,"contrast":1.0,"gamma":0.15000000596046448,"hue":null,"saturation":1.0,"sharpen":0.0})");
    EXPECT_EQ(json::to_json_text(tone),
              R"({"brightness":0.0,"contrast":1.0,"gamma":0.15,"saturation":1.0,"hue":null,"sharpen":0.0,"black":0.0})");
}

// Random numbers of each width checked by Python. Python's exact check is most of the time, and
// the same in both builds: the sanitizer build runs the same writer on a tenth of them.
#ifdef VARDELLO_SANITIZED
constexpr int kRandomNumbers = 10000;
#else
constexpr int kRandomNumbers = 100000;
#endif

TEST(JsonNumberText, RandomNumbersAreShortestAndReadBackPerPython) {
    std::mt19937_64 random(20261214);
    std::string lines;
    int doubles = 0;
    while (doubles < kRandomNumbers) {
        // Random bit patterns reach every exponent; every fourth number is a short decimal.
        double value = std::bit_cast<double>(random());
        if (doubles % 4 == 3) value = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 1000.0;
        if (!std::isfinite(value)) continue;
        lines += fmt::format("d {:016x} {}\n", std::bit_cast<std::uint64_t>(value), json::f64_text(value));
        ++doubles;
    }
    int floats = 0;
    while (floats < kRandomNumbers) {
        float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (floats % 4 == 3) value = static_cast<float>(static_cast<std::int64_t>(random() % 200001) - 100000) / 100.0f;
        if (!std::isfinite(value)) continue;
        lines += fmt::format("f {:08x} {}\n", std::bit_cast<std::uint32_t>(value), json::f32_text(value));
        ++floats;
    }
    const std::string path = scratch_file("json_float_texts.txt");
    write_file(path, lines);
    std::string output;
    const int status = run(fmt::format("python3 {}/json/check_float_text.py {}", VARDELLO_TEST_DATA, path), output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(fmt::format("{} numbers checked, 0 failures", 2 * kRandomNumbers)), std::string::npos) << output;
}

KoalaSprites sample_sprites() {
    KoalaSprites ks;
    ks.d025 = 3;
    ks.blend = 0.25f;
    ks.pins.push_back(Pin{10, -4, PinKind::mc, std::nullopt, 7});
    return ks;
}

TEST(JsonWriter, CompactLayout) {
    EXPECT_EQ(json::to_json_text(sample_sprites()),
              R"({"auto":64,"kinds":"both","d025":3,"d026":null,"blend":0.25,)"
              R"("pins":[{"x":10,"y":-4,"kind":"mc","own":null,"id":7}],"avoid":[]})");
}

TEST(JsonWriter, IndentedLayout) {
    const std::string expected = "{\n"
                                 "  \"auto\": 64,\n"
                                 "  \"kinds\": \"both\",\n"
                                 "  \"d025\": 3,\n"
                                 "  \"d026\": null,\n"
                                 "  \"blend\": 0.25,\n"
                                 "  \"pins\": [\n"
                                 "    {\n"
                                 "      \"x\": 10,\n"
                                 "      \"y\": -4,\n"
                                 "      \"kind\": \"mc\",\n"
                                 "      \"own\": null,\n"
                                 "      \"id\": 7\n"
                                 "    }\n"
                                 "  ],\n"
                                 "  \"avoid\": []\n"
                                 "}";
    EXPECT_EQ(json::to_json_text(sample_sprites(), json::Layout::indented), expected);

    // Members left out when unset, and the settings object's ends.
    const std::string settings = json::to_json_text(settings_default(), json::Layout::indented);
    EXPECT_TRUE(settings.starts_with("{\n  \"format\": \"koala\",\n  \"w\": 160,\n"));
    EXPECT_NE(settings.find("\"pan\": [\n      0.5,\n      0.5\n    ],\n    \"rotate\": 0.0,"), std::string::npos);
    EXPECT_TRUE(settings.ends_with("\"quality\": \"fast\",\n  \"clock\": \"64\"\n}"));
    Settings with_choice = settings_default();
    with_choice.clock_choice = Clock::mhz48;
    with_choice.frame.place = std::array<double, 4>{0.0, 0.0, 1.0, std::nan("")};
    const std::string compact = json::to_json_text(with_choice);
    EXPECT_TRUE(compact.ends_with(R"("clock":"64","clock_choice":"48"})"));
    EXPECT_NE(compact.find(R"("pan":[0.5,0.5],"place":[0.0,0.0,1.0,null],"rotate":0.0)"), std::string::npos);
}

TEST(JsonWriter, StringEscapes) {
    const std::string escaped("q\"b\\t\tn\nr\rf\fb\b\x01\x1f\x7f/\xc3\xa9", 20);
    std::string out;
    json::append_json_string(out, escaped);
    EXPECT_EQ(out, "\"q\\\"b\\\\t\\tn\\nr\\rf\\fb\\b\\u0001\\u001f\x7f/\xc3\xa9\"");
    // Bytes that are not UTF-8 (a stray byte, a cut sequence, an encoded surrogate) come out
    // as U+FFFD, so the text reads back.
    const std::string broken("a\xff" "b\xc3(\xed\xa0\x80\xf0\x9f\x98\x80", 12);
    out.clear();
    json::append_json_string(out, broken);
    EXPECT_EQ(out, "\"a\xef\xbf\xbd" "b\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xf0\x9f\x98\x80\"");
    EXPECT_TRUE(json::parse_json(out));
    // The size a bound of a stored text measures is that of the text read back.
    for (const std::string& text : {escaped, broken}) {
        out.clear();
        json::append_json_string(out, text);
        EXPECT_EQ(json::stored_text_size(text), json::parse_json(out)->get_ref<const std::string&>().size()) << out;
    }
}

TEST(JsonWriter, ParsedValuesKeepTheirOrderAndKinds) {
    const auto value = json::parse_json(R"({"z": 1e300, "b": [-1, 2, 2.0, null], "a": {"y": true, "x": "s"}})");
    ASSERT_TRUE(value);
    EXPECT_EQ(json::to_json_text(*value), R"({"a":{"x":"s","y":true},"b":[-1,2,2.0,null],"z":1e+300})");
    json::Writer w(json::Layout::indented);
    w.value(json::Json::object());
    EXPECT_EQ(w.text(), "{}");
}

// Texts of both layouts covering every scalar form, read by python3's json module and jq;
// python's reading, written back by python, reads here as the same value.
TEST(JsonWriter, OutputIsReadByPythonAndJq) {
    Settings s = settings_default();
    s.palette = "tab\there \"quoted\" back\\slash \x01\x1f\x7f caf\xc3\xa9 \xf0\x9f\x98\x80";
    s.sprites.matches[0] = "not UTF-8: \xff\xc3( \xed\xa0\x80";
    s.frame.matte = "</script>";
    s.frame.zoom = std::numeric_limits<double>::quiet_NaN();
    s.frame.rotate = -0.0;
    s.frame.pan = {1e16, 5e-324};
    s.frame.place = std::array<double, 4>{1e-5, 1e-6, 1e15, -1.7976931348623157e308};
    s.tone.gamma = std::numeric_limits<float>::infinity();
    s.tone.hue = 3.4028235e38f;
    s.tone.sharpen = 1e-45f;
    s.w = std::numeric_limits<std::uint64_t>::max();
    s.custom_palette = Palette{};
    s.ks = sample_sprites();
    s.ks.avoid.push_back(Avoid{std::numeric_limits<std::int32_t>::min(), 0});
    s.sprites.owns.clear();
    s.clock_choice = Clock::mhz48;
    const auto parsed = json::parse_json(R"({"k": [[], {}, [[1]], -9223372036854775808, 18446744073709551615, 0.1]})");
    ASSERT_TRUE(parsed);

    struct Text {
        std::string name, text;
    };
    const std::vector<Text> texts = {
        {"settings-compact", json::to_json_text(s)},
        {"settings-indented", json::to_json_text(s, json::Layout::indented)},
        {"value-compact", json::to_json_text(*parsed)},
        {"value-indented", json::to_json_text(*parsed, json::Layout::indented)},
        {"empty-settings-indented", json::to_json_text(settings_default(), json::Layout::indented)},
    };
    // One run of each tool over all the texts: python writes each text back as it reads it.
    std::string paths;
    for (const Text& t : texts) {
        const std::string path = scratch_file("json_writer_" + t.name + ".json");
        write_file(path, t.text);
        paths += " " + path;
    }
    std::string output;
    EXPECT_EQ(run("jq -e . " + paths, output), 0) << output;
    EXPECT_EQ(run("python3 -c \"import json,sys\n"
                  "for p in sys.argv[1:]:\n"
                  "    v = json.load(open(p, encoding='utf-8'))\n"
                  "    open(p + '.python', 'w', encoding='utf-8').write(json.dumps(v, ensure_ascii=False))\" " +
                      paths,
                  output),
              0)
        << output;
    for (const Text& t : texts) {
        std::ifstream in(scratch_file("json_writer_" + t.name + ".json.python"), std::ios::binary);
        std::stringstream python_text;
        python_text << in.rdbuf();
        const auto ours = json::parse_json(t.text);
        const auto theirs = json::parse_json(python_text.str());
        ASSERT_TRUE(ours) << t.name << ": " << engine_error_display(ours.error());
        ASSERT_TRUE(theirs) << t.name << ": " << engine_error_display(theirs.error());
        EXPECT_EQ(*ours, *theirs) << t.name;
    }
}

} // namespace
} // namespace vardello
