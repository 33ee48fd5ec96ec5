// The view commands through the channel: the init catalogue, the render reply with its planes
// and flags, the two previews on ImageMagick pictures, and the saved selections with the
// transparency mask.

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>

#include "api/state/app.hpp"
#include "call_driver.hpp"
#include "colour/palette.hpp"
#include "document/document.hpp"
#include "document/history.hpp"
#include "document/refine.hpp"
#include "document/source_replace.hpp"
#include "external_tool.hpp"
#include "source/source.hpp"

namespace vardello::api {
namespace {

using nlohmann::json;
using testing::call;
using testing::CallResult;
using ScratchFolder = vardello::testing::ScratchDir;

// A w × h picture whose pixel (x, y) is rgba(x, y).
template <class Rgba>
DecodedPicture decoded_from(std::uint32_t w, std::uint32_t h, Rgba rgba) {
    DecodedPicture out;
    out.width = w;
    out.height = h;
    // Widening w first makes the product a size_t, so a large picture isn't multiplied in 32 bits
    // before the reserve.
    out.pixels.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::array<std::uint8_t, 4> p = rgba(x, y);
            out.pixels.insert(out.pixels.end(), p.begin(), p.end());
            // One pixel with alpha below 255 marks the whole picture, and the flag then stays set
            // whatever follows.
            out.translucent = out.translucent || p[3] != 255;
        }
    }
    return out;
}

// The guard is a temporary that ends with this statement, so no lock is held when the test goes on
// to send a command.
void use_document(App& app, Document document) { *app.lock_document() = std::move(document); }

// Gives the app a source through the same replace step the document uses, so each call adds one
// entry to the history. Tests that count steps rely on this: two calls make two entries.
void give_source(App& app, DecodedPicture picture, std::string name = "picture.png") {
    auto document = app.lock_document();
    document_replace_source(*document,
                            SourcePicture{std::move(name), std::nullopt,
                                          std::make_shared<const DecodedPicture>(std::move(picture))},
                            "Open source");
}

// Adds the counts as 64-bit numbers, so the total can be compared directly with a width times
// height read from the reply.
std::uint64_t sum_of(const json& counts) {
    std::uint64_t sum = 0;
    for (const json& count : counts) sum += count.get<std::uint64_t>();
    return sum;
}

// ---- init ----

TEST(InitCommandTest, AnswersTheSameBytesWhateverTheDocument) {
    ScratchFolder data;
    App app(data.path());
    const CallResult first = call(app, "init");
    ASSERT_FALSE(first.failed()) << first.error();
    EXPECT_TRUE(first.payload.empty());

    // Both the mode and the history now differ from what the first call saw, so a reply that drew
    // on either would no longer match.
    use_document(app, document_new(Mode::chunky80));
    document_push_step(*app.lock_document(), HistoryStep{.label = "a change"});
    const CallResult second = call(app, "init", json{{"anything", 1}});
    // The raw frames are compared, not the parsed JSON, so a change in key order or number
    // formatting fails here too.
    EXPECT_EQ(first.frame, second.frame);
    // The defaults stay a new koala's, whatever mode the document has now.
    EXPECT_EQ(second.json["defaults"]["format"], "koala");
}

TEST(InitCommandTest, PalettesAreTheTablesFirstRowsAndDefaultsANewKoalasSettings) {
    ScratchFolder data;
    App app(data.path());
    const json init = call(app, "init").json;
    // The state of an app nobody has touched serves as the reference, so the defaults are compared
    // whole, without a second list of values to keep up to date here.
    const json fresh_settings = call(app, "state").json["settings"];
    EXPECT_EQ(init["defaults"], fresh_settings);

    ASSERT_EQ(init["palettes"].size(), 2u);
    // Only the first two rows of the table are offered, in table order. The lookup is by position,
    // so a row inserted before them changes what init must answer.
    for (std::size_t row = 0; row < 2; ++row) {
        const NamedPalette& table = palette_table()[row];
        const json& palette = init["palettes"][row];
        EXPECT_EQ(palette["id"], std::string(table.key));
        EXPECT_EQ(palette["name"], std::string(table.name));
        ASSERT_EQ(palette["rgb"].size(), 16u);
        for (std::size_t c = 0; c < 16; ++c)
            EXPECT_EQ(palette["rgb"][c], json(table.rgb[c])) << table.key << " colour " << c;
    }
    // The loop above would still pass if the first two rows of the table changed places, as it
    // reads both sides by position. The literal names pin the order itself.
    EXPECT_EQ(init["palettes"][0]["name"], "Colodore (2017)");
    EXPECT_EQ(init["palettes"][1]["name"], "Pepto (PAL, 2001)");
    // Cell rules without numbers carry none.
    for (const json& row : init["formats"]) {
        const std::string kind = row["cells"]["kind"];
        // With "none" or "special" the object holds just its kind, hence 1; any other kind must
        // bring three more entries, hence 4.
        EXPECT_EQ(row["cells"].size(), kind == "none" || kind == "special" ? 1u : 4u) << row["id"];
    }
}

// ---- render ----

