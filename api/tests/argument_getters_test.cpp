// The argument getters, the enumeration rule and the record readers against their edge tables.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/args/argument_getters.hpp"
#include "api/args/record_args.hpp"
#include "json/value.hpp"

namespace vardello::api {
namespace {

using json::Json;

// A text that doesn't parse marks the test as failed but doesn't stop it; the null value handed
// back keeps the caller from reading an empty result.
Json parse(std::string_view text) {
    auto value = json::parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Json();
}

// The failure text of a reading, or "ok".
template <class T>
std::string outcome(const std::expected<T, std::string>& read) {
    // Drops the value that was read, so "ok" proves only that the reading succeeded. The values
    // themselves are compared in separate checks.
    return read ? "ok" : read.error();
}

// The getters return different types, so each is wrapped to give its outcome as text; that lets
// one table hold them all. args is JSON text and doubles as the label of a failing row.
struct GetterCase {
    std::string_view args;
    std::function<std::string(const Json&)> get;
    std::string_view expected; // "ok" or the failure text
};

// The rows tell three failures apart: another kind of value is an "invalid type", the right kind
// out of range an "invalid value", and a wrong number of elements an "invalid length". A missing
// key reads as null, which a required getter refuses and an optional one accepts. Arguments that
// aren't an object, such as [1, 2], behave as if no key were there.
TEST(ArgumentGettersTest, FailureTextsNameTheKeyTheValueFoundAndTheExpectedKind) {
    // Each helper takes a key and returns the getter bound to it. The inner lambda copies a
    // string_view, not the text, which works because the keys below are literals that last for the
    // whole program.
    const auto string = [](std::string_view key) { return [key](const Json& a) { return outcome(arg_string(a, key)); }; };
    const auto opt_string = [](std::string_view key) { return [key](const Json& a) { return outcome(arg_opt_string(a, key)); }; };
    // arg_path and arg_max take no key: theirs are fixed as "path" and "max", so these two are
    // plain lambdas.
    const auto path = [](const Json& a) { return outcome(arg_path(a)); };
    const auto opt_bool = [](std::string_view key) { return [key](const Json& a) { return outcome(arg_opt_bool(a, key)); }; };
    const auto usize = [](std::string_view key) { return [key](const Json& a) { return outcome(arg_usize(a, key)); }; };
    const auto i32 = [](std::string_view key) { return [key](const Json& a) { return outcome(arg_i32(a, key)); }; };
    const auto max = [](const Json& a) { return outcome(arg_max(a)); };
    const auto pair = [](std::string_view key) { return [key](const Json& a) { return outcome(arg_opt_pair(a, key)); }; };
    // The numbers sit on the edges of their types: 2147483647 is the largest i32 and the next one
    // up fails, and 4294967296 is 2^32, one past the largest u32. 3.0 is refused for a whole
    // number although it has no fraction, since the way it is written decides its kind.
    const GetterCase cases[] = {
        {"{}", string("target"), "target: invalid type: null, expected a string"},
        {R"({"target": 5})", string("target"), "target: invalid type: integer `5`, expected a string"},
        {"null", path, "path: invalid type: null, expected path string"},
        {R"({"path": "/tmp/a.png"})", path, "ok"},
        {R"({"name": null})", opt_string("name"), "ok"},
        {"{}", opt_string("name"), "ok"},
        {R"({"name": true})", opt_string("name"), "name: invalid type: boolean `true`, expected a string"},
        {R"({"done": 3})", usize("done"), "ok"},
        {R"({"done": -1})", usize("done"), "done: invalid value: integer `-1`, expected usize"},
        {R"({"done": 3.0})", usize("done"), "done: invalid type: floating point `3.0`, expected usize"},
        {R"({"done": "3"})", usize("done"), "done: invalid type: string \"3\", expected usize"},
        {R"({"x": -2147483648})", i32("x"), "ok"},
        {R"({"x": 2147483647})", i32("x"), "ok"},
        {R"({"x": 2147483648})", i32("x"), "x: invalid value: integer `2147483648`, expected i32"},
        {R"({"max": 2048})", max, "ok"},
        {R"({"max": 4294967296})", max, "max: invalid value: integer `4294967296`, expected u32"},
        {R"({"max": null})", max, "ok"},
        {R"({"px": [3, 4]})", pair("px"), "ok"},
        {R"({"px": []})", pair("px"), "px: invalid length 0, expected a tuple of size 2"},
        {R"({"px": [3]})", pair("px"), "px: invalid length 1, expected a tuple of size 2"},
        {R"({"px": [3, 4, 5]})", pair("px"), "px: invalid length 3, expected fewer elements in array"},
        {R"({"px": [3.5, 4]})", pair("px"), "px: invalid type: floating point `3.5`, expected usize"},
        {R"({"px": {"x": 3}})", pair("px"), "px: invalid type: map, expected a tuple of size 2"},
        {R"({"keep": 0})", opt_bool("keep"), "keep: invalid type: integer `0`, expected a boolean"},
        {R"({"keep": "yes"})", opt_bool("keep"), "keep: invalid type: string \"yes\", expected a boolean"},
        {"[1, 2]", usize("done"), "done: invalid type: null, expected usize"},
        {"[1, 2]", opt_bool("keep"), "ok"},
    };
    // EXPECT and not ASSERT, so one wrong row doesn't hide those after it.
    for (const GetterCase& c : cases) EXPECT_EQ(c.get(parse(c.args)), c.expected) << c.args;
}

TEST(ArgumentGettersTest, ValuesReadBackAsGiven) {
    EXPECT_EQ(*arg_usize(parse(R"({"done": 3})"), "done"), 3u);
    // Written as a subtraction because 2147483648 doesn't fit an int, so -2147483648 would be a
    // negated wider number.
    EXPECT_EQ(*arg_i32(parse(R"({"x": -2147483648})"), "x"), -2147483647 - 1);
    // The first star opens the result, the second the optional inside it.
    EXPECT_EQ(**arg_max(parse(R"({"max": 2048})")), 2048u);
    EXPECT_EQ(**arg_opt_pair(parse(R"({"px": [3, 4]})"), "px"), std::make_pair(std::uint64_t{3}, std::uint64_t{4}));
    // One star only: the reading succeeds and holds an empty optional, which is how null differs
    // from a failure.
    EXPECT_FALSE(*arg_opt_string(parse(R"({"name": null})"), "name"));
    EXPECT_EQ(*arg_path(parse(R"({"path": "/tmp/a.png"})")), "/tmp/a.png");
}

TEST(ArgumentGettersTest, FindValueDeepSearchesObjectsInNameOrderButNotArrays) {
    // Both members hold the key; "a" comes before "b", so the answer is 1 and not 2.
    EXPECT_EQ(find_value_deep(parse(R"({"a": {"current": 1}, "b": {"current": 2}})"), "current"), Json(1));
    EXPECT_EQ(find_value_deep(parse(R"({"current": 0, "x": {"current": 5}})"), "current"), Json(0));
    // An array isn't entered, whether it is a member, as here, or the outermost value, as in the
    // next line.
    EXPECT_EQ(find_value_deep(parse(R"({"list": [{"current": 1}]})"), "current"), std::nullopt);
    EXPECT_EQ(find_value_deep(parse(R"([{"current": 1}])"), "current"), std::nullopt);
}

// A value names an enum entry either as a plain string or as an object with that one key and null.
// Matching is exact, so a capital letter or a leading space makes an unknown key.
TEST(EnumerationKeysTest, AKeyOrAnObjectOfTheKeyAloneWithNull) {
    // The failure text lists the keys in full and in order, so adding, renaming or moving a mode
    // means changing this string too.
    const std::string modes =
        "one of `hires`, `koala`, `hiresspr`, `koalaspr`, `hiresfli`, `koalafli`, `afli`, `fli`, `ecm`, "
        "`hireschars`, `mcchars`, `ecmchars`, `sprites`, `hires16`, `mixed`, `chunky160`, `chunky80`, "
        "`hires240`, `koalascpu`";
    // {"koalas": 0} is wrong in both key and value and the key is what gets reported, so the key
    // is tested first. An object with no key and one with two get the same text.
    const struct {
        std::string_view value;
        // Owns its text, unlike the views in the other tables: some rows are joined with modes at
        // run time, and a view of that temporary would dangle.
        std::string expected;
    } cases[] = {
        {R"("koala")", "ok"},
        {R"({"koala": null})", "ok"},
        {R"({"koala": 0})", "invalid type: integer `0`, expected unit"},
        {R"({"koala": "x"})", "invalid type: string \"x\", expected unit"},
        {R"({"koalas": 0})", "unknown variant `koalas`, expected " + modes},
        {R"("koalas")", "unknown variant `koalas`, expected " + modes},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"hires": null, "koala": null})", "invalid value: map, expected map with a single key"},
        {R"(["koala"])", "invalid type: sequence, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {"true", "invalid type: boolean `true`, expected string or map"},
        {R"("Koala")", "unknown variant `Koala`, expected " + modes},
        {R"(" koala")", "unknown variant ` koala`, expected " + modes},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(mode_from_args(parse(c.value))), c.expected) << c.value;
    EXPECT_EQ(*mode_from_args(parse(R"({"koala": null})")), Mode::koala);

