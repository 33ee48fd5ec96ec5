// The state snapshot: its sixteen members on a fresh document, the history note, hand edits
// over an opened C64 picture, the lost source, and the presets read from a data folder.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "api/state/app.hpp"
#include "call_driver.hpp"
#include "document/document.hpp"
#include "document/history.hpp"
#include "presets/preset.hpp"
#include "external_tool.hpp"

namespace vardello::api {
namespace {

using testing::call;
using ScratchFolder = vardello::testing::ScratchDir;

// A 4 × 4 picture of 64 bytes, four per pixel: the fill gives 200 throughout, then the loop sets
// each fourth byte to 255, so all pixels start opaque. The first pixel's alpha is written after
// that loop, which would otherwise overwrite it. `translucent` is set by hand to match the bytes:
// 254 makes it true, 255 false.
SourcePicture small_source(std::uint8_t alpha_of_first_pixel = 255) {
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = 4;
    picture->height = 4;
    picture->pixels.assign(4 * 4 * 4, 200);
    for (std::size_t i = 3; i < picture->pixels.size(); i += 4) picture->pixels[i] = 255;
    picture->pixels[3] = alpha_of_first_pixel;
    picture->translucent = alpha_of_first_pixel < 255;
    return SourcePicture{"photo.png", "/pictures/photo.png", picture};
}

TEST(StateSnapshotTest, AFreshDocumentEqualsTheGolden) {
    ScratchFolder data;
    App app(data.path());
    std::ifstream golden(VARDELLO_API_TEST_DATA "/fresh_state.json");
    ASSERT_TRUE(golden);
    const testing::CallResult state = call(app, "state");
    // Parsed values are compared, so the golden's layout and member order do not matter, while a
    // member added, dropped or changed does.
    EXPECT_EQ(state.json, nlohmann::json::parse(golden));
    EXPECT_TRUE(state.payload.empty());
}

TEST(StateSnapshotTest, TheHistoryNoteComesOncePerDocument) {
    ScratchFolder data;
    App app(data.path());
    // Each push is made with 1 as its last argument, which leaves just the newest step, so "two"
    // drives out "one", and a second run drives out the earlier "two" as well. The document handle
    // is a local of the lambda and is gone before `call` asks for the state.
    const auto push_two_over_the_limit = [&] {
        auto document = app.lock_document();
        document_push_step(*document, HistoryStep{.label = "one"}, 1);
        document_push_step(*document, HistoryStep{.label = "two"}, 1);
    };
    push_two_over_the_limit();
    EXPECT_EQ(call(app, "state").json["history_note"], "The oldest undo steps were let go to save memory.");
    // Same document, nothing pushed in between: the first reply has used the note up, so asking
    // for the state is not free of side effects.
    EXPECT_EQ(call(app, "state").json["history_note"], nullptr);
    push_two_over_the_limit();
    const auto again = call(app, "state").json;
    // Steps were lost again, yet the note stays null, since this document has already given it.
    EXPECT_EQ(again["history_note"], nullptr);
    EXPECT_EQ(again["history"], nlohmann::json::parse(R"([{"done":true,"label":"two"}])"));
    EXPECT_EQ(again["can_undo"], true);
    EXPECT_EQ(again["dirty"], true);

    // A new document can give it again.
    *app.lock_document() = document_new(Mode::hires);
    push_two_over_the_limit();
    EXPECT_EQ(call(app, "state").json["history_note"], "The oldest undo steps were let go to save memory.");
}

TEST(StateSnapshotTest, EditsCountOnlyPixelsThatDifferFromTheImportedPicture) {
    ScratchFolder data;
    App app(data.path());
    {
        auto document = app.lock_document();
        const Settings& s = document->settings.get();
        auto picture = std::make_shared<IndexImage>(s.w, s.h, 3);
        document->imported = ImportedPicture{document->settings, "castle.kla", "Koala Painter", std::nullopt, picture};
        // The edits begin as a copy of the imported picture, all 3s, so the count starts at 0 and
        // later writes leave the imported picture as it was.
        document->edits = *picture;
    }
    const auto edits = [&] { return call(app, "state").json["edits"]; };
    EXPECT_EQ(edits(), 0);
    app.lock_document()->edits.pixels[5] = 3; // the colour it already has
    EXPECT_EQ(edits(), 0);
    app.lock_document()->edits.pixels[7] = 4;
    EXPECT_EQ(edits(), 1);
    app.lock_document()->edits.pixels[9] = 255; // the imported colour taken away
    EXPECT_EQ(edits(), 2);
    EXPECT_EQ(call(app, "state").json["imported"],
              nlohmann::json::parse(R"({"name":"castle.kla","path":null,"read_as":"Koala Painter"})"));

    // Without an imported picture every byte other than 255 counts.
    app.lock_document()->imported.reset();
    // The frame has 160 × 200 = 32000 bytes and just pixel 9 holds 255, so 31999 count, among them
    // the 3s that counted for nothing while the picture was there.
    EXPECT_EQ(edits(), 160 * 200 - 1);
}

TEST(StateSnapshotTest, SourceLostAndSeeThrough) {
    ScratchFolder data;
    App app(data.path());
    app.lock_document()->source_lost = LostSource{"photo.png", {"/old/photo.png", "../photo.png"}, "it was moved"};
    auto state = call(app, "state").json;
    EXPECT_EQ(state["source_lost"], nlohmann::json::parse(R"({"name":"photo.png","path":"/old/photo.png","why":"it was moved"})"));
    EXPECT_EQ(state["see_through"], nullptr);

    app.lock_document()->source = small_source();
    state = call(app, "state").json;
    // The test leaves `source_lost` set on the document; the reply gives null because a source is
    // now there.
    EXPECT_EQ(state["source_lost"], nullptr);
    EXPECT_EQ(state["source"], nlohmann::json::parse(R"({"alpha":false,"h":4,"name":"photo.png","path":"/pictures/photo.png","w":4})"));
    EXPECT_EQ(state["see_through"], false);

    // One pixel at 254 is enough: a single step below opaque turns both members true.
    app.lock_document()->source = small_source(254);
    state = call(app, "state").json;
    EXPECT_EQ(state["source"]["alpha"], true);
    EXPECT_EQ(state["see_through"], true);

    // A picture placed freely in a corner leaves most of the frame uncovered.
    app.lock_document()->source = small_source();
    {
        auto document = app.lock_document();
        Settings changed = document->settings.get();
        changed.frame.place = std::array<double, 4>{0.0, 0.0, 0.25, 0.25};
        document->settings = normalize_settings(changed);
    }
    // The source is opaque again, so this true comes from the placement alone.
    EXPECT_EQ(call(app, "state").json["see_through"], true);
}

TEST(StateSnapshotTest, PresetsUsableAndInUseFromTheDataFolder) {
    ScratchFolder data;
    const PresetGroup framing[] = {PresetGroup::framing};
    Presets presets;
    presets.presets.push_back(Preset{"Warm", {PresetGroup::adjust, PresetGroup::colors},
                                     nlohmann::json::parse(R"({"palette": "pepto", "tone": {"gamma": 1.5}})")});
    presets.presets.push_back(Preset{"Adjust only", {PresetGroup::adjust}, nlohmann::json::parse(R"({"tone": {"gamma": 1.0}})")});
    presets.presets.push_back(preset_from_settings("Framed", settings_default(), framing));
    presets.for_new = "Warm";
    vardello::testing::write_text(data.file("presets.json"), presets_text(presets));

    App app(data.path());
    auto list = call(app, "state").json["presets"];
    EXPECT_EQ(list["for_new"], "Warm");
    ASSERT_EQ(list["list"].size(), 3u);
    // With no source, "adjust" is not usable but "colors" is. The preset is not in use either, as
    // the fresh settings do not have its gamma of 1.5.
    EXPECT_EQ(list["list"][0], nlohmann::json::parse(R"({"groups":["adjust","colors"],"in_use":false,"name":"Warm","usable":["colors"]})"));
    EXPECT_EQ(list["list"][1]["usable"], nlohmann::json::array());
    // Its gamma of 1.0 already matches the settings, as the check after the source is set shows;
    // with none of its groups usable it still does not count as in use.
    EXPECT_EQ(list["list"][1]["in_use"], false);
    EXPECT_EQ(list["list"][2]["usable"], nlohmann::json::array());

    app.lock_document()->source = small_source();
    list = call(app, "state").json["presets"];
    EXPECT_EQ(list["list"][0]["usable"], nlohmann::json::parse(R"(["adjust","colors"])"));
    EXPECT_EQ(list["list"][1]["in_use"], true);
    EXPECT_EQ(list["list"][2]["usable"], nlohmann::json::parse(R"(["framing"])"));
    EXPECT_EQ(list["list"][2]["in_use"], true);

    {
        auto document = app.lock_document();
        Settings changed = document->settings.get();
        changed.palette = "pepto";
        // 1.5 is exact in both float and double, so the comparison with the JSON number is not
        // upset by rounding.
        changed.tone.gamma = 1.5f;
        document->settings = normalize_settings(changed);
    }
    EXPECT_EQ(call(app, "state").json["presets"]["list"][0]["in_use"], true);

    // A free placement: the framing preset is no longer in use.
    {
        auto document = app.lock_document();
        Settings changed = document->settings.get();
        changed.frame.place = std::array<double, 4>{0.1, 0.1, 0.9, 0.9};
        document->settings = normalize_settings(changed);
    }
    EXPECT_EQ(call(app, "state").json["presets"]["list"][2]["in_use"], false);
}

TEST(StateSnapshotTest, AnUnreadablePresetsFileGivesItsErrorAndAnEmptyList) {
    ScratchFolder data;
    vardello::testing::write_text(data.file("presets.json"), "{\"presets\": [");
    App app(data.path());
    const auto presets = call(app, "state").json["presets"];
    // Reading a missing member of a const nlohmann value is undefined, so the test must stop here
    // when `error` is absent. The member sits inside `presets`, so the reply as a whole is still
    // no failure.
    ASSERT_TRUE(presets.contains("error"));
    EXPECT_TRUE(presets["error"].get<std::string>().starts_with(data.file("presets.json").string())) << presets["error"];
    EXPECT_EQ(presets["list"], nlohmann::json::array());
    EXPECT_EQ(presets["for_new"], nullptr);
    EXPECT_EQ(presets.size(), 3u);
}

TEST(StateSnapshotTest, SketchAndSelections) {
    ScratchFolder data;
    App app(data.path());
    {
        auto document = app.lock_document();
        document->sketch.rgba[3] = 1;
        // Byte 43 is the alpha of pixel 10, and byte 44 the first colour byte of pixel 11. Pixels
        // 0 and 10 count, even with an alpha of 1, which gives 2.
        document->sketch.rgba[4 * 10 + 3] = 255;
        document->sketch.rgba[4 * 11] = 9; // colour without alpha: transparent
        // The mask's 6 bytes are 3 × 2; the reply gives size, name and `px` but not the mask.
        document->selections.push_back(SavedSelection{"Sky", std::make_shared<const std::vector<std::uint8_t>>(6, 1), 3, 2, {2, 1}});
    }
    const auto state = call(app, "state").json;
    EXPECT_EQ(state["sketch"], 2);
    EXPECT_EQ(state["selections"], nlohmann::json::parse(R"([{"h":2,"name":"Sky","px":[2,1],"w":3}])"));
}

} // namespace
} // namespace vardello::api