struct RenderShape {
    Mode mode;
    // px_w and px_h give the mode pixel's shape in units of the source blank, 2 and 1 for koala.
    // band is the number of columns by which the frame's screen is wider than the picture.
    std::uint64_t px_w, px_h, band;
    // When false, the reply must carry a null "bg" and not leave the key out, since the number of
    // keys is the same for all the modes tested.
    bool has_background;
};

TEST(RenderCommandTest, PlanesPixelShapeBandAndBackgroundByMode) {
    const RenderShape shapes[] = {
        {Mode::koala, 2, 1, 0, true},     {Mode::hires, 1, 1, 0, false}, {Mode::chunky80, 4, 4, 0, false},
        {Mode::afli, 1, 1, 24, false},    {Mode::fli, 2, 1, 12, true},   {Mode::hires16, 1, 1, 0, false},
    };
    ScratchFolder data;
    App app(data.path());
    // The one app is kept for all shapes and its document replaced each time, so a conversion left
    // over from the mode before would show up as a wrong size or shape.
    for (const RenderShape& shape : shapes) {
        SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(shape.mode)]));
        use_document(app, document_new(shape.mode));
        const CallResult render = call(app, "render");
        ASSERT_FALSE(render.failed()) << render.error();
        const json& r = render.json;
        const std::uint64_t w = r["w"], h = r["h"];
        // The exact count makes a key added to or dropped from the reply fail here, even when no
        // other line checks it.
        EXPECT_EQ(r.size(), 17u);
        // Three planes of one byte a pixel. No sketch was painted, so nothing may follow them:
        // koala's 160 × 200 gives 96000 bytes.
        EXPECT_EQ(render.payload.size(), 3 * w * h);
        EXPECT_EQ(r["px"], json::array({shape.px_w, shape.px_h}));
        EXPECT_EQ(r["frame"]["band"], shape.band);
        // The band widens the screen and leaves the height alone; with a band of 0 the screen is
        // the picture's own size.
        EXPECT_EQ(r["frame"]["screen"], json::array({w + shape.band, h}));
        EXPECT_EQ(r["bg"].is_null(), !shape.has_background);
        // Each pixel is counted under exactly one colour, so the counts add up to the picture:
        // 32000 for koala.
        EXPECT_EQ(sum_of(r["used"]), w * h);
        EXPECT_EQ(r["has_sketch"], false);
        EXPECT_EQ(r["refined"], false);
        EXPECT_TRUE(r["ms"].is_number());
        // The time taken differs from run to run, so only its type and sign can be checked.
        EXPECT_GE(r["ms"].get<double>(), 0.0);
        EXPECT_TRUE(r["usage"].contains("frame") && r["usage"].contains("sprites"));
        // No source: the framing comes from the blank the conversion made, one mode pixel a
        // pixel of the mode's shape.
        EXPECT_EQ(r["src_size"], json::array({w * shape.px_w, h * shape.px_h}));
        EXPECT_EQ(r["palette"], json(palette_table()[0].rgb));
    }
}

TEST(RenderCommandTest, ShownBaseAndEditPlanesAndTheColourCounts) {
    ScratchFolder data;
    App app(data.path());
    give_source(app, decoded_from(64, 40, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 6), 90, 255};
    }));
    // Any pixel would do as long as it is inside the picture; in rows of 320 this is x = 274, y =
    // 3.
    const std::size_t edited = 1234;
    {
        auto document = app.lock_document();
        // Settings are changed on a copy and put back through normalize_settings; the tests here
        // that edit the document directly all follow this pattern.
        Settings changed = document->settings.get();
        changed.format = Mode::hires16; // every pixel free: an edit shows as painted
        changed.w = 320;
        changed.h = 200;
        document->settings = normalize_settings(changed);
        // 255 stands for a pixel without an edit, so the layer starts empty. Edits and sketch are
        // remade at 320 × 200 to match the size just set.
        document->edits = IndexImage(320, 200, 255);
        document->sketch = SketchLayer(320, 200);
        // With the old conversion dropped, render has to make one from the new settings; the test
        // reads that one back below.
        document->conversion.reset();
        document->edits.pixels[edited] = 0x2D; // low 4 bits: colour 13
    }
    const CallResult render = call(app, "render");
    ASSERT_FALSE(render.failed()) << render.error();
    const std::size_t n = 320 * 200;
    ASSERT_EQ(render.payload.size(), 3 * n);
    // The planes lie one after another in the payload: shown from 0, base from n, edits from 2n,
    // with n = 64000. The spans only point into the reply, which has to outlive them.
    const std::span<const std::uint8_t> shown(render.payload.data(), n);
    const std::span<const std::uint8_t> base(render.payload.data() + n, n);
    const std::span<const std::uint8_t> layer(render.payload.data() + 2 * n, n);
    EXPECT_EQ(shown[edited], 13);
    // The edit layer is sent as stored, 0x2D with its high 4 bits, while the shown plane holds
    // only the colour, 13.
    EXPECT_EQ(layer[edited], 0x2D);
    EXPECT_EQ(std::count(layer.begin(), layer.end(), 255), static_cast<std::ptrdiff_t>(n - 1));
    // The guard ends with this statement but the reference is used after it. That holds because no
    // later line of the test resets or replaces the conversion.
    const Conversion& conversion = *app.lock_document()->conversion;
    // The base plane is the conversion alone, so the edit must not show in it; only the shown
    // plane has the two laid together.
    EXPECT_TRUE(std::equal(base.begin(), base.end(), conversion.indexes.pixels.begin()));
    for (std::size_t i = 0; i < n; ++i)
        if (i != edited) {
            ASSERT_EQ(shown[i], base[i]) << i;
        }
    // The expected counts come from the shown plane, so the edited pixel counts as colour 13 and
    // not as what the conversion chose. The mask keeps the index inside the 16 entries.
    std::array<std::uint64_t, 16> counts{};
    for (const std::uint8_t c : shown) ++counts[c & 15];
    EXPECT_EQ(render.json["used"], json(counts));
    // This is the source's own size, not the 320 × 200 it was converted to.
    EXPECT_EQ(render.json["src_size"], json::array({64, 40}));
}

