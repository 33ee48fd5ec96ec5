// The settings and their sub-records in JSON: every reader from a parsed value, from text and
// from bytes against the record rules' edge cases; the value form's exact text; round trips of
// random settings; presets laid over a base; the written key order as python3 reads it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error.hpp"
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
    // Takes JSON that is already parsed, so its errors carry no line or column.
    std::function<Result<Json>(const Json&)> value;
    // Reads from the reader's current place and leaves the reader with the caller, which is why
    // read_row can go on to ask it whether the document has ended.
    std::function<Result<Json>(json::TextReader&)> text;
    std::function<Result<Json>(std::span<const std::uint8_t>)> bytes;
    Json absent; // the value form of what a reader gives for an empty object or array
};

// Brings a read of any record type to one common type, so that a single table and a single
// comparison serve all the records. An error passes through unchanged, which matters because the
// rows compare its message to the letter.
template <class T>
Result<Json> as_value(const Result<T>& read) {
    // This has to come before the dereference below, since a failed read holds no record to
    // convert.
    if (!read) return std::unexpected(read.error());
    return json::to_value(*read);
}

// T is named at each call because it can't be deduced from a lambda or from the `{}` that several
// entries pass as the absent record. The value and text readers are handed in, while the bytes
// reader is always json::from_json_bytes<T>, so a new record needs that template to work for its
// type as well.
template <class T>
Readers readers_of(std::function<Result<T>(const Json&)> from_value, std::function<Result<T>(json::TextReader&)> from_text,
                   const T& absent) {
    // The lambdas capture the two reader functions by value. They are stored in a table that lives
    // on after this call, so a reference to the parameters would dangle. The absent record is
    // converted here once, and the table keeps only its value form.
    return Readers{
        [from_value](const Json& v) { return as_value(from_value(v)); },
        [from_text](json::TextReader& r) { return as_value(from_text(r)); },
        [](std::span<const std::uint8_t> b) { return as_value(json::from_json_bytes<T>(b)); },
        json::to_value(absent),
    };
}

// Maps the record name used in a row to its readers. The names are only keys for the rows below: a
// trailing question mark marks the entries whose type is an optional, and "pins", "avoid" and
// "allowed" are bare arrays rather than records with named members.
const std::map<std::string, Readers>& reader_table() {
    // Built on the first call and shared from then on, so the iterators that the test takes from
    // it stay valid. The last argument of each entry is the base its "ok:" rows are laid over.
    // Settings and SpriteSheet name a function for theirs, and most others pass an empty
    // initialiser. The enumerations have no empty form, so they pass one of their variants; their
    // "ok:" rows give a whole string, which takes the place of that variant.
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
        {"Clock?", readers_of<std::optional<Clock>>(
                       [](const Json& v) { return json::from_value<std::optional<Clock>>(v); },
                       opt_clock_from_json_text, {})},
    };
    return table;
}

// `expected` is "err:" and the exact message, or "ok:" and a JSON value that, laid over the
// record's absent value form, gives the value form of what was read ("ok:{}": the absent record).
// Flavour "all" runs value, text and bytes and expects the same of each (rows without position).
struct Row {
    // All four are plain text, so a row shows exactly what is read and what must come out.
    // Expected errors of the text and bytes flavours end in "at line L column C" and those of the
    // value flavour do not, so an input that is refused by both needs a row for each. Accepted
    // inputs can mostly share one "all" row.
    std::string record, flavour, input, expected;
};

// Writes a JSON array of sixteen copies of the element, with a separator before each but the
// first. With "true" the result is 96 characters long: 64 for the words, 30 for the fifteen
// separators and 2 for the brackets. Rows that expect a column number depend on this exact
// spacing.
std::string sixteen(const std::string& element) {
    std::string out = "[";
    for (int i = 0; i < 16; ++i) out += (i ? ", " : "") + element;
    return out + "]";
}

// Writes a JSON array of `count` triples that are black except for the last. A distinct last
// triple shows that the reader went through the whole array and kept its order. It also lets a row
// put its fault at the very end: triples(16, "[255, 0, 256]") has fifteen good entries, then 255,
// which still fits a byte, and 256, which does not. A count of 0 gives "[]" and leaves `last`
// unused.
std::string triples(int count, const std::string& last = "[1, 2, 3]") {
    std::string out = "[";
    // For count 1 the first entry is already the last, so the output is `last` alone.
    for (int i = 0; i < count; ++i) out += (i ? ", " : "") + std::string(i + 1 == count ? last : "[0, 0, 0]");
    return out + "]";
}

