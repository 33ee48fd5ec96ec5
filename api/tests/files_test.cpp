// The file commands: the settings a new picture starts with (on pictures ImageMagick makes), the
// roads of "open_file" and "open_file_bytes" with their failures, the exact reopening of an
// enlarged screen export, and "export" / "export_targets" checked with identify and pngcheck.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/files/new_picture_settings.hpp"
#include "api/files/open_picture.hpp"
#include "api/state/app.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/files.hpp"
#include "bitmap_fixtures.hpp"
#include "call_driver.hpp"
#include "colour/palette.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/settings_change.hpp"
#include "edits/overlay.hpp"
#include "export/targets.hpp"
#include "api/args/reply_writers.hpp"
#include "external_tool.hpp"
#include "json/value.hpp"
#include "settings/normalize.hpp"
#include "settings/settings_value.hpp"
#include "source/source.hpp"

namespace vardello::api {
namespace {

using testing::call;
using testing::CallResult;
using vardello::testing::read_bytes;
using vardello::testing::read_text;
using vardello::testing::run_in;
using vardello::testing::ScratchDir;
using vardello::testing::write_bytes;
using vardello::testing::write_text;
using Bytes = std::vector<std::uint8_t>;

// Compared whole where it stands alone. A preset that brings its own framing quotes the same
// sentence in brackets, with a small first letter and without the full stop, so a change of
// wording here has to be made in ThePresetNotes too.
constexpr std::string_view kShapeNote =
    "The picture's shape differs from the format's: it is fitted inside the frame (Crop to fill, in the Frame tool's "
    "bar, fills it instead).";
constexpr std::string_view kPixelArtNote = "Looks like pixel art: framed to fit, scaled by majority, no dither.";

// `convert -seed 5 {args} {file}` in the folder; the file's bytes.
Bytes magick(const ScratchDir& dir, const std::string& args, const std::string& file = "picture.png") {
    // The fixed seed gives the same noise on each run, so colour counts and expected notes don't
    // vary. This is an EXPECT because a fatal ASSERT can't be used in a function that returns a
    // value.
    EXPECT_EQ(run_in(dir, "convert -seed 5 " + args + " " + file), 0) << read_text(dir.file("tool.log"));
    return read_bytes(dir.file(file));
}

DecodedPicture decoded(const Bytes& bytes) {
    Result<DecodedPicture> picture = decode_picture(bytes);
    EXPECT_TRUE(picture.has_value());
    // After a failed decoding the test is already marked as failed; an empty picture lets the
    // caller go on without reading a missing result.
    return picture ? std::move(*picture) : DecodedPicture{};
}

Settings settings_for(Mode mode) {
    // As a fresh document of the mode has them: the mode's own size.
    Settings s = settings_default();
    s.format = mode;
    // Zero leaves the size open, and normalize_settings fills in the one that belongs to the mode.
    // Keeping the default's numbers would carry the size of another format into this one.
    s.w = 0;
    s.h = 0;
    return normalize_settings(s).get();
}

// A w × h picture of `colours` distinct opaque colours, colour i at pixel i modulo that count.
DecodedPicture counted_colours(std::uint32_t w, std::uint32_t h, std::uint32_t colours) {
    DecodedPicture picture;
    picture.width = w;
    picture.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // The count must be at least 1 for the modulo, and at most 256 for the colours to stay
        // distinct.
        const std::uint32_t c = i % colours;
        // The red byte wraps from colour 86 on (86 * 3 = 258 becomes 2), but the green byte is the
        // colour's own number, so two colours below 256 never coincide.
        picture.pixels.insert(picture.pixels.end(), {static_cast<std::uint8_t>(c * 3), static_cast<std::uint8_t>(c), 7, 255});
    }
    return picture;
}

std::string note_of(const NewPictureChoice& choice) { return choice.note.value_or("(none)"); }

// ---------------------------------------------------------------------------------------------
// Settings for a new picture

struct FramingCase {
    const char* what;
    Mode mode;
    std::string magick; // the picture ImageMagick makes
    FrameMode frame_mode;
    Filter filter;
    // The expected size counts the format's own pixels, so a screen of wide pixels is 160 across
    // and a hires one 320.
    std::uint64_t w;
    std::uint64_t h;
    std::string note; // empty: none
};

// A photograph-like picture of thousands of colours: W x H, or a tenth of each under the sanitizers
// (the same shape, still past the pixel-art colour count, and the same branches taken).
std::string noise_photo(int w, int h) {
#ifdef VARDELLO_SANITIZED
    // The sizes passed in this file are multiples of ten, so nothing is lost in the division: 2100
    // x 1000 becomes 210 x 100, still 2.1 to 1 and still past the threshold.
    w /= 10;
    h /= 10;
#endif
    return "-size " + std::to_string(w) + "x" + std::to_string(h) + " xc: +noise Random";
}

TEST(NewPictureSettingsTest, FramingSizingAndPixelArtByTheTable) {
    ScratchDir dir;
    const std::string shape(kShapeNote);
    const std::string pixel_art(kPixelArtNote);
    // Framing compares the picture's shape with the screen's 320 / 200 = 1.6. 640 x 480 is 1.333,
    // off by a factor of 1.2, and fills; 480 x 640 is 0.75, off by 2.13, and is fitted; 2100 x
    // 1000 is 2.1, off by 1.3125, and is fitted as well. Pictures of few colours are fitted with
    // the majority filter whatever their shape.
    const FramingCase cases[] = {
        {"hires 640 x 480 fills", Mode::hires, noise_photo(640, 480), FrameMode::fill, Filter::lanczos, 320, 200, ""},
        {"hires 480 x 640 fits", Mode::hires, noise_photo(480, 640), FrameMode::fit, Filter::lanczos, 320, 200, shape},
        // (2000 / 1000) / (320 / 200) is 1.25 exactly: on the threshold, not over it.
        {"koala on ln 1.25", Mode::koala, noise_photo(2000, 1000), FrameMode::fill, Filter::lanczos, 160, 200, ""},
        {"koala past ln 1.25", Mode::koala, noise_photo(2100, 1000), FrameMode::fit, Filter::lanczos, 160, 200, shape},
        {"2 x 2 of 4 colours", Mode::koala, "-size 2x2 xc: +noise Random", FrameMode::fit, Filter::majority, 160, 200, pixel_art},
        {"flat two colours", Mode::koala, "-size 400x250 'xc:#203040' -fill '#c0a060' -draw 'rectangle 40,30 220,150'",
         FrameMode::fit, Filter::majority, 160, 200, pixel_art},
        {"mcchars sized", Mode::mcchars, "-size 100x30 xc: +noise Random", FrameMode::fit, Filter::lanczos, 52, 32,
         "Sized from the picture: 52 \u00d7 32, each wide pixel two source pixels across."},
        {"mcchars sized, flat", Mode::mcchars, "-size 100x30 'xc:#203040'", FrameMode::fit, Filter::majority, 52, 32,
         "Sized from the picture: 52 \u00d7 32, each wide pixel two source pixels across."},
        {"mcchars too wide", Mode::mcchars, "-size 700x30 xc: +noise Random", FrameMode::fit, Filter::lanczos, 160, 200, shape},
        {"sprites sized", Mode::sprites, "-size 150x100 xc: +noise Random", FrameMode::fit, Filter::lanczos, 84, 105,
         "Sized from the picture: 84 \u00d7 105, each wide pixel two source pixels across."},
        {"hireschars sized", Mode::hireschars, "-size 320x200 xc: +noise Random", FrameMode::fit, Filter::lanczos, 320, 200,
         "Sized from the picture: 320 \u00d7 200, one source pixel per pixel."},
        {"hireschars too wide", Mode::hireschars, "-size 321x200 xc: +noise Random", FrameMode::fill, Filter::lanczos, 320, 200, ""},
    };
    // Sized modes round up to whole characters or sprites. For mcchars, 100 x 30 is 50 wide pixels
    // by 30 lines, which becomes 13 characters of 4 and 4 of 8: 52 x 32. For sprites, 150 x 100 is
    // 75 by 100, which becomes 7 sprites of 12 and 5 of 21: 84 x 105. A picture too wide for this
    // keeps the mode's own size and is judged by its shape, so 321 x 200 simply fills.
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh settings of its mode, so no framing or size is carried from
        // one row to the next.
        const NewPictureChoice choice = new_picture_settings(settings_for(c.mode), std::nullopt, decoded(magick(dir, c.magick)));
        EXPECT_EQ(choice.settings.format, c.mode);
        EXPECT_EQ(choice.settings.frame.mode, c.frame_mode);
        // Filter and note are chosen separately: the flat mcchars picture is scaled by majority
        // like pixel art, yet its note tells the sizing.
        EXPECT_EQ(choice.settings.frame.filter, c.filter);
        EXPECT_EQ(choice.settings.w, c.w);
        EXPECT_EQ(choice.settings.h, c.h);
        EXPECT_EQ(note_of(choice), c.note.empty() ? "(none)" : c.note);
        // Fitted, filled or sized, a new picture asks for the framing step. The exact reopening
        // further down is the case that doesn't.
        EXPECT_TRUE(choice.to_frame);
    }
}

