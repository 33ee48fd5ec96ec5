// The settings and their sub-records in JSON: every reader from a parsed value, from text and
// from bytes against the record rules' edge cases; the value form's exact text; round trips of
// random settings; presets laid over a base; the written key order as python3 reads it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "external_tool.hpp"
#include "json/merge.hpp"
#include "json/record.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/value_map.hpp"
#include "settings/settings.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_text.hpp"
#include "settings/settings_value.hpp"

namespace vardello {
namespace {

using json::Json;

// ---- The reading table ----

// One record's readers, each giving the record as its value form so that rows can compare.
struct Readers {
    // The three ways in: an already parsed value, a reader standing at the record in a text, and a
    // whole document as bytes. Text and bytes can name a line and column in their errors. The
    // value form has no position to give, so failing input often needs a row of its own for it.
    std::function<Result<Json>(const Json&)> value;
    std::function<Result<Json>(json::TextReader&)> text;
    std::function<Result<Json>(std::span<const std::uint8_t>)> bytes;
    Json absent; // the value form of what a reader gives for an empty object or array
};

// Passes an error on as it is, so that message and position stay comparable, and turns a success
// into its value form. The rows therefore see what to_value shows: a 32-bit float that overflowed
// on reading, such as 1e39 for the hue of a Tone, turns up as null.
template <class T>
Result<Json> as_value(const Result<T>& read) {
    if (!read) return std::unexpected(read.error());
    return json::to_value(*read);
}

// T can't be deduced here, because a lambda is not itself a std::function, so callers name it, as
// in readers_of<Tone>(...). With T fixed, the plain {} that many table entries pass for `absent`
// becomes a value-initialised T.
template <class T>
Readers readers_of(std::function<Result<T>(const Json&)> from_value, std::function<Result<T>(json::TextReader&)> from_text,
                   const T& absent) {
    // The lambdas hold copies of the two functions, since the parameters are gone by the time the
    // table is used. The bytes reader needs no argument: T alone picks json::from_json_bytes<T>.
    return Readers{
        [from_value](const Json& v) { return as_value(from_value(v)); },
        [from_text](json::TextReader& r) { return as_value(from_text(r)); },
        [](std::span<const std::uint8_t> b) { return as_value(json::from_json_bytes<T>(b)); },
        json::to_value(absent),
    };
}

// The note's optional records (null gives none), read by the engine's readers of every flavour.
template <class T>
Readers optional_readers() {
    // Instead of a record's own functions this uses the general json::from_value and
    // json::read_json_text with std::optional<T>. The absent form is null, so an expected object
    // replaces it whole and has to spell out its members, as the Mixed? row does with y0, y1 and
    // chunky.
    return readers_of<std::optional<T>>([](const Json& v) { return json::from_value<std::optional<T>>(v); },
                                        [](json::TextReader& r) { return json::read_json_text<std::optional<T>>(r); },
                                        std::nullopt);
}

const std::map<std::string, Readers>& reader_table() {
    // Built on the first call and kept for the run, so the reference returned and iterators into
    // it stay valid. The keys are the `record` names used in rows(); a name ending in ? reads an
    // optional, for which null is accepted. Mode, Quality and Clock have no empty form, so the
    // variant they pass as absent merely gives the expected string something to replace.
    static const std::map<std::string, Readers> table = {
        {"Settings", readers_of<Settings>([](const Json& v) { return json::from_value<Settings>(v); },
                                          settings_from_json, settings_default())},
        {"FrameSettings", readers_of<FrameSettings>(frame_settings_from_value, frame_settings_from_json_text, {})},
        {"Tone", readers_of<Tone>(tone_from_value, tone_from_json_text, {})},
        {"Palette?", readers_of<std::optional<Palette>>(opt_palette_from_value, opt_palette_from_json_text, {})},
        {"allowed", readers_of<std::array<bool, 16>>(allowed_from_value, allowed_from_json_text, {})},
        {"Dither", readers_of<Dither>(dither_from_value, dither_from_json_text, {})},
        {"Edges", readers_of<Edges>(edges_from_value, edges_from_json_text, {})},
        {"Cells", readers_of<Cells>(cells_from_value, cells_from_json_text, {})},
        {"Mixed", readers_of<Mixed>(mixed_from_value, mixed_from_json_text, {})},
        {"Ecm", readers_of<Ecm>(ecm_from_value, ecm_from_json_text, {})},
        {"Chars", readers_of<Chars>(chars_from_value, chars_from_json_text, {})},
        {"SpriteSheet", readers_of<SpriteSheet>(sprite_sheet_from_value, sprite_sheet_from_json_text,
                                                sprite_sheet_default())},
        {"KoalaSprites", readers_of<KoalaSprites>(koala_sprites_from_value, koala_sprites_from_json_text, {})},
        {"pins", readers_of<std::vector<Pin>>(pins_from_value, pins_from_json_text, {})},
        {"avoid", readers_of<std::vector<Avoid>>(avoid_from_value, avoid_from_json_text, {})},
        {"Fli", readers_of<Fli>(fli_from_value, fli_from_json_text, {})},
        {"Scpu", readers_of<Scpu>(scpu_from_value, scpu_from_json_text, {})},
        {"Mode", readers_of<Mode>(mode_from_value, mode_from_json_text, Mode::koala)},
        {"Quality", readers_of<Quality>(quality_from_value, quality_from_json_text, Quality::fast)},
        {"Clock", readers_of<Clock>(clock_from_value, clock_from_json_text, Clock::mhz64)},
        {"KoalaSprites?", optional_readers<KoalaSprites>()},
        {"SpriteSheet?", optional_readers<SpriteSheet>()},
        {"Chars?", optional_readers<Chars>()},
        {"Mixed?", optional_readers<Mixed>()},
        {"Clock?", readers_of<std::optional<Clock>>(
                       [](const Json& v) { return json::from_value<std::optional<Clock>>(v); },
                       opt_clock_from_json_text, {})},
    };
    return table;
}

// `expected` is "err:" and the exact message, or "ok:" and a JSON value that, laid over the
// record's absent value form, gives the value form of what was read ("ok:{}": the absent record).
// Flavour "all" runs value, text and bytes and expects the same of each (rows without position).
// Views, not strings: with the sanitizers GCC 12 spent a third of this file's compile time on a
// table of a few hundred rows of four strings each.
struct Row {
    // As the fields are views, a row may point at a string literal or at text handed to kept(),
    // but not at a local string of rows(), which is gone when the test looks at the row.
    std::string_view record, flavour, input, expected;
};

// Keeps a row's text built from parts for the rest of the run.
std::string_view kept(std::string text) {
    static std::deque<std::string> texts; // a deque's elements stay where they are as it grows
    // The view refers to the stored copy. In a container that moves its elements this would break
    // for short strings, whose characters may lie inside the string object itself. Nothing is
    // removed, so calling rows() again would add its texts once more and leave earlier views
    // valid.
    return texts.emplace_back(std::move(text));
}

// Writes the element sixteen times with a comma and a space between. The spacing matters because
// rows quote columns: with true the result is 2 + 16 * 4 + 15 * 2 = 96 characters long.
std::string sixteen(const std::string& element) {
    std::string out = "[";
    for (int i = 0; i < 16; ++i) out += (i ? ", " : "") + element;
    return out + "]";
}

// Writes `count` triples, zero up to the last one, so that a reader which lost or misplaced the
// final colour would show. triples(2) gives [[0, 0, 0], [1, 2, 3]]. A count of 15 makes a palette
// one colour short, and [255, 0, 256] as `last` puts a number too large for a byte behind fifteen
// good triples.
std::string triples(int count, const std::string& last = "[1, 2, 3]") {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? ", " : "") + std::string(i + 1 == count ? last : "[0, 0, 0]");
    return out + "]";
}

// The end of the message for an unknown mode, shared by the reading rows and the preset cases. The
// wording is compared exactly, so when the readers' list gains, renames or reorders a mode, this
// text has to follow.
const std::string kModeList =
    "one of `hires`, `koala`, `hiresspr`, `koalaspr`, `hiresfli`, `koalafli`, `afli`, `fli`, `ecm`, `hireschars`, "
    "`mcchars`, `ecmchars`, `sprites`, `hires16`, `mixed`, `chunky160`, `chunky80`, `hires240`, `koalascpu`";

// Builds the table afresh and returns it by value. Texts put together from parts must go through
// kept() before they enter a row, because the strings declared here die on return. Where the
// flavours disagree, the input has a row for each one tested.
std::vector<Row> rows() {
    const std::string t16 = sixteen("true");
    const std::string t15 = "[true, true, true, true, true, true, true, true, true, true, true, true, true, true, true]";
    // Drops the closing bracket of the fifteen flags and adds two more, making seventeen, one too
    // many. The text reader stops at column 98: sixteen flags end at column 95, then come the
    // comma, a space and the first letter of the seventeenth.
    const std::string t17 = t15.substr(0, t15.size() - 1) + ", true, true]";
    // Settings in array form: 21 elements in declaration order, giving the defaults, left unclosed
    // so that a row can end the array or add a 22nd element. The open text has 202 characters.
    // With ", 5]" added, the comma is column 203, the space 204 and the 5 column 205, where the
    // text reader reports trailing characters.
    const std::string defaults21 = R"(["koala", 160, 200, {}, {}, "colodore", null, )" + t16 +
                                   R"(, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, "fast", "64", null)";
    // Texts: at most 4096 bytes.
    const std::string most(4096, 'p');
    // One more character but two more bytes, as this letter takes two in UTF-8. The 4098 in the
    // message shows that the limit counts bytes; counted in characters the length would be 4097.
    const std::string past = most + "\u00e9";
    // The value reader's message, to which text rows add a position. For palette that is column
    // 4112: 13 characters up to and including the opening quote, 4098 bytes of text, then the
    // closing quote. Columns therefore count bytes too, and the error is placed where the string
    // ends.
    const std::string_view too_long = kept("err:invalid length 4098, expected a string of at most 4096 bytes");
    // A repeated key is an error in text, placed at the end of the second key, column 14 for w.
    // Parsing to a value has already folded the two into one, the later winning: zoom 1 and then 2
    // gives 2.0. With w at -1 before a format of nope, the text reader stops at w, which it meets
    // first, while the value reader reports format. One element too many is trailing characters in
    // text and an invalid length in a value.
    return {
        // Settings: lenient about what is missing, strict about what is there.
        {"Settings", "all", "{}", "ok:{}"},
        {"Settings", "all", "[]", "ok:{}"},
        {"Settings", "all", R"(["hires", 320])", R"(ok:{"format":"hires","w":320})"},
        {"Settings", "all", R"(["koala", 160])", "ok:{}"},
        {"Settings", "all", kept(defaults21 + "]"), "ok:{}"},
        {"Settings", "text", kept(defaults21 + ", 5]"), "err:trailing characters at line 1 column 205"},
        {"Settings", "value", kept(defaults21 + ", 5]"), "err:invalid length 22, expected fewer elements in array"},
        {"Settings", "text", R"({"w": 100, "w": 100})", "err:duplicate field `w` at line 1 column 14"},
        {"Settings", "value", R"({"w": 100, "w": 100})", R"(ok:{"w":100})"},
        {"Settings", "all", R"({"gamma": 2, "format": "hires", "Format": 5})", R"(ok:{"format":"hires"})"},
        {"Settings", "all", R"({"frame": {"zoom": 2}})", R"(ok:{"frame":{"zoom":2.0}})"},
        {"Settings", "all", R"({"frame": {"Zoom": 3}})", "ok:{}"},
        {"Settings", "all", R"({"tone": {"gamma": 2}})", R"(ok:{"tone":{"gamma":2.0}})"},
        {"Settings", "all", R"({"clock_choice": null})", "ok:{}"},
        {"Settings", "all", R"({"clock_choice": "48"})", R"(ok:{"clock_choice":"48"})"},
        {"Settings", "all", R"({"clock": "48"})", R"(ok:{"clock":"48"})"},
        {"Settings", "all", R"({"clock": {"48": null}})", R"(ok:{"clock":"48"})"},
        {"Settings", "all", R"({"format": {"koala": null}})", "ok:{}"},
        {"Settings", "text", R"({"clock": null})", "err:expected value at line 1 column 11"},
        {"Settings", "value", R"({"clock": null})", "err:invalid type: null, expected string or map"},
        {"Settings", "text", R"({"clock": 48})", "err:expected value at line 1 column 11"},
        {"Settings", "value", R"({"clock": 48})", "err:invalid type: integer `48`, expected string or map"},
        {"Settings", "text", R"({"clock": {"48": 1}})", "err:invalid type: integer `1`, expected unit at line 1 column 18"},
        {"Settings", "value", R"({"clock": {}})", "err:invalid value: map, expected map with a single key"},
        {"Settings", "text", R"({"format": {"koala": {}}})", "err:invalid type: map, expected unit at line 1 column 21"},
        {"Settings", "value", R"({"format": {"koala": {}}})", "err:invalid type: map, expected unit"},
        {"Settings", "value", R"({"format": {"Koala": 5}})", kept("err:unknown variant `Koala`, expected " + kModeList)},
        {"Settings", "text", R"({"format": {"Koala": 5}})",
         kept("err:unknown variant `Koala`, expected " + kModeList + " at line 1 column 19")},
        {"Settings", "value", R"({"w": -1, "format": "nope"})", kept("err:unknown variant `nope`, expected " + kModeList)},
        {"Settings", "text", R"({"w": -1, "format": "nope"})", "err:invalid value: integer `-1`, expected usize at line 1 column 8"},
        {"Settings", "value", R"({"w": 1.5})", "err:invalid type: floating point `1.5`, expected usize"},
        {"Settings", "text", R"("koala")", "err:invalid type: string \"koala\", expected struct Settings at line 1 column 7"},
        {"Settings", "value", "5", "err:invalid type: integer `5`, expected struct Settings"},
        {"Settings", "text", R"({"format": "hires", "w": 1)", "err:EOF while parsing an object at line 1 column 26"},
        {"Settings", "text", R"({"format": "koala", "format": "hires"})", "err:duplicate field `format` at line 1 column 28"},
        {"Settings", "value", R"({"quality": "Best"})", "err:unknown variant `Best`, expected `fast` or `best`"},
        {"Settings", "value", R"({"custom_palette": {}})", "err:missing field `rgb`"},
        {"Settings", "all", R"({"custom_palette": null})", "ok:{}"},
        {"Settings", "all", kept(R"({"palette": ")" + most + "\"}"), kept(R"(ok:{"palette":")" + most + "\"}")},
        {"Settings", "value", kept(R"({"palette": ")" + past + "\"}"), too_long},
        {"Settings", "text", kept(R"({"palette": ")" + past + "\"}"),
         kept(std::string(too_long) + " at line 1 column 4112")},
        {"Settings", "bytes", kept(R"({"palette": ")" + past + R"(", "w": 1})"),
         kept(std::string(too_long) + " at line 1 column 4112")},
        {"Settings", "value", kept(R"({"custom_palette": {"rgb": )" + triples(15) + "}}"),
         "err:invalid length 15, expected an array of length 16"},
        {"Settings", "value", R"({"ks": {"pins": [{"x": 3}]}})", "err:missing field `y`"},
        {"Settings", "all", R"({"ks": {"pins": [{"x": 3, "y": -4}]}})",
         R"(ok:{"ks":{"pins":[{"x":3,"y":-4,"kind":"auto","own":null,"id":0}]}})"},
        {"Settings", "value", R"({"cells": {"bg": 300}})", "err:invalid value: integer `300`, expected u8"},
        {"Settings", "all", R"({"cells": {"bg": 20}})", R"(ok:{"cells":{"bg":20}})"},
        {"Settings", "value", kept(R"({"allowed": )" + t15 + "}"), "err:invalid length 15, expected an array of length 16"},
        {"Settings", "value", R"({"frame": {"zoom": null}})", "err:invalid type: null, expected f64"},
        {"Settings", "value", R"({"tone": null})", "err:invalid type: null, expected struct Tone"},
        {"Settings", "text", R"({"chunky": "2X2", "mixed": {"chunky": "2X2"}})",
         "err:unknown variant `2X2`, expected one of `2x1`, `2x2`, `4x4` at line 1 column 43"},

        // FrameSettings
        {"FrameSettings", "all", R"({"zoom": 2})", R"(ok:{"zoom":2.0})"},
        {"FrameSettings", "all", R"(["fit", 2])", R"(ok:{"mode":"fit","zoom":2.0})"},
        {"FrameSettings", "text", "[null]", "err:expected value at line 1 column 2"},
        {"FrameSettings", "value", "[null]", "err:invalid type: null, expected string or map"},
        {"FrameSettings", "text", R"(["fill", 1, [0.5, 0.5], null, 0, false, false, "square", "lanczos", "#000000", 1])",
         "err:trailing characters at line 1 column 80"},
        {"FrameSettings", "value", R"(["fill", 1, [0.5, 0.5], null, 0, false, false, "square", "lanczos", "#000000", 1])",
         "err:invalid length 11, expected fewer elements in array"},
        {"FrameSettings", "all", R"({"place": null})", "ok:{}"},
        {"FrameSettings", "all", R"({"place": [0, 0.5, 1, 2]})", R"(ok:{"place":[0.0,0.5,1.0,2.0]})"},
        {"FrameSettings", "value", R"({"place": [0, 0, 1]})", "err:invalid length 3, expected an array of length 4"},
        {"FrameSettings", "text", R"({"place": [0, 0, 1]})", "err:invalid length 3, expected an array of length 4 at line 1 column 19"},
        {"FrameSettings", "value", R"({"pan": [0.5]})", "err:invalid length 1, expected an array of length 2"},
        {"FrameSettings", "text", R"({"pan": [0.5, 0.5, 0.5]})", "err:trailing characters at line 1 column 20"},
        {"FrameSettings", "value", R"({"matte": 5})", "err:invalid type: integer `5`, expected a string"},
        {"FrameSettings", "value", R"({"matte": null})", "err:invalid type: null, expected a string"},
        {"FrameSettings", "all", R"({"matt": 5, "matte": "nope"})", R"(ok:{"matte":"nope"})"},
        {"FrameSettings", "value", kept(R"({"matte": ")" + past + "\"}"), too_long},
        {"FrameSettings", "value", R"({"flip_v": 0})", "err:invalid type: integer `0`, expected a boolean"},
        {"FrameSettings", "value", R"({"aspect": "PAL"})", "err:unknown variant `PAL`, expected one of `square`, `pal`, `ntsc`"},
        {"FrameSettings", "value", R"({"mode": "Fit"})", "err:unknown variant `Fit`, expected `fill` or `fit`"},
        {"FrameSettings", "value", R"({"filter": "cubic"})",
         "err:unknown variant `cubic`, expected one of `lanczos`, `box`, `bilinear`, `nearest`, `majority`, `lanczosclean`"},
        {"FrameSettings", "all", R"({"zoom": -3, "rotate": 720, "pan": [-9, 9]})",
         R"(ok:{"zoom":-3.0,"rotate":720.0,"pan":[-9.0,9.0]})"},
        {"FrameSettings", "text", R"({"zoom": 1, "zoom": 2})", "err:duplicate field `zoom` at line 1 column 18"},
        {"FrameSettings", "value", R"({"zoom": 1, "zoom": 2})", R"(ok:{"zoom":2.0})"},

        {"FrameSettings", "all", "{}", "ok:{}"},
        {"FrameSettings", "all", "[]", "ok:{}"},

        // Tone: seven 32-bit floats.
        {"Tone", "all", "[]", "ok:{}"},
        {"Tone", "all", "[0.1, 2]", R"(ok:{"brightness":0.10000000149011612,"contrast":2.0})"},
        {"Tone", "all", R"({"gamma": 1})", R"(ok:{"gamma":1.0})"},
        {"Tone", "all", R"({"hue": 1e39, "black": -1e39})", R"(ok:{"hue":null,"black":null})"},
        {"Tone", "text", "[0, 1, 1, 1, 0, 0, 0, 0]", "err:trailing characters at line 1 column 23"},
        {"Tone", "value", "[0, 1, 1, 1, 0, 0, 0, 0]", "err:invalid length 8, expected fewer elements in array"},
        {"Tone", "value", R"({"gamma": "1"})", "err:invalid type: string \"1\", expected f32"},
        {"Tone", "text", R"("x")", "err:invalid type: string \"x\", expected struct Tone at line 1 column 3"},

        // Dither
        {"Dither", "all", "{}", "ok:{}"},
        {"Dither", "all", R"([{"floyd": null}])", R"(ok:{"method":"floyd"})"},
        {"Dither", "all", R"(["none", 0.5, 0, false, "rows"])",
         R"(ok:{"method":"none","strength":0.5,"spread":0.0,"serpentine":false,"wide":"rows"})"},
        {"Dither", "value", R"({"wide": 5, "method": "x"})",
         "err:unknown variant `x`, expected one of `none`, `bayer2`, `bayer4`, `bayer8`, `blue`, `pair2`, `pair4`, "
         "`floyd`, `atkinson`, `sierra`, `jjn`, `stucki`, `burkes`, `sierra3`, `sierra2`"},
        {"Dither", "text", R"({"wide": 5, "method": "x"})", "err:expected value at line 1 column 10"},
        {"Dither", "value", R"({"serpentine": 1})", "err:invalid type: integer `1`, expected a boolean"},
        {"Dither", "value", R"({"wide": "Rows"})", "err:unknown variant `Rows`, expected one of `diagonal`, `classic`, `rows`"},

        // Edges
        {"Edges", "all", "{}", "ok:{}"},
        {"Edges", "value", R"({"grow": 2.5})", "err:invalid type: floating point `2.5`, expected u32"},
        {"Edges", "text", R"({"grow": 2.5})", "err:invalid type: floating point `2.5`, expected u32 at line 1 column 12"},
        {"Edges", "all", R"({"protect": 3})", R"(ok:{"protect":3.0})"},
        {"Edges", "value", R"({"grow": -1})", "err:invalid value: integer `-1`, expected u32"},
        {"Edges", "value", R"({"grow": 4294967296})", "err:invalid value: integer `4294967296`, expected u32"},
        {"Edges", "all", R"({"grow": 4294967295})", R"(ok:{"grow":4294967295})"},

        // The custom palette: optional, rgb required.
        {"Palette?", "all", "null", "ok:null"},
        {"Palette?", "value", "{}", "err:missing field `rgb`"},
        {"Palette?", "text", "{}", "err:missing field `rgb` at line 1 column 2"},
        {"Palette?", "value", "[]", "err:invalid length 0, expected struct Palette with 1 element"},
        {"Palette?", "text", "[]", "err:invalid length 0, expected struct Palette with 1 element at line 1 column 2"},
        {"Palette?", "value", R"({"rgb": [[0, 0, 0]]})", "err:invalid length 1, expected an array of length 16"},
        {"Palette?", "value", R"({"rgb": [[0, 0]]})", "err:invalid length 2, expected an array of length 3"},
        {"Palette?", "value", kept(R"({"rgb": )" + triples(16, "[255, 0, 256]") + "}"), "err:invalid value: integer `256`, expected u8"},
        {"Palette?", "all", kept(R"({"rgb": )" + triples(16) + R"(, "name": "mine"})"),
         R"(ok:{"rgb":[[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[1,2,3]]})"},
        {"Palette?", "all", kept("[" + triples(16) + "]"),
         R"(ok:{"rgb":[[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[1,2,3]]})"},
        {"Palette?", "value", "5", "err:invalid type: integer `5`, expected struct Palette"},

        // The allowed colours: exactly 16 flags.
        {"allowed", "value", kept(t15), "err:invalid length 15, expected an array of length 16"},
        {"allowed", "value", kept(t17), "err:invalid length 17, expected fewer elements in array"},
        {"allowed", "text", kept(t17), "err:trailing characters at line 1 column 98"},
        {"allowed", "value", kept("[true, true, null" + t15.substr(11)), "err:invalid type: null, expected a boolean"},
        {"allowed", "value", R"({"0": true})", "err:invalid type: map, expected an array of length 16"},

        // Cells, Fli, Scpu
        {"Cells", "all", R"({"bg": null, "reserve": 3})", R"(ok:{"reserve":3})"},
        {"Cells", "all", R"({"bg": 16})", R"(ok:{"bg":16})"},
        {"Cells", "all", "[5]", R"(ok:{"bg":5})"},
        {"Cells", "value", R"({"bg": -1})", "err:invalid value: integer `-1`, expected u8"},
        {"Cells", "value", R"({"reserve": 1.0})", "err:invalid type: floating point `1.0`, expected u8"},
        {"Cells", "text", "[1, 2, 3]", "err:trailing characters at line 1 column 8"},
        {"Fli", "all", R"({"d026": 3})", R"(ok:{"d026":3})"},
        {"Fli", "value", R"({"d025": 256})", "err:invalid value: integer `256`, expected u8"},
        {"Fli", "value", "true", "err:invalid type: boolean `true`, expected struct Fli"},
        {"Scpu", "value", R"("c64c")", "err:invalid type: string \"c64c\", expected struct Scpu"},
        {"Scpu", "all", R"({"vic": "c64c"})", R"(ok:{"vic":"c64c"})"},

        // Mixed
        {"Mixed", "all", R"({"chunky": "2x1"})", R"(ok:{"chunky":"2x1"})"},
        {"Mixed", "all", R"({"y0": 300, "y1": 100})", R"(ok:{"y0":300,"y1":100})"},
        {"Mixed", "all", R"({"y2": 5})", "ok:{}"},
        {"Mixed", "all", R"({"chunky": {"4x4": null}})", R"(ok:{"chunky":"4x4"})"},
        {"Mixed", "value", R"({"chunky": {"4x4": 1}})", "err:invalid type: integer `1`, expected unit"},
        {"Mixed", "value", R"({"chunky": "3x3"})", "err:unknown variant `3x3`, expected one of `2x1`, `2x2`, `4x4`"},
        {"Mixed", "text", R"({"y0": 1, "y0": 2})", "err:duplicate field `y0` at line 1 column 14"},

        // Ecm
        {"Ecm", "all", "[]", "ok:{}"},
        {"Ecm", "all", R"(["dark", 0.25])", R"(ok:{"shape":"dark","cut":0.25})"},
        {"Ecm", "value", R"(["auto", 0.5, 64, true, true, "ecm", 0, 1])", "err:invalid length 8, expected fewer elements in array"},
        {"Ecm", "text", R"(["auto", 0.5, 64, true, true, "ecm", 0, 1])", "err:trailing characters at line 1 column 41"},
        {"Ecm", "all", R"({"cut": 2, "mode": "charset"})", R"(ok:{"cut":2.0,"mode":"charset"})"},
        {"Ecm", "value", R"({"cut": "0.5"})", "err:invalid type: string \"0.5\", expected f32"},
        {"Ecm", "value", R"({"limit": -1})", "err:invalid value: integer `-1`, expected usize"},
        {"Ecm", "value", R"({"limit": 1.5})", "err:invalid type: floating point `1.5`, expected usize"},
        {"Ecm", "value", R"({"shape": "Dark"})", "err:unknown variant `Dark`, expected one of `auto`, `alpha`, `dark`, `light`"},

        // Chars
        {"Chars", "all", "{}", "ok:{}"},
        {"Chars", "value", R"({"colors": [1, null, 3]})", "err:invalid length 3, expected an array of length 4"},
        {"Chars", "text", R"({"colors": [1, null, 3]})", "err:invalid length 3, expected an array of length 4 at line 1 column 23"},
        {"Chars", "value", R"({"colors": [1, null, 300, 2]})", "err:invalid value: integer `300`, expected u8"},
        {"Chars", "all", R"({"colors": [1, null, 3, 15]})", R"(ok:{"colors":[1,null,3,15]})"},
        {"Chars", "value", R"({"colors": [0, 0, 0, 0, 0]})", "err:invalid length 5, expected fewer elements in array"},
        {"Chars", "text", R"({"colors": [0, 0, 0, 0, 0]})", "err:trailing characters at line 1 column 25"},
        {"Chars", "value", R"({"colors": null})", "err:invalid type: null, expected an array of length 4"},
        {"Chars", "value", R"({"limit": 1.0})", "err:invalid type: floating point `1.0`, expected usize"},
        {"Chars", "all", R"({"limit": 0, "per_char": true})", R"(ok:{"limit":0,"per_char":true})"},

        // KoalaSprites with its pins and avoided positions
        {"KoalaSprites", "all", "[]", "ok:{}"},
        {"KoalaSprites", "all", "[10]", R"(ok:{"auto":10})"},
        {"KoalaSprites", "all", R"({"blend": 1})", R"(ok:{"blend":1.0})"},
        {"KoalaSprites", "value", R"({"pins": [{"x": 1}]})", "err:missing field `y`"},
        {"KoalaSprites", "bytes", R"({"pins": [{"x": 1}]})", "err:missing field `y` at line 1 column 18"},
        {"KoalaSprites", "value", R"({"pins": null})", "err:invalid type: null, expected a sequence"},
        {"KoalaSprites", "all", R"({"kinds": {"mc": null}, "d025": 3, "avoid": [[1, -2]]})",
         R"(ok:{"kinds":"mc","d025":3,"avoid":[{"x":1,"y":-2}]})"},
        {"KoalaSprites", "value", R"({"kinds": "all"})", "err:unknown variant `all`, expected one of `both`, `hires`, `mc`"},
        {"KoalaSprites", "value", R"({"kinds": {}})", "err:invalid value: map, expected map with a single key"},
        {"KoalaSprites", "text", R"({"kinds": {}})", "err:expected value at line 1 column 12"},
        {"KoalaSprites", "value", R"({"auto": -1})", "err:invalid value: integer `-1`, expected usize"},
        {"pins", "all", "[[10, 20]]", R"(ok:[{"x":10,"y":20,"kind":"auto","own":null,"id":0}])"},
        {"pins", "all", "[]", "ok:[]"},
        {"pins", "all", R"([{"x": 1, "y": 2, "own": null, "z": 3}, {"y": 4, "x": -5, "kind": "mc", "own": 7, "id": 9}])",
         R"(ok:[{"x":1,"y":2,"kind":"auto","own":null,"id":0},{"x":-5,"y":4,"kind":"mc","own":7,"id":9}])"},
        {"pins", "value", "[[10]]", "err:invalid length 1, expected struct Pin with 5 elements"},
        {"pins", "text", "[[10]]", "err:invalid length 1, expected struct Pin with 5 elements at line 1 column 5"},
        {"pins", "bytes", "[[10]]", "err:invalid length 1, expected struct Pin with 5 elements at line 1 column 5"},
        {"pins", "value", R"([{"y": 1}])", "err:missing field `x`"},
        {"pins", "value", R"([{"x": 1}])", "err:missing field `y`"},
        {"pins", "value", R"([{}])", "err:missing field `x`"},
        {"pins", "value", R"([{"x": 1, "y": 2, "own": 300}])", "err:invalid value: integer `300`, expected u8"},
        {"pins", "value", R"([{"x": 2.0, "y": 1}])", "err:invalid type: floating point `2.0`, expected i32"},
        {"pins", "value", R"([{"x": 2147483648, "y": 0}])", "err:invalid value: integer `2147483648`, expected i32"},
        {"pins", "all", R"([[-2147483648, 2147483647]])",
         R"(ok:[{"x":-2147483648,"y":2147483647,"kind":"auto","own":null,"id":0}])"},
        {"pins", "value", R"([{"x": 1, "y": 2, "id": 4294967296}])", "err:invalid value: integer `4294967296`, expected u32"},
        {"pins", "value", R"([{"x": 1, "y": 2, "kind": "MC"}])", "err:unknown variant `MC`, expected one of `auto`, `hires`, `mc`"},
        {"pins", "text", R"([{"x": 1, "x": 2}])", "err:duplicate field `x` at line 1 column 13"},
        {"pins", "value", "[5]", "err:invalid type: integer `5`, expected struct Pin"},
        {"pins", "value", R"({"x": 1, "y": 2})", "err:invalid type: map, expected a sequence"},
        {"pins", "text", "[[1, 2, \"auto\", null, 0, 6]]", "err:trailing characters at line 1 column 26"},
        {"avoid", "all", R"([[3, 4], {"y": 6, "x": 5}])", R"(ok:[{"x":3,"y":4},{"x":5,"y":6}])"},
        {"avoid", "value", "[[1]]", "err:invalid length 1, expected struct Avoid with 2 elements"},
        {"avoid", "value", "[[1, 2, 3]]", "err:invalid length 3, expected fewer elements in array"},
        {"avoid", "text", "[[1, 2, 3]]", "err:trailing characters at line 1 column 9"},
        {"avoid", "value", R"([{"y": 1}])", "err:missing field `x`"},
        {"avoid", "value", R"(["a"])", "err:invalid type: string \"a\", expected struct Avoid"},
        {"avoid", "value", "null", "err:invalid type: null, expected a sequence"},

        // SpriteSheet: absent members from sprite_sheet_default().
        {"SpriteSheet", "all", "{}", "ok:{}"},
        {"SpriteSheet", "all", "[]", "ok:{}"},
        {"SpriteSheet", "all", R"({"clear": 3})", R"(ok:{"clear":3})"},
        {"SpriteSheet", "all", R"({"auto": false})", R"(ok:{"auto":false})"},
        {"SpriteSheet", "all", R"({"owns": []})", R"(ok:{"owns":[]})"},
        {"SpriteSheet", "all", R"({"owns": [1, 2, 3, 4, 5, 6, 7, 8, 9], "colors": [1, 1, 1, 1], "clear": 9})",
         R"(ok:{"owns":[1,2,3,4,5,6,7,8,9],"colors":[1,1,1,1],"clear":9})"},
        {"SpriteSheet", "value", R"({"matches": ["#000000"]})", "err:invalid length 1, expected an array of length 4"},
        {"SpriteSheet", "value", R"({"matches": [1, "a", "b", "c"]})", "err:invalid type: integer `1`, expected a string"},
        {"SpriteSheet", "text", kept(R"({"matches": ["a", ")" + past + "\", \"c\", \"d\"]}"),
         kept(std::string(too_long) + " at line 1 column 4118")},
        {"SpriteSheet", "value", R"({"colors": [1, 2, 3]})", "err:invalid length 3, expected an array of length 4"},
        {"SpriteSheet", "value", R"({"colors": [4, 0, 12, 1, 5]})", "err:invalid length 5, expected fewer elements in array"},
        {"SpriteSheet", "text", R"({"colors": [4, 0, 12, 1, 5]})", "err:trailing characters at line 1 column 26"},
        {"SpriteSheet", "bytes", R"({"colors": [4, 0, 12, 1, 5]})", "err:trailing characters at line 1 column 26"},
        {"SpriteSheet", "value", R"({"colors": 4})", "err:invalid type: integer `4`, expected an array of length 4"},
        {"SpriteSheet", "value", R"({"owns": null})", "err:invalid type: null, expected a sequence"},
        {"SpriteSheet", "value", R"({"owns": [256]})", "err:invalid value: integer `256`, expected u8"},
        {"SpriteSheet", "value", R"({"auto": 1})", "err:invalid type: integer `1`, expected a boolean"},
        {"SpriteSheet", "value", R"({"clear": 256})", "err:invalid value: integer `256`, expected u8"},

        // The note's optional records: null gives none.
        {"KoalaSprites?", "bytes", "null", "ok:null"},
        {"SpriteSheet?", "bytes", "null", "ok:null"},
        {"Chars?", "bytes", "null", "ok:null"},
        {"Mixed?", "bytes", "null", "ok:null"},
        {"Mixed?", "bytes", "[1, 2]", R"(ok:{"y0":1,"y1":2,"chunky":"2x2"})"},
        {"SpriteSheet?", "bytes", "5", "err:invalid type: integer `5`, expected struct SpriteSheet at line 1 column 1"},

        // Enumerations read alone
        {"Mode", "all", R"({"koala": null})", R"(ok:"koala")"},
        {"Mode", "all", R"("hires240")", R"(ok:"hires240")"},
        {"Mode", "value", R"({"koala": null, "hires": null})", "err:invalid value: map, expected map with a single key"},
        {"Mode", "text", R"({"koala": null, "hires": null})", "err:expected value at line 1 column 14"},
        {"Mode", "bytes", R"({"koala": null, "hires": null})", "err:expected value at line 1 column 14"},
        {"Mode", "value", R"(" koala")", kept("err:unknown variant ` koala`, expected " + kModeList)},
        {"Quality", "value", R"("Best")", "err:unknown variant `Best`, expected `fast` or `best`"},
        {"Clock", "text", "64", "err:expected value at line 1 column 1"},
        {"Clock", "value", "64", "err:invalid type: integer `64`, expected string or map"},
        {"Clock", "value", R"("32")", "err:unknown variant `32`, expected `64` or `48`"},
        {"Clock", "all", R"({"48": null})", R"(ok:"48")"},
        {"Clock", "text", R"({"48": null)", "err:EOF while parsing an object at line 1 column 11"},
        {"Clock?", "all", "null", "ok:null"},
        {"Clock?", "all", R"("48")", R"(ok:"48")"},
        {"Clock?", "text", "[]", "err:expected value at line 1 column 1"},
    };
}