// The sketch follows the planes only if three things hold: it wasn't declined in the arguments,
// some pixel has alpha, and the layer is the picture's size. Each refused case breaks just one of
// them.
TEST(RenderCommandTest, TheSketchGoesAlongOnlyWhenAskedPaintedAndOfThePicturesSize) {
    struct Case {
        const char* what;
        // An empty optional sends the command without arguments, which is a different request from
        // an empty object or a null "sketch".
        std::optional<json> args;
        // The picture is 160 wide, so 161 makes a layer that doesn't fit it.
        std::size_t layer_w;
        std::uint8_t alpha;
        bool expected;
    };
    const Case cases[] = {
        {"asked by default", std::nullopt, 160, 200, true},
        {"asked with null", json{{"sketch", nullptr}}, 160, 200, true},
        {"asked with true", json{{"sketch", true}}, 160, 200, true},
        {"not asked", json{{"sketch", false}}, 160, 200, false},
        {"colour without alpha", json::object(), 160, 0, false},
        {"another size", json::object(), 161, 200, false},
    };
    ScratchFolder data;
    App app(data.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto document = app.lock_document();
            *document = document_new(Mode::koala);
            document->sketch = SketchLayer(c.layer_w, 200);
            // The last pixel only, so the scan has to reach the end.
            const std::size_t last = document->sketch.rgba.size() - 4;
            // The colour is written in every case, so the one with alpha 0 shows that colour bytes
            // alone don't count as paint.
            document->sketch.rgba[last] = 250;
            document->sketch.rgba[last + 1] = 10;
            document->sketch.rgba[last + 3] = c.alpha;
        }
        const CallResult render = call(app, "render", c.args);
        ASSERT_FALSE(render.failed()) << render.error();
        EXPECT_EQ(render.json["has_sketch"], c.expected);
        const std::size_t n = 160 * 200;
        // The sketch adds four bytes a pixel to the three planes, hence 7: 224000 bytes with it
        // and 96000 without.
        ASSERT_EQ(render.payload.size(), (c.expected ? 7 : 3) * n);
        if (c.expected) {
            const std::vector<std::uint8_t> sketch(render.payload.begin() + 3 * n, render.payload.end());
            EXPECT_EQ(sketch, app.lock_document()->sketch.rgba);
        }
    }
    const CallResult wrong = call(app, "render", json{{"sketch", "yes"}});
    EXPECT_EQ(wrong.error(), "sketch: invalid type: string \"yes\", expected a boolean");
    // A refused command answers its error alone, with no planes behind it.
    EXPECT_TRUE(wrong.payload.empty());
}

TEST(RenderCommandTest, FramingFollowsTheSourceAndTheRefinedFlagTheCache) {
    ScratchFolder data;
    App app(data.path());
    // A 4:1 source on koala's 320 × 200 screen area: fit leaves bands above and below, fill
    // crops the sides.
    give_source(app, decoded_from(400, 100, [](std::uint32_t x, std::uint32_t y) {
        // The casts wrap, so red starts again from 0 at x = 256. Only the picture's size matters
        // to the framing checked here.
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255};
    }));
    const json r = call(app, "render").json;
    EXPECT_EQ(r["src_size"], json::array({400, 100}));
    // Fitted to the width, 400 × 100 becomes 320 × 80. That is 0.4 of the height, centred, so it
    // runs from 0.3 to 0.7.
    EXPECT_EQ(r["frame"]["fit"], json::array({0.0, 0.3, 1.0, 0.7}));
    // Filling the height gives 800 × 200, 2.5 screens wide. Centred, 0.75 of a screen hangs over
    // on each side, from -0.75 to 1.75.
    EXPECT_EQ(r["frame"]["fill"], json::array({-0.75, 0.0, 1.75, 1.0}));
    EXPECT_EQ(r["frame"]["place"], r["frame"]["fill"]);
    // The crop is in source pixels: at 320:200 the full height of 100 takes a width of 160,
    // centred in 400, so 120 to 280.
    EXPECT_EQ(r["crop"], json::array({120.0, 0.0, 280.0, 100.0}));
    EXPECT_EQ(r["screen"], json({{"top", 51}, {"left", 0}}));
    EXPECT_EQ(r["refined"], false);

    {
        auto document = app.lock_document();
        // The document is refined directly, not by a command. The block ends the lock before
        // render is called again.
        ASSERT_TRUE(document_refine(*document).value());
    }
    EXPECT_EQ(call(app, "render").json["refined"], true);
    {
        auto document = app.lock_document();
        Settings changed = document->settings.get();
        changed.quality = Quality::best;
        document->settings = normalize_settings(changed);
    }
    // The test doesn't reset the conversion here. The change of quality alone has to make the
    // refined result stop counting.
    EXPECT_EQ(call(app, "render").json["refined"], false);
}