TEST(NewPictureSettingsTest, SixtyFiveColoursAreNeverPixelArt) {
    // 16 x 16 in koala is not the format's shape: without pixel art it gets the shape note.
    ScratchDir dir;
    // The two counts stand on either side of the limit: 64 is still pixel art, 65 no longer is.
    // Each gets a file of its own name.
    for (const int colours : {64, 65}) {
        SCOPED_TRACE(colours);
        const std::string file = std::to_string(colours) + ".png";
        const DecodedPicture picture =
            decoded(magick(dir, "-size 16x16 xc: +noise Random +dither -colors " + std::to_string(colours), file));
        // The -colors option sets an upper bound, not an exact number. Without this check a
        // picture that came out with fewer colours could pass for the 65 case and leave the limit
        // untested.
        ASSERT_EQ(run_in(dir, "identify -format %k " + file), 0);
        EXPECT_EQ(read_text(dir.file("tool.log")), std::to_string(colours));
        // 65 is the smallest limit that can tell 64 colours from more, and a result of 65 means
        // "65 or more".
        EXPECT_EQ(pixel_art_counts(picture, 65).colours, static_cast<std::size_t>(colours));
        const NewPictureChoice choice = new_picture_settings(settings_for(Mode::koala), std::nullopt, picture);
        EXPECT_EQ(note_of(choice), colours == 64 ? kPixelArtNote : kShapeNote);
        EXPECT_EQ(choice.settings.frame.filter, colours == 64 ? Filter::majority : Filter::lanczos);
    }
    // The count stops at the limit.
    EXPECT_EQ(pixel_art_counts(counted_colours(40, 40, 200), 65).colours, 65u);
}

TEST(NewPictureSettingsTest, EqualRightNeighboursAreCountedRowByRow) {
    // Two rows of one colour each: the pair across the row end doesn't count.
    DecodedPicture picture = counted_colours(3, 2, 1);
    // A pixel is four bytes, so 3 * 4 is the red byte of the fourth pixel, the first one of the
    // second row.
    picture.pixels[3 * 4] = 99; // (0, 1) differs: row 1 is [x, a, a]
    const PixelArtCounts counts = pixel_art_counts(picture, 65);
    // Row 0 is [a, a, a] with two equal pairs and row 1 is [x, a, a] with one, three together. The
    // changed pixel also makes the second colour.
    EXPECT_EQ(counts.equal_right, 3u);
    EXPECT_EQ(counts.colours, 2u);
}

// Each framing field set here differs from its default, so a field that was carried over would
// show in the comparison with a fresh FrameSettings.
TEST(NewPictureSettingsTest, TheFramingIsResetAndTheRestKept) {
    Settings current = settings_for(Mode::hires);
    current.frame.zoom = 2.5;
    current.frame.rotate = 30;
    current.frame.flip_h = true;
    current.frame.place = std::array<double, 4>{0.1, 0.1, 0.9, 0.9};
    current.frame.matte = "#ff0000";
    current.palette = "pepto";
    current.dither.method = DitherMethod::floyd;
    // 640 x 400 has exactly the screen's shape and 200 colours are too many for pixel art, so
    // nothing but the default framing is left to choose.
    const NewPictureChoice choice = new_picture_settings(current, std::nullopt, counted_colours(640, 400, 200));
    EXPECT_TRUE(frame_settings_eq(choice.settings.frame, FrameSettings{}));
    EXPECT_EQ(choice.settings.palette, "pepto");
    EXPECT_EQ(choice.settings.dither.method, DitherMethod::floyd);
    EXPECT_FALSE(choice.pair.has_value());
}

Preset preset(std::vector<PresetGroup> groups, const char* values) {
    // The parse result is dereferenced unchecked, so the values must be valid JSON. The name P is
    // the one the expected notes quote.
    return Preset{"P", std::move(groups), *json::parse_json(values)};
}