// The tail of the unknown variant message for Mode, shared by the rows that expect it. Both the
// names and their order are compared, so a mode that is added, renamed or moved has to change here
// too. Lists of three or more variants open with "one of", whereas the rows for a pair, such as
// Quality, expect "`fast` or `best`" without it.
const std::string kModeList =
    "one of `hires`, `koala`, `hiresspr`, `koalaspr`, `hiresfli`, `koalafli`, `afli`, `fli`, `ecm`, `hireschars`, "
    "`mcchars`, `ecmchars`, `sprites`, `hires16`, `mixed`, `chunky160`, `chunky80`, `hires240`, `koalascpu`";

// Several inputs appear twice because the readers meet problems in a different order. For {"w":
// -1, "format": "nope"} the text reader stops at the first bad member in the input, w, at column
// 8; the value reader reports format instead. Repeated keys differ too: the text reader refuses
// {"w": 100, "w": 100} at column 14, the closing quote of the second key, while the value flavour
// accepts it, and {"zoom": 1, "zoom": 2} read that way gives 2.0.
std::vector<Row> rows() {
    // The right number of flags, all set. It also equals the default of `allowed`, since the full
    // Settings array below contains it and is expected to read as the absent record.
    const std::string t16 = sixteen("true");
    // One flag short. A row for `allowed` also takes its tail from position 11, just after the
    // second flag: "[true, true, null" plus that tail has 2 + 1 + 13 = 16 elements, so the length
    // is right and the null is the only thing wrong.
    const std::string t15 = "[true, true, true, true, true, true, true, true, true, true, true, true, true, true, true]";
    // Drops the closing bracket of the fifteen and adds two more flags. The fifteen without their
    // bracket take 89 characters, the sixteenth flag ends at column 95, and the seventeenth starts
    // at column 98, which is where the text reader is expected to report trailing characters.
    const std::string t17 = t15.substr(0, t15.size() - 1) + ", true, true]";
    // Settings written as an array with its 21 members in order, each holding its default; the
    // empty objects stand for nested records left at their defaults. The closing bracket is
    // missing on purpose, so that a row can add "]" for a complete array or ", 5]" for one element
    // too many. The text so far is 202 characters long, which puts the extra 5 at column 205, as
    // the row expects. A new member of Settings changes this string, the 22 in the message and
    // that column.
    const std::string defaults21 = R"(["koala", 160, 200, {}, {}, "colodore", null, )" + t16 +
                                   R"(, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, "fast", "64", null)";
    // An array that is too short or too long is refused in different words. When elements are
    // missing, both forms say "invalid length" with the count found. When there are too many, the
    // value form knows the full count and says "invalid length 22, expected fewer elements in
    // array", while the text form stops at the first extra element and says "trailing characters".
    // Records written as arrays may end early if the members left out have defaults: ["hires",
    // 320] is a complete Settings, but [[10]] is refused as a list of pins, because a pin must
    // have both x and y.
    return {
        // Settings: lenient about what is missing, strict about what is there.
        {"Settings", "all", "{}", "ok:{}"},
        {"Settings", "all", "[]", "ok:{}"},
        {"Settings", "all", R"(["hires", 320])", R"(ok:{"format":"hires","w":320})"},
        {"Settings", "all", R"(["koala", 160])", "ok:{}"},
        {"Settings", "all", defaults21 + "]", "ok:{}"},
        {"Settings", "text", defaults21 + ", 5]", "err:trailing characters at line 1 column 205"},
        {"Settings", "value", defaults21 + ", 5]", "err:invalid length 22, expected fewer elements in array"},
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
        {"Settings", "value", R"({"format": {"Koala": 5}})", "err:unknown variant `Koala`, expected " + kModeList},
        {"Settings", "text", R"({"format": {"Koala": 5}})",
         "err:unknown variant `Koala`, expected " + kModeList + " at line 1 column 19"},
        {"Settings", "value", R"({"w": -1, "format": "nope"})", "err:unknown variant `nope`, expected " + kModeList},
        {"Settings", "text", R"({"w": -1, "format": "nope"})", "err:invalid value: integer `-1`, expected usize at line 1 column 8"},
        {"Settings", "value", R"({"w": 1.5})", "err:invalid type: floating point `1.5`, expected usize"},
        {"Settings", "text", R"("koala")", "err:invalid type: string \"koala\", expected struct Settings at line 1 column 7"},
        {"Settings", "value", "5", "err:invalid type: integer `5`, expected struct Settings"},
        {"Settings", "text", R"({"format": "hires", "w": 1)", "err:EOF while parsing an object at line 1 column 26"},
        {"Settings", "text", R"({"format": "koala", "format": "hires"})", "err:duplicate field `format` at line 1 column 28"},
        {"Settings", "value", R"({"quality": "Best"})", "err:unknown variant `Best`, expected `fast` or `best`"},
        {"Settings", "value", R"({"custom_palette": {}})", "err:missing field `rgb`"},
        {"Settings", "all", R"({"custom_palette": null})", "ok:{}"},
        {"Settings", "value", R"({"custom_palette": {"rgb": )" + triples(15) + "}}",
         "err:invalid length 15, expected an array of length 16"},
        {"Settings", "value", R"({"ks": {"pins": [{"x": 3}]}})", "err:missing field `y`"},
        {"Settings", "all", R"({"ks": {"pins": [{"x": 3, "y": -4}]}})",
         R"(ok:{"ks":{"pins":[{"x":3,"y":-4,"kind":"auto","own":null,"id":0}]}})"},
        {"Settings", "value", R"({"cells": {"bg": 300}})", "err:invalid value: integer `300`, expected u8"},
        {"Settings", "all", R"({"cells": {"bg": 20}})", R"(ok:{"cells":{"bg":20}})"},
        {"Settings", "value", R"({"allowed": )" + t15 + "}", "err:invalid length 15, expected an array of length 16"},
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
        {"FrameSettings", "value", R"({"flip_v": 0})", "err:invalid type: integer `0`, expected a boolean"},
        {"FrameSettings", "value", R"({"aspect": "PAL"})", "err:unknown variant `PAL`, expected one of `square`, `pal`, `ntsc`"},
        {"FrameSettings", "value", R"({"mode": "Fit"})", "err:unknown variant `Fit`, expected `fill` or `fit`"},
        {"FrameSettings", "value", R"({"filter": "cubic"})",
         "err:unknown variant `cubic`, expected one of `lanczos`, `box`, `bilinear`, `nearest`, `majority`, `lanczosclean`"},
        {"FrameSettings", "all", R"({"zoom": -3, "rotate": 720, "pan": [-9, 9]})",
         R"(ok:{"zoom":-3.0,"rotate":720.0,"pan":[-9.0,9.0]})"},
        {"FrameSettings", "text", R"({"zoom": 1, "zoom": 2})", "err:duplicate field `zoom` at line 1 column 18"},
        {"FrameSettings", "value", R"({"zoom": 1, "zoom": 2})", R"(ok:{"zoom":2.0})"},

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
        {"Palette?", "value", R"({"rgb": )" + triples(16, "[255, 0, 256]") + "}", "err:invalid value: integer `256`, expected u8"},
        {"Palette?", "all", R"({"rgb": )" + triples(16) + R"(, "name": "mine"})",
         R"(ok:{"rgb":[[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[1,2,3]]})"},
        {"Palette?", "all", "[" + triples(16) + "]",
         R"(ok:{"rgb":[[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[1,2,3]]})"},
        {"Palette?", "value", "5", "err:invalid type: integer `5`, expected struct Palette"},

        // The allowed colours: exactly 16 flags.
        {"allowed", "value", t15, "err:invalid length 15, expected an array of length 16"},
        {"allowed", "value", t17, "err:invalid length 17, expected fewer elements in array"},
        {"allowed", "text", t17, "err:trailing characters at line 1 column 98"},
        {"allowed", "value", "[true, true, null" + t15.substr(11), "err:invalid type: null, expected a boolean"},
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
        {"SpriteSheet", "value", R"({"colors": [1, 2, 3]})", "err:invalid length 3, expected an array of length 4"},
        {"SpriteSheet", "value", R"({"colors": [4, 0, 12, 1, 5]})", "err:invalid length 5, expected fewer elements in array"},
        {"SpriteSheet", "text", R"({"colors": [4, 0, 12, 1, 5]})", "err:trailing characters at line 1 column 26"},
        {"SpriteSheet", "bytes", R"({"colors": [4, 0, 12, 1, 5]})", "err:trailing characters at line 1 column 26"},
        {"SpriteSheet", "value", R"({"colors": 4})", "err:invalid type: integer `4`, expected an array of length 4"},
        {"SpriteSheet", "value", R"({"owns": null})", "err:invalid type: null, expected a sequence"},
        {"SpriteSheet", "value", R"({"owns": [256]})", "err:invalid value: integer `256`, expected u8"},
        {"SpriteSheet", "value", R"({"auto": 1})", "err:invalid type: integer `1`, expected a boolean"},
        {"SpriteSheet", "value", R"({"clear": 256})", "err:invalid value: integer `256`, expected u8"},

        // Enumerations read alone
        {"Mode", "all", R"({"koala": null})", R"(ok:"koala")"},
        {"Mode", "all", R"("hires240")", R"(ok:"hires240")"},
        {"Mode", "value", R"({"koala": null, "hires": null})", "err:invalid value: map, expected map with a single key"},
        {"Mode", "text", R"({"koala": null, "hires": null})", "err:expected value at line 1 column 14"},
        {"Mode", "value", R"(" koala")", "err:unknown variant ` koala`, expected " + kModeList},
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

// Runs one input through the reader that the flavour names and returns the record's value form or
// the error. "value" and "bytes" are matched by name and anything else goes to the text reader.
// "all" is not handled here: the test splits it into the three flavours before calling.
Result<Json> read_row(const Readers& readers, const std::string& flavour, const std::string& input) {
    if (flavour == "value") {
        // Repeated keys get through this parse, so the value flavour can't report them as the text
        // flavour does.
        const auto parsed = json::parse_json(input);
        // The prefix keeps a failure of the parse itself apart from an error of the record reader.
        // No row expects a message that begins this way, so an input with broken syntax under this
        // flavour fails its row and the printed message shows the reason.
        if (!parsed) return std::unexpected(EngineError::message("did not parse: " + engine_error_display(parsed.error())));
        return readers.value(*parsed);
    }
    if (flavour == "bytes") {
        // The span only views the row's own string, which outlives the call, so nothing is copied.
        // The length comes from size() and not from a terminating zero.
        return readers.bytes(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    }
    json::TextReader reader(input);
    auto read = readers.text(reader);
    // The record's own error has to be returned before the end is checked. After a failed read the
    // reader may stand in the middle of the input, and a complaint about the end would hide the
    // message that the row expects.
    if (!read) return read;
    // The record reader handles one value, so what follows it in the input is a separate question.
    // Without this check a row could pass although text was left over after a complete value.
    if (auto end = reader.end_document(); !end) return std::unexpected(end.error());
    return read;
}

// For each row this finds the readers, runs the flavours asked for and compares the outcome.
// Mistakes in the table itself, such as an unknown record name or an expected text that can't be
// used, end the test through ASSERT. A wrong result from a reader is recorded, and the loop goes
// on, so one run lists all the rows that differ.
TEST(SettingsJsonReading, EveryCaseGivesItsExactOutcome) {
    for (const Row& row : rows()) {
        const auto found = reader_table().find(row.record);
        // A misspelt record name has to stop here, because `found` is dereferenced further down
        // and would be the end iterator.
        ASSERT_NE(found, reader_table().end()) << row.record;
        // "all" becomes three separate reads of the same input, each compared with the same
        // expected text, so agreement between the flavours follows from each of them matching the
        // row.
        const std::vector<std::string> flavours =
            row.flavour == "all" ? std::vector<std::string>{"value", "text", "bytes"} : std::vector<std::string>{row.flavour};
        for (const std::string& flavour : flavours) {
            const auto read = read_row(found->second, flavour, row.input);
            // Names the record, flavour and input in each failure, since the loop gives no other
            // hint which row was at work.
            const std::string what = row.record + " " + flavour + " " + row.input;
            if (row.expected.starts_with("err:")) {
                // Both outcomes are turned into text with their own prefix. If the input is
                // accepted by mistake, the left side starts with "ok:" and can't equal the
                // expected error, and the failure then prints the record that was read. Only the
                // chosen arm of the conditional runs, so error() is not called on a successful
                // read.
                EXPECT_EQ(read ? "ok:" + json::to_json_text(*read) : "err:" + engine_error_display(read.error()), row.expected)
                    << what;
                continue;
            }
            // Catches a row whose expected text has neither prefix. The next step cuts off three
            // characters without looking at them, so "ok:{}" leaves "{}".
            ASSERT_TRUE(row.expected.starts_with("ok:")) << what;
            const auto patch = json::parse_json(row.expected.substr(3));
            ASSERT_TRUE(patch) << what;
            // A copy, because the merge changes its first argument in place and the absent form in
            // the table is shared by later rows of the same record.
            Json expected = found->second.absent;
            // Lets a row state only what differs from the absent record. For {"frame": {"zoom":
            // 2}} the row names zoom alone, and the rest of the frame and of the settings comes
            // from the base. Elements of a list have no such base, so the rows for pins spell out
            // kind, own and id even when the input leaves them out.
            json::json_merge_values(expected, *patch);
            // Reported as a failure without ending the test. The `continue` is needed, as the
            // comparison below dereferences `read`, which holds an error here.
            if (!read) {
                ADD_FAILURE() << what << ": " << engine_error_display(read.error());
                continue;
            }
            // Compares the whole record, so a member that changed without being named in the row
            // fails as well. Numbers have to be given as the record stores them: Tone holds 32-bit
            // floats, so an input of 0.1 is expected as 0.10000000149011612, the nearest such
            // float written out as a double, and 1e39, which is beyond their range, is expected as
            // null.
            EXPECT_EQ(*read, expected) << what << "\n  read: " << json::to_json_text(*read)
                                       << "\n  want: " << json::to_json_text(expected);
        }
    }
}

} // namespace
} // namespace vardello