TEST(RenderCommandTest, EdgesCountTheEdgeMaskOrAreNull) {
    ScratchFolder data;
    App app(data.path());
    // Hard black and white stripes: edges wherever protection looks for them.
    give_source(app, decoded_from(320, 200, [](std::uint32_t x, std::uint32_t) {
        // Stripes 16 source pixels wide, black for x 0 to 15, white for 16 to 31 and so on, which
        // puts 19 hard borders across the picture.
        const std::uint8_t v = (x / 16) % 2 ? 255 : 0;
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    }));
    // With a new document's settings no edge mask is made, and the reply says null, which is not
    // the same as a count of 0.
    EXPECT_EQ(call(app, "render").json["edges"], nullptr);
    {
        auto document = app.lock_document();
        Settings changed = document->settings.get();
        changed.edges.protect = 1.0f;
        document->settings = normalize_settings(changed);
        document->conversion.reset();
    }
    const json r = call(app, "render").json;
    const Conversion& conversion = *app.lock_document()->conversion;
    ASSERT_TRUE(conversion.edges.has_value());
    // The 64-bit start value makes the sum run in 64 bits; begun with a byte it would wrap at 256.
    const std::uint64_t marked = std::accumulate(conversion.edges->begin(), conversion.edges->end(), std::uint64_t{0});
    // Without this the comparison below would also pass for an empty mask, as 0 equals 0.
    EXPECT_GT(marked, 0u);
    EXPECT_EQ(r["edges"], marked);
}

// ---- previews ----

// A picture ImageMagick draws from its arguments, decoded as the source would be.
DecodedPicture magick_picture(const std::string& arguments) {
    ScratchFolder folder;
    // The PNG32: prefix makes ImageMagick write all four channels, so even an opaque drawing
    // reaches the decoder as RGBA.
    const int status = vardello::testing::run_in(folder, "convert " + arguments + " PNG32:picture.png");
    EXPECT_EQ(status, 0) << vardello::testing::read_text(folder.file("tool.log"));
    Result<DecodedPicture> decoded = decode_picture_file(folder.file("picture.png"));
    // ASSERT needs a function that returns void, so a failure is recorded here and an empty
    // picture returned for the test to go on with.
    EXPECT_TRUE(decoded.has_value());
    return decoded ? std::move(*decoded) : DecodedPicture{};
}

// Every mode's picture of a real source, as the Format panel switches to it, keeps to the commands'
// schema the page's decoders are generated from (the driver checks each reply): the reports and
// frame uses of all nineteen modes. Sanitized builds take every fourth mode.
TEST(RenderCommandTest, EveryModesPictureOfASourceKeepsToTheSchema) {
    if (!vardello::testing::find_tool("convert")) GTEST_SKIP() << vardello::testing::missing_tool_text("convert", "imagemagick");
    ScratchFolder data;
    App app(data.path());
    give_source(app, magick_picture("rose:"));
#ifdef VARDELLO_SANITIZED
    // With nineteen modes this takes 0, 4, 8, 12 and 16, five in all.
    constexpr std::size_t step = 4;
#else
    constexpr std::size_t step = 1;
#endif
    for (std::size_t mode = 0; mode < kModeCount; mode += step) {
        SCOPED_TRACE(std::string(kModeKeys[mode]));
        // The settings are read afresh each time round, so every mode is reached from the one
        // before it, as when a user switches.
        json settings = call(app, "state").json["settings"];
        settings["format"] = kModeKeys[mode];
        // Width and height go back to 0 so that the size of the mode before isn't sent along with
        // the new format.
        settings["w"] = 0;
        settings["h"] = 0;
        const CallResult changed = call(app, "set_settings", json{{"settings", settings}, {"label", "Format"}});
        ASSERT_FALSE(changed.failed()) << changed.error();
        EXPECT_EQ(changed.json["settings"]["format"], kModeKeys[mode]);
        const CallResult render = call(app, "render");
        ASSERT_FALSE(render.failed()) << render.error();
    }
}