TEST(NewPictureSettingsTest, ThePresetNotes) {
    ScratchDir dir;
    // In hires the tall picture is fitted and gets the shape note, while the wide one fills and
    // gets none. The pair therefore covers a preset's note both with and without a framing note
    // before it.
    const DecodedPicture tall = decoded(magick(dir, "-size 480x640 xc: +noise Random"));
    const DecodedPicture wide = decoded(magick(dir, "-size 640x480 xc: +noise Random"));
    const std::string shape(kShapeNote);

    // The preset's framing replaces the fitted one.
    const Preset framing = preset({PresetGroup::framing}, R"({"frame": {"mode": "fill"}})");
    const NewPictureChoice over = new_picture_settings(settings_for(Mode::hires), framing, tall);
    EXPECT_EQ(note_of(over),
              "Started from the preset P, over the framing this picture would get (the picture's shape differs from "
              "the format's: it is fitted inside the frame (Crop to fill, in the Frame tool's bar, fills it instead)).");
    // The preset is merged after the framing is chosen, so its "fill" wins over the "fit" the tall
    // picture would get.
    EXPECT_EQ(over.settings.frame.mode, FrameMode::fill);

    // A preset that leaves the framing alone follows the framing note; without one it is alone.
    const Preset adjust = preset({PresetGroup::adjust}, R"({"tone": {"brightness": 0.25}})");
    EXPECT_EQ(note_of(new_picture_settings(settings_for(Mode::hires), adjust, tall)), shape + " Started from the preset P.");
    const NewPictureChoice alone = new_picture_settings(settings_for(Mode::hires), adjust, wide);
    EXPECT_EQ(note_of(alone), "Started from the preset P.");
    // 0.25 can be held exactly as a float, so plain equality is enough.
    EXPECT_EQ(alone.settings.tone.brightness, 0.25f);

    // Character modes: the sizing note, then the preset.
    ScratchDir small;
    EXPECT_EQ(note_of(new_picture_settings(settings_for(Mode::mcchars), adjust,
                                           decoded(magick(small, "-size 100x30 xc: +noise Random")))),
              "Sized from the picture: 52 \u00d7 32, each wide pixel two source pixels across. Started from the preset P.");

    // A preset that doesn't merge: its error is the note, the framing stays, every kept phrase may show.
    const Preset broken = preset({PresetGroup::format}, R"({"format": "nonsense"})");
    Settings pal = settings_for(Mode::hires);
    pal.frame.aspect = Aspect::pal;
    const NewPictureChoice failed = new_picture_settings(pal, broken, tall);
    Settings reset = pal;
    reset.frame = FrameSettings{};
    // The pixel aspect is the one framing field that outlives the reset: it belongs to the user's
    // screen rather than to a picture. The merge is repeated here on settings prepared the same
    // way, so the expected error text comes from the merge itself and isn't written out twice.
    reset.frame.aspect = Aspect::pal;
    const Result<Settings> merge = merge_settings_value(reset, "P", broken.values);
    ASSERT_FALSE(merge.has_value());
    // The failed preset put nothing in place of the old settings, so what was kept from the last
    // picture is still told behind the error.
    EXPECT_EQ(note_of(failed), engine_error_display(merge.error()) + " Kept from the last picture: its pixel aspect (PAL).");
    // A failed merge leaves no half-applied values: the fitted framing and the old format are both
    // as they were before the preset.
    EXPECT_EQ(failed.settings.frame.mode, FrameMode::fit);
    EXPECT_EQ(failed.settings.format, Mode::hires);
}

// A setting is named as kept when it is no longer at its default. The phrases come in a fixed
// order, joined by commas and a final "and".
TEST(NewPictureSettingsTest, WhatWasKeptFromTheLastPicture) {
    const DecodedPicture photo = counted_colours(640, 400, 200);
    Settings hires = settings_for(Mode::hires);
    hires.tone.brightness = 0.1f;
    hires.allowed[5] = false;
    hires.frame.aspect = Aspect::pal;
    EXPECT_EQ(note_of(new_picture_settings(hires, std::nullopt, photo)),
              "Kept from the last picture: its adjustments, its allowed colors and its pixel aspect (PAL).");

    Settings koala = settings_for(Mode::koala);
    koala.cells.bg = 6;
    // 320 x 200 with 200 colours brings neither a shape note nor a pixel-art note, so the kept
    // phrase stands alone.
    const DecodedPicture koala_shaped = counted_colours(320, 200, 200);
    EXPECT_EQ(note_of(new_picture_settings(koala, std::nullopt, koala_shaped)), "Kept from the last picture: its background (6 blue).");
    // A preset of the colors group sets them: nothing to tell.
    const Preset colours = preset({PresetGroup::colors}, R"({"palette": "colodore"})");
    EXPECT_EQ(note_of(new_picture_settings(koala, colours, koala_shaped)), "Started from the preset P.");

    Settings sprites = settings_for(Mode::koalaspr);
    // The count and the shared colour are told as separate phrases, and the aspect comes before
    // both.
    sprites.ks.auto_ = 20;
    sprites.ks.d026 = 3;
    sprites.frame.aspect = Aspect::ntsc;
    EXPECT_EQ(note_of(new_picture_settings(sprites, std::nullopt, counted_colours(240, 200, 200))),
              "Kept from the last picture: its pixel aspect (NTSC), its sprite count (up to 20) and its sprites' "
              "shared colors.");
}

// ---------------------------------------------------------------------------------------------
// Opening

struct Workspace {
    ScratchDir dir;
    // The folder has to be declared before the App: it is made first because the App is given its
    // path, and it is removed last, when the App is already gone.
    App app{dir.path().string()};

    std::string file(const std::string& name) const { return dir.file(name).string(); }

    // A recovery copy of this instance with known bytes.
    void write_recovery_copy() {
        // The App doesn't make its recovery folder by itself, so it is created before the copy is
        // written.
        std::filesystem::create_directories(app.recovery_folder());
        write_text(recovery_copy_path(app), "recovery bytes");
    }
    bool recovery_copy_there() const { return std::filesystem::exists(recovery_copy_path(app)); }
};

// The picture travels as the body of the call and the JSON holds just the arguments. No path is
// known on this road, so the document learns a name at most.
CallResult open_bytes(App& app, const nlohmann::json& args, const Bytes& bytes) {
    return call(app, "open_file_bytes", args, bytes);
}

// 160 x 200 Koala Painter file bytes from core's own writer.
Bytes koala_file() {
    const EncodedBitmap encoded =
        encode_koala_bitmap(vardello::testing::koala_fixture(0), ColourIndex{0}, std::nullopt, palette_table()[0].rgb);
    return write_multicolor_bitmap_file(*bitmap_format_by_key("koala"), encoded, 0);
}

void set_settings(App& app, const std::function<void(Settings&)>& change) {
    // One lock covers the reading and the writing, so the changed copy can't overwrite settings
    // that came in between. It is released on return, before the test makes its next call.
    Locked<Document> document = app.lock_document();
    Settings settings = document->settings.get();
    change(settings);
    document_set_settings(*document, settings, "Settings", false);
}