    // The wording depends on the number of keys: a longer list starts with "one of", while the two
    // frame modes below are joined by "or".
    EXPECT_EQ(outcome(filter_from_args(parse(R"("lanczos3")"))),
              "unknown variant `lanczos3`, expected one of `lanczos`, `box`, `bilinear`, `nearest`, `majority`, `lanczosclean`");
    EXPECT_EQ(outcome(frame_mode_from_args(parse(R"("fit2")"))), "unknown variant `fit2`, expected `fill` or `fit`");
    // The clock's keys are digits held as text, so the number 64 is refused while the string "64"
    // names a clock.
    EXPECT_EQ(outcome(clock_from_args(parse("64"))), "invalid type: integer `64`, expected string or map");
    EXPECT_EQ(*clock_from_args(parse(R"("64")")), Clock::mhz64);
    EXPECT_EQ(*clock_from_args(parse(R"("48")")), Clock::mhz48);
    EXPECT_EQ(outcome(aspect_from_args(parse(R"("wide")"))),
              "unknown variant `wide`, expected one of `square`, `pal`, `ntsc`");
}

TEST(RecordArgsTest, ColourTriplesAndPalettes) {
    // Elements are read in order before the length is judged: [300] is reported for its 300 and
    // not for being too short. Too many elements give the whole count found, 4 for [1, 2, 3, 4],
    // with a different ending from too few.
    const struct {
        std::string_view value;
        std::string_view expected;
    } triples[] = {
        {"[255, 0, 256]", "invalid value: integer `256`, expected u8"},
        {"[1, 2]", "invalid length 2, expected an array of length 3"},
        {"[1, 2, 3, 4]", "invalid length 4, expected fewer elements in array"},
        {"[1.5, 2, 3]", "invalid type: floating point `1.5`, expected u8"},
        {"[]", "invalid length 0, expected an array of length 3"},
        {"[300]", "invalid value: integer `300`, expected u8"},
        {R"({"r": 1})", "invalid type: map, expected an array of length 3"},
        {"[1, 2, 3]", "ok"},
    };
    for (const auto& c : triples) EXPECT_EQ(outcome(rgb_triple_from_args(parse(c.value))), c.expected) << c.value;

    // Fifteen black entries with the bracket left open, so that each check below can close it at
    // once or add a sixteenth entry of its own.
    std::string fifteen = "[";
    for (int i = 0; i < 15; ++i) fifteen += i ? ",[0,0,0]" : "[0,0,0]";
    EXPECT_EQ(outcome(rgb16_from_args(parse(fifteen + "]"))), "invalid length 15, expected an array of length 16");
    // A fault inside an entry comes through in the triple's own words, without saying which of the
    // sixteen it was in.
    EXPECT_EQ(outcome(rgb16_from_args(parse(fifteen + ",[1,2]]"))), "invalid length 2, expected an array of length 3");
    EXPECT_EQ(outcome(rgb16_from_args(parse(fifteen + ",[1,2,256]]"))), "invalid value: integer `256`, expected u8");
    const auto palette = rgb16_from_args(parse(fifteen + ",[1,2,3]]"));
    // Stops the test here on a failure, as the next line opens the result.
    ASSERT_TRUE(palette);
    // The last entry is the one that differs from black, so this also shows that the order is
    // kept.
    EXPECT_EQ((*palette)[15], (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST(RecordArgsTest, DitherPiecePositionAndCells) {
    // A pair is read from an array alone; an object with x and y is refused even though it has two
    // members.
    const struct {
        std::string_view value;
        std::string_view expected;
    } pairs[] = {
        {"[1]", "invalid length 1, expected an array of length 2"},
        {"[1, 2, 3]", "invalid length 3, expected fewer elements in array"},
        {R"({"x": 1, "y": 2})", "invalid type: map, expected an array of length 2"},
        {"[1, 2]", "ok"},
    };
    for (const auto& c : pairs) EXPECT_EQ(outcome(usize_pair_from_args(parse(c.value))), c.expected) << c.value;

    // The record is read from an object or from an array with its four fields in order, and null
    // means no cells at all. {"ch": 8} lacks three fields and the text names the first of them,
    // cw. 65536 is one past the largest u16.
    const struct {
        std::string_view value;
        std::string_view expected;
    } cells[] = {
        {R"({"cw": 4, "ch": 8, "n": 2})", "missing field `free`"},
        {R"({"ch": 8})", "missing field `cw`"},
        {"[4, 8]", "invalid length 2, expected struct Cells with 4 elements"},
        {R"({"cw": 4, "ch": 8, "n": 2, "free": 65536})", "invalid value: integer `65536`, expected u16"},
        {"5", "invalid type: integer `5`, expected struct Cells"},
        {"null", "ok"},
    };
    for (const auto& c : cells) EXPECT_EQ(outcome(dither_piece_cells_from_args(parse(c.value))), c.expected) << c.value;
    EXPECT_EQ(*dither_piece_cells_from_args(parse("null")), std::nullopt);
    // The keys are given back to front and still land in their fields, so an object goes by name:
    // cw 4, ch 8, n 2, free 65535.
    EXPECT_EQ(*dither_piece_cells_from_args(parse(R"({"free": 65535, "n": 2, "ch": 8, "cw": 4})")),
              (PieceCells{4, 8, 2, 65535}));
    // The array form goes by position, in the order cw, ch, n, free.
    EXPECT_EQ(*dither_piece_cells_from_args(parse("[4, 8, 2, 3]")), (PieceCells{4, 8, 2, 3}));
}

// The prefix is "settings" however deep the fault lies; the inner key isn't part of the text.
// Leaving the argument out is a failure, whereas an empty object is accepted, as the next test
// shows.
TEST(RecordArgsTest, SettingsFromArgumentsFailureTexts) {
    // With both "w" and "h" wrong, the reported value is the true of "h": the members are visited
    // in name order, not as written. A pin needs its x, and an array of one element is too short
    // for it, although the record has five fields. -2147483649 is one below the smallest i32.
    const struct {
        std::string args;
        std::string_view expected;
    } cases[] = {
        {"{}", "settings: invalid type: null, expected struct Settings"},
        {"[1, 2]", "settings: invalid type: null, expected struct Settings"},
        {"null", "settings: invalid type: null, expected struct Settings"},
        {R"({"settings": 5})", "settings: invalid type: integer `5`, expected struct Settings"},
        {R"({"settings": {"w": -1}})", "settings: invalid value: integer `-1`, expected usize"},
        {R"({"settings": {"w": 1.5}})", "settings: invalid type: floating point `1.5`, expected usize"},
        {R"({"settings": {"w": 160.0}})", "settings: invalid type: floating point `160.0`, expected usize"},
        {R"({"settings": {"allowed": [true, true]}})", "settings: invalid length 2, expected an array of length 16"},
        {R"({"settings": {"allowed": [true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true]}})",
         "settings: invalid length 17, expected fewer elements in array"},
        {R"({"settings": {"custom_palette": {}}})", "settings: missing field `rgb`"},
        {R"({"settings": {"custom_palette": []}})", "settings: invalid length 0, expected struct Palette with 1 element"},
        {R"({"settings": {"ks": {"pins": [{"y": 3}]}}})", "settings: missing field `x`"},
        {R"({"settings": {"ks": {"pins": [[5]]}}})", "settings: invalid length 1, expected struct Pin with 5 elements"},
        {R"({"settings": {"ks": {"pins": {}}}})", "settings: invalid type: map, expected a sequence"},
        {R"({"settings": {"ks": {"pins": [{"x": -2147483649, "y": 0}]}}})",
         "settings: invalid value: integer `-2147483649`, expected i32"},
        {R"({"settings": {"w": "a", "h": true}})", "settings: invalid type: boolean `true`, expected usize"},
        {R"({"settings": {"frame": 1}})", "settings: invalid type: integer `1`, expected struct FrameSettings"},
        {R"({"settings": {"clock": 64}})", "settings: invalid type: integer `64`, expected string or map"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(settings_from_args(parse(c.args))), c.expected) << c.args;
}

TEST(RecordArgsTest, SettingsLeftOutTakeTheDefaultsNotTheDocument) {
    // An empty object, an empty array and an object with just an unknown key come to the same
    // thing: the unknown key is passed over without a failure.
    for (const std::string_view given : {R"({"settings": {}})", R"({"settings": []})", R"({"settings": {"nothing": 1}})"}) {
        const auto read = settings_from_args(parse(given));
        ASSERT_TRUE(read) << given;
        EXPECT_TRUE(settings_eq(*read, settings_default())) << given;
    }
    // One member of a nested record is given. Comparing the whole settings shows that the other
    // members of tone, and all else, keep their defaults.
    const auto gamma = settings_from_args(parse(R"({"settings": {"tone": {"gamma": 1.2}}})"));
    ASSERT_TRUE(gamma);
    Settings expected = settings_default();
    // The f matters: 1.2 has no exact binary form, and its nearest float differs from its nearest
    // double.
    expected.tone.gamma = 1.2f;
    EXPECT_TRUE(settings_eq(*gamma, expected));

    // A whole number is accepted where a fraction is allowed, though 160.0 is refused where a
    // whole number is wanted.
    const auto zoom = settings_from_args(parse(R"({"settings": {"frame": {"zoom": 2}}})"));
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->frame.zoom, 2.0);

    // A two-element array stands for a five-field pin: the elements fill x and y by position, and
    // the fields left out take the values checked below.
    const auto pins = settings_from_args(parse(R"({"settings": {"ks": {"pins": [[5, 6]]}}})"));
    ASSERT_TRUE(pins);
    // An ASSERT, because the lines below index the first pin.
    ASSERT_EQ(pins->ks.pins.size(), 1u);
    EXPECT_EQ(pins->ks.pins[0].x, 5);
    EXPECT_EQ(pins->ks.pins[0].y, 6);
    EXPECT_EQ(pins->ks.pins[0].kind, PinKind::auto_);
    EXPECT_EQ(pins->ks.pins[0].own, std::nullopt);
    EXPECT_EQ(pins->ks.pins[0].id, 0u);

    // Null is a valid value for the optional palette and reads as none, where {} and [] fail for
    // want of the colours.
    const auto none = settings_from_args(parse(R"({"settings": {"custom_palette": null}})"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->custom_palette);

    // The readers test kinds and ranges only; meaning is the normaliser's.
    const auto wide = settings_from_args(parse(R"({"settings": {"cells": {"bg": 200}, "w": 100000}})"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->w, 100000u);
    EXPECT_EQ(wide->cells.bg, std::optional<std::uint8_t>(200));
}

TEST(RecordArgsTest, SettingsAsAnArrayOfTwentyTwoEntriesHasOneTooMany) {
    // The default settings' value form in declaration order, as an array, plus one entry.
    const auto& members = json::Record<Settings>::description().members;
    const Json defaults = json::to_value(settings_default());
    Json array = Json::array();
    // An array of settings is matched by position, so its entries must follow the order of the
    // record's description. The object made from the defaults is used for looking up by key and
    // not for its order.
    for (const auto& m : members) {
        const auto it = defaults.find(std::string(m.key));
        // A member missing from the value form gets a null to keep its place; skipping it would
        // move all later values one position forward.
        array.push_back(it == defaults.end() ? Json(nullptr) : *it);
    }
    // Ties the test to 21 members. A new member in Settings changes this number, the 22 in the
    // text below and the test's name.
    ASSERT_EQ(array.size(), 21u);
    EXPECT_EQ(outcome(settings_from_args(Json{{"settings", array}})), "ok");
    // The value 1 doesn't matter: the entry is refused because there is no twenty-second member to
    // take it.
    array.push_back(1);
    EXPECT_EQ(outcome(settings_from_args(Json{{"settings", array}})),
              "settings: invalid length 22, expected fewer elements in array");
}

} // namespace
} // namespace vardello::api