// Runs one flavour of a record's readers and gives back the value form or the error. A flavour
// other than value and bytes is read as text.
Result<Json> read_row(const Readers& readers, const std::string& flavour, std::string_view input) {
    if (flavour == "value") {
        const auto parsed = json::parse_json(input);
        // The prefix keeps the parser's complaint apart from the record reader's own, so a row
        // whose input isn't JSON can't pass on a message that happens to look alike.
        if (!parsed) return std::unexpected(EngineError::message("did not parse: " + engine_error_display(parsed.error())));
        return readers.value(*parsed);
    }
    if (flavour == "bytes") {
        return readers.bytes(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    }
    json::TextReader reader(input);
    auto read = readers.text(reader);
    if (!read) return read;
    // The record's reader stops behind its own value, so whatever follows has to be checked here;
    // otherwise input with something after the record would count as read. A failed read has
    // returned before this, which keeps the first error.
    if (auto end = reader.end_document(); !end) return std::unexpected(end.error());
    return read;
}

// Runs a row once per flavour and judges it by its prefix. For err: the whole message is compared.
// For ok: the value forms are compared, so the order of members in the input has no bearing.
// Failures print record, flavour and input, because rows have no names.
TEST(SettingsJsonReading, EveryCaseGivesItsExactOutcome) {
    for (const Row& row : rows()) {
        // The map's keys are std::string and its default ordering can't look up a string_view,
        // hence the conversion. A record name that isn't in the table ends the test on the next
        // line, before the iterator is used.
        const auto found = reader_table().find(std::string(row.record));
        ASSERT_NE(found, reader_table().end()) << row.record;
        const std::vector<std::string> flavours =
            row.flavour == "all" ? std::vector<std::string>{"value", "text", "bytes"} : std::vector<std::string>{std::string(row.flavour)};
        for (const std::string& flavour : flavours) {
            const auto read = read_row(found->second, flavour, row.input);
            const std::string what = std::string(row.record) + " " + flavour + " " + std::string(row.input);
            if (row.expected.starts_with("err:")) {
                // A read that succeeded against expectation is written out behind ok:, which can't
                // equal an err: text, so the failure shows what was read.
                EXPECT_EQ(read ? "ok:" + json::to_json_text(*read) : "err:" + engine_error_display(read.error()), row.expected)
                    << what;
                continue;
            }
            ASSERT_TRUE(row.expected.starts_with("ok:")) << what;
            const auto patch = json::parse_json(row.expected.substr(3));
            ASSERT_TRUE(patch) << what;
            // A copy, because `absent` is shared by the record's rows. Laying a frame with zoom
            // 2.0 over the absent Settings changes that one number and keeps the other members at
            // their defaults, so a reader that disturbs a neighbour fails as well. The merge can
            // set a member to null but can't take one away.
            Json expected = found->second.absent;
            json::json_merge_values(expected, *patch);
            if (!read) {
                // Reported without ending the test, so that later rows still run. The continue is
                // needed because *read has no value here.
                ADD_FAILURE() << what << ": " << engine_error_display(read.error());
                continue;
            }
            EXPECT_EQ(*read, expected) << what << "\n  read: " << json::to_json_text(*read)
                                       << "\n  want: " << json::to_json_text(expected);
        }
    }
}

// ---- The value form ----

// Members in bytewise key order, 32-bit floats widened (0.15 shows its 64-bit digits), whole
// floats with ".0", unset optionals as null, clock_choice and place left out.
const std::string kDefaultValueText =
    R"({"allowed":[true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true],)"
    R"("cells":{"bg":null,"reserve":null},)"
    R"("chars":{"colors":[null,null,null,null],"limit":256,"per_char":false,"reduce":true,"reserved":0},)"
    R"("clock":"64","custom_palette":null,)"
    R"("dither":{"method":"pair2","serpentine":true,"spread":0.15000000596046448,"strength":1.0,"wide":"diagonal"},)"
    R"("ecm":{"clean":true,"cut":0.5,"limit":64,"mode":"ecm","reduce":true,"reserved":0,"shape":"auto"},)"
    R"("edges":{"grow":0,"protect":0.0},"fli":{"d025":null,"d026":null},"format":"koala",)"
    R"("frame":{"aspect":"square","filter":"lanczos","flip_h":false,"flip_v":false,"matte":"#000000","mode":"fill",)"
    R"("pan":[0.5,0.5],"rotate":0.0,"zoom":1.0},"h":200,)"
    R"("ks":{"auto":64,"avoid":[],"blend":0.5,"d025":null,"d026":null,"kinds":"both","pins":[]},)"
    R"("mixed":{"chunky":"2x2","y0":64,"y1":128},"palette":"colodore","quality":"fast","scpu":{"vic":"c64"},)"
    R"("sprites":{"auto":true,"clear":0,"colors":[4,0,12,1],"matches":["#ff00ff","#000000","#808080","#ffffff"],)"
    R"("owns":[12,12,12,12,12,12,12,12]},)"
    R"("tone":{"black":0.0,"brightness":0.0,"contrast":1.0,"gamma":1.0,"hue":0.0,"saturation":1.0,"sharpen":0.0},)"
    R"("w":160})";

// Compares the golden text as a whole, then pins a few facts behind it. There are 20 members for
// the 21 settings keys, as an unset clock_choice is left out, and 9 for the frame's 10, as place
// is. custom_palette is unset too but stays, as null.
TEST(SettingsValue, DefaultSettingsGiveTheGoldenText) {
    const Json value = settings_to_value(settings_default());
    EXPECT_EQ(json::to_json_text(value), kDefaultValueText);
    EXPECT_EQ(value.size(), 20u);
    EXPECT_EQ(value.at("frame").size(), 9u);
    // The widened float is the 32-bit 0.15 exactly, not the double nearest to 0.15.
    EXPECT_EQ(value.at("dither").at("spread").get<double>(), static_cast<double>(0.15f));
    // A whole number in a float member must be stored as a float, or the text would show 1 where
    // 1.0 is wanted.
    EXPECT_TRUE(value.at("tone").at("gamma").is_number_float());
}

TEST(SettingsValue, NumberKindsNullsAndLeftOutMembers) {
    Settings s = settings_default();
    // JSON has no NaN or infinity, so each becomes null where it stands: as a lone member, as one
    // element of pan, or as one element of place. The arrays keep their length.
    s.frame.zoom = std::numeric_limits<double>::quiet_NaN();
    s.frame.pan = {std::numeric_limits<double>::infinity(), 0.25};
    s.frame.place = std::array<double, 4>{0.0, -std::numeric_limits<double>::infinity(), 1.0, 1.0};
    s.tone.hue = std::numeric_limits<float>::quiet_NaN();
    s.clock_choice = Clock::mhz48;
    s.ks.pins = {Pin{-3, 3, PinKind::mc, 5, 7}};
    const Json v = settings_to_value(s);
    EXPECT_EQ(json::to_json_text(v.at("frame")),
              R"({"aspect":"square","filter":"lanczos","flip_h":false,"flip_v":false,"matte":"#000000","mode":"fill",)"
              R"("pan":[null,0.25],"place":[0.0,null,1.0,1.0],"rotate":0.0,"zoom":null})");
    EXPECT_TRUE(v.at("tone").at("hue").is_null());
    // The two clock members are independent: setting clock_choice to 48 leaves clock at its
    // default of 64.
    EXPECT_EQ(v.at("clock_choice"), "48");
    EXPECT_EQ(v.at("clock"), "64");
    const Json& pin = v.at("ks").at("pins").at(0);
    // x and y have the same signed 32-bit type, yet -3 is held as a signed number and 3 as an
    // unsigned one. The kind follows the sign of the number, not the type of the field.
    EXPECT_TRUE(pin.at("x").is_number_integer() && !pin.at("x").is_number_unsigned());
    EXPECT_TRUE(pin.at("y").is_number_unsigned());
    EXPECT_TRUE(pin.at("own").is_number_unsigned());
    // The text form writes place between pan and rotate, clock_choice last.
    const std::string text = json::to_json_text(s);
    EXPECT_NE(text.find(R"("pan":[null,0.25],"place":[0.0,null,1.0,1.0],"rotate":0.0)"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(R"("clock":"64","clock_choice":"48"})")) << text;
    // A zoom written as null does not read back.
    const auto back = json::from_value<Settings>(v);
    ASSERT_FALSE(back);
    EXPECT_EQ(engine_error_display(back.error()), "invalid type: null, expected f64");
}

// The member writers put the same members as settings_to_value, under the same keys.
TEST(SettingsValue, MemberWritersBuildTheSameObject) {
    Settings s = settings_default();
    // The members that are unset or empty by default get values, so that their writers have
    // something to put and a writer that puts nothing changes the final text. The last colour of
    // the palette is set apart from the others to show up if colours are lost.
    s.custom_palette = Palette{};
    s.custom_palette->rgb[15] = {1, 2, 3};
    s.frame.place = std::array<double, 4>{0.1, 0.2, 0.9, 0.8};
    s.clock_choice = Clock::mhz48;
    s.ks.pins = {Pin{1, 2, PinKind::hires, std::nullopt, 4}};
    s.ks.avoid = {Avoid{-1, 9}};

    // Frame, tone and ks are put together member by member; the other records go through one
    // writer each further down. The order of the calls doesn't affect the result, since the value
    // form sorts its keys. place_to_value, aspect_to_value and filter_to_value are given no key
    // and supply their own.
    Json frame = Json::object();
    json::value_map_put(frame, "mode", json::to_value(s.frame.mode));
    json::value_map_put_f64(frame, "zoom", s.frame.zoom);
    json::value_map_put(frame, "pan", json::to_value(s.frame.pan));
    place_to_value(frame, s.frame.place);
    json::value_map_put_f64(frame, "rotate", s.frame.rotate);
    json::value_map_put_bool(frame, "flip_h", s.frame.flip_h);
    json::value_map_put_bool(frame, "flip_v", s.frame.flip_v);
    aspect_to_value(frame, s.frame.aspect);
    filter_to_value(frame, s.frame.filter);
    json::value_map_put_string(frame, "matte", s.frame.matte);
    Json tone = Json::object();
    json::value_map_put_f32(tone, "brightness", s.tone.brightness);
    json::value_map_put_f32(tone, "contrast", s.tone.contrast);
    json::value_map_put_f32(tone, "gamma", s.tone.gamma);
    json::value_map_put_f32(tone, "saturation", s.tone.saturation);
    json::value_map_put_f32(tone, "hue", s.tone.hue);
    json::value_map_put_f32(tone, "sharpen", s.tone.sharpen);
    json::value_map_put_f32(tone, "black", s.tone.black);
    Json ks = Json::object();
    json::value_map_put_u64(ks, "auto", s.ks.auto_);
    json::value_map_put(ks, "kinds", json::to_value(s.ks.kinds));
    json::value_map_put_opt_u8(ks, "d025", s.ks.d025);
    json::value_map_put_opt_u8(ks, "d026", s.ks.d026);
    json::value_map_put_f32(ks, "blend", s.ks.blend);
    pins_to_value(ks, s.ks.pins);
    avoid_to_value(ks, s.ks.avoid);

    // Starts out as null, not as an object; the first put turns it into one. An array is refused
    // instead, as the end of the test shows.
    Json built;
    json::value_map_put(built, "format", json::to_value(s.format));
    json::value_map_put_u64(built, "w", s.w);
    json::value_map_put_u64(built, "h", s.h);
    json::value_map_put(built, "frame", frame);
    json::value_map_put(built, "tone", tone);
    json::value_map_put_string(built, "palette", s.palette);
    custom_palette_to_value(built, s.custom_palette);
    allowed_to_value(built, s.allowed);
    dither_to_value(built, s.dither);
    edges_to_value(built, s.edges);
    cells_to_value(built, s.cells);
    mixed_to_value(built, s.mixed);
    ecm_to_value(built, s.ecm);
    chars_to_value(built, s.chars);
    sprite_sheet_to_value(built, s.sprites);
    // Puts ks as a whole record, and the next line overwrites it. The final comparison therefore
    // sees the object built by hand above, with its pins and avoided positions.
    koala_sprites_to_value(built, s.ks);
    json::value_map_put(built, "ks", ks); // the same member again replaces it
    fli_to_value(built, s.fli);
    scpu_to_value(built, s.scpu);
    quality_to_value(built, s.quality);
    clock_to_value(built, s.clock);
    // Takes the clock itself and not the optional, so the caller has to know that it is set. An
    // unset choice has no member in the value form.
    clock_choice_to_value(built, *s.clock_choice);
    // Compared as text, which also tells the kinds of number apart: a member stored as the integer
    // 1 where a float belongs would print as 1 and not as 1.0.
    EXPECT_EQ(json::to_json_text(built), json::to_json_text(settings_to_value(s)));

    // A loose object for the remaining number writers and for nulls. The members go in as mode,
    // grow, count, x, own, f and come out sorted by key. An unset optional byte and an infinite
    // float are both written as null.
    Json ecm = Json::object();
    ecm_mode_to_value(ecm, EcmMode::charset);
    json::value_map_put_u32(ecm, "grow", 7);
    json::value_map_put_usize(ecm, "count", 9);
    json::value_map_put_i32(ecm, "x", -2);
    json::value_map_put_opt_u8(ecm, "own", std::nullopt);
    json::value_map_put_f32(ecm, "f", std::numeric_limits<float>::infinity());
    EXPECT_EQ(json::to_json_text(ecm), R"({"count":9,"f":null,"grow":7,"mode":"charset","own":null,"x":-2})");
    // Putting a member into an array is a mistake in the calling code, not bad input, so it is
    // thrown as InternalError and not returned as a Result.
    Json not_an_object = Json::array();
    EXPECT_THROW(json::value_map_put_bool(not_an_object, "b", true), InternalError);
}

// ---- Round trips ----

float random_f32(std::mt19937_64& rng) {
    // Draws a bit pattern and not a number from a range, so that tiny, huge and negative floats
    // come up. NaN and infinity are drawn again, because they would be written as null, which the
    // readers refuse. They make up one pattern in 256, so the loop seldom turns twice. The cast
    // keeps the low 32 bits.
    while (true) {
        const auto bits = static_cast<std::uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f)) return f;
    }
}