TEST(OpenPictureTest, C64FileNamesByExtensionAndNote) {
    // The check looks for the chunk's name and keyword in the bytes and asks for no valid PNG
    // around them, so this short text is enough.
    const std::string note_chunk = "...tEXtVardello{}";
    const Bytes with_note(note_chunk.begin(), note_chunk.end());
    const Bytes plain = {1, 2, 3};
    struct Case {
        const char* name;
        const Bytes* bytes;
        bool c64;
    };
    // What counts is the last extension of the last path part, in any case: x.koa.txt and
    // dir.koa/x don't qualify, and .koa is a name without an extension. A .png needs the note as
    // well, while a .jpg isn't accepted even with it.
    const Case cases[] = {
        {"x.KOA", &plain, true},       {"a/b/pic.Mpic", &plain, true}, {"x.s", &plain, true},
        {"x.dd", &plain, true},        {"x.prg", &plain, true},        {"x.png", &with_note, true},
        {"x.PNG", &with_note, true},   {"x.png", &plain, false},       {"x.jpg", &with_note, false},
        {"pasted", &with_note, false}, {".koa", &plain, false},        {"x.", &plain, false},
        {"x.koa.txt", &plain, false},  {"dir.koa/x", &plain, false},   {"x.ko", &plain, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_c64_file_name(c.name, *c.bytes), c.c64) << c.name;
}

// The steps build on each other: each opening meets the settings the one before it left, so their
// order is part of the test.
TEST(OpenPictureTest, TheRoads) {
    Workspace w;
    const Bytes koa = koala_file();
    // Neither value is what the Koala file brings, so their return with the next ordinary picture
    // can be told from leftovers of the file.
    set_settings(w.app, [](Settings& s) {
        s.format = Mode::hires;
        s.palette = "pepto";
    });

    // A C64 file by its extension in any case.
    const CallResult opened = open_bytes(w.app, {{"name", "x.KOA"}}, koa);
    ASSERT_FALSE(opened.failed()) << opened.error();
    // The format's label is taken from the reply and then looked for in the note: the two have to
    // agree, whatever the wording.
    const std::string read_as = opened.json["opened_as"];
    EXPECT_TRUE(opened.json["note"].get<std::string>().starts_with("Opened x.KOA (" + read_as + ", 160 \u00d7 200)."))
        << opened.json["note"];
    EXPECT_FALSE(opened.json.contains("to_frame"));
    EXPECT_EQ(opened.json["settings"]["format"], "koala");
    EXPECT_EQ(opened.json["imported"]["name"], "x.KOA");
    // Bytes arrive without a place on disk, so there is a name but no path.
    // OpenFileAndTheRecoveryCopy has the counterpart with a path.
    EXPECT_TRUE(opened.json["imported"]["path"].is_null());

    // Not as a source: nothing changes.
    const CallResult before = call(w.app, "state");
    EXPECT_EQ(open_bytes(w.app, {{"name", "x.KOA"}, {"keep", true}}, koa).error(),
              "x.KOA is a C64 picture file: open it as a picture of its own (File \u25b8 Open picture), not as the "
              "source of this one.");
    // The whole state reply is compared, so a change in any part it reports would show, not just
    // one in the source.
    EXPECT_EQ(call(w.app, "state").frame, before.frame);

    // The next ordinary picture gets back the format and palette the user had.
    const Bytes rose = magick(w.dir, "rose:", "rose.png");
    const CallResult ordinary = open_bytes(w.app, {{"name", "rose.png"}}, rose);
    ASSERT_FALSE(ordinary.failed()) << ordinary.error();
    EXPECT_EQ(ordinary.json["settings"]["format"], "hires");
    EXPECT_EQ(ordinary.json["settings"]["palette"], "pepto");
    EXPECT_EQ(ordinary.json["to_frame"], true);
    EXPECT_FALSE(ordinary.json.contains("opened_as"));
    // The size told is that of the picture as it was read, before any framing: ImageMagick's
    // built-in rose is 70 x 46.
    EXPECT_TRUE(ordinary.json["note"].get<std::string>().starts_with("Opened rose.png (70 \u00d7 46)."));
    EXPECT_EQ(ordinary.json["source"]["name"], "rose.png");

    // A change made in between stays: the format chosen after the Koala file is kept, the
    // palette the file imposed goes back.
    ASSERT_FALSE(open_bytes(w.app, {{"name", "x.koa"}}, koa).failed());
    // Format and palette are judged one by one. The format no longer is what the file set, so it
    // counts as the user's choice; the palette still is, so it goes back.
    set_settings(w.app, [](Settings& s) { s.format = Mode::afli; });
    const CallResult after_change = open_bytes(w.app, {{"name", "rose.png"}}, rose);
    EXPECT_EQ(after_change.json["settings"]["format"], "afli");
    EXPECT_EQ(after_change.json["settings"]["palette"], "pepto");

    // keep: the source is replaced as one step, the settings stay.
    const CallResult replaced = open_bytes(w.app, {{"name", "other.png"}, {"keep", true}}, magick(w.dir, "-size 30x20 xc: +noise Random"));
    ASSERT_FALSE(replaced.failed()) << replaced.error();
    EXPECT_EQ(replaced.json["note"], "Replaced the source with other.png (30 \u00d7 20).");
    EXPECT_EQ(replaced.json["to_frame"], true);
    EXPECT_EQ(replaced.json["settings"], after_change.json["settings"]);
    // The newest step is the last entry of the history, and its label is what undo will offer.
    EXPECT_EQ(replaced.json["history"].back()["label"], "Replace source");
}

TEST(OpenPictureTest, AnExportedPngTakesTheC64RoadOnlyByItsName) {
    Workspace w;
    // The "!" makes ImageMagick ignore the proportions, so the 70 x 46 rose becomes exactly 320 x
    // 200.
    ASSERT_FALSE(open_bytes(w.app, {{"name", "rose.png"}}, magick(w.dir, "rose: -resize 320x200!", "rose.png")).failed());
    const CallResult png = call(w.app, "export", nlohmann::json{{"target", "png"}});
    ASSERT_FALSE(png.failed()) << png.error();

    const CallResult as_c64 = open_bytes(w.app, {{"name", "x.png"}}, png.payload);
    ASSERT_FALSE(as_c64.failed()) << as_c64.error();
    EXPECT_TRUE(as_c64.json.contains("opened_as"));
    EXPECT_FALSE(as_c64.json.contains("to_frame"));
    // The same bytes go in again under names that don't lead to the C64 road, so the name alone
    // makes the difference.
    for (const char* name : {"x.jpg", "pasted"}) {
        // "pasted" isn't sent: it is the name a picture gets when the call has none, so this turn
        // leaves the argument out and expects the name in the reply.
        const CallResult ordinary = name == std::string("pasted") ? open_bytes(w.app, nlohmann::json::object(), png.payload)
                                                                  : open_bytes(w.app, {{"name", name}}, png.payload);
        ASSERT_FALSE(ordinary.failed()) << ordinary.error();
        EXPECT_FALSE(ordinary.json.contains("opened_as")) << name;
        EXPECT_TRUE(ordinary.json.contains("to_frame")) << name;
        EXPECT_EQ(ordinary.json["source"]["name"], name);
    }
}

// A refused opening must leave the document, its history and the recovery copy as they were. All
// three are set up first, so that a loss could be seen.
TEST(OpenPictureTest, FailuresChangeNothing) {
    Workspace w;
    const Bytes rose = magick(w.dir, "rose:", "rose.png");
    ASSERT_FALSE(open_bytes(w.app, {{"name", "rose.png"}}, rose).failed());
    ASSERT_FALSE(open_bytes(w.app, {{"name", "rose2.png"}, {"keep", true}}, rose).failed()); // one history step
    w.write_recovery_copy();
    // Half the file keeps a valid PNG beginning, so it is recognised as a picture and fails while
    // being read, unlike the plain text, which isn't recognised at all.
    const Bytes half(rose.begin(), rose.begin() + static_cast<std::ptrdiff_t>(rose.size() / 2));
    const std::string text = "just some words\n";
    std::filesystem::create_directory(w.dir.file("folder.png"));
    // A normal open of a FIFO for reading waits until somebody writes to it. Nobody does here, so
    // the command has to refuse it without that wait, or the test would hang.
    ASSERT_EQ(::mkfifo(w.file("fifo.png").c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::string cmd;
        nlohmann::json args;
        Bytes body;
        std::string error; // exact, or the beginning when it ends in "…"
    };
    const Case cases[] = {
        {"text", "open_file_bytes", {{"name", "x.txt"}}, Bytes(text.begin(), text.end()),
         "x.txt isn't a picture Vardello can read (PNG, JPEG, GIF, BMP, WebP, TIFF, TGA, or a C64 picture file)."},
        {"half a png", "open_file_bytes", {{"name", "x.png"}}, half, "Couldn't read x.png: \u2026"},
        {"koala as source", "open_file_bytes", {{"name", "x.koa"}, {"keep", true}}, koala_file(),
         "x.koa is a C64 picture file: \u2026"},
        {"no koala", "open_file_bytes", {{"name", "x.koa"}}, Bytes(100, 7), "Couldn't open x.koa. \u2026"},
        {"bad name", "open_file_bytes", {{"name", 5}}, rose, "name: \u2026"},
        {"bad keep", "open_file", {{"path", w.file("rose.png")}, {"keep", 3}}, {}, "keep: \u2026"},
        {"missing", "open_file", {{"path", w.file("x.png")}}, {}, "x.png isn't there any more (moved or deleted?)."},
        {"folder", "open_file", {{"path", w.file("folder.png")}}, {}, "Couldn't read folder.png: Is a directory (os error 21)"},
        {"fifo", "open_file", {{"path", w.file("fifo.png")}}, {}, "Couldn't read fifo.png: the place isn't a regular file"},
    };
    // Taken once before the loop: each case is held against the same state, so a small change
    // can't slip through by becoming the next case's starting point.
    const CallResult before = call(w.app, "state");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CallResult reply = call(w.app, c.cmd, c.args, c.body);
        const std::string error = reply.error();
        if (c.error.ends_with("\u2026")) {
            // The "…" is three bytes in UTF-8, hence the 3. What stands before it has to match
            // exactly.
            EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 3))) << error;
            // Something must follow the fixed beginning: the reason itself may not be empty.
            EXPECT_GT(error.size(), c.error.size() - 3);
        } else {
            EXPECT_EQ(error, c.error);
        }
        // This is the prefix an image error carries when shown by itself. These sentences already
        // say that the file couldn't be read, so it would say the same thing twice.
        EXPECT_EQ(error.find("couldn't read the picture: "), std::string::npos) << error;
        EXPECT_EQ(call(w.app, "state").frame, before.frame);
        EXPECT_EQ(read_text(recovery_copy_path(w.app)), "recovery bytes");
    }
}