TEST(SourcePreviewTest, ShrinksToTheLongestSideAndNeverEnlarges) {
    if (!vardello::testing::find_tool("convert")) GTEST_SKIP() << vardello::testing::missing_tool_text("convert", "imagemagick");
    struct Case {
        const char* picture;
        std::optional<json> args;
        // w and h are the preview's size and full_w and full_h the source's. Without "max", or
        // with null, the limit is 1600. A side never falls below 1: 1000 × 3 cut to 100 would be
        // 0.3 high and stays 1, and a max of 0 gives 1 × 1.
        std::uint64_t w, h, full_w, full_h;
    };
    const Case cases[] = {
        {"-size 4000x3000 gradient:red-blue", std::nullopt, 1600, 1200, 4000, 3000},
        {"-size 1000x10 gradient:", json{{"max", 100}}, 100, 1, 1000, 10},
        {"-size 1000x3 gradient:", json{{"max", 100}}, 100, 1, 1000, 3},
        {"-size 30x20 gradient:", json{{"max", 0}}, 1, 1, 30, 20},
        {"-size 30x20 gradient:", json{{"max", nullptr}}, 30, 20, 30, 20},
        {"-size 30x20 gradient:", json{{"max", 30}}, 30, 20, 30, 20},
    };
    ScratchFolder data;
    App app(data.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        give_source(app, magick_picture(c.picture));
        const CallResult preview = call(app, "source_preview", c.args);
        ASSERT_FALSE(preview.failed()) << preview.error();
        EXPECT_EQ(preview.json, json({{"w", c.w}, {"h", c.h}, {"full", {c.full_w, c.full_h}}}));
        ASSERT_EQ(preview.payload.size(), 4 * c.w * c.h);
        // Index 3 is the first alpha byte, and every fourth after it is the next pixel's.
        for (std::size_t i = 3; i < preview.payload.size(); i += 4) ASSERT_EQ(preview.payload[i], 255);
    }
}

TEST(SourcePreviewTest, TurnsFlipsAndLaysTheSourceOverTheMatte) {
    if (!vardello::testing::find_tool("convert")) GTEST_SKIP() << vardello::testing::missing_tool_text("convert", "imagemagick");
    ScratchFolder data;
    App app(data.path());
    // Asked before any source is given; the wording differs from what transparent_mask answers in
    // the same situation.
    EXPECT_EQ(call(app, "source_preview").error(), "no source picture");

    // Transparent everywhere but a red top-left pixel; a half-transparent white one beside it.
    give_source(app, magick_picture("-size 3x2 xc:none -fill red -draw 'point 0,0' -fill '#ffffff80' -draw 'point 1,0'"));
    {
        auto document = app.lock_document();
        Settings changed = document->settings.get();
        changed.frame.matte = "#00ff00";
        document->settings = normalize_settings(changed);
    }
    // Reads one RGBA pixel using the reply's own width, so it works for any preview size. It
    // returns a copy, so it may be given a temporary reply, and ints, so a failed check prints
    // numbers.
    const auto pixel = [](const CallResult& reply, std::size_t x, std::size_t y) {
        const std::size_t at = 4 * (y * reply.json["w"].get<std::size_t>() + x);
        return std::vector<int>(reply.payload.begin() + static_cast<std::ptrdiff_t>(at),
                                reply.payload.begin() + static_cast<std::ptrdiff_t>(at + 4));
    };
    const CallResult plain = call(app, "source_preview");
    ASSERT_FALSE(plain.failed()) << plain.error();
    EXPECT_EQ(pixel(plain, 0, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(plain, 2, 1), (std::vector<int>{0, 255, 0, 255}));
    // 128/255 white over green: 128 + 127 × 0.5…, cut, never rounded up past what it is.
    const std::vector<int> blend = pixel(plain, 1, 0);
    // White adds as much red as blue and the green matte has neither, so the two must agree
    // exactly whatever the rounding.
    EXPECT_EQ(blend[0], blend[2]);
    EXPECT_NEAR(blend[0], 128, 1);
    // White and the matte both have green at 255, so any mix of them keeps it there.
    EXPECT_EQ(blend[1], 255);

    {
        auto document = app.lock_document();
        Settings changed = document->settings.get();
        changed.frame.rotate = 90.0;
        document->settings = normalize_settings(changed);
    }
    const CallResult turned = call(app, "source_preview");
    // A quarter turn swaps the sides, 3 × 2 to 2 × 3, and "full" gives the size after the turn.
    EXPECT_EQ(turned.json["full"], json::array({2, 3}));
    EXPECT_EQ(turned.payload.size(), 4u * 2 * 3);
    {
        auto document = app.lock_document();
        Settings changed = document->settings.get();
        // The turn is taken back first, so that the mirror alone moves the red pixel, from x = 0
        // to x = 2 in a row of 3.
        changed.frame.rotate = 0.0;
        changed.frame.flip_h = true;
        document->settings = normalize_settings(changed);
    }
    EXPECT_EQ(pixel(call(app, "source_preview"), 2, 0), (std::vector<int>{255, 0, 0, 255}));

    // Just below and just above what 32 unsigned bits hold: -1 and 2^32. Only the start is
    // compared, so the rest of the message may change.
    EXPECT_TRUE(call(app, "source_preview", json{{"max", -1}}).error().starts_with("max: "));
    EXPECT_TRUE(call(app, "source_preview", json{{"max", 4294967296}}).error().starts_with("max: "));
}

TEST(FramedPreviewTest, TheWorkingPictureAtTheWorkingSize) {
    ScratchFolder data;
    App app(data.path());
    give_source(app, decoded_from(64, 40, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 6), 90, 255};
    }));
    const CallResult framed = call(app, "framed_preview");
    ASSERT_FALSE(framed.failed()) << framed.error();
    EXPECT_EQ(framed.json, json({{"w", 160}, {"h", 200}}));
    ASSERT_EQ(framed.payload.size(), 4u * 160 * 200);
    // The test never converts by itself, so the conversion read here is the one the preview call
    // left in the document.
    const RgbImage& working = app.lock_document()->conversion->target;
    for (std::size_t i = 0; i < working.pixels.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The working picture is in floats and may lie outside the byte range, where the cast
            // would be undefined, so it is clamped first. The cast then cuts the fraction: 12.9
            // becomes 12.
            const float value = std::clamp(working.pixels[i][c], 0.0f, 255.0f);
            ASSERT_EQ(framed.payload[4 * i + c], static_cast<std::uint8_t>(value)) << i;
        }
        ASSERT_EQ(framed.payload[4 * i + 3], 255);
    }
}