double random_f64(std::mt19937_64& rng) {
    // The same method with all 64 bits of the draw; here one pattern in 2048 is NaN or infinity.
    // Such numbers usually need 16 or 17 digits to read back unchanged, so a writer that cut them
    // short would be caught.
    while (true) {
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) return d;
    }
}

// Unset in about one draw of three, otherwise a byte from 0 to 255. Colours above 15 are drawn
// too, because the readers take them: a bg of 20 in the reading table comes back as 20. An unset
// colour uses up one number of the generator, a set one two.
OptionalColour random_colour(std::mt19937_64& rng) {
    if (rng() % 3 == 0) return std::nullopt;
    return static_cast<std::uint8_t>(rng());
}

// The entries aim at the escaping of JSON strings: a tab, quotes and a backslash, the control
// characters 1 and 31, DEL, and characters of two and four bytes in UTF-8. They stay far below the
// 4096 bytes beyond which reading back would fail.
std::string random_text(std::mt19937_64& rng) {
    static const std::vector<std::string> texts = {
        "", "#102030", "colodore", "tab\there \"quoted\" back\\slash", "\x01\x1f\x7f", "caf\xc3\xa9 \xf0\x9f\x98\x80",
        "</script>", "pepto"};
    return texts[rng() % texts.size()];
}