TEST(OpenPictureTest, OpenFileAndTheRecoveryCopy) {
    Workspace w;
    magick(w.dir, "rose:", "rose.png");
    write_bytes(w.dir.file("x.koa"), koala_file());

    // With "keep" the document is still the same work with another source, so its recovery copy is
    // still needed.
    w.write_recovery_copy();
    const CallResult kept = call(w.app, "open_file", nlohmann::json{{"path", w.file("rose.png")}, {"keep", true}});
    ASSERT_FALSE(kept.failed()) << kept.error();
    EXPECT_TRUE(w.recovery_copy_there());
    EXPECT_EQ(kept.json["source"]["path"], w.file("rose.png"));

    // A new picture replaces the work, so the copy of the old one goes and the history starts
    // empty.
    const CallResult fresh = call(w.app, "open_file", nlohmann::json{{"path", w.file("rose.png")}});
    ASSERT_FALSE(fresh.failed()) << fresh.error();
    EXPECT_FALSE(w.recovery_copy_there());
    EXPECT_TRUE(fresh.json["history"].empty());

    // Written again because the opening before has removed it; otherwise the check after the C64
    // file would pass without testing anything.
    w.write_recovery_copy();
    const CallResult c64 = call(w.app, "open_file", nlohmann::json{{"path", w.file("x.koa")}, {"keep", false}});
    ASSERT_FALSE(c64.failed()) << c64.error();
    EXPECT_FALSE(w.recovery_copy_there());
    EXPECT_EQ(c64.json["imported"]["path"], w.file("x.koa"));
    EXPECT_EQ(c64.json["imported"]["name"], "x.koa");
    EXPECT_EQ(w.app.lock_document()->imported->path, w.file("x.koa"));
}

TEST(OpenPictureTest, TheBakePairFollowsEachOpening) {
    Workspace w;
    // The file brings its own format and palette, which leaves a pair in the App. The checks here
    // ask whether one is there, not what it holds.
    ASSERT_FALSE(open_bytes(w.app, {{"name", "x.koa"}}, koala_file()).failed());
    EXPECT_TRUE(w.app.lock_bake_snapshot()->has_value());
    // A replaced source leaves it alone; a new picture that changes no group clears it.
    ASSERT_FALSE(open_bytes(w.app, {{"name", "a.png"}, {"keep", true}}, magick(w.dir, "rose:", "rose.png")).failed());
    EXPECT_TRUE(w.app.lock_bake_snapshot()->has_value());
    ASSERT_FALSE(open_bytes(w.app, {{"name", "a.png"}}, magick(w.dir, "rose:", "rose.png")).failed());
    EXPECT_FALSE(w.app.lock_bake_snapshot()->has_value());
}

