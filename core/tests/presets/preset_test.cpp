// Presets: cutting them out of settings, the list and name rules, the JSON value operations, and
// the presets file read and written.

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "json/merge.hpp"
#include "presets/preset.hpp"
#include "settings/settings_value.hpp"

namespace vardello {
namespace {

using json::Json;
using testing::ScratchDir;
namespace fs = std::filesystem;

// Keys come out in alphabetical order, not in the order they were added, so the expected lists
// below are sorted.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

TEST(PresetFromSettings, KeepsTheGroupsMembersWithoutTheDroppedOnes) {
    const Settings s = settings_default();
    // Out of order and with a repeat: the preset must hold each group once, adjust before format.
    // The name also loses the blanks around it, the no-break space and the tab included.
    const std::vector<PresetGroup> groups{PresetGroup::format, PresetGroup::adjust, PresetGroup::format};
    const Preset p = preset_from_settings(" \u00a0Dark\t", s, groups);
    EXPECT_EQ(p.name, "Dark");
    EXPECT_EQ(p.groups, (std::vector<PresetGroup>{PresetGroup::adjust, PresetGroup::format}));
    EXPECT_EQ(keys_of(p.values), (std::vector<std::string>{"chars", "clock", "clock_choice", "ecm", "fli", "format", "h",
                                                           "ks", "mixed", "scpu", "sprites", "tone", "w"}));
    // A null member is kept as null, not left out; the key list above counts clock_choice.
    EXPECT_TRUE(p.values["clock_choice"].is_null());
    EXPECT_FALSE(p.values["ks"].contains("pins"));
    EXPECT_FALSE(p.values["ks"].contains("avoid"));
    EXPECT_FALSE(p.values["sprites"].contains("owns"));
    EXPECT_FALSE(p.values["sprites"].contains("matches"));
    EXPECT_EQ(p.values["tone"], settings_to_value(s)["tone"]);

    const Preset framing = preset_from_settings("f", s, std::vector<PresetGroup>{PresetGroup::framing});
    EXPECT_EQ(keys_of(framing.values), std::vector<std::string>{"frame"});
    // Framing takes four members of frame; zoom, pan, rotation and the flips aren't among them.
    EXPECT_EQ(keys_of(framing.values["frame"]), (std::vector<std::string>{"aspect", "filter", "matte", "mode"}));
}

TEST(PresetFromSettings, CutDownToSomeGroups) {
    const Settings s = settings_default();
    const Preset p = preset_from_settings(
        "p", s, std::vector<PresetGroup>{PresetGroup::colors, PresetGroup::framing, PresetGroup::format});
    const std::vector<PresetGroup> keep{PresetGroup::colors, PresetGroup::format};
    // The groups left are those that both the preset and keep have; framing goes, and its values
    // with it.
    const Preset cut = preset_values_for_groups(p, keep);
    EXPECT_EQ(cut.groups, keep);
    EXPECT_FALSE(cut.values.contains("frame"));
    EXPECT_TRUE(cut.values.contains("palette"));
    EXPECT_TRUE(cut.values.contains("w"));
    const Preset adjust = preset_from_settings("a", s, std::vector<PresetGroup>{PresetGroup::adjust});
    const Preset none = preset_values_for_groups(adjust, keep);
    EXPECT_TRUE(none.groups.empty());
    EXPECT_EQ(none.values, Json::object());
    // A member of a kept group that the preset lacks is not added.
    Preset partial{"q", {PresetGroup::colors}, Json::parse(R"({"palette": "x"})")};
    EXPECT_EQ(preset_values_for_groups(partial, keep).values, Json::parse(R"({"palette": "x"})"));
}

TEST(PresetList, NamesAreOneNameAcrossCaseAndSpaces) {
    Presets r;
    r.presets.push_back({"Dark", {PresetGroup::adjust}, Json::object()});
    r.presets.push_back({"Light", {PresetGroup::adjust}, Json::object()});
    r.for_new = "DARK";
    // A name that differs just by case replaces the old preset in its place, spelling included.
    // for_new follows the new spelling, or it would hold a text no longer in the list.
    presets_put(r, {"dark", {PresetGroup::colors}, Json::object()});
    ASSERT_EQ(r.presets.size(), 2u);
    EXPECT_EQ(r.presets[0].name, "dark");
    EXPECT_EQ(r.presets[0].groups, std::vector<PresetGroup>{PresetGroup::colors});
    EXPECT_EQ(r.for_new, "dark");
    presets_put(r, {"New", {}, Json::object()});
    EXPECT_EQ(r.presets.back().name, "New");
    ASSERT_NE(presets_find(r, "  LIGHT "), nullptr);
    EXPECT_EQ(presets_find(r, "  LIGHT ")->name, "Light");
    EXPECT_EQ(presets_find(r, "Lights"), nullptr);

    // Pushed straight into the vector, past presets_put, to get two entries with one name.
    // Removing takes out both: dark, Light, New, DARK shrinks from 4 to 2, and for_new is cleared
    // as it named them.
    r.presets.push_back({"DARK", {}, Json::object()});
    EXPECT_TRUE(presets_remove(r, "dark"));
    EXPECT_FALSE(r.for_new.has_value());
    ASSERT_EQ(r.presets.size(), 2u);
    EXPECT_EQ(r.presets[0].name, "Light");
    // Light was on the list, so the result doesn't tell whether a preset was found; the true above
    // came together with clearing for_new.
    EXPECT_FALSE(presets_remove(r, "Light"));
    EXPECT_TRUE(preset_names_equal("\u00c4RGER", " \u00e4rger"));
}

TEST(PresetValues, ContainingMergingAndInserting) {
    struct Case {
        const char* part;
        const char* whole;
        bool contained;
    };
    // A null in the part also matches a missing member, and an empty object matches even the
    // number 5, as it asks for nothing. Numbers must agree in type, inside arrays too, so 1 isn't
    // 1.0.
    const Case cases[] = {
        {R"({"a":1})", R"({"a":1,"b":2})", true},   {R"({"a":1})", R"({"a":1.0,"b":2})", false},
        {R"({"a":null})", R"({"b":2})", true},      {R"({})", R"(5)", true},
        {R"({"f":{"x":1}})", R"({"f":{"x":1,"y":2}})", true}, {R"({"f":[1,2]})", R"({"f":[1,2.0]})", false},
        {R"({"f":[1,2]})", R"({"f":[1,2]})", true}, {R"(-1)", R"(-1)", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json::json_contains_value(Json::parse(c.part), Json::parse(c.whole)), c.contained) << c.part << c.whole;

    Json target = Json::parse(R"({"f":{"x":1,"y":2},"n":3,"a":[1,2,3]})");
    // Objects merge member by member, while an array replaces the old one whole. A null is stored
    // as a value; it doesn't delete the member as in JSON Merge Patch.
    json::json_merge_values(target, Json::parse(R"({"f":{"x":5},"n":null,"a":[9]})"));
    EXPECT_EQ(target, Json::parse(R"({"f":{"x":5,"y":2},"n":null,"a":[9]})"));

    Json values = Json::object();
    const std::vector<std::string_view> path{"frame", "mode"};
    // The missing frame object is made on the way; the second insert finds it and must leave mode
    // in place.
    json::json_insert_at_path(values, path, Json("fill"));
    json::json_insert_at_path(values, std::vector<std::string_view>{"frame", "matte"}, Json("#000000"));
    EXPECT_EQ(values, Json::parse(R"({"frame":{"mode":"fill","matte":"#000000"}})"));
}

TEST(PresetsFile, ReadWithItsErrors) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("presets.json").string();
    // A file that doesn't exist is no error but an empty list.
    auto missing = load_presets(path);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->presets.empty());

    struct Case {
        std::string text;
        std::string error; // empty: reads as no presets
    };
    // Columns count from 1: in the missing field case the preset's closing brace is character 36,
    // and the quote that ends "tone" is character 40. Empty text stops at column 0. Invalid UTF-8
    // has its own message, with no position.
    const Case cases[] = {
        {"{}", ""},
        {"[]", ""},
        {"{} x", path + " isn't a presets file: trailing characters at line 1 column 4"},
        {"", path + " isn't a presets file: EOF while parsing a value at line 1 column 0"},
        {R"({"presets":[{"name":"a","groups":[]}]})", path + " isn't a presets file: missing field `values` at line 1 column 36"},
        {R"({"presets":[{"name":"a","groups":["tone"],"values":{}}]})",
         path + " isn't a presets file: unknown variant `tone`, expected one of `adjust`, `dither`, `colors`, `framing`, "
                "`format` at line 1 column 40"},
        {"{\"for_new\": \"\xff\"}", path + ": the file isn't valid UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::write_text(path, c.text);
        auto read = load_presets(path);
        if (c.error.empty()) {
            ASSERT_TRUE(read.has_value()) << engine_error_display(read.error());
            EXPECT_TRUE(read->presets.empty());
            EXPECT_FALSE(read->for_new.has_value());
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(engine_error_display(read.error()), c.error);
        }
    }
    // The path must be free before a directory can take its place; the system's error text then
    // shows through.
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(engine_error_display(load_presets(path).error()), path + ": Is a directory (os error 21)");
}

TEST(PresetsFile, WrittenAsTheGoldenTextThatJsonToolReproduces) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = (dir.path() / "new" / "folder" / "presets.json").string();
    Presets r;
    r.presets.push_back({"Dünkel", {PresetGroup::adjust, PresetGroup::framing},
                         Json::parse(R"({"tone":{"gamma":1.5,"brightness":0.1,"n":-2,"u":3},"frame":{"mode":"fill"}})")});
    r.presets.push_back({"Empty", {}, Json::object()});
    r.for_new = "Dünkel";
    ASSERT_TRUE(save_presets(path, r).has_value());
    EXPECT_TRUE(testing::temp_files_in(dir.path() / "new" / "folder").empty());
    // Members of values are sorted, though tone was parsed before frame; the record's own fields
    // keep a fixed order, with presets ahead of for_new. Non-ASCII text is written as it is, and
    // no newline ends the file.
    const std::string golden = R"({
  "presets": [
    {
      "name": "Dünkel",
      "groups": [
        "adjust",
        "framing"
      ],
      "values": {
        "frame": {
          "mode": "fill"
        },
        "tone": {
          "brightness": 0.1,
          "gamma": 1.5,
          "n": -2,
          "u": 3
        }
      }
    },
    {
      "name": "Empty",
      "groups": [],
      "values": {}
    }
  ],
  "for_new": "Dünkel"
})";
    EXPECT_EQ(testing::read_text(path), golden);
    // Needs python3 under /usr/bin. The tool ends its output with a newline, hence the one added
    // to golden below.
    const std::string command = "/usr/bin/python3 -m json.tool --indent 2 --no-ensure-ascii " + path + " > " +
                                dir.file("tool.json").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(testing::read_text(dir.file("tool.json")), golden + "\n");
    auto back = load_presets(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(presets_text(*back), golden);
}

TEST(PresetsFile, AWriteKilledPartWayKeepsTheOldFile) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("presets.json").string();
    Presets r;
    ASSERT_TRUE(save_presets(path, r).has_value());
    const std::string old = testing::read_text(path);
    for (int i = 0; i < 200; ++i) r.presets.push_back(preset_from_settings("p" + std::to_string(i), settings_default(),
                                                                           std::vector<PresetGroup>{PresetGroup::format}));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit is set in a child, since it would otherwise hold for the rest of the test run.
    // Writing past 4096 bytes raises SIGXFSZ, whose default action kills the process. Should the
    // save get through, _exit ends the child normally, without running exit handlers, and the
    // WIFSIGNALED check fails.
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)save_presets(path, r);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(testing::read_text(path), old);
    // The killed write's temp stays until it is a minute old (it could be a live writer's).
    EXPECT_EQ(testing::temp_files_in(dir.path()).size(), 1u);
    // The leftover temp must not stand in the way of the next save.
    ASSERT_TRUE(save_presets(path, r).has_value());
    EXPECT_EQ(load_presets(path)->presets.size(), 200u);
}

} // namespace
} // namespace vardello