// ---- selections ----

std::vector<std::uint8_t> mask_of(std::size_t n, std::uint8_t value) { return std::vector<std::uint8_t>(n, value); }

json history_of(App& app) { return call(app, "state").json["history"]; }

// The saved selections' names in a snapshot.
json names_in(const json& snapshot) {
    // Starts as an array, so a snapshot without selections gives [] and not null.
    json names = json::array();
    for (const json& selection : snapshot["selections"]) names.push_back(selection["name"]);
    return names;
}

TEST(SelectionCommandsTest, SavingUpdatingRenamingAndDeletingAreOneStepEach) {
    ScratchFolder data;
    App app(data.path());
    const std::vector<std::uint8_t> sky = {0, 7, 255, 0, 1, 0};
    CallResult saved = call(app, "save_selection", json{{"name", "Sky"}, {"w", 3}, {"h", 2}}, sky);
    ASSERT_FALSE(saved.failed()) << saved.error();
    // No "px" was sent, so the selection takes the shape of the document's pixels, koala's [2, 1].
    EXPECT_EQ(saved.json["selections"], json::parse(R"([{"name": "Sky", "w": 3, "h": 2, "px": [2, 1]}])"));

    // Bytes 0, 7 and 255 come back as 0, 1 and 1, at the stored size and shape.
    const CallResult loaded = call(app, "load_selection", json{{"name", "SKY"}, {"w", 3}, {"h", 2}});
    ASSERT_FALSE(loaded.failed()) << loaded.error();
    EXPECT_EQ(loaded.json, json({{"w", 3}, {"h", 2}}));
    EXPECT_EQ(loaded.payload, (std::vector<std::uint8_t>{0, 1, 1, 0, 1, 0}));

    // The same name with spaces and another case, another mask: one update step.
    const std::vector<std::uint8_t> other = {1, 1, 1, 0, 0, 0};
    saved = call(app, "save_selection", json{{"name", " sky "}, {"w", 3}, {"h", 2}}, other);
    // The name is trimmed and matched without regard to case, so this replaces Sky and doesn't add
    // a second one. The stored name takes the new spelling.
    EXPECT_EQ(names_in(saved.json), json::array({"sky"}));
    EXPECT_EQ(saved.json["history"].back(), json({{"label", "Update selection \u201csky\u201d"}, {"done", true}}));
    const std::size_t steps = history_of(app).size();
    // Saved again unchanged: no step.
    call(app, "save_selection", json{{"name", "sky"}, {"w", 3}, {"h", 2}}, other);
    EXPECT_EQ(history_of(app).size(), steps);

    // Renames: case only is allowed; onto another selection's name it is refused.
    call(app, "save_selection", json{{"name", "Trees"}, {"w", 3}, {"h", 2}}, sky);
    // The new name is trimmed and compared without case, too, and the message quotes the other
    // selection's name as stored.
    EXPECT_EQ(call(app, "rename_selection", json{{"name", "sky"}, {"to", "TREES "}}).error(),
              "There's already a selection called Trees.");
    const CallResult renamed = call(app, "rename_selection", json{{"name", "sky"}, {"to", "Sky"}});
    EXPECT_EQ(names_in(renamed.json), json::array({"Sky", "Trees"}));
    EXPECT_EQ(renamed.json["history"].back()["label"], "Rename selection \u201csky\u201d to \u201cSky\u201d");
    const std::size_t before_same = history_of(app).size();
    call(app, "rename_selection", json{{"name", "Sky"}, {"to", " Sky"}});
    // Once trimmed, the new name is the one it already has, so there is nothing to record.
    EXPECT_EQ(history_of(app).size(), before_same);
    EXPECT_EQ(call(app, "rename_selection", json{{"name", "Sea"}, {"to", "Lake"}}).error(), "No selection called Sea.");
    EXPECT_EQ(call(app, "rename_selection", json{{"name", "Sky"}, {"to", "   "}}).error(), "A selection needs a name.");

    // Deleting a missing name answers the snapshot and makes no step.
    const CallResult missing = call(app, "delete_selection", json{{"name", "Sea"}});
    ASSERT_FALSE(missing.failed());
    // The count is still the one taken before the two refused renames, so this shows that they
    // made no step either.
    EXPECT_EQ(missing.json["history"].size(), before_same);
    const CallResult deleted = call(app, "delete_selection", json{{"name", "trees"}});
    EXPECT_EQ(names_in(deleted.json), json::array({"Sky"}));
    // The request said "trees", but the label uses the stored spelling.
    EXPECT_EQ(deleted.json["history"].back()["label"], "Delete selection \u201cTrees\u201d");
    // Undone, the deleted selection is back in its place.
    document_undo(*app.lock_document());
    EXPECT_EQ(names_in(call(app, "state").json), json::array({"Sky", "Trees"}));
}