TEST(OpenPictureTest, ThePresetForNewPictures) {
    Workspace w;
    const Bytes photo = magick(w.dir, "-size 320x200 xc: +noise Random");
    // A presets file that doesn't read, one whose chosen preset is gone, then one that is there.
    const auto touch_later = [&](int seconds) {
        // The time is pushed ahead from the file's own, by 5 seconds and then by 10. Two writes
        // within one tick of the file system's clock still end up with different times, which the
        // cache needs to notice the second.
        const auto later = std::filesystem::last_write_time(w.dir.file("presets.json")) + std::chrono::seconds(seconds);
        std::filesystem::last_write_time(w.dir.file("presets.json"), later);
    };
    write_text(w.dir.file("presets.json"), "{not json");
    const CallResult unreadable = open_bytes(w.app, {{"name", "a.png"}}, photo);
    // Presets that can't be read don't stop the opening: the picture comes in without one, and the
    // fault is told under "presets" rather than in the note.
    EXPECT_EQ(unreadable.json["note"], "Opened a.png (320 \u00d7 200).");
    EXPECT_TRUE(unreadable.json["presets"].contains("error"));
    write_text(w.dir.file("presets.json"),
               R"({"presets": [{"name": "Soft", "groups": ["adjust"], "values": {"tone": {"contrast": 0.5}}}], "for_new": "Gone"})");
    touch_later(5);
    const CallResult without = open_bytes(w.app, {{"name", "a.png"}}, photo);
    // The chosen name "Gone" isn't in the list. That counts as no preset and the note doesn't
    // mention it.
    EXPECT_EQ(without.json["note"], "Opened a.png (320 \u00d7 200).");
    write_text(w.dir.file("presets.json"),
               R"({"presets": [{"name": "Soft", "groups": ["adjust"], "values": {"tone": {"contrast": 0.5}}}], "for_new": "Soft"})");
    // A new modification time: the cache reads the file again.
    touch_later(10);
    const CallResult with = open_bytes(w.app, {{"name", "a.png"}}, photo);
    EXPECT_EQ(with.json["note"], "Opened a.png (320 \u00d7 200). Started from the preset Soft.");
    // 0.5 has an exact value both as a float and as a double, so the number survives the way into
    // JSON unchanged.
    EXPECT_EQ(with.json["settings"]["tone"]["contrast"], 0.5);
}

// An enlarged screen export of a koala conversion in Pepto's colours opens as that picture again.
TEST(OpenPictureTest, AnEnlargedScreenExportReopensExactly) {
    Workspace w;
    ASSERT_FALSE(open_bytes(w.app, {{"name", "rose.png"}}, magick(w.dir, "rose: -resize 320x200!", "rose.png")).failed());
    // Set after the opening, so the picture on screen is converted in a palette other than the
    // default, and the reopening has to recognise it from the colours.
    set_settings(w.app, [](Settings& s) { s.palette = "pepto"; });
    // The shown plane: the first w × h bytes of the render's payload.
    const auto shown_plane = [&] {
        const CallResult render = call(w.app, "render");
        EXPECT_FALSE(render.failed()) << render.error();
        const std::size_t size = render.json["w"].get<std::size_t>() * render.json["h"].get<std::size_t>();
        EXPECT_GE(render.payload.size(), size);
        // The EXPECT above doesn't stop the test, so the smaller size keeps the end of the copy
        // inside a payload that came out too short.
        return Bytes(render.payload.begin(), render.payload.begin() + static_cast<std::ptrdiff_t>(std::min(size, render.payload.size())));
    };
    const Bytes original = shown_plane();
    // One byte stands for one wide pixel: 160 x 200 = 32,000. An ASSERT, since two empty planes
    // would also be equal at the end.
    ASSERT_EQ(original.size(), 160u * 200u);
    // Exported at scale 1, so the doubling by ImageMagick is the whole enlargement and the "2×" in
    // the note can be foretold.
    const CallResult screen = call(w.app, "export", nlohmann::json{{"target", "png-screen"}, {"opts", {{"scale", 1}}}});
    ASSERT_FALSE(screen.failed()) << screen.error();
    write_bytes(w.dir.file("screen.png"), screen.payload);
    // Removing the text chunk with -strip closes the C64 road that a .png with the note takes, so
    // the picture has to be recognised by its pixels. -scale 200% repeats each pixel and mixes no
    // new colours, which an exact way back depends on.
    ASSERT_EQ(run_in(w.dir, "convert screen.png -strip -scale 200% big.png"), 0) << read_text(w.dir.file("tool.log"));

    const CallResult reopened = call(w.app, "open_file", nlohmann::json{{"path", w.file("big.png")}});
    ASSERT_FALSE(reopened.failed()) << reopened.error();
    EXPECT_EQ(reopened.json["settings"]["format"], "koala");
    EXPECT_EQ(reopened.json["settings"]["palette"], "pepto");
    // The picture already fits its format pixel for pixel, so there is nothing to frame; an
    // ordinary picture has true here.
    EXPECT_EQ(reopened.json["to_frame"], false);
    const std::string note = reopened.json["note"];
    EXPECT_NE(note.find("Already a Koala (multicolor) picture, saved at 2\u00d7, Pepto (PAL, 2001) colors: opened in that "
                        "format, a pixel each and undithered, so it converts back exactly."),
              std::string::npos)
        << note;
    // The plane is rendered anew from the reopened document, so this compares two conversions, not
    // a buffer with itself.
    EXPECT_EQ(shown_plane(), original);
}


// ---------------------------------------------------------------------------------------------
// Export

// A koala document of the rose, 320 × 200 before framing.
struct ExportWorkspace : Workspace {
    // Opened through "open_file" so that the document knows its source's path, which the refusal
    // test relies on. A constructor can't hold an ASSERT, so a failure here is reported and the
    // test goes on.
    ExportWorkspace() {
        magick(dir, "rose: -resize 320x200!", "rose.png");
        const CallResult opened = call(app, "open_file", nlohmann::json{{"path", file("rose.png")}});
        EXPECT_FALSE(opened.failed()) << opened.error();
    }

    CallResult export_to(const nlohmann::json& args) { return call(app, "export", args); }

