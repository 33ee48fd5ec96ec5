// The JSON readers beyond the golden table: nesting limits and deep skipping, the three sources
// agreeing, round trips through the writers, and the rules of parsed values.

#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "json/record.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "settings/settings.hpp"
#include "settings/settings_json.hpp"

namespace vardello {
namespace {

// The innermost 1 is a plain number and adds no level, so depth is exactly the number of open
// brackets.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// Each level adds the five characters {"a": in front, a fixed width that the expected error
// columns are computed from.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text.append(depth, '}');
    return text;
}

// The span only points into the string, which must outlive its use. Passing a temporary works
// where the reading call is part of the same full expression.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The limit is tested from both sides for arrays and objects, and the error must point at the
// bracket that opens level 128.
TEST(JsonReader, ReadsUpTo127LevelsAndRefusesThe128th) {
    for (const auto& make : {nested_arrays, nested_objects}) {
        EXPECT_TRUE(json::parse_json(make(127)));
        const auto deeper = json::parse_json(make(128));
        ASSERT_FALSE(deeper);
        // An array level is one character wide, so the 128th bracket is at column 128. An object
        // level takes five, which puts the 128th brace after 127 * 5 characters, at column 636 =
        // 128 * 5 - 4.
        const std::size_t column = make == nested_arrays ? 128 : 128 * 5 - 4;
        EXPECT_EQ(engine_error_display(deeper.error()),
                  "recursion limit exceeded at line 1 column " + std::to_string(column));
    }
    // A value read as a record member counts its levels the same way.
    EXPECT_TRUE(json::from_json_text<json::Json>(nested_arrays(127)));
    EXPECT_FALSE(json::from_json_text<json::Json>(nested_arrays(128)));
    // A parse of absurd depth fails cleanly at the limit instead of exhausting the stack.
    const auto huge = json::parse_json(nested_arrays(1'000'000));
    ASSERT_FALSE(huge);
    // The column shows that reading stopped at the 128th bracket and never went through the other
    // 999,872.
    EXPECT_EQ(engine_error_display(huge.error()), "recursion limit exceeded at line 1 column 128");
}

// The nesting limit holds for values that are kept, not for members that are skipped: a million
// levels under the unknown key x must pass. Reading w afterwards proves that the skip ended
// exactly at the matching bracket.
TEST(JsonReader, SkipsUnknownMembersOfAnyDepth) {
    for (const std::string& deep : {nested_arrays(1'000'000), nested_objects(1'000'000)}) {
        const auto settings = json::from_json_text<Settings>("{\"x\": " + deep + ", \"w\": 1}");
        ASSERT_TRUE(settings) << engine_error_display(settings.error());
        EXPECT_EQ(settings->w, 1u);
        const auto from_bytes = json::from_json_bytes<Settings>(bytes_of("{\"x\": " + deep + ", \"w\": 2}"));
        ASSERT_TRUE(from_bytes);
        EXPECT_EQ(from_bytes->w, 2u);
    }
    // A deep skipped value that never closes still ends in a message, not a crash.
    const auto cut = json::from_json_text<Settings>("{\"x\": " + std::string(1'000'000, '['));
    ASSERT_FALSE(cut);
    // The opening {"x": and its space take 6 characters, and 6 + 1,000,000 gives the column of the
    // last bracket.
    EXPECT_EQ(engine_error_display(cut.error()), "EOF while parsing a list at line 1 column 1000006");
}

// Both errors are placed at the closing quote of the string, not at the bad byte. In the first
// text the byte ff is at column 15 and the quote at 16; in the second, c3 lacks its continuation
// byte at column 4 and the quote is at 5.
TEST(JsonReader, BytesMustHoldUtf8InTheStringsRead) {
    const auto bad = json::from_json_bytes<Settings>(bytes_of("{\"palette\": \"a\xff\"}"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(engine_error_display(bad.error()), "invalid unicode code point at line 1 column 16");
    const auto bad_key = json::from_json_bytes<Settings>(bytes_of("{\"w\xc3\": 1}"));
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(engine_error_display(bad_key.error()), "invalid unicode code point at line 1 column 5");
    EXPECT_FALSE(json::parse_json("\"\xed\xa0\x80\""));  // an encoded surrogate
    // C0 AF would decode to 2F, which fits in one byte, so the two-byte form must be refused.
    EXPECT_FALSE(json::parse_json("\"\xc0\xaf\""));      // an overlong slash
    EXPECT_TRUE(json::parse_json("\"\xf4\x8f\xbf\xbf\"")); // U+10FFFF
}

TEST(JsonReader, ParsedValuesSortKeysKeepTheLaterMemberAndNumberKinds) {
    const auto value = json::parse_json(R"({"b": 1, "a": 2, "B": 3, "é": 4, "b": 5})");
    ASSERT_TRUE(value);
    // Keys come out in byte order, with B (42) before a (61) and the two-byte letter (c3 a9) last.
    // Of the two b members the later value, 5, survives.
    EXPECT_EQ(json::to_json_text(*value), "{\"B\":3,\"a\":2,\"b\":5,\"\xc3\xa9\":4}");
    const auto numbers = json::parse_json("[1, -1, 1.0, -0, 18446744073709551615, 18446744073709551616, -9223372036854775808, 1e2]");
    ASSERT_TRUE(numbers);
    const json::Json& n = *numbers;
    EXPECT_TRUE(n[0].is_number_unsigned());
    // The second half tells a negative integer apart from the unsigned kind.
    EXPECT_TRUE(n[1].is_number_integer() && !n[1].is_number_unsigned());
    EXPECT_TRUE(n[2].is_number_float());
    // Minus zero without a fraction is read as the unsigned integer 0, so its sign is lost.
    EXPECT_TRUE(n[3].is_number_unsigned());
    EXPECT_EQ(n[4].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    // One more than the largest 64-bit unsigned value, so it falls back to floating point instead
    // of failing or wrapping.
    EXPECT_TRUE(n[5].is_number_float());
    EXPECT_EQ(n[6].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(n[7].is_number_float());
}

// Settings that are hard to write and read back: the lowest finite float and the smallest positive
// one, the limits of 32-bit integers, a quote and a backslash that need escaping, a non-ASCII
// name, and optional members both set and empty.
Settings busy_settings() {
    Settings s = settings_default();
    s.format = Mode::koalaspr;
    s.w = 320;
    s.frame.mode = FrameMode::fit;
    s.frame.zoom = 1.25;
    s.frame.pan = {0.0, 1e-7};
    s.frame.place = std::array<double, 4>{0.1, 0.2, 0.9, 0.8};
    s.frame.rotate = -90.5;
    s.frame.flip_v = true;
    s.frame.aspect = Aspect::ntsc;
    s.frame.filter = Filter::lanczosclean;
    s.frame.matte = "#10\"20\\30";
    s.tone.gamma = 0.15f;
    s.tone.hue = -3.4028235e38f;
    s.tone.black = 1e-45f;
    s.palette = "pepto";
    Palette custom;
    // The largest red value is 15 * 16 = 240, so the cast to 8 bits loses nothing.
    for (std::size_t i = 0; i < 16; ++i) custom.rgb[i] = {static_cast<std::uint8_t>(i * 16), 255, 0};
    s.custom_palette = custom;
    s.allowed[3] = false;
    s.dither = {DitherMethod::sierra2, 0.5f, 0.3f, false, DitherWide::rows};
    s.edges = {0.75f, 4'000'000'000u};
    s.cells = {7, std::nullopt};
    s.mixed = {10, 190, Chunky::c4x4};
    s.ecm = {EcmShape::light, 0.125f, 12, false, true, EcmMode::charset, 3};
    s.chars.colors = {1, std::nullopt, 15, 0};
    s.sprites.owns = {};
    s.sprites.matches[2] = "caf\xc3\xa9";
    s.ks.kinds = SpriteKinds::mc;
    s.ks.pins = {Pin{-5, 7, PinKind::hires, 9, 4'294'967'295u}, Pin{}};
    s.ks.avoid = {Avoid{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}};
    s.fli = {std::nullopt, 2};
    s.scpu.vic = Vic::c64c;
    s.quality = Quality::best;
    s.clock = Clock::mhz48;
    s.clock_choice = Clock::mhz64;
    return s;
}

// Equality is exact, floats included, so the writers must put out enough digits to get the same
// 32-bit value back. Text, bytes and parsed value are each read in both layouts.
TEST(JsonReader, WrittenRecordsReadBackAlikeFromEverySource) {
    const Settings s = busy_settings();
    for (const json::Layout layout : {json::Layout::compact, json::Layout::indented}) {
        const std::string text = json::to_json_text(s, layout);
        const auto from_text = json::from_json_text<Settings>(text);
        ASSERT_TRUE(from_text) << engine_error_display(from_text.error());
        EXPECT_EQ(*from_text, s);
        const auto from_bytes = json::from_json_bytes<Settings>(bytes_of(text));
        ASSERT_TRUE(from_bytes);
        EXPECT_EQ(*from_bytes, s);
        const auto parsed = json::parse_json(text);
        ASSERT_TRUE(parsed);
        const auto from_value = json::from_value<Settings>(*parsed);
        ASSERT_TRUE(from_value) << engine_error_display(from_value.error());
        EXPECT_EQ(*from_value, s);
    }
    // Built into a value (32-bit floats widened) and read back.
    const auto from_built = json::from_value<Settings>(json::to_value(s));
    ASSERT_TRUE(from_built) << engine_error_display(from_built.error());
    EXPECT_EQ(*from_built, s);
    // The unset optional members are left out of a built value.
    const json::Json plain = json::to_value(settings_default());
    EXPECT_FALSE(plain.contains("clock_choice"));
    EXPECT_FALSE(plain["frame"].contains("place"));
    // Unlike the two members above, which must have no key, an unset custom palette reads as null.
    EXPECT_TRUE(plain["custom_palette"].is_null());
}

// A record may be given as a list in member order or as an object, and the members that are not
// given take their defaults, here no value and 0. Errors from a parsed value carry no position,
// while those from text end with line and column.
TEST(JsonReader, ListsAndOptionalsReadWithoutDescriptionsOfTheirOwn) {
    const auto pins = json::parse_json(R"([[1, 2], {"x": 3, "y": 4, "kind": "mc"}])");
    ASSERT_TRUE(pins);
    const auto read = json::from_value<std::vector<Pin>>(*pins);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[1], (Pin{3, 4, PinKind::mc, std::nullopt, 0}));
    const auto not_a_list = json::from_value<std::vector<Pin>>(json::Json::object());
    ASSERT_FALSE(not_a_list);
    EXPECT_EQ(engine_error_display(not_a_list.error()), "invalid type: map, expected a sequence");
    const auto none = json::from_json_text<std::optional<Palette>>(" null ");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    const auto short_palette = json::from_json_text<std::optional<Palette>>("[]");
    ASSERT_FALSE(short_palette);
    EXPECT_EQ(engine_error_display(short_palette.error()),
              "invalid length 0, expected struct Palette with 1 element at line 1 column 2");
}

TEST(JsonReader, ReadsOneValueInsideALargerText) {
    // A reader positioned inside an enclosing document reads one record and stands after it.
    const std::string text = R"([ {"w": 5, "h": 6} , "after"])";
    json::TextReader reader(text);
    // Only looks at the next character; eat is what consumes it. Reading the record then has to
    // pass the space before the brace by itself.
    ASSERT_EQ(reader.skip_whitespace(), '[');
    reader.eat();
    const auto settings = json::read_json_text<Settings>(reader);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->w, 5u);
    EXPECT_EQ(settings->h, 6u);
    // The comma is still unread, so text after the record is left to the caller and is no error.
    EXPECT_EQ(reader.skip_whitespace(), ',');
    // And its errors are placed in the whole text.
    json::TextReader second(R"([{"w": true}])");
    second.skip_whitespace();
    second.eat();
    const auto failed = json::read_json_text<Settings>(second);
    ASSERT_FALSE(failed);
    // Column 11 is the last letter of true, counted from the outer bracket and not from the start
    // of the record.
    EXPECT_EQ(engine_error_display(failed.error()), "invalid type: boolean `true`, expected usize at line 1 column 11");
}

// A failure deep inside is placed where it happened, whatever encloses it: as a parsed value, as a
// settings member and inside records.
TEST(JsonReader, PlacesADeepFailureWhereItHappened) {
    const std::string unterminated = "\"" + std::string(1000, 'a');
    // The deeper case stays just within the limit of 127 levels, so the unterminated string is
    // what fails and not the nesting.
    for (const std::size_t depth : {std::size_t{1}, std::size_t{126}}) {
        SCOPED_TRACE(depth);
        const std::string text = std::string(depth, '[') + unterminated;
        const auto parsed = json::parse_json(text);
        ASSERT_FALSE(parsed);
        // The end of input is reported at the last character: with depth 1 that is 1 + 1 + 1000 =
        // 1002, and the member below adds 6 more.
        EXPECT_EQ(engine_error_display(parsed.error()),
                  "EOF while parsing a string at line 1 column " + std::to_string(text.size()));
        const std::string member = "{\"x\": " + text;
        const auto settings = json::from_json_text<Settings>(member);
        ASSERT_FALSE(settings);
        EXPECT_EQ(engine_error_display(settings.error()),
                  "EOF while parsing a string at line 1 column " + std::to_string(member.size()));
    }
    // A record's own failure is still placed after its closing bracket.
    const auto short_pan = json::from_json_text<Settings>(R"({"frame": {"pan": [1]}})");
    ASSERT_FALSE(short_pan);
    EXPECT_NE(engine_error_display(short_pan.error()).find("at line 1 column"), std::string::npos);
}

// A found string is quoted whole up to 300 characters; a longer one is cut there, marked, and
// its length given, so a huge member makes a short message.
TEST(JsonReader, QuotesLongFoundStringsOnlyUpToACut) {
    // Puts the text between the quotes unchanged, so callers must pass it already escaped as JSON.
    const auto message_for = [](const std::string& text) {
        const auto r = json::from_json_text<Settings>("{\"w\": \"" + text + "\"}");
        return r ? std::string("(read)") : engine_error_display(r.error());
    };
    const std::string e_acute = "\u00e9";
    std::string three_hundred_accents;
    for (int i = 0; i < 300; ++i) three_hundred_accents += e_acute;
    // The limit counts characters, not bytes: 300 accented letters take 600 bytes and are still
    // quoted whole. Columns do count bytes, so that message ends with 8 + 600 = 608, where 8
    // stands for {"w": and its space, plus the two quotes.
    const std::string whole[] = {std::string(300, 'a'), three_hundred_accents, "tab\there"};
    for (const std::string& text : whole) {
        std::string escaped = text;
        // A tab has to be written as an escape inside a JSON string, and the message shows it
        // escaped again.
        if (text == "tab\there") escaped = "tab\\there";
        EXPECT_EQ(message_for(escaped), "invalid type: string \"" + escaped + "\", expected usize at line 1 column " +
                                            std::to_string(8 + escaped.size()));
    }
    // The 300th character takes two bytes, so a cut made after 300 bytes would split it. The
    // length given in the message is 299 + 2 + 1,000,000 = 1,000,301 bytes.
    const std::string long_text = std::string(299, 'b') + e_acute + std::string(1'000'000, 'c');
    const std::string cut = message_for(long_text);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. The column number after it is not compared.
    EXPECT_EQ(cut.rfind("invalid type: string \"" + std::string(299, 'b') + e_acute + "\u2026\" (" +
                            std::to_string(long_text.size()) + " bytes in all), expected usize at line 1 column ",
                        0),
              0u)
        << cut.substr(0, 400);
    EXPECT_LT(cut.size(), 500u);
    // Keys are cut the same way.
    const auto variant = json::from_json_text<Settings>("{\"format\": \"" + std::string(100'000, 'k') + "\"}");
    ASSERT_FALSE(variant);
    EXPECT_LT(engine_error_display(variant.error()).size(), 1000u);
}

} // namespace
} // namespace vardello
