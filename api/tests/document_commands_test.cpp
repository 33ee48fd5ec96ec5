// The document commands through the channel: strokes and their size check, the history's ends,
// "new", settings steps that settle, sheet roles, bake and its pair, sources given and removed,
// refining and the recolouring notes. Source pictures are made by ImageMagick.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "api/dispatch/command_table.hpp"
#include "api/document/document_commands.hpp"
#include "api/state/app.hpp"
#include "call_driver.hpp"
#include "document/bake.hpp"
#include "document/document.hpp"
#include "external_tool.hpp"

namespace vardello::api {
namespace {

using nlohmann::json;
using testing::call;
using testing::CallResult;
using ScratchFolder = vardello::testing::ScratchDir;

// Compared whole with the error of a refused stroke, so a change of wording has to be made here
// too.
constexpr std::string_view kStrokeSizeChanged =
    "The picture changed size before this stroke landed, so it wasn't painted. Draw it again.";

// Lowest byte first: 160 goes out as A0 00 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Five bytes a record, the pixel's index and then its colour, with no count in front. A colour of
// 255 takes the pixel's edit away.
std::vector<std::uint8_t> paint_body(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> records) {
    std::vector<std::uint8_t> out;
    for (const auto& [index, colour] : records) {
        put_u32(out, index);
        out.push_back(colour);
    }
    return out;
}

// Eight bytes a record, the pixel's index and then red, green, blue and alpha.
std::vector<std::uint8_t> sketch_body(std::initializer_list<std::pair<std::uint32_t, Rgba>> records) {
    std::vector<std::uint8_t> out;
    for (const auto& [index, rgba] : records) {
        put_u32(out, index);
        out.insert(out.end(), rgba.begin(), rgba.end());
    }
    return out;
}

// "label" of each step, done or not.
std::vector<std::string> history_labels(const json& state) {
    // Undone steps stay in the list until something replaces them, so its length doesn't tell how
    // far the document has come. steps_done does.
    std::vector<std::string> out;
    for (const json& step : state["history"]) out.push_back(step["label"].get<std::string>());
    return out;
}

// Adds each step's flag as 0 or 1.
std::size_t steps_done(const json& state) {
    std::size_t n = 0;
    for (const json& step : state["history"]) n += step["done"].get<bool>();
    return n;
}

// A seeded plasma picture written by ImageMagick.
std::filesystem::path plasma_picture(const ScratchFolder& dir, const std::string& name, int w, int h, int seed = 7) {
    // The fixed seed asks for the same picture on each run, and different seeds keep the sources
    // of one test apart. The name stands in single quotes in the command, so it can't hold one
    // itself.
    const int status = vardello::testing::run_in(
        dir, "convert -seed " + std::to_string(seed) + " -size " + std::to_string(w) + "x" + std::to_string(h) +
                 " plasma:fractal '" + name + "'");
    EXPECT_EQ(status, 0) << vardello::testing::read_text(dir.file("tool.log"));
    return dir.file(name);
}

// Passes the reply through, so that a call can be checked and read in one expression. A failure is
// only recorded, and the test goes on with the reply it got.
CallResult ok(CallResult reply) {
    EXPECT_FALSE(reply.failed()) << reply.error();
    return reply;
}

// What a refused command must leave as it was. Tests take one before and one after and compare
// them with ==. The undo list is kept as its length alone, so a step that was swapped for another
// wouldn't show here.
struct DocumentFacts {
    std::uint64_t revision = 0;
    IndexImage edits;
    SketchLayer sketch;
    std::size_t undo = 0;
    bool operator==(const DocumentFacts&) const = default;
};

// Copies the values out while it holds the lock, so the result stays valid after the lock is gone.
DocumentFacts facts(App& app) {
    Locked<Document> document = app.lock_document();
    return {document->revision, document->edits, document->sketch, document->undo.size()};
}

// Whether the cached conversion is a refined one; "render" tells the same.
bool holds_refined(App& app) {
    bool refined = false;
    {
        // The block gives the lock back before "render" is called, since that command works on the
        // same document.
        Locked<Document> document = app.lock_document();
        // Refined means the cached conversion was made at best quality while the settings still
        // ask for the fast one. Without a conversion the answer is false.
        refined = document->conversion && document->conversion->settings.quality == Quality::best &&
                  document->settings->quality == Quality::fast;
    }
    EXPECT_EQ(ok(call(app, "render")).json["refined"], refined);
    return refined;
}

class DocumentCommandsTest : public ::testing::Test {
protected:
    // Must stay above app, which takes its path from this folder when it is built and is destroyed
    // before it.
    ScratchFolder data;
    ScratchFolder pictures;
    App app{data.path()};