// Settings with every member drawn at random over its whole width; the enumerations step
// through their variants with `i` so that every variant comes up.
Settings random_settings(std::mt19937_64& rng, std::size_t i) {
    // The lines below assign each member, except that place, custom_palette and clock_choice stay
    // unset for some values of i. A member added to Settings has to be added here too, or the
    // round trips will test it with its initial value alone.
    Settings s;
    s.format = static_cast<Mode>(i % kModeCount);
    // The full 64 bits. Numbers above 2^53 would mostly come back changed if a step on the way
    // passed them through a double.
    s.w = rng();
    s.h = rng() % 1000;
    // The divisors, here and below, are the numbers of variants: 2 frame modes, 3 aspects, 6
    // filters, 15 dither methods. A new variant needs its divisor raised or it is not drawn, while
    // a divisor that is too large would cast to a value without a name.
    s.frame.mode = static_cast<FrameMode>(i % 2);
    s.frame.zoom = random_f64(rng);
    // In a braced list the draws happen from left to right, which C++ doesn't promise for function
    // arguments. A seed therefore gives the same settings whatever the compiler.
    s.frame.pan = {random_f64(rng), random_f64(rng)};
    if (i % 2 == 0) s.frame.place = std::array<double, 4>{random_f64(rng), random_f64(rng), 0.5, random_f64(rng)};
    s.frame.rotate = random_f64(rng);
    s.frame.flip_h = rng() % 2;
    s.frame.flip_v = rng() % 2;
    s.frame.aspect = static_cast<Aspect>(i % 3);
    s.frame.filter = static_cast<Filter>(i % 6);
    s.frame.matte = random_text(rng);
    s.tone = {random_f32(rng), random_f32(rng), random_f32(rng), random_f32(rng), random_f32(rng), random_f32(rng), random_f32(rng)};
    s.palette = random_text(rng);
    // True for i = 1, 5, 9 and so on, which are odd, while place is set for even i. The two don't
    // occur together in these settings; merge_base() sets both.
    if (i % 4 == 1) {
        Palette p;
        for (auto& rgb : p.rgb)
            for (auto& c : rgb) c = static_cast<std::uint8_t>(rng());
        s.custom_palette = p;
    }
    for (bool& b : s.allowed) b = rng() % 2;
    s.dither = {static_cast<DitherMethod>(i % 15), random_f32(rng), random_f32(rng), rng() % 2 == 0,
                static_cast<DitherWide>(i % 3)};
    s.edges = {random_f32(rng), static_cast<std::uint32_t>(rng())};
    s.cells = {random_colour(rng), random_colour(rng)};
    // y0 and y1 are drawn independently, so y0 may be the larger. The readers don't mind, as the
    // row with y0 at 300 and y1 at 100 shows.
    s.mixed = {rng(), rng(), static_cast<Chunky>(i % 3)};
    s.ecm = {static_cast<EcmShape>(i % 4), random_f32(rng), rng(), rng() % 2 == 0, rng() % 2 == 0,
             static_cast<EcmMode>(i % 2), rng()};
    s.chars = {{random_colour(rng), random_colour(rng), random_colour(rng), random_colour(rng)}, rng() % 2 == 0, rng(),
               rng() % 2 == 0, rng()};
    for (auto& c : s.sprites.colors) c = static_cast<std::uint8_t>(rng());
    s.sprites.clear = static_cast<std::uint8_t>(rng());
    for (auto& m : s.sprites.matches) m = random_text(rng);
    // From 0 to 10 entries, as this list has no fixed length: the default holds 8, and the reading
    // rows take an empty list and one of nine.
    s.sprites.owns.resize(rng() % 11);
    for (auto& o : s.sprites.owns) o = static_cast<std::uint8_t>(rng());
    s.sprites.auto_ = rng() % 2;
    s.ks.auto_ = rng();
    s.ks.kinds = static_cast<SpriteKinds>(i % 3);
    s.ks.d025 = random_colour(rng);
    s.ks.d026 = random_colour(rng);
    s.ks.blend = random_f32(rng);
    s.ks.pins.resize(rng() % 4);
    // The kind steps with i + j, so neighbouring pins in a list have different kinds and a swapped
    // pair would not compare equal.
    for (std::size_t j = 0; j < s.ks.pins.size(); ++j)
        s.ks.pins[j] = {static_cast<std::int32_t>(rng()), static_cast<std::int32_t>(rng()),
                        static_cast<PinKind>((i + j) % 3), random_colour(rng), static_cast<std::uint32_t>(rng())};
    s.ks.avoid.resize(rng() % 3);
    for (auto& a : s.ks.avoid) a = {static_cast<std::int32_t>(rng()), static_cast<std::int32_t>(rng())};
    s.fli = {random_colour(rng), random_colour(rng)};
    s.scpu.vic = static_cast<Vic>(i % 2);
    s.quality = static_cast<Quality>(i % 2);
    s.clock = static_cast<Clock>(i % 2);
    // Unset when i is a multiple of 3. Otherwise (i / 3) % 2 picks the choice while clock takes i
    // % 2, so the four pairings come up: i = 1 gives clock 1 with choice 0, i = 2 gives 0 with 0,
    // i = 4 gives 0 with 1 and i = 5 gives 1 with 1.
    if (i % 3 != 0) s.clock_choice = static_cast<Clock>((i / 3) % 2);
    return s;
}