TEST(SelectionCommandsTest, NamesAreCutAndRefusalsChangeNothing) {
    ScratchFolder data;
    App app(data.path());
    const std::string long_name(61, 'a');
    const CallResult saved = call(app, "save_selection", json{{"name", long_name}, {"w", 1}, {"h", 1}}, mask_of(1, 1));
    EXPECT_EQ(names_in(saved.json), json::array({std::string(60, 'a')}));

    struct Refusal {
        const char* command;
        json args;
        // The number of mask bytes sent, all of them 1. It is 3 in the case where the mask is too
        // short for its 2 × 2.
        std::size_t body;
        std::string error;
    };
    const Refusal refusals[] = {
        {"save_selection", {{"name", "  "}, {"w", 1}, {"h", 1}}, 1, "A selection needs a name."},
        {"save_selection", {{"name", "x"}, {"w", 1025}, {"h", 200}}, 1025 * 200, "the selection's size 1025 \u00d7 200 isn't a picture's"},
        {"save_selection", {{"name", "x"}, {"w", 2}, {"h", 2}, {"px", {9, 1}}}, 4, "the selection's pixels (9 \u00d7 1) aren't a picture's"},
        {"save_selection", {{"name", "x"}, {"w", 2}, {"h", 2}}, 3, "the selection has 3 pixels, not 2 \u00d7 2"},
        {"save_selection", {{"w", 2}, {"h", 2}}, 4, "name: invalid type: null, expected a string"},
        {"save_selection", {{"name", "x"}, {"h", 2}}, 4, "w: invalid type: null, expected usize"},
        {"load_selection", {{"name", "Sky"}}, 0, "No selection called Sky."},
        {"load_selection", {{"name", "x"}, {"w", 1025}, {"h", 1024}}, 0, "1025 \u00d7 1024 isn't a picture's size"},
        {"load_selection", {{"name", "x"}, {"w", 4294967296}, {"h", 4294967296}}, 0,
         "4294967296 \u00d7 4294967296 isn't a picture's size"},
        {"load_selection", {{"name", "x"}, {"w", 6}, {"h", 1}, {"px", {0, 1}}}, 0, "the selection's pixels (0 \u00d7 1) aren't a picture's"},
        {"load_selection", {{"name", "x"}, {"px", {2, 0}}}, 0, "the selection's pixels (2 \u00d7 0) aren't a picture's"},
        {"load_selection", {{"name", "x"}, {"px", {1}}}, 0, "px: invalid length 1, expected a tuple of size 2"},
    };
    // The whole snapshot is kept, so a refusal that touched the settings, the selections or the
    // history would show in the comparison after the loop.
    const json before = call(app, "state").json;
    // No selection called x exists, yet the load cases using that name answer about size or shape,
    // so those are checked before the name is looked up. The 2^32 × 2^32 case matters because the
    // product, 2^64, would wrap to 0 in 64 bits.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args.dump());
        EXPECT_EQ(call(app, r.command, r.args, mask_of(r.body, 1)).error(), r.error);
    }
    EXPECT_EQ(call(app, "state").json, before);
}

TEST(SelectionCommandsTest, ALoadedSelectionKeepsItsPlaceOnTheScreen) {
    ScratchFolder data;
    App app(data.path());
    // A koala selection, 160 × 200 pixels of [2, 1]: column x selected when x is odd.
    std::vector<std::uint8_t> stripes(160 * 200);
    // i % 160 is the column, so all rows are alike and a shift by one column would turn the whole
    // mask around.
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i % 160) % 2;
    ASSERT_FALSE(call(app, "save_selection", json{{"name", "stripes"}, {"w", 160}, {"h", 200}}, stripes).failed());

    // At hires' [1, 1] 320 × 200 column x takes stored column x / 2; beyond the stored area 0.
    const CallResult hires = call(app, "load_selection", json{{"name", "stripes"}, {"w", 330}, {"h", 210}, {"px", {1, 1}}});
    ASSERT_FALSE(hires.failed()) << hires.error();
    ASSERT_EQ(hires.payload.size(), 330u * 210);
    for (std::size_t y = 0; y < 210; ++y)
        for (std::size_t x = 0; x < 330; ++x) {
            // Column 6 takes stored column 3, which is selected; column 5 takes 2, which isn't.
            // The saved picture covers 160 × 2 = 320 columns and 200 rows, and the rest of the 330
            // × 210 must be 0.
            const std::uint8_t expected = y < 200 && x < 320 ? (x / 2) % 2 : 0;
            ASSERT_EQ(hires.payload[y * 330 + x], expected) << x << ", " << y;
        }
    // Size and shape left out: the document's, koala's 160 × 200 of [2, 1], unchanged.
    const CallResult same = call(app, "load_selection", json{{"name", "stripes"}});
    EXPECT_EQ(same.json, json({{"w", 160}, {"h", 200}}));
    EXPECT_EQ(same.payload, stripes);
    // 1024 × 1024 is the largest there is.
    const CallResult largest = call(app, "load_selection", json{{"name", "stripes"}, {"w", 1024}, {"h", 1024}});
    ASSERT_FALSE(largest.failed()) << largest.error();
    EXPECT_EQ(largest.payload.size(), 1024u * 1024);
}

