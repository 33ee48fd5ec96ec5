// "text" and "fonts" through the channel: the lenient argument reading, the reply's shape and
// payload, and the routine's refusal of other names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/text/text_command.hpp"
#include "call_driver.hpp"
#include "external_tool.hpp"

namespace vardello::api {
namespace {

using testing::call;
using testing::call_with_headers;
using testing::CallResult;
using testing::encode_uri_component;

// The request as read from raw "x-args" text, so that numbers beyond nlohmann's kinds pass too.
TextRequest read_raw(const std::string& args_text) {
    const auto parsed = json::parse_json(args_text);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. Text
    // that does not parse fails the test and is read on as a default Json.
    EXPECT_TRUE(parsed.has_value()) << args_text;
    return text_request_from_args(parsed.value_or(json::Json()));
}

TEST(TextCommand, ArgumentsNeverFail) {
    struct Case {
        const char* args;
        std::uint32_t size;
        std::int32_t spacing;
        bool bold;
        std::uint32_t ax, ay;
        const char* font;
        const char* text;
    };
    // A value of the wrong kind gives the default, 8 for size, 0 for spacing and 1 for each `px`
    // number; an integer out of range is clamped instead, to 4..200, -4..16 and 1..8. So size 3
    // becomes 4, but 12.5 and 1e1 become 8, since neither is written as an integer. Size
    // 9223372036854775807 still fits a signed 64-bit integer and is clamped to 200, while
    // 18446744073709551615 does not and gives 8. The two `px` numbers are judged apart: [3] gives
    // 3 and 1.
    const Case cases[] = {
        {"null", 8, 0, false, 1, 1, "builtin:3x5", ""},
        {"[1, 2]", 8, 0, false, 1, 1, "builtin:3x5", ""},
        {R"({"text": 5, "font": null, "size": "9", "spacing": 1.5, "bold": 1, "px": 2})", 8, 0, false, 1, 1,
         "builtin:3x5", ""},
        {R"({"text": "A", "font": "builtin:8x8", "size": 3, "spacing": -9, "bold": true, "px": [2, 1]})", 4, -4, true, 2, 1,
         "builtin:8x8", "A"},
        {R"({"size": 500, "spacing": 20, "px": [0, 9]})", 200, 16, false, 1, 8, "builtin:3x5", ""},
        {R"({"size": -7, "px": [-1, 3.0]})", 4, 0, false, 1, 1, "builtin:3x5", ""},
        {R"({"size": 12.5})", 8, 0, false, 1, 1, "builtin:3x5", ""},
        {R"({"size": 1e1})", 8, 0, false, 1, 1, "builtin:3x5", ""},
        {R"({"size": 18446744073709551615, "spacing": -9223372036854775808})", 8, -4, false, 1, 1, "builtin:3x5", ""},
        {R"({"size": 9223372036854775807, "spacing": 9223372036854775807})", 200, 16, false, 1, 1, "builtin:3x5", ""},
        {R"({"size": 100000000000000000000, "px": [18446744073709551615, 8]})", 8, 0, false, 1, 8, "builtin:3x5", ""},
        {R"({"px": [3]})", 8, 0, false, 3, 1, "builtin:3x5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const TextRequest r = read_raw(c.args);
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(r.spacing, c.spacing);
        EXPECT_EQ(r.bold, c.bold);
        EXPECT_EQ(r.ax, c.ax);
        EXPECT_EQ(r.ay, c.ay);
        EXPECT_EQ(r.font, c.font);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(TextCommand, ReplyAndPayload) {
    App app(vardello::testing::ScratchDir().path());
    CallResult a = call(app, "text", nlohmann::json{{"text", "A"}, {"font", "builtin:8x8"}, {"size", 8}});
    ASSERT_FALSE(a.failed()) << a.error();
    EXPECT_EQ(a.json, (nlohmann::json{{"w", 6}, {"h", 7}}));
    // One byte per pixel: 6 × 7 = 42. Stopping here also guards the slice of the first row below.
    ASSERT_EQ(a.payload.size(), 42u);
    EXPECT_EQ(std::vector<std::uint8_t>(a.payload.begin(), a.payload.begin() + 6),
              (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0}));

    // The largest sizes through the channel: u64's largest is no integer of the signed range.
    const auto raw = [&](const std::string& args) {
        return call_with_headers(app, {{"x-cmd", "text"}, {"x-args", encode_uri_component(args)}});
    };
    // This size falls back to 8, where the 3 × 5 glyph stays at its own size; the next one is
    // clamped to 200, forty times the glyph's 5 rows, hence 120 × 200.
    EXPECT_EQ(raw(R"({"text":"A","size":18446744073709551615})").json, (nlohmann::json{{"w", 3}, {"h", 5}}));
    EXPECT_EQ(raw(R"({"text":"A","size":9223372036854775807})").json, (nlohmann::json{{"w", 120}, {"h", 200}}));

    // Text of nothing but spaces, the wide U+3000 among them, gives one empty pixel, and the
    // unknown font goes unreported. With a real letter an unknown font is an error, and upper and
    // lower case in its name differ.
    const CallResult blank = call(app, "text", nlohmann::json{{"text", " \u3000 "}, {"font", "nope"}});
    EXPECT_EQ(blank.json, (nlohmann::json{{"w", 1}, {"h", 1}}));
    EXPECT_EQ(blank.payload, std::vector<std::uint8_t>{0});
    EXPECT_EQ(call(app, "text", nlohmann::json{{"text", "A"}, {"font", "builtin:3X5"}}).error(),
              "no such font: builtin:3X5");
    // Each W takes 3 + 1 columns at 40 pixels each, 160 in all, and the last has no gap after it:
    // 400 × 160 - 40 = 63960.
    EXPECT_EQ(call(app, "text", nlohmann::json{{"text", std::string(400, 'W')}, {"size", 200}}).error(),
              "That text is 63960 \u00d7 200 pixels: too big (a smaller size or shorter text).");
}

TEST(TextCommand, FontsAndOtherNames) {
    App app(vardello::testing::ScratchDir().path());
    const CallResult fonts = call(app, "fonts");
    ASSERT_FALSE(fonts.failed()) << fonts.error();
    ASSERT_TRUE(fonts.json["fonts"].is_array());
    // Rows past the two built-in ones may follow, so just a minimum is required.
    ASSERT_GE(fonts.json["fonts"].size(), 2u);
    EXPECT_EQ(fonts.json["fonts"][0], (nlohmann::json{{"id", "builtin:8x8"}, {"name", "8 \u00d7 8 C64 style (built in)"}}));
    EXPECT_EQ(fonts.json["fonts"][1], (nlohmann::json{{"id", "builtin:3x5"}, {"name", "3 \u00d7 5 pixels (built in)"}}));
    EXPECT_TRUE(fonts.payload.empty());
    for (const nlohmann::json& row : fonts.json["fonts"]) EXPECT_EQ(row.size(), 2u) << row;

    // Called directly, not through the channel, so the refusal is the routine's own.
    const CommandReply other = text_command(app, "charset_set", json::Json::object(), {});
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error(), "unknown command charset_set");
}

} // namespace
} // namespace vardello::api