// Sends the same settings along several routes and expects them back equal: compact text, indented
// text, bytes, the value form, the text of the value form, and merges. The reads are asserted
// first, because a failed result has no value to compare.
TEST(SettingsJsonRoundTrip, RandomSettingsComeBackEqualThroughTextAndValue) {
    // The fixed seed makes a run repeatable. The rounds share one generator, so round i depends on
    // the draws before it; to look at a failing round alone, the earlier calls of random_settings
    // have to be made first.
    std::mt19937_64 rng(20261214);
    for (std::size_t i = 0; i < 300; ++i) {
        const Settings s = random_settings(rng, i);
        const std::string compact = json::to_json_text(s);
        const std::string indented = json::to_json_text(s, json::Layout::indented);

        const auto from_compact = json::from_json_text<Settings>(compact);
        ASSERT_TRUE(from_compact) << i << ": " << engine_error_display(from_compact.error()) << "\n" << compact;
        EXPECT_EQ(*from_compact, s) << i << "\n" << compact;

        // Uses the record's own reader directly, with the TextReader in the test's hands, so that
        // end_document can confirm that the indented text was read to its end.
        json::TextReader reader(indented);
        const auto from_indented = settings_from_json(reader);
        ASSERT_TRUE(from_indented) << i << ": " << engine_error_display(from_indented.error());
        EXPECT_EQ(*from_indented, s) << i;
        EXPECT_TRUE(reader.end_document()) << i;

        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(compact.data()), compact.size());
        const auto from_bytes = json::from_json_bytes<Settings>(bytes);
        ASSERT_TRUE(from_bytes) << i;
        EXPECT_EQ(*from_bytes, s) << i;

        const Json value = settings_to_value(s);
        // These two optionals are left out when unset, not written as null, and contains() tells
        // the two apart. Comparing the settings read back would not, since both forms read as
        // unset.
        EXPECT_EQ(value.contains("clock_choice"), s.clock_choice.has_value()) << i;
        EXPECT_EQ(value.at("frame").contains("place"), s.frame.place.has_value()) << i;
        const auto from_value = json::from_value<Settings>(value);
        ASSERT_TRUE(from_value) << i << ": " << engine_error_display(from_value.error());
        EXPECT_EQ(*from_value, s) << i;

        // The value's text, with 64-bit digits for the widened floats, reads back the same.
        const auto reparsed = json::parse_json(json::to_json_text(value));
        ASSERT_TRUE(reparsed) << i;
        // Widening a float to a double is exact, and the 64-bit digits read back as that same
        // double, so narrowing gives the original again: 0.15000000596046448 becomes 0.15f.
        const auto from_reparsed = json::from_value<Settings>(*reparsed);
        ASSERT_TRUE(from_reparsed) << i;
        EXPECT_EQ(*from_reparsed, s) << i;

        // An empty patch still sends the base through its value form and back, so this holds
        // because the random numbers are finite.
        const auto merged_empty = merge_settings_value(s, Json::object());
        ASSERT_TRUE(merged_empty) << i << ": " << engine_error_display(merged_empty.error());
        EXPECT_EQ(*merged_empty, s) << i;
        // The whole value laid over the defaults has to give s again. An unset place or
        // clock_choice is not in the value, so the base decides it, and settings_default() leaves
        // both unset. Over merge_base(), which sets them, they would come out set.
        const auto merged_whole = merge_settings_value(settings_default(), value);
        ASSERT_TRUE(merged_whole) << i;
        EXPECT_EQ(*merged_whole, s) << i;
    }
}

