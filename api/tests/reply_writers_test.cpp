// The records in replies: the settings' JSON text against Python's canonical form of it, the
// number rules, and the lists.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "api/args/reply_writers.hpp"
#include "api/reply/command_reply.hpp"
#include "json/writer.hpp"
#include "external_tool.hpp"

namespace vardello::api {
namespace {

using json::Json;

// Checks the JSON that replies carry, by writing values as compact text and comparing that with
// literal strings or with what Python prints after reading the same text. The settings test chains
// the two helpers: the writer's text goes through a real interpreter, so it needs a working
// python3. The other tests check single values, key order and list order against fixed text. Each
// test builds its own values, so they can run in any order.
std::string compact(const Json& value) {
    json::Writer w(json::Layout::compact);
    w.value(value);
    return w.take();
}

// json.dumps(json.load(file), sort_keys=True, separators=(',', ':'), ensure_ascii=False)
std::string python_canonical(const std::string& text) {
    // The script opens its files by relative names, so it has to run in the folder that holds
    // value.json.
    vardello::testing::ScratchDir folder;
    vardello::testing::write_text(folder.file("value.json"), text);
    const int status = vardello::testing::run_in(
        folder, std::string(VARDELLO_PYTHON3) +
                    " -c 'import json; open(\"canonical.json\", \"w\", encoding=\"utf-8\").write(json.dumps("
                    "json.load(open(\"value.json\", encoding=\"utf-8\")), sort_keys=True, separators=(\",\", \":\"), "
                    "ensure_ascii=False))'");
    // An ASSERT can't be used in a function that returns a value, so a failed run is reported with
    // its log and the helper goes on.
    EXPECT_EQ(status, 0) << vardello::testing::read_text(folder.file("tool.log"));
    return vardello::testing::read_text(folder.file("canonical.json"));
}

TEST(ReplyWritersTest, SettingsTextIsPythonsCanonicalFormByteForByte) {
    Settings many = settings_default();
    many.custom_palette = Palette{};
    many.custom_palette->rgb[3] = {1, 2, 3};
    // Most of these have no exact binary form, so the digits written must be the ones Python
    // picks.
    many.frame.place = std::array<double, 4>{0.1, 0.2, 0.7, 0.9};
    many.clock_choice = Clock::mhz48;
    many.ks.pins.push_back(Pin{.x = -3, .y = 7, .kind = PinKind::mc, .own = 5, .id = 9});
    many.ks.avoid.push_back(Avoid{-1, 2});
    many.tone.gamma = 1.2f;
    many.palette = "Grüße \u2028 🎨";
    for (const Settings& settings : {settings_default(), many}) {
        const std::string text = compact(settings_to_api_value(settings));
        // This proves the form only: a wrong value in canonical form would pass too.
        EXPECT_EQ(python_canonical(text), text);
    }
}

TEST(ReplyWritersTest, NumberRules) {
    Settings s = settings_default();
    const std::string defaults = compact(settings_to_api_value(s));
    // The float 0.15f is widened to a double before it is written, hence the long tail of digits.
    EXPECT_NE(defaults.find(R"("spread":0.15000000596046448)"), std::string::npos) << defaults;
    EXPECT_TRUE(defaults.starts_with(R"({"allowed":[true,)")) << defaults;
    EXPECT_TRUE(defaults.ends_with(R"("w":160})")) << defaults;
    // Unset options differ: these two keys are left out, while custom_palette stays as null.
    EXPECT_EQ(defaults.find("place"), std::string::npos);
    EXPECT_EQ(defaults.find("clock_choice"), std::string::npos);
    EXPECT_NE(defaults.find(R"("custom_palette":null)"), std::string::npos);

    // JSON has no NaN or infinity, so both become null, also inside an array.
    s.frame.zoom = std::nan("");
    s.frame.pan = {0.5, std::numeric_limits<double>::infinity()};
    s.ks.pins.push_back(Pin{.x = -3, .y = 0});
    const Json value = settings_to_api_value(s);
    EXPECT_TRUE(value["frame"]["zoom"].is_null());
    EXPECT_EQ(compact(value["frame"]["pan"]), "[0.5,null]");
    EXPECT_EQ(compact(value["ks"]["pins"][0]["x"]), "-3");
    EXPECT_TRUE(value["ks"]["pins"][0]["x"].is_number_integer());

    Json object = Json::object();
    // The keys go in unsorted and come out sorted.
    value_map_put_f32(object, "f", 0.15f);
    value_map_put_f64(object, "nan", std::nan(""));
    value_map_put_i32(object, "neg", -7);
    value_map_put_opt_u8(object, "none", std::nullopt);
    value_map_put_serialized(object, "place", {0.0, 1.5, std::numeric_limits<double>::infinity(), -0.25});
    value_map_put_picture(object, {-8, 0, 320, 200});
    value_map_put_mode(object, "format", Mode::koalascpu);
    EXPECT_EQ(compact(object),
              R"({"f":0.15000000596046448,"format":"koalascpu","nan":null,"neg":-7,"none":null,)"
              R"("picture":[-8,0,320,200],"place":[0.0,1.5,null,-0.25]})");
}

TEST(ReplyWritersTest, ListsKeepTheirOrder) {
    EXPECT_EQ(compact(preset_group_names_to_api_value({})), "[]");
    // Not in alphabetical order, so sorting the list would show.
    const PresetGroup groups[] = {PresetGroup::format, PresetGroup::adjust};
    EXPECT_EQ(compact(preset_group_names_to_api_value(groups)), R"(["format","adjust"])");
    const ExportTarget targets[] = {{"png-screen", "PNG as shown", "png", "The picture", ExportKind::png},
                                    {"prg", "Program", "prg", "A viewer", ExportKind::prg}};
    EXPECT_EQ(compact(export_targets_to_api_value(targets)),
              R"([{"description":"The picture","ext":"png","id":"png-screen","kind":"png","name":"PNG as shown"},)"
              R"({"description":"A viewer","ext":"prg","id":"prg","kind":"prg","name":"Program"}])");
    Rgb16 colours{};
    colours[1] = {255, 255, 255};
    const std::string palette = compact(rgb16_to_api_value(colours));
    EXPECT_TRUE(palette.starts_with("[[0,0,0],[255,255,255],[0,0,0]")) << palette;
    EXPECT_EQ(dither_method_name(DitherMethod::sierra2), "sierra2");
    EXPECT_EQ(dither_method_name(DitherMethod::none), "none");
}

} // namespace
} // namespace vardello::api