    // A small grey gradient by ImageMagick as the source: smooth pictures convert and refine
    // quickest, which the sanitizer build feels.
    void give_source() {
        const int status = vardello::testing::run_in(pictures, "convert -size 16x20 gradient: gradient.png");
        // An ASSERT in a helper leaves the helper and not the test, so the test would go on
        // without a source.
        ASSERT_EQ(status, 0) << vardello::testing::read_text(pictures.file("tool.log"));
        // Makes a history step, "Open source", which later checks of the labels have to count in.
        ok(call(app, "open_source", json{{"path", pictures.file("gradient.png").string()}}));
    }
};

// A record is 5 bytes. Bytes left at the end that don't fill one are dropped without an error, and
// so is a record whose index lies outside the picture.
TEST_F(DocumentCommandsTest, PaintCutsTheBodyIntoWholeRecordsAndSkipsIndexesPastTheEnd) {
    // 12 bytes: two records, then 2 bytes that make no record.
    std::vector<std::uint8_t> body = paint_body({{0, 5}, {1, 0x15}});
    body.push_back(0xFF);
    body.push_back(0xFF);
    const json state = ok(call(app, "paint", json::object(), body)).json;
    EXPECT_EQ(state["edits"], 2);
    EXPECT_EQ(history_labels(state), std::vector<std::string>{"Paint"});
    {
        Locked<Document> document = app.lock_document();
        EXPECT_EQ(document->edits.pixels[0], 5);
        // It was sent as 0x15: only the low four bits are the colour, which leaves 5.
        EXPECT_EQ(document->edits.pixels[1], 5);
        // 255 marks a pixel without an edit, so the two stray bytes painted nothing.
        EXPECT_EQ(document->edits.pixels[2], 255);
    }

    // 32,000 pixels in a koala picture, so this is the first index past the end and 31,999 the
    // last good one.
    const std::uint32_t pixels = 160 * 200;
    const json second =
        ok(call(app, "paint", json{{"label", "Pencil"}}, paint_body({{pixels, 3}, {0xFFFFFFFF, 3}, {pixels - 1, 2}, {0, 255}})))
            .json;
    EXPECT_EQ(second["edits"], 2); // pixel 0 lost its edit, the last pixel gained one
    EXPECT_EQ(history_labels(second), (std::vector<std::string>{"Paint", "Pencil"}));

    // An empty body and records that change nothing make no step and still answer the snapshot.
    for (const auto& body_bytes : {std::vector<std::uint8_t>{}, paint_body({{1, 5}}), std::vector<std::uint8_t>{1, 2, 3, 4}}) {
        // Three ways to change nothing: no bytes, a pixel painted in the colour it already has,
        // and 4 bytes that are one short of a record.
        const json same = ok(call(app, "paint", json::object(), body_bytes)).json;
        // The number of keys in a snapshot without a note. A key added to the snapshot has to be
        // counted here.
        EXPECT_EQ(same.size(), 16u);
        EXPECT_EQ(history_labels(same).size(), 2u);
    }
}

TEST_F(DocumentCommandsTest, PaintTakesSpansOfConsecutivePixelsAndRefusesBrokenOnesWhole) {
    // Pixels 3, 4 and 5, then 10.
    const std::vector<std::uint8_t> spans = {3, 0, 0, 0, 3, 0, 1, 2, 255, 10, 0, 0, 0, 1, 0, 6};
    const json state = ok(call(app, "paint", json{{"label", "Fill"}, {"spans", true}}, spans)).json;
    // Pixels 3, 4 and 10. Pixel 5 was sent as 255, which is no edit.
    EXPECT_EQ(state["edits"], 3);
    EXPECT_EQ(history_labels(state), std::vector<std::string>{"Fill"});
    {
        Locked<Document> document = app.lock_document();
        const std::vector<std::uint8_t> layer(document->edits.pixels.begin(), document->edits.pixels.begin() + 11);
        EXPECT_EQ(layer, (std::vector<std::uint8_t>{255, 255, 255, 1, 2, 255, 255, 255, 255, 255, 6}));
    }
    // A span cut short paints none of the stroke.
    std::vector<std::uint8_t> cut = spans;
    // Takes the last colour, so the second span promises one pixel and has none. The first span is
    // still whole, yet it must not be painted either. Single records differ: there a broken end is
    // dropped and the rest is painted.
    cut.pop_back();
    EXPECT_EQ(call(app, "paint", json{{"spans", true}}, cut).error(),
              "The stroke's pixels didn't arrive whole, so it wasn't painted. Draw it again.");
    EXPECT_EQ(history_labels(ok(call(app, "state")).json), std::vector<std::string>{"Fill"});
}

TEST_F(DocumentCommandsTest, SketchRecordsPaintAndAlphaZeroErases) {
    std::vector<std::uint8_t> body = sketch_body({{0, {255, 0, 0, 255}}, {5, {1, 2, 3, 128}}});
    body.insert(body.end(), {9, 9, 9, 9, 9, 9, 9}); // 7 bytes: no record
    const json state = ok(call(app, "sketch_paint", json::object(), body)).json;
    // The half transparent pixel counts as much as the opaque one. The 7 bytes behind them are one
    // short of a record.
    EXPECT_EQ(state["sketch"], 2);
    EXPECT_EQ(history_labels(state), std::vector<std::string>{"Sketch"});

    // The colour sent with alpha 0 doesn't matter: the 9s aren't kept, and the pixel goes back to
    // four zero bytes.
    const json erased = ok(call(app, "sketch_paint", json{{"label", "Eraser"}}, sketch_body({{0, {9, 9, 9, 0}}}))).json;
    EXPECT_EQ(erased["sketch"], 1);
    EXPECT_EQ(history_labels(erased), (std::vector<std::string>{"Sketch", "Eraser"}));
    {
        Locked<Document> document = app.lock_document();
        EXPECT_EQ((std::vector<std::uint8_t>(document->sketch.rgba.begin(), document->sketch.rgba.begin() + 4)),
                  (std::vector<std::uint8_t>{0, 0, 0, 0}));
    }

    const json cleared = ok(call(app, "sketch_clear")).json;
    EXPECT_EQ(cleared["sketch"], 0);
    EXPECT_EQ(history_labels(cleared).back(), "Clear sketch");
    // Still the three steps "Sketch", "Eraser" and "Clear sketch".
    EXPECT_EQ(history_labels(ok(call(app, "sketch_clear")).json).size(), 3u); // nothing left to clear

    // Sent without any arguments, which "paint" accepts since its label has a default.
    ok(call(app, "paint", std::nullopt, paint_body({{7, 1}, {8, 2}})));
    const json no_edits = ok(call(app, "clear_edits")).json;
    EXPECT_EQ(no_edits["edits"], 0);
    EXPECT_EQ(history_labels(no_edits).back(), "Clear edits");
}

// The refined picture makes this test strict. A stroke with "refined": false drops that picture,
// so the size and the types of the arguments have to be checked before that happens, or a refused
// stroke would still cost the refinement.
TEST_F(DocumentCommandsTest, AStrokeOfAnotherSizeIsRefusedBeforeAnythingChanges) {
    give_source();
    const json refined = ok(call(app, "refine")).json;
    EXPECT_EQ(refined, (json{{"refined", true}, {"held", false}}));
    // Asserted, because the checks below would prove nothing if there were no refined picture to
    // lose.
    ASSERT_TRUE(holds_refined(app));
    const DocumentFacts before = facts(app);

    struct Refusal {
        std::string_view cmd;
        json args;
        std::string text;
    };
    // The sizes are wrong in the width alone, in the height alone, or by a whole format. The rest
    // have arguments of the wrong type or length, whose messages begin with the name of the
    // argument.
    const Refusal refusals[] = {
        {"paint", {{"size", {159, 200}}, {"refined", false}}, std::string(kStrokeSizeChanged)},
        {"paint", {{"size", {160, 201}}}, std::string(kStrokeSizeChanged)},
        {"sketch_paint", {{"size", {320, 200}}}, std::string(kStrokeSizeChanged)},
        {"paint", {{"size", json::array({160})}, {"refined", false}}, "size: invalid length 1, expected a tuple of size 2"},
        {"sketch_paint", {{"size", "160x200"}}, "size: invalid type: string \"160x200\", expected a tuple of size 2"},
        {"paint", {{"size", {160, 200}}, {"refined", 0}}, "refined: invalid type: integer `0`, expected a boolean"},
        {"paint", {{"label", 3}}, "label: invalid type: integer `3`, expected a string"},
    };
    for (const Refusal& refusal : refusals) {
        // Each command gets a body that is good for it, so the arguments are the only reason to
        // refuse.
        const auto body = refusal.cmd == "paint" ? paint_body({{0, 1}}) : sketch_body({{0, {1, 2, 3, 255}}});
        EXPECT_EQ(call(app, refusal.cmd, refusal.args, body).error(), refusal.text) << refusal.args.dump();
        // Compared after each refusal and not once at the end, so a failure names the arguments
        // that caused it.
        EXPECT_EQ(facts(app), before) << refusal.args.dump();
        EXPECT_TRUE(holds_refined(app)) << refusal.args.dump();
    }

    // The picture's own size paints; without "refined", or with true, the refined picture stays.
    ok(call(app, "paint", json{{"size", {160, 200}}}, paint_body({{0, 1}})));
    ok(call(app, "sketch_paint", json{{"size", {160, 200}}}, sketch_body({{0, {1, 2, 3, 255}}})));
    ok(call(app, "paint", json{{"refined", true}}, paint_body({{1, 1}})));
    // One step for each of the three strokes, which also shows that the refused ones left none.
    EXPECT_EQ(facts(app).undo, before.undo + 3);
    EXPECT_TRUE(holds_refined(app));

    // "refined": false drops it before painting, so the first stroke lands on the plain picture.
    // (Strokes painted on the refined picture keep the picture they were painted on.)
    ok(call(app, "new", json{{"format", "koala"}}));
    give_source();
    ASSERT_EQ(ok(call(app, "refine")).json["refined"], true);
    ok(call(app, "paint", json{{"refined", false}}, paint_body({{2, 1}})));
    EXPECT_FALSE(holds_refined(app));
}

TEST_F(DocumentCommandsTest, UndoRedoAndGotoStopAtTheHistorysEnds) {
    // Nothing to undo or redo: still the snapshot.
    EXPECT_EQ(ok(call(app, "undo")).json["can_undo"], false);
    EXPECT_EQ(ok(call(app, "redo")).json["can_redo"], false);
    // Three strokes of one pixel each, at pixels 1, 2 and 3, so the number of edits equals the
    // number of steps done.
    for (std::uint8_t c = 1; c <= 3; ++c) ok(call(app, "paint", json::object(), paint_body({{c, c}})));

    // One more undo than there are steps: the extra one changes nothing and is no error. The redos
    // below do the same at the other end.
    for (int i = 0; i < 4; ++i) ok(call(app, "undo"));
    json state = ok(call(app, "state")).json;
    EXPECT_EQ(steps_done(state), 0u);
    EXPECT_EQ(state["edits"], 0);
    EXPECT_EQ(state["can_redo"], true);
    for (int i = 0; i < 4; ++i) ok(call(app, "redo"));
    state = ok(call(app, "state")).json;
    EXPECT_EQ(steps_done(state), 3u);
    EXPECT_EQ(state["edits"], 3);

    // "done" is how many steps shall be done, not which step to go to. Numbers past the end stop
    // at 3, even the largest 64-bit one. The order makes it jump both ways: 3 to 1, up to 3, down
    // to 0, then 2 and 3.
    const std::pair<json, std::size_t> gotos[] = {{1, 1}, {100, 3}, {0, 0}, {2, 2}, {json(18446744073709551615ull), 3}};
    for (const auto& [done, expected] : gotos) {
        const json moved = ok(call(app, "goto", json{{"done", done}})).json;
        EXPECT_EQ(steps_done(moved), expected) << done;
        EXPECT_EQ(moved["edits"], expected) << done;
        // Going back removes no step from the list, it only marks steps as not done.
        EXPECT_EQ(history_labels(moved).size(), 3u);
    }
    const std::pair<std::optional<json>, std::string> refused[] = {
        {std::nullopt, "done: invalid type: null, expected usize"},
        {json{{"done", -1}}, "done: invalid value: integer `-1`, expected usize"},
        {json{{"done", 1.0}}, "done: invalid type: floating point `1.0`, expected usize"},
    };
    for (const auto& [args, text] : refused) {
        EXPECT_EQ(call(app, "goto", args).error(), text);
        // The last jump went to 3, and a refused one must leave it there.
        EXPECT_EQ(steps_done(ok(call(app, "state")).json), 3u);
    }
}

// The format is read before the document is replaced, so the painted step is still there after
// each failure. Arguments that aren't an object count as having no "format". The map form takes
// null as its value, and a 1 there is refused.
TEST_F(DocumentCommandsTest, NewNeedsAModeKeyAndLeavesTheDocumentOnAFailure) {
    ok(call(app, "paint", json::object(), paint_body({{0, 1}})));
    const std::pair<std::optional<json>, std::string> refused[] = {
        {std::nullopt, "format: invalid type: null, expected string or map"},
        {json::object(), "format: invalid type: null, expected string or map"},
        {json::array({"koala"}), "format: invalid type: null, expected string or map"},
        {json{{"format", 3}}, "format: invalid type: integer `3`, expected string or map"},
        {json{{"format", {{"hires", 1}}}}, "format: invalid type: integer `1`, expected unit"},
    };
    for (const auto& [args, text] : refused) EXPECT_EQ(call(app, "new", args).error(), text);
    // Only the start is compared, since the message goes on to list the formats.
    const std::string unknown = call(app, "new", json{{"format", "koalas"}}).error();
    EXPECT_TRUE(unknown.starts_with("format: unknown variant `koalas`, expected one of `hires`, `koala`,")) << unknown;
    const json state = ok(call(app, "state")).json;
    EXPECT_EQ(history_labels(state), std::vector<std::string>{"Paint"});
    EXPECT_EQ(state["settings"]["format"], "koala");
}

TEST_F(DocumentCommandsTest, NewReplacesTheDocumentDeletesTheOwnRecoveryCopyAndKeepsTheBakePair) {
    give_source();
    ok(call(app, "paint", json::object(), paint_body({{0, 1}})));
    // Put into the app by hand instead of through "bake". The two halves may be equal, as the test
    // only asks whether the pair is still there.
    const BakePair pair{bake_snapshot(Settings{}), bake_snapshot(Settings{})};
    *app.lock_bake_snapshot() = pair;
    // The folder has to exist before the copies can be written, and a fresh data folder need not
    // have it.
    std::filesystem::create_directories(app.recovery_folder());
    // This app's own copy, which "new" deletes. The one beside it stands for the copy of another
    // run, which has to stay.
    const std::filesystem::path own = recovery_copy_path(app);
    const std::filesystem::path other = std::filesystem::path(app.recovery_folder()) / "1-2-3.vardello";
    vardello::testing::write_text(own, "{}");
    vardello::testing::write_text(other, "{}");

    // The map form of the format, which means the same as the plain string "hires".
    const json state = ok(call(app, "new", json{{"format", {{"hires", nullptr}}}})).json;
    EXPECT_EQ(state["settings"]["format"], "hires");
    EXPECT_EQ(state["settings"]["w"], 320);
    EXPECT_EQ(state["history"], json::array());
    EXPECT_EQ(state["source"], nullptr);
    EXPECT_EQ(state["edits"], 0);
    EXPECT_EQ(state["dirty"], false);
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_TRUE(std::filesystem::exists(other));
    // The pair belongs to the app and not to the document, so replacing the document leaves it.
    EXPECT_EQ(*app.lock_bake_snapshot(), pair);
    // Without a copy to delete it answers all the same.
    EXPECT_EQ(ok(call(app, "new", json{{"format", "mcchars"}})).json["settings"]["format"], "mcchars");
}

TEST_F(DocumentCommandsTest, ASliderRunThatEndsWhereItBeganSettlesAway) {
    // One move of a slider: "merge" folds it into the step before it, and "settle" drops the step
    // if the settings end up as they were before it.
    const auto slide = [&](int brightness) {
        return ok(call(app, "set_settings",
                       json{{"settings", {{"tone", {{"brightness", brightness}}}}},
                            {"label", "Brightness"},
                            {"merge", true},
                            {"settle", true}}))
            .json;
    };
    EXPECT_EQ(history_labels(slide(20)), std::vector<std::string>{"Brightness"});
    // 0 is where the brightness began, so the merged step now changes nothing and the history is
    // empty again.
    const json back = slide(0);
    EXPECT_EQ(back["history"], json::array());
    EXPECT_FALSE(back.contains("note"));

    // Without settle the step stays; merge folds the run into one step of the default label.
    ok(call(app, "set_settings", json{{"settings", {{"tone", {{"contrast", 1.5}}}}}, {"merge", true}}));
    // Replaces the 1.5 within the same step, so one undo would take back the whole run.
    const json merged = ok(call(app, "set_settings", json{{"settings", {{"tone", {{"contrast", 1.25}}}}}, {"merge", true}})).json;
    EXPECT_EQ(history_labels(merged), std::vector<std::string>{"Settings"});
    EXPECT_EQ(merged["settings"]["tone"]["contrast"], 1.25);
    // Without "merge" the same label makes a second step.
    const json unmerged = ok(call(app, "set_settings", json{{"settings", {{"tone", {{"contrast", 1.0}}}}}})).json;
    EXPECT_EQ(history_labels(unmerged), (std::vector<std::string>{"Settings", "Settings"}));
}

TEST_F(DocumentCommandsTest, SettingsThatChangeTheShapeAnswerANote) {
    give_source();
    // In a picture 160 wide these are pixels (0, 0) and (1, 1).
    ok(call(app, "paint", json::object(), paint_body({{0, 1}, {161, 2}})));
    const json same_shape = ok(call(app, "set_settings", json{{"settings", {{"tone", {{"gamma", 1.2}}}}}})).json;
    EXPECT_FALSE(same_shape.contains("note"));

    // Koala to hires keeps the physical size: each pixel becomes two, nothing to tell.
    const json hires = ok(call(app, "set_settings", json{{"settings", {{"format", "hires"}}}})).json;
    EXPECT_EQ(hires["settings"]["w"], 320);
    EXPECT_FALSE(hires.contains("note"));
    // Two edited pixels, each now two wide.
    EXPECT_EQ(hires["edits"], 4);
    // Back to koala and its two edits, which is the number the next note has to name.
    ok(call(app, "undo"));

    // A sprite sheet frames the source anew.
    const json sheet = ok(call(app, "set_settings", json{{"settings", {{"format", "sprites"}}}})).json;
    // Asserted because the next line reads the note as a string.
    ASSERT_TRUE(sheet.contains("note"));
    const std::string note = sheet["note"].get<std::string>();
    // The number of pixels after "became" is left out of the comparison, and only the text on
    // either side of it is pinned.
    EXPECT_TRUE(note.starts_with("Hand edits were scaled with the picture: 2 edited pixels became ")) << note;
    EXPECT_TRUE(note.ends_with(". Undo (Ctrl+Z) brings them back as painted.")) << note;
}

// The later cases send empty settings, which read without an error, so the message is about the
// argument named. Only the start of each text is compared.
TEST_F(DocumentCommandsTest, BadSettingsAnswerTheReadersTextAndMakeNoStep) {
    const std::pair<std::optional<json>, std::string> refused[] = {
        {std::nullopt, "settings: invalid type: null, expected struct Settings"},
        {json{{"settings", {{"format", "koalas"}}}}, "settings: unknown variant `koalas`"},
        {json{{"settings", {{"w", -1}}}}, "settings: invalid value: integer `-1`"},
        {json{{"settings", json::object()}, {"label", false}}, "label: invalid type: boolean `false`, expected a string"},
        {json{{"settings", json::object()}, {"merge", 1}}, "merge: invalid type: integer `1`, expected a boolean"},
        {json{{"settings", json::object()}, {"settle", "yes"}}, "settle: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& [args, text] : refused) {
        const std::string error = call(app, "set_settings", args).error();
        EXPECT_TRUE(error.starts_with(text)) << error;
        // Nothing has been painted or set in this test, so any step would come from a refused
        // call.
        EXPECT_EQ(facts(app).undo, 0u);
    }
}

// The colours of the sheet and the hand edits made with them have to change together. If only the
// settings changed, pixels painted in the old colours would no longer match their roles.
TEST_F(DocumentCommandsTest, SheetRolesRecolourTheHandEditsInTheSameStep) {
    ok(call(app, "new", json{{"format", "sprites"}}));
    // Column 0's pixels: the first shared multicolour (0), its own colour (12), and the background (4).
    ok(call(app, "paint", json::object(), paint_body({{0, 0}, {1, 12}, {2, 4}})));
    // Kept as they are now, to switch the roles back at the end of the test.
    const json settings = ok(call(app, "state")).json["settings"];
    json next = settings;
    // Before this the colours were 4, 0, 12 and 1. So the first shared multicolour goes from 0 to
    // 2, the next entry from 12 to 14, and the background stays 4.
    next["sprites"]["colors"] = {4, 2, 14, 1};
    // Column 0's own colour goes from 12 to 14 as well.
    next["sprites"]["owns"][0] = 14;
    EXPECT_EQ(call(app, "set_sheet_roles", json{{"settings", next}, {"label", 5}}).error(),
              "label: invalid type: integer `5`, expected a string");
    const std::string missing = call(app, "set_sheet_roles", json::object()).error();
    EXPECT_TRUE(missing.starts_with("settings: invalid type: null")) << missing;

    // Sent without a label, so the step gets the default one, "Sprite colors".
    const json state = ok(call(app, "set_sheet_roles", json{{"settings", next}})).json;
    EXPECT_EQ(history_labels(state), (std::vector<std::string>{"Paint", "Sprite colors"}));
    EXPECT_EQ(state["settings"]["sprites"]["colors"], json({4, 2, 14, 1}));
    // Reads four pixels: the three painted ones and the one after them, which has to stay without
    // an edit.
    const auto first_three = [&] {
        Locked<Document> document = app.lock_document();
        return std::vector<std::uint8_t>(document->edits.pixels.begin(), document->edits.pixels.begin() + 4);
    };
    // 0 became 2 and 12 became 14. The background pixel keeps its 4, since that role didn't
    // change.
    EXPECT_EQ(first_three(), (std::vector<std::uint8_t>{2, 14, 4, 255}));
    // One undo takes back both.
    const json undone = ok(call(app, "undo")).json;
    EXPECT_EQ(undone["settings"]["sprites"]["colors"], json({4, 0, 12, 1}));
    EXPECT_EQ(first_three(), (std::vector<std::uint8_t>{0, 12, 4, 255}));

    ok(call(app, "redo"));
    // The way back: 2 becomes 0 and 14 becomes 12, which shows the recolouring works from whatever
    // roles hold at the time.
    const json labelled = ok(call(app, "set_sheet_roles", json{{"settings", settings}, {"label", "Swap colors"}})).json;
    EXPECT_EQ(history_labels(labelled).back(), "Swap colors");
    EXPECT_EQ(first_three(), (std::vector<std::uint8_t>{0, 12, 4, 255}));
}

// "bake" turns the converted picture into hand edits. The app keeps a pair of snapshots from it,
// the settings before and after, which later bakes with nothing to do must not overwrite.
TEST_F(DocumentCommandsTest, BakeAnswersItsNoteAndKeepsTheSettingsFromBeforeTheFirstBake) {
    give_source();
    const json baked = ok(call(app, "bake")).json;
    const std::string note = baked["note"].get<std::string>();
    EXPECT_TRUE(note.starts_with("Frozen: ")) << note;
    EXPECT_TRUE(note.ends_with(", so later settings leave the picture as it is.")) << note;
    EXPECT_EQ(history_labels(baked).back(), kBakeLabel);
    // Copied out, so that it can be compared with what the app holds after the second bake.
    const std::optional<BakePair> first = *app.lock_bake_snapshot();
    ASSERT_TRUE(first.has_value());
    // The settings from before are those of an untouched koala document, as opening the source
    // changed nothing a bake snapshot holds.
    EXPECT_EQ(first->first, bake_snapshot(document_new(Mode::koala).settings.get()));
    EXPECT_NE(first->first, first->second);

    // Nothing left to freeze: no step, a null note, and the pair from the first bake stays.
    const json again = ok(call(app, "bake")).json;
    // The key is there with a null value, unlike the note of "set_settings", which is left out.
    EXPECT_EQ(again["note"], nullptr);
    EXPECT_EQ(again["history"], baked["history"]);
    EXPECT_EQ(*app.lock_bake_snapshot(), first);
}

// Freezing and removing are two changes, but one undo has to bring back both the source and the
// picture without edits. As two steps, the first undo would show the source and the frozen edits
// together.
TEST_F(DocumentCommandsTest, RemoveSourceWithFreezeIsOneStep) {
    give_source();
    const json frozen = ok(call(app, "remove_source", json{{"freeze", true}})).json;
    EXPECT_EQ(history_labels(frozen), (std::vector<std::string>{"Open source", "Freeze and remove source"}));
    EXPECT_EQ(frozen["source"], nullptr);
    EXPECT_GT(frozen["edits"].get<int>(), 0);
    // The freeze inside this command leaves the same pair of snapshots as a "bake" of its own.
    EXPECT_TRUE(app.lock_bake_snapshot()->has_value());
    const json undone = ok(call(app, "undo")).json;
    EXPECT_EQ(undone["source"]["name"], "gradient.png");
    EXPECT_EQ(undone["edits"], 0);

    // Without freeze, and with a freeze whose bake changes nothing: a step of its own.
    ok(call(app, "redo"));
    give_source();
    EXPECT_EQ(history_labels(ok(call(app, "remove_source")).json).back(), "Remove source");
    ok(call(app, "new", json{{"format", "koala"}}));
    give_source();
    ok(call(app, "bake"));
    // The picture was frozen by the step before, so the freeze has nothing to do and the step gets
    // the label of a plain removal.
    EXPECT_EQ(history_labels(ok(call(app, "remove_source", json{{"freeze", true}})).json),
              (std::vector<std::string>{"Open source", std::string(kBakeLabel), "Remove source"}));

    EXPECT_EQ(call(app, "remove_source", json{{"freeze", 1}}).error(),
              "freeze: invalid type: integer `1`, expected a boolean");
}

// The note is about the placement alone: null unless the new source's shape forced a change to it.
// Sources that can't be opened make no step.
TEST_F(DocumentCommandsTest, OpenSourceNamesItsSourceAndTellsWhenThePlacementWasRefitted) {
    const auto first = plasma_picture(pictures, "first.png", 160, 200, 1);
    const json opened = ok(call(app, "open_source", json{{"path", first.string()}})).json;
    EXPECT_EQ(opened["source"],
              (json{{"name", "first.png"}, {"path", first.string()}, {"w", 160}, {"h", 200}, {"alpha", false}}));
    // The key is present and null, since nothing had to be refitted.
    EXPECT_EQ(opened["note"], nullptr);
    EXPECT_EQ(history_labels(opened), std::vector<std::string>{"Open source"});

    // A free placement: a source of the same shape leaves it, one of another shape refits it.
    const json placed =
        ok(call(app, "set_settings", json{{"settings", {{"frame", {{"place", {0.25, 0.25, 0.75, 0.75}}}}}}}))
            .json["settings"]["frame"]["place"];
    // A placement that wasn't taken would make the comparisons below meaningless.
    ASSERT_TRUE(placed.is_array());
    // 80 x 100 has the same 4:5 shape as 160 x 200, so the size alone must not refit the
    // placement.
    const auto same_shape = plasma_picture(pictures, "same.png", 80, 100, 2);
    const json same = ok(call(app, "open_source", json{{"path", same_shape.string()}})).json;
    EXPECT_EQ(same["note"], nullptr);
    EXPECT_EQ(same["settings"]["frame"]["place"], placed);
    // 200 x 50 is 4:1, so the old width can't be kept along with the height.
    const auto wide = plasma_picture(pictures, "wide.png", 200, 50, 3);
    const json refitted = ok(call(app, "open_source", json{{"path", wide.string()}})).json;
    EXPECT_EQ(refitted["note"], "The new source has another shape: its free placement kept its center and height, and "
                                "its width follows the new shape.");
    EXPECT_NE(refitted["settings"]["frame"]["place"], same["settings"]["frame"]["place"]);
    EXPECT_EQ(history_labels(refitted).back(), "Open source");

    // Counted here and compared after the three failures below.
    const std::size_t steps = facts(app).undo;
    vardello::testing::write_text(pictures.file("notes.txt"), "not a picture");
    // Error 2 is the system's "no such file", passed on at the end of the message. The text before
    // it isn't pinned.
    const std::string missing = call(app, "open_source", json{{"path", pictures.file("gone.png").string()}}).error();
    EXPECT_TRUE(missing.ends_with("(os error 2)")) << missing;
    const std::string not_picture = call(app, "open_source", json{{"path", pictures.file("notes.txt").string()}}).error();
    EXPECT_TRUE(not_picture.starts_with("couldn't read the picture: ")) << not_picture;
    EXPECT_EQ(call(app, "open_source").error(), "path: invalid type: null, expected path string");
    EXPECT_EQ(facts(app).undo, steps);
}

TEST_F(DocumentCommandsTest, OpenSourceBytesNamesItsSourcePastedUnlessNamed) {
    const auto file = plasma_picture(pictures, "clip.png", 64, 40);
    // The same picture as the file, but sent as the body: the app learns no path, so "path" is
    // null in the answer.
    const std::vector<std::uint8_t> bytes = vardello::testing::read_bytes(file);
    const json pasted = ok(call(app, "open_source_bytes", std::nullopt, bytes)).json;
    EXPECT_EQ(pasted["source"], (json{{"name", "pasted"}, {"path", nullptr}, {"w", 64}, {"h", 40}, {"alpha", false}}));
    EXPECT_EQ(pasted["note"], nullptr);
    EXPECT_EQ(ok(call(app, "open_source_bytes", json{{"name", "Clipboard"}}, bytes)).json["source"]["name"], "Clipboard");
    EXPECT_EQ(history_labels(ok(call(app, "state")).json), (std::vector<std::string>{"Open source", "Open source"}));

    // Begins with the letters of a GIF, but nothing after them makes a picture.
    const std::vector<std::uint8_t> garbage{'G', 'I', 'F', 0, 1, 2};
    for (const auto& body : {std::vector<std::uint8_t>{}, garbage}) {
        const std::string error = call(app, "open_source_bytes", std::nullopt, body).error();
        EXPECT_TRUE(error.starts_with("couldn't read the picture: ")) << error;
    }
    EXPECT_EQ(call(app, "open_source_bytes", json{{"name", 1}}, bytes).error(),
              "name: invalid type: integer `1`, expected a string");
    // The two sources that were read, and nothing from the three refused calls.
    EXPECT_EQ(facts(app).undo, 2u);
}

// "refined" tells whether this call did the work, not whether the picture is refined: a second
// call in a row answers false. "held" tells that hand edits are the reason it did nothing.
TEST_F(DocumentCommandsTest, RefineAnswersWhetherItRefinedAndWhetherEditsHoldItBack) {
    // No source: nothing to refine.
    EXPECT_EQ(ok(call(app, "refine")).json, (json{{"held", false}, {"refined", false}}));
    give_source();
    EXPECT_EQ(ok(call(app, "refine")).json, (json{{"held", false}, {"refined", true}}));
    EXPECT_EQ(ok(call(app, "refine")).json, (json{{"held", false}, {"refined", false}})); // refined already
    ok(call(app, "paint", json::object(), paint_body({{0, 1}})));
    // Asks for the refined picture to be dropped before the stroke, so the next call would have
    // something to refine if the edits didn't hold it back.
    ok(call(app, "paint", json{{"refined", false}}, paint_body({{1, 1}})));
    EXPECT_EQ(ok(call(app, "refine")).json, (json{{"held", true}, {"refined", false}}));
}

TEST(DocumentCommandTableTest, RemoveSourceRunsTheTablesBake) {
    // Searches the entries by their name member. The table has to be found to hold "bake" before
    // the iterator is read, hence the ASSERT.
    const auto bake = std::ranges::find(command_table(), std::string_view("bake"), &CommandEntry::name);
    ASSERT_NE(bake, command_table().end());
    // Compares the functions themselves, so an entry that kept its name but ran another routine
    // would fail.
    EXPECT_EQ(bake->routine, &bake_command);
}

// Pixel (x, y) of a w-wide picture painted with the colour.
std::pair<std::uint32_t, std::uint8_t> at(std::uint32_t w, std::uint32_t x, std::uint32_t y, std::uint8_t colour) {
    // Rows follow one another from the top: (9, 8) in a picture 320 wide is 8 x 320 + 9 = 2,569.
    // The record fits paint_body as it is.
    return {y * w + x, colour};
}

TEST_F(DocumentCommandsTest, RecolorClashesCountsCellsAndPixelsInItsNotes) {
    struct Case {
        std::string_view mode;
        // Each listed cell gets two pixels of colours 1 and 2 on the blank (one colour) picture.
        std::uint32_t cells;
        // The whole note, with its singular or plural and with commas in the thousands.
        std::string note;
    };
    // The modes differ in wording: sprites are counted as sprites and not as cells, and for two of
    // the modes the note says that the picture already showed these colours.
    const Case cases[] = {
        {"koala", 0, "No cells clash."},
        {"sprites", 0, "No sprites clash."},
        {"hires", 1, "1 pixel recolored in 1 cell that clashed (Undo brings them back)."},
        {"hires", 1000, "1,000 pixels recolored in 1,000 cells that clashed (Undo brings them back)."},
        {"hireschars", 1,
         "1 pixel in 1 cell that clashed now hold the colors the C64 showed for them, as the picture already did (Undo "
         "brings them back)."},
        {"afli", 2,
         "2 pixels in 2 cells that clashed now hold the colors the C64 showed for them, as the picture already did (Undo "
         "brings them back)."},
    };
    for (const Case& c : cases) {
        // The checks below are shared by all cases, so this puts the mode and the number of cells
        // into a failure's text.
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.cells));
        const json fresh = ok(call(app, "new", json{{"format", c.mode}})).json;
        const std::uint32_t w = fresh["settings"]["w"];
        std::vector<std::uint8_t> body;
        for (std::uint32_t k = 0; k < c.cells; ++k) {
            // Hires cells are 8 × 8, AFLI's 8 × 1.
            const std::uint32_t x = (k % (w / 8)) * 8;
            // Cells fill the rows from the left. At 320 wide there are 40 in a row, so cell 41
            // starts at (8, 8). The 1,000 cells are 40 x 25 and cover the whole picture. An AFLI
            // cell is one line high, so there y goes up by 1 a row.
            const std::uint32_t y = c.mode == "afli" ? k / (w / 8) : (k / (w / 8)) * 8;
            // With the blank colour around them these make three colours in a cell that can show
            // two, so one of the two pixels has to give way. That is why the notes count one pixel
            // a cell.
            const auto two = paint_body({at(w, x, y, 1), at(w, x + 1, y, 2)});
            body.insert(body.end(), two.begin(), two.end());
        }
        ok(call(app, "paint", json::object(), body));
        const json painted = ok(call(app, "state")).json;
        const json recoloured = ok(call(app, "recolor_clashes")).json;
        EXPECT_EQ(recoloured["note"], c.note);
        if (c.cells == 0) {
            // Nothing was changed, so no step may appear in the history.
            EXPECT_EQ(recoloured["history"], painted["history"]);
            continue;
        }
        EXPECT_EQ(history_labels(recoloured).back(), "Recolor clashing cells");
        // Compares the number of edits with the one before recolouring, so a single undo has to be
        // enough.
        EXPECT_EQ(ok(call(app, "undo")).json["edits"], painted["edits"]);
    }
}

TEST_F(DocumentCommandsTest, RecolorClashesTellsWhenCellsOverTheLimitKeepTheirPixels) {
    // A charset logo that may not merge glyphs: the cells over the glyph limit show as they are.
    const auto path = plasma_picture(pictures, "logo.png", 320, 200);
    ok(call(app, "new", json{{"format", "ecm"}}));
    ok(call(app, "open_source", json{{"path", path.string()}}));
    // A limit of 8 glyphs is far too low for a plasma picture, and with "reduce" off the glyphs
    // aren't merged to meet it.
    ok(call(app, "set_settings", json{{"settings", {{"format", "ecm"}, {"ecm", {{"limit", 8}, {"reduce", false}}}}}}));
    const std::size_t steps = facts(app).undo;
    const std::string note = ok(call(app, "recolor_clashes")).json["note"].get<std::string>();
    EXPECT_TRUE(note.ends_with(" cells over the limit, but recoloring changes none of their pixels.")) << note;
    // The number of cells depends on the picture, so it isn't pinned. It only has to be more than
    // one, as the text is the plural one.
    EXPECT_FALSE(note.starts_with("0 ") || note.starts_with("1 ")) << note;
    // The note is only information here: with no pixel to change, no step is made.
    EXPECT_EQ(facts(app).undo, steps);
}

} // namespace
} // namespace vardello::api