// The settings member of a document written with settings_to_pretty_json reads back with
// settings_from_json where a reader of the enclosing object stands.
TEST(SettingsText, PrettySettingsMemberReadsBackInsideADocument) {
    std::mt19937_64 rng(7);
    // The 4 is chosen with care: it gives the mode hiresfli, which the start of the text below
    // spells out. It also sets place, as 4 is even, and clock_choice, as 4 is no multiple of 3.
    const Settings s = random_settings(rng, 4);
    json::Writer w(json::Layout::indented);
    w.begin_object();
    w.key("vardello");
    w.unsigned_integer(1);
    // Called where a key is due in an open object. It writes the key settings itself and then the
    // record, indented one level deeper than its surroundings.
    settings_to_pretty_json(w, s);
    w.end_object();
    const std::string text = w.take();
    EXPECT_TRUE(text.starts_with("{\n  \"vardello\": 1,\n  \"settings\": {\n    \"format\": \"hiresfli\",\n    \"w\": ")) << text;

    json::TextReader r(text);
    // skip_whitespace reports the next character without taking it, so the brace has to be taken
    // with eat() before the first key is asked for.
    ASSERT_EQ(r.skip_whitespace(), '{');
    r.eat();
    // Starts out true because no comma stands before the first key of an object.
    bool first = true;
    std::optional<Settings> read;
    while (true) {
        // The answer has two layers: an error or an optional key, where an empty optional means
        // that the object has no more keys. The error has to be ruled out before *key is looked
        // at.
        auto key = r.next_key(first);
        ASSERT_TRUE(key) << engine_error_display(key.error());
        if (!*key) break;
        ASSERT_TRUE(r.colon());
        if (**key == "settings") {
            // Begins at the member's value, right behind the colon, and stops after the record, so
            // that the loop can go on with the next key or the end of the object.
            auto settings = settings_from_json(r);
            ASSERT_TRUE(settings) << engine_error_display(settings.error());
            read = *settings;
        } else {
            // The value of a key that isn't wanted still has to be read past, here the 1 behind
            // vardello, or the reader would not stand at the next key.
            ASSERT_TRUE(r.skip_value());
        }
    }
    // The loop ended at the closing brace of the enclosing object; this finishes that object, and
    // end_document then confirms that nothing else follows.
    ASSERT_TRUE(r.end_map());
    ASSERT_TRUE(r.end_document());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, s);
}