    // identify's "{w} {h}" of a PNG's bytes.
    std::string png_size(const Bytes& bytes) {
        write_bytes(dir.file("measured.png"), bytes);
        EXPECT_EQ(run_in(dir, "identify -format '%w %h' measured.png"), 0);
        // The log holds the output of the last tool that ran, so it must be read before the next
        // run_in. The format prints no line end, so the text can be compared as it is.
        return read_text(dir.file("tool.log"));
    }
};

// Multiplies both numbers of a "w h" text: "320 200" by 2 gives "640 400". The text must have a
// blank and a number on either side of it.
std::string times(const std::string& size, int factor) {
    const auto blank = size.find(' ');
    return std::to_string(std::stoi(size.substr(0, blank)) * factor) + " " +
           std::to_string(std::stoi(size.substr(blank + 1)) * factor);
}

TEST(ExportCommandTest, TheOptionsOfTheScreenPicture) {
    ExportWorkspace w;
    // The optional tells two cases apart: nullopt leaves "opts" out of the call, while a JSON null
    // sends it as null. Both have to give the default scale of 2.
    const auto size_with = [&](const std::optional<nlohmann::json>& opts) {
        nlohmann::json args = {{"target", "png-screen"}};
        if (opts) args["opts"] = *opts;
        const CallResult reply = w.export_to(args);
        EXPECT_FALSE(reply.failed()) << reply.error();
        EXPECT_EQ(reply.json["size"], reply.payload.size());
        return w.png_size(reply.payload);
    };
    // The other sizes are multiples of this one, so the test needs no pixel size of its own. An
    // empty text would make stoi throw, hence the ASSERT after it.
    const std::string one = size_with(nlohmann::json{{"scale", 1}});
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(size_with(std::nullopt), times(one, 2));
    EXPECT_EQ(size_with(nlohmann::json(nullptr)), times(one, 2));
    // A scale outside the range is pulled to the nearer end, 0 to 1 and 20 to 8, while the -1
    // further down is refused.
    EXPECT_EQ(size_with(nlohmann::json{{"scale", 0}}), one);
    EXPECT_EQ(size_with(nlohmann::json{{"scale", 20}}), times(one, 8));
    // Options may also come as an array, read by position with the scale first.
    EXPECT_EQ(size_with(nlohmann::json::array({3})), times(one, 3));

    // The refusals are checked by their beginning alone: "opts: " tells which argument was wrong,
    // and the rest may be worded freely.
    for (const nlohmann::json& opts : {nlohmann::json{{"scale", -1}}, nlohmann::json{{"asm", "tass"}},
                                       nlohmann::json::array({1, "square", nullptr, "kickass", nullptr, 6}),
                                       nlohmann::json("scale")}) {
        const std::string error = w.export_to({{"target", "png-screen"}, {"opts", opts}}).error();
        EXPECT_TRUE(error.starts_with("opts: ")) << opts << ": " << error;
    }
    EXPECT_EQ(w.export_to({{"target", "nonsense"}}).error(), "nonsense isn't an export this picture can have");
}

TEST(ExportCommandTest, NamesAndFiles) {
    ExportWorkspace w;
    // Only the name: nothing is made.
    const CallResult named = w.export_to({{"target", "png"}, {"name_only", true}, {"path", w.file("out.png")}, {"stem", "x"}});
    ASSERT_FALSE(named.failed()) << named.error();
    EXPECT_EQ(named.json, (nlohmann::json{{"clash", named.json["clash"]}, {"name", "x.png"}}));
    EXPECT_TRUE(named.payload.empty());
    EXPECT_FALSE(std::filesystem::exists(w.dir.file("out.png")));

    // Bytes back without a path, the proposed name from the stem (or "picture").
    const CallResult bytes = w.export_to({{"target", "koala"}});
    ASSERT_FALSE(bytes.failed()) << bytes.error();
    EXPECT_EQ(bytes.json["name"], "picture.koa");
    // The usual Koala file: 2 bytes of load address, 8,000 of bitmap, 1,000 of screen, 1,000 of
    // colour memory and 1 of background, 10,003 together.
    EXPECT_EQ(bytes.json["size"], 10003);
    EXPECT_EQ(bytes.payload.size(), 10003u);
    EXPECT_FALSE(bytes.json.contains("path"));

    // A path: written there, the reply names it; the name is still the stem's proposal.
    const CallResult png = w.export_to({{"target", "png"}, {"path", w.file("out.png")}});
    ASSERT_FALSE(png.failed()) << png.error();
    EXPECT_EQ(png.json["path"], w.file("out.png"));
    EXPECT_EQ(png.json["name"], "picture.png");
    // With a path the bytes go to the file and aren't sent back as well; the reply gives their
    // number, checked against the file below.
    EXPECT_TRUE(png.payload.empty());
    EXPECT_EQ(png.json["size"], std::filesystem::file_size(w.dir.file("out.png")));
    EXPECT_TRUE(vardello::testing::temp_files_in(w.dir.path()).empty());
    // With -t pngcheck also prints the text chunks, so one run shows both that the file is valid
    // and that it carries the Vardello note.
    ASSERT_EQ(run_in(w.dir, "pngcheck -t out.png"), 0) << read_text(w.dir.file("tool.log"));
    EXPECT_NE(read_text(w.dir.file("tool.log")).find("Vardello"), std::string::npos) << read_text(w.dir.file("tool.log"));

    // The viewer source names the file it is written as, or the proposal for the stem.
    const CallResult viewer = w.export_to({{"target", "viewer-asm"}, {"path", w.file("demo.asm")}});
    ASSERT_FALSE(viewer.failed()) << viewer.error();
    // Source and program name both follow the path: demo.asm gives demo.prg. Without a path they
    // follow the stem through the proposed name, so x gives x.viewer.asm and x.viewer.prg.
    const std::string demo = read_text(w.dir.file("demo.asm"));
    EXPECT_NE(demo.find("demo.asm"), std::string::npos);
    EXPECT_NE(demo.find("demo.prg"), std::string::npos);
    const CallResult proposed = w.export_to({{"target", "viewer-asm"}, {"stem", "x"}});
    ASSERT_FALSE(proposed.failed()) << proposed.error();
    const std::string x(proposed.payload.begin(), proposed.payload.end());
    EXPECT_NE(x.find("x.viewer.asm"), std::string::npos);
    EXPECT_NE(x.find("x.viewer.prg"), std::string::npos);
    // The name from the export before must not linger in the App and turn up here.
    EXPECT_EQ(x.find("demo"), std::string::npos);
}