// Factors past 32 bits: every position times factor is worked out whole, as the rule reads, so
// a product past 64 bits never wraps back into the saved picture.
TEST(SelectionCommandsTest, HugeFactorsFitByTheRuleInWholeNumbers) {
    ScratchFolder data;
    App app(data.path());
    // 4 × 3 of [2, 3], every pixel selected but (1, 1).
    const std::vector<std::uint8_t> saved = {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1};
    ASSERT_FALSE(call(app, "save_selection", json{{"name", "s"}, {"w", 4}, {"h", 3}, {"px", {2, 3}}}, saved).failed());
    using Wide = unsigned __int128;
    for (const std::uint64_t factor : {std::uint64_t{1} << 31, std::uint64_t{1} << 53, std::uint64_t{1} << 63,
                                       ~std::uint64_t{0}}) {
        // The factor goes on the width alone, the height alone and then both, so a mistake on one
        // axis can't hide behind the other.
        for (const auto& [fx, fy] : {std::pair{factor, std::uint64_t{1}}, std::pair{std::uint64_t{1}, factor},
                                      std::pair{factor, factor}}) {
            SCOPED_TRACE(std::to_string(fx) + " x " + std::to_string(fy));
            const CallResult got = call(app, "load_selection", json{{"name", "s"}, {"w", 4}, {"h", 3}, {"px", {fx, fy}}});
            ASSERT_FALSE(got.failed()) << got.error();
            std::vector<std::uint8_t> expected(12, 0);
            for (std::uint64_t y = 0; y < 3; ++y) {
                // Multiplied first and divided after, in 128 bits. For y = 2 and fy = 2^63 the
                // product is 2^64, which in 64 bits would wrap to 0 and wrongly pick row 0.
                const Wide r = Wide{y} * fy / 3;
                for (std::uint64_t x = 0; x < 4; ++x) {
                    const Wide c = Wide{x} * fx / 2;
                    // The limits are tested while the numbers are still wide; cast to size_t
                    // first, a huge position could land inside the saved mask.
                    if (r < 3 && c < 4) expected[y * 4 + x] = saved[static_cast<std::size_t>(r * 4 + c)];
                }
            }
            EXPECT_EQ(got.payload, expected);
        }
    }
    // A 2^63 factor across one row: only column 0 lies in the saved picture ([1, 0, 0, 0]).
    const CallResult row = call(app, "load_selection", json{{"name", "s"}, {"w", 4}, {"h", 1}, {"px", {std::uint64_t{1} << 63, 1}}});
    // Column 2 is the telling one: 2 × 2^63 wraps to 0 in 64 bits and would come out selected like
    // column 0.
    EXPECT_EQ(row.payload, (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST(TransparentMaskTest, NoSourceAnOpaqueFillAndASeeThroughCorner) {
    ScratchFolder data;
    App app(data.path());
    EXPECT_EQ(call(app, "transparent_mask").error(), "There is no source picture.");

    give_source(app, decoded_from(320, 200, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{9, 9, 9, 255}; }));
    const CallResult opaque = call(app, "transparent_mask");
    ASSERT_FALSE(opaque.failed()) << opaque.error();
    // An opaque source is no error: the reply has a full-size mask of zeros and a count of 0, at
    // the picture's 160 × 200 and not the source's size.
    EXPECT_EQ(opaque.json, json({{"w", 160}, {"h", 200}, {"count", 0}}));
    EXPECT_EQ(opaque.payload, mask_of(160 * 200, 0));

    // The left half see-through: koala's columns 0-79 of 160.
    give_source(app, decoded_from(320, 200, [](std::uint32_t x, std::uint32_t) {
        return std::array<std::uint8_t, 4>{9, 9, 9, static_cast<std::uint8_t>(x < 160 ? 0 : 255)};
    }));
    const CallResult half = call(app, "transparent_mask");
    // Two source columns make one koala pixel, so the 160 see-through ones give 80 columns of 200
    // rows, 16000 pixels.
    EXPECT_EQ(half.json["count"], 80 * 200);
    EXPECT_EQ(half.payload[0], 1);
    EXPECT_EQ(half.payload[159], 0);
    // Two source steps and nothing from the masks.
    EXPECT_EQ(call(app, "state").json["history"].size(), 2u);
}

} // namespace
} // namespace vardello::api