// ---- Settings over a base ----

Settings merge_base() {
    // Differs from the defaults in members the presets touch or should leave alone, so that a
    // merge falling back to defaults would show: width 320, zoom 1.5, two pins, both clocks at 48.
    // The numbers must be finite to survive a merge. Each call builds a new copy, which the test
    // compares with its base to see that merging left it alone.
    Settings b = settings_default();
    b.format = Mode::hireschars;
    b.w = 320;
    b.frame.zoom = 1.5;
    b.frame.place = std::array<double, 4>{0.1, 0.2, 0.8, 0.9};
    b.tone = {0.1f, 1.2f, 1.5f, 0.9f, 10.0f, 0.3f, 0.05f};
    b.custom_palette = Palette{};
    b.custom_palette->rgb[1] = {255, 255, 255};
    b.palette = "custom";
    b.allowed[3] = false;
    b.ks.d025 = 3;
    b.ks.auto_ = 12;
    b.ks.pins = {Pin{1, 2, PinKind::mc, 4, 1}, Pin{-5, 6, PinKind::hires, std::nullopt, 2}};
    b.clock = Clock::mhz48;
    b.clock_choice = Clock::mhz48;
    return b;
}

TEST(MergeSettingsValue, PresetValuesOverABase) {
    // `values` is the preset as JSON text. With `change` set the merge has to succeed and give the
    // changed base; without it the merge has to fail with `error`, the message as it reads before
    // a preset's name is put in front.
    struct Case {
        std::string values;
        std::function<void(Settings&)> change; // applied to the base; null when the merge fails
        std::string error;
    };
    const std::string mode_list = kModeList;
    // Objects are laid over the base member by member, while other kinds replace what is there. So
    // a ks of [10] gives a fresh KoalaSprites with auto at 10 and drops the base's pins, and
    // ["hires"] discards the whole base, its missing elements coming from settings_default(). Null
    // empties an optional such as place but is refused for a record such as tone.
    const std::vector<Case> cases = {
        {"{}", [](Settings&) {}, ""},
        {R"({"tone": {"gamma": 2}})", [](Settings& s) { s.tone.gamma = 2.0f; }, ""},
        {R"({"frame": {"zoom": 2}})", [](Settings& s) { s.frame.zoom = 2.0; }, ""},
        {R"({"frame": {"place": null}})", [](Settings& s) { s.frame.place.reset(); }, ""},
        {R"({"custom_palette": null, "clock_choice": null})",
         [](Settings& s) {
             s.custom_palette.reset();
             s.clock_choice.reset();
         },
         ""},
        {R"({"ks": {"pins": []}})", [](Settings& s) { s.ks.pins.clear(); }, ""},
        {R"({"ks": [10]})", [](Settings& s) { s.ks = KoalaSprites{}, s.ks.auto_ = 10; }, ""},
        {R"({"format": "hires", "zoom": 3})", [](Settings& s) { s.format = Mode::hires; }, ""},
        {R"({"clock": {"64": null}})", [](Settings& s) { s.clock = Clock::mhz64; }, ""},
        {R"({"sprites": {"clear": 2}})", [](Settings& s) { s.sprites.clear = 2; }, ""},
        {R"(["hires"])", [](Settings& s) { s = settings_default(), s.format = Mode::hires; }, ""},
        {R"({"tone": null})", nullptr, "invalid type: null, expected struct Tone"},
        {R"({"allowed": [true, false]})", nullptr, "invalid length 2, expected an array of length 16"},
        {R"("hires")", nullptr, "invalid type: string \"hires\", expected struct Settings"},
        {"5", nullptr, "invalid type: integer `5`, expected struct Settings"},
        {R"({"w": -1, "format": "nope"})", nullptr, "unknown variant `nope`, expected " + mode_list},
        {R"({"clock": 64})", nullptr, "invalid type: integer `64`, expected string or map"},
        {R"({"clock": {}})", nullptr, "invalid value: map, expected map with a single key"},
        {R"({"ks": {"pins": [{"x": 3}]}})", nullptr, "missing field `y`"},
    };
    const Settings base = merge_base();
    for (const Case& c : cases) {
        const auto values = json::parse_json(c.values);
        ASSERT_TRUE(values) << c.values;
        // Kept for comparison afterwards: the result comes in the return value, and the preset has
        // to stay as it was, since the same values are used for two merges.
        const Json values_before = *values;
        const auto raw = merge_settings_value(base, *values);
        // The same merge under a preset's name. A success gives the same settings; a failure puts
        // the name in front of the message and changes the error's kind from Json to Message.
        const auto named = merge_settings_value(base, "Crisp", *values);
        EXPECT_EQ(base, merge_base()) << c.values;
        EXPECT_EQ(*values, values_before) << c.values;
        // A std::function made from nullptr is empty and tests false, which marks the cases that
        // have to fail. That is why the empty patch, which succeeds, carries a function that does
        // nothing.
        if (c.change) {
            ASSERT_TRUE(raw) << c.values << ": " << engine_error_display(raw.error());
            ASSERT_TRUE(named) << c.values;
            Settings expected = base;
            c.change(expected);
            EXPECT_EQ(*raw, expected) << c.values << "\n" << json::to_json_text(*raw);
            EXPECT_EQ(*named, expected) << c.values;
        } else {
            ASSERT_FALSE(raw) << c.values;
            EXPECT_EQ(raw.error().kind(), EngineError::Kind::Json);
            EXPECT_EQ(engine_error_display(raw.error()), c.error) << c.values;
            ASSERT_FALSE(named) << c.values;
            EXPECT_EQ(named.error().kind(), EngineError::Kind::Message);
            EXPECT_EQ(engine_error_display(named.error()), "the preset Crisp doesn't fit these settings: " + c.error);
        }
    }
}