TEST(ExportCommandTest, TheFilesThePictureDependsOnAreRefused) {
    ExportWorkspace w;
    const Bytes rose = read_bytes(w.dir.file("rose.png"));
    std::filesystem::create_symlink(w.dir.file("rose.png"), w.dir.file("link.png"));
    write_text(w.dir.file("work.vardello"), "{}");
    // Set directly, as if the project had been saved there. The lock lasts for this one statement,
    // so the exports after it can take it.
    w.app.lock_document()->path = w.file("work.vardello");

    EXPECT_EQ(w.export_to({{"target", "png"}, {"path", w.file("rose.png")}}).error(),
              "rose.png is the source picture this one is converted from: export under another name.");
    // The files are compared by where they lead, as same_file does, so a link or a "/./" doesn't
    // get past the check. The sentence still names the file as the user gave it, here link.png.
    EXPECT_EQ(w.export_to({{"target", "png"}, {"path", w.file("link.png")}}).error(),
              "link.png is the source picture this one is converted from: export under another name.");
    EXPECT_EQ(w.export_to({{"target", "png"}, {"path", w.dir.path().string() + "/./rose.png"}}).error(),
              "rose.png is the source picture this one is converted from: export under another name.");
    // The project file is protected whatever the target: what counts is the file at the path, not
    // the kind of export.
    EXPECT_EQ(w.export_to({{"target", "koala"}, {"path", w.file("work.vardello")}}).error(),
              "work.vardello is this picture's project file: export under another name.");
    // The refusal has to come before anything is written, so both files must still hold their old
    // bytes.
    EXPECT_EQ(read_bytes(w.dir.file("rose.png")), rose);
    EXPECT_EQ(read_text(w.dir.file("work.vardello")), "{}");
    // A file that isn't there yet is never one of them.
    EXPECT_FALSE(w.export_to({{"target", "png"}, {"path", w.file("new.png")}}).failed());
}

TEST(ExportCommandTest, ReplacingAFileKeepsItsModeAndAFailureKeepsIt) {
    ExportWorkspace w;
    write_text(w.dir.file("old.koa"), "old bytes");
    // 0600 is narrower than the mode a new file usually gets, so a replacement that didn't take
    // over the old mode would show.
    ASSERT_EQ(::chmod(w.file("old.koa").c_str(), 0600), 0);
    ASSERT_FALSE(w.export_to({{"target", "koala"}, {"path", w.file("old.koa")}}).failed());
    struct stat st {};
    ASSERT_EQ(::stat(w.file("old.koa").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 10003);

    // A child that may write only 1,000 bytes a file: the export fails and the old file stays.
    write_text(w.dir.file("kept.koa"), "old bytes");
    // A process can't raise a hard limit again without privileges, so the limit is set in a child
    // and the rest of the tests keep theirs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Koala data of 10,003 bytes runs into the limit in the middle of writing. By default
        // SIGXFSZ would end the process there; ignored, it lets the write fail with EFBIG, which
        // is error 27 on Linux.
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child answers through its exit status, because a failed check in it wouldn't reach
        // the parent's results. It leaves by _exit, which runs no destructors, so the folder the
        // parent still needs isn't removed.
        const CallResult reply = w.export_to({{"target", "koala"}, {"path", w.file("kept.koa")}});
        // A failed export names its file as a failed save does.
        ::_exit(reply.error() == "Couldn't save kept.koa: File too large (os error 27)." ? 0 : 1);
    }
    // A child ended by a signal also fails the test: WIFEXITED is asked before the exit code is
    // read.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_text(w.dir.file("kept.koa")), "old bytes");
    // The half-written data of the failed export must be cleared away too, not just kept out of
    // the old file.
    EXPECT_TRUE(vardello::testing::temp_files_in(w.dir.path()).empty());
}

TEST(ExportCommandTest, BitmapWithSpritesDataIsMadeToBeNamed) {
    ExportWorkspace w;
    set_settings(w.app, [](Settings& s) {
        s.format = Mode::koalaspr;
        s.ks.auto_ = 8;
    });
    // The name holds the number of sprites, which isn't known until the data is made, so even
    // "name_only" has to do that work here.
    const CallResult named = w.export_to({{"target", "bin"}, {"name_only", true}});
    ASSERT_FALSE(named.failed()) << named.error();
    const CallResult data = w.export_to({{"target", "bin"}});
    ASSERT_FALSE(data.failed()) << data.error();
    // The sprite count follows the Koala data and $D025, $D026.
    ASSERT_GT(data.payload.size(), 10003u);
    // This format has no load address in front: 10,001 bytes of Koala data and the two colour
    // registers fill 0 to 10002, so the count is at index 10003.
    const int count = data.payload[10003];
    EXPECT_GT(count, 0);
    // With 5 sprites, for example, the name would be picture.ks-5.bin. The name alone and the real
    // export have to agree on the number.
    EXPECT_EQ(named.json["name"], "picture.ks-" + std::to_string(count) + ".bin");
    EXPECT_EQ(data.json["name"], named.json["name"]);
}

TEST(ExportCommandTest, TheTargetsAreJudgedOnTheConversionAndTheHandEdits) {
    ExportWorkspace w;
    const CallResult plain = call(w.app, "export_targets");
    ASSERT_FALSE(plain.failed()) << plain.error();
    std::vector<std::string> ids;
    for (const auto& target : plain.json["targets"]) ids.push_back(target["id"]);
    // These have to be offered for a Koala picture; further targets may be listed without failing
    // the test.
    for (const char* id : {"koala", "bin", "png", "png-screen", "prg", "viewer-asm"})
        EXPECT_NE(std::ranges::find(ids, id), ids.end()) << id;
    for (const auto& target : plain.json["targets"]) {
        EXPECT_EQ(target.size(), 5u);
        // List and export must agree: a target that is offered can't be refused. Asking for the
        // name alone keeps this quick.
        EXPECT_FALSE(w.export_to({{"target", target["id"]}, {"name_only", true}}).failed()) << target["id"];
    }
    // Nothing painted: the conversion's own indexes; painted: those with the edits laid over.
    const auto listed = [&](bool painted) {
        // Builds the expected list straight from the document, so the reply is compared with what
        // the conversion gives and not with a fixed list. The lock is released when the lambda
        // returns, before the next call.
        Locked<Document> document = w.app.lock_document();
        const Conversion& conversion = **document_conversion(*document);
        // The overlay is a picture of its own; the conversion stays as it was, and both are handed
        // to the listing.
        const IndexImage picture = painted ? overlay_hand_edits(document->edits, conversion.indexes) : conversion.indexes;
        return export_targets_to_api_value(list_export_targets(conversion, picture));
    };
    EXPECT_EQ(plain.json["targets"], listed(false));
    // One painted pixel, put straight into the edits. The command has to see it without a new
    // conversion being asked for.
    w.app.lock_document()->edits.pixels[0] = 1;
    EXPECT_EQ(call(w.app, "export_targets").json["targets"], listed(true));
}

} // namespace
} // namespace vardello::api