// A base holding a non-finite number fails for every preset that leaves that member alone.
TEST(MergeSettingsValue, NonFiniteBaseMembersFailUnlessReplaced) {
    Settings base = settings_default();
    // Merging sends the base through its value form, where infinity becomes null, and the reader
    // wants an f32 there. An empty patch leaves that null in place. One that sets hue overwrites
    // it before the settings are read, so the same base is then accepted.
    base.tone.hue = std::numeric_limits<float>::infinity();
    const auto kept = merge_settings_value(base, Json::object());
    ASSERT_FALSE(kept);
    EXPECT_EQ(engine_error_display(kept.error()), "invalid type: null, expected f32");
    const auto replaced = merge_settings_value(base, *json::parse_json(R"({"tone": {"hue": 4}})"));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->tone.hue, 4.0f);
}

TEST(JsonMergeValues, ObjectsMergeMemberByMemberAnythingElseReplaces) {
    // One member for each way of merging: f is an object on both sides, n is set to null, a and s
    // are replaced by something else, and new exists in the patch alone.
    Json target = *json::parse_json(R"({"f": {"x": 1, "y": 2}, "n": 3, "a": [1, 2, 3], "s": {"k": 1}})");
    const Json patch = *json::parse_json(R"({"f": {"x": 5}, "n": null, "a": [9], "s": "t", "new": {"deep": {}}})");
    json::json_merge_values(target, patch);
    // f takes the new x and keeps its y. Unlike in a JSON Merge Patch, null is stored and does not
    // remove n, which is how a preset can empty an optional. Arrays are not joined: [9] takes the
    // place of [1, 2, 3]. An empty object inside a new member is kept.
    EXPECT_EQ(json::to_json_text(target), R"({"a":[9],"f":{"x":5,"y":2},"n":null,"new":{"deep":{}},"s":"t"})");
    Json scalar = 5;
    // A target that isn't an object gives way to the whole patch. The reading rows for
    // enumerations rely on this, as their absent form is a plain string.
    json::json_merge_values(scalar, patch);
    EXPECT_EQ(scalar, patch);
}

// ---- Key order as an outside reader sees it ----

// Each record's keys in the order its writer puts them, as the tables of the JSON form list them.
const std::vector<std::string> kSettingsKeys = {
    "format", "w", "h", "frame", "tone", "palette", "custom_palette", "allowed", "dither", "edges", "cells",
    "mixed", "ecm", "chars", "sprites", "ks", "fli", "scpu", "quality", "clock", "clock_choice"};
// place is listed here and clock_choice above, though both are left out when unset. Settings
// compared with these lists therefore have to set them, and merge_base() does.
const std::vector<std::string> kFrameKeys = {"mode", "zoom", "pan", "place", "rotate", "flip_h", "flip_v",
                                             "aspect", "filter", "matte"};
const std::vector<std::string> kToneKeys = {"brightness", "contrast", "gamma", "saturation", "hue", "sharpen", "black"};
const std::vector<std::string> kPaletteKeys = {"rgb"};
const std::vector<std::string> kDitherKeys = {"method", "strength", "spread", "serpentine", "wide"};
const std::vector<std::string> kEdgesKeys = {"protect", "grow"};
const std::vector<std::string> kCellsKeys = {"bg", "reserve"};
const std::vector<std::string> kMixedKeys = {"y0", "y1", "chunky"};
const std::vector<std::string> kEcmKeys = {"shape", "cut", "limit", "reduce", "clean", "mode", "reserved"};
const std::vector<std::string> kCharsKeys = {"colors", "per_char", "limit", "reduce", "reserved"};
const std::vector<std::string> kSheetKeys = {"colors", "clear", "matches", "owns", "auto"};
// Reading a record in array form follows the same order: [[10, 20]] in the reading table is a pin
// with x 10 and y 20.
const std::vector<std::string> kPinKeys = {"x", "y", "kind", "own", "id"};
const std::vector<std::string> kAvoidKeys = {"x", "y"};
const std::vector<std::string> kSpritesKeys = {"auto", "kinds", "d025", "d026", "blend", "pins", "avoid"};
const std::vector<std::string> kFliKeys = {"d025", "d026"};
const std::vector<std::string> kScpuKeys = {"vic"};

// Works on a copy, so the constants keep their declaration order. std::string compares byte by
// byte, which is the order of the value form: x, y, kind, own, id becomes id, kind, own, x, y.
std::vector<std::string> sorted_keys(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

// python3's json module reports each object's keys in the order the text holds them (inner
// objects first); the text form must show declaration order, the value form bytewise order, and
// python's own sorted compact dump of the value form must be our text byte for byte.
TEST(SettingsJsonKeyOrder, Python3SeesDeclarationOrderInTextAndKeyOrderInValues) {
    // Without python3 the test fails with a message about the tool; it is not skipped.
    ASSERT_TRUE(testing::find_tool("python3")) << testing::missing_tool_text("python3", "python3");
    testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // merge_base() sets custom_palette, place and clock_choice, so their keys occur in the files.
    // The lists are cut to one pin and one avoided position, because each object adds an entry to
    // the key lists compared below.
    Settings s = merge_base();
    s.ks.pins.resize(1);
    s.ks.avoid = {Avoid{7, -8}};
    testing::write_text(dir.file("text.json"), json::to_json_text(s, json::Layout::indented));
    testing::write_text(dir.file("value.json"), json::to_json_text(settings_to_value(s), json::Layout::indented));
    testing::write_text(dir.file("default.json"), kDefaultValueText);
    // json calls the hook when an object closes, so the outermost keys come last in seen. The
    // default text is loaded without the hook and dumped again with sorted keys and no spaces. The
    // script opens its files by bare name, so it has to run in the directory that holds them.
    testing::write_text(dir.file("keys.py"),
                        "import json, sys\n"
                        "def keys_of(path):\n"
                        "    seen = []\n"
                        "    def hook(pairs):\n"
                        "        seen.append([k for k, _ in pairs])\n"
                        "        return dict(pairs)\n"
                        "    json.load(open(path, encoding='utf-8'), object_pairs_hook=hook)\n"
                        "    return seen\n"
                        "out = {'text': keys_of('text.json'), 'value': keys_of('value.json')}\n"
                        "default = json.load(open('default.json'))\n"
                        "out['default'] = json.dumps(default, sort_keys=True, separators=(',', ':'))\n"
                        "open('keys.json', 'w').write(json.dumps(out))\n");
    ASSERT_EQ(testing::run_in(dir, "python3 keys.py"), 0) << testing::read_text(dir.file("tool.log"));
    const auto keys = json::parse_json(testing::read_text(dir.file("keys.json")));
    ASSERT_TRUE(keys);

    // The order in which the objects close in the settings text. Arrays give no entry, so allowed
    // is missing here. Pins and avoided positions lie inside ks, so their keys come before
    // kSpritesKeys, and the settings object closes last.
    const std::vector<std::vector<std::string>> text_order = {
        kFrameKeys, kToneKeys, kPaletteKeys, kDitherKeys, kEdgesKeys, kCellsKeys, kMixedKeys, kEcmKeys, kCharsKeys,
        kSheetKeys, kPinKeys, kAvoidKeys, kSpritesKeys, kFliKeys, kScpuKeys, kSettingsKeys};
    // The same sixteen objects in the order they close when the keys are sorted: cells, chars,
    // custom_palette, dither and so on. Inside ks, avoid now comes before pins, so those two lists
    // change places against the text form.
    std::vector<std::vector<std::string>> value_order = {
        kCellsKeys, kCharsKeys, kPaletteKeys, kDitherKeys, kEcmKeys, kEdgesKeys, kFliKeys, kFrameKeys, kAvoidKeys,
        kPinKeys, kSpritesKeys, kMixedKeys, kScpuKeys, kSheetKeys, kToneKeys, kSettingsKeys};
    // The list above fixes the order of the objects; this puts the keys within each one into the
    // order of the value form.
    for (auto& k : value_order) k = sorted_keys(k);
    EXPECT_EQ(keys->at("text").get<std::vector<std::vector<std::string>>>(), text_order);
    EXPECT_EQ(keys->at("value").get<std::vector<std::vector<std::string>>>(), value_order);
    // Python writes the shortest digits that read back as the same double and keeps .0 on whole
    // floats, so equality shows that our text follows the same rules for the numbers in the
    // defaults.
    EXPECT_EQ(keys->at("default").get<std::string>(), kDefaultValueText);
}

} // namespace
} // namespace vardello
