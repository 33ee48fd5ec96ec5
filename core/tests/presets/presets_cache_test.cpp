// The data folder, the presets cache shared by two running instances, setting an unreadable file
// aside, and the preset commands' operations with their texts.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "decoded_fixture.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/history.hpp"
#include "external_tool.hpp"
#include "json/merge.hpp"
#include "presets/preset_commands.hpp"
#include "settings/settings_value.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

// Holds the four variables' values for the length of a test and puts them back in the destructor,
// which also runs when a failing ASSERT returns early. The values are copied into strings because
// a later setenv may overwrite what getenv pointed to.
class Environment {
public:
    Environment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~Environment() {
        // saved_ was filled in the order of kNames, so one index serves both; a name added to
        // kNames is saved and restored without further change.
        for (std::size_t i = 0; i < std::size(kNames); ++i) set(kNames[i], saved_[i]);
    }
    // An empty string sets the variable to empty, while nullopt removes it. The two must stay
    // apart so that the restored environment equals the saved one.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    static constexpr const char* kNames[] = {"LOCALAPPDATA", "HOME", "XDG_DATA_HOME", "TMPDIR"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(DataFolder, TheFirstVariableThatApplies) {
    Environment keep;
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string tmp = dir.path().string();
    struct Case {
        std::optional<std::string> local, home, xdg;
        std::string folder;
    };
    const std::optional<std::string> none;
    // The rows fix the order: LOCALAPPDATA, then XDG_DATA_HOME, then HOME, then the temporary
    // folder. A value that is empty or relative counts as absent, as in the rows with "" and "x".
    // XDG_DATA_HOME is used only beside a usable HOME: with HOME unset or "rel", the absolute "/x"
    // is passed over and TMPDIR decides.
    const Case cases[] = {
        {"/l", "/h", "/x", "/l/Vardello"},
        {none, "/h", "/x", "/x/Vardello"},
        {none, "/h", none, "/h/.local/share/Vardello"},
        {none, none, "/x", tmp + "/Vardello"},
        {"", "/h", "", "/h/.local/share/Vardello"},
        {"rel", "rel", "/x", tmp + "/Vardello"},
        {none, "/h", "x", "/h/.local/share/Vardello"},
    };
    Environment::set("TMPDIR", tmp);
    for (const Case& c : cases) {
        Environment::set("LOCALAPPDATA", c.local);
        Environment::set("HOME", c.home);
        Environment::set("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(data_folder(), c.folder);
    }
}

// The names are copied out inside the callback, so nothing refers to the cache's state afterwards.
// A state that holds no Presets also gives an empty list, so emptiness alone doesn't tell a
// missing file from one that can't be read.
std::vector<std::string> names_in(PresetsCache& cache) {
    return cache.with_presets([](const PresetsCache::State& state) {
        std::vector<std::string> out;
        if (const auto* presets = std::get_if<Presets>(&state))
            for (const Preset& p : presets->presets) out.push_back(p.name);
        return out;
    });
}

const std::vector<PresetGroup> kAdjust{PresetGroup::adjust};

TEST(PresetsCache, TwoInstancesKeepEachOthersChanges) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.file("presets.json").string();
    // Two caches over one path stand in for two running instances: they share nothing but the
    // file.
    PresetsCache one(file), two(file);
    EXPECT_TRUE(names_in(one).empty());
    ASSERT_TRUE(save_preset(one, settings_default(), "A", kAdjust).has_value());
    ASSERT_TRUE(save_preset(two, settings_default(), "B", kAdjust).has_value());
    // The last read through this cache was before B was written. Saving C must therefore start
    // from the file as it is now; writing back its own older list would lose B.
    ASSERT_TRUE(save_preset(one, settings_default(), "C", kAdjust).has_value());
    EXPECT_EQ(names_in(two), (std::vector<std::string>{"A", "B", "C"}));
    // The name is matched without regard to case: "a" removes "A".
    ASSERT_TRUE(delete_preset(two, "a").has_value());
    EXPECT_EQ(names_in(one), (std::vector<std::string>{"B", "C"}));
    // Edited by hand: the next look reads it again.
    testing::write_text(file, R"({"presets": [{"name": "Hand", "groups": [], "values": {}}], "for_new": "Hand"})");
    ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
    // The list is replaced, not merged: B and C, which this cache held a moment ago, are gone.
    EXPECT_EQ(names_in(one), std::vector<std::string>{"Hand"});
}

TEST(PresetsCache, ChangesTheirErrorsAndSettingAside) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.file("presets.json").string();
    PresetsCache cache(file);
    // A name made only of blanks counts as no name.
    EXPECT_EQ(save_preset(cache, settings_default(), " \t", kAdjust).error(), "A preset needs a name.");
    EXPECT_EQ(save_preset(cache, settings_default(), "x", {}).error(),
              "A preset needs something to keep: choose at least one group.");
    EXPECT_EQ(choose_preset_for_new(cache, std::string("Nope")).error(), "There's no preset Nope.");
    ASSERT_TRUE(save_preset(cache, settings_default(), "Dark", kAdjust).has_value());
    ASSERT_TRUE(choose_preset_for_new(cache, std::string("DARK")).has_value());
    ASSERT_TRUE(delete_preset(cache, "dark").has_value());
    // Deleting the preset that was chosen for new pictures also clears that choice. Loading
    // straight from the path, past the cache, shows that the cleared choice reached the file.
    EXPECT_FALSE(load_presets(file)->for_new.has_value());
    // Clearing a choice that is already clear succeeds.
    ASSERT_TRUE(choose_preset_for_new(cache, std::nullopt).has_value());
    EXPECT_EQ(find_preset(cache, "Dark").error(), "There's no preset Dark.");

    // A broken file refuses changes, and is set aside under the next free name.
    for (const char* bad : {"presets.json.bad", "presets.json.bad2", "presets.json.bad3"}) {
        testing::write_text(file, "{broken");
        // The reason comes from a direct load, so the test ties the refusal to the reader's own
        // message without spelling that message out.
        const std::string reason = engine_error_display(load_presets(file).error());
        EXPECT_EQ(save_preset(cache, settings_default(), "x", kAdjust).error(), "The presets can't be changed: " + reason);
        // The name is asked for before the move and must be the one the move then uses. Files from
        // earlier rounds stay in place, which is why the second round gets bad2 and the third
        // bad3.
        EXPECT_EQ(set_aside_name(file), dir.file(bad).string());
        auto note = set_aside_presets_file(cache);
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(*note, "The presets file that couldn't be read is kept as " + dir.file(bad).string() + ".");
        EXPECT_EQ(testing::read_text(dir.file(bad)), "{broken");
        EXPECT_TRUE(names_in(cache).empty());
    }
    // The last round moved the file away and nothing has written it since, so the rename finds
    // nothing.
    EXPECT_EQ(set_aside_presets_file(cache).error(),
              "The presets file couldn't be set aside: No such file or directory (os error 2)");
    // The lock every instance shares can't be taken: a folder stands on the lock file's path.
    // Nothing is written and the cache keeps what it read.
    fs::remove(dir.file("presets.json.lock"));
    // A folder can't be opened for writing even by root, whom permission bits wouldn't stop, so
    // the refusal doesn't depend on who runs the test.
    fs::create_directory(dir.file("presets.json.lock"));
    EXPECT_EQ(save_preset(cache, settings_default(), "x", kAdjust).error(),
              "The presets can't be changed: Is a directory (os error 21)");
    EXPECT_TRUE(names_in(cache).empty());
    EXPECT_FALSE(fs::exists(dir.file("presets.json")));
}

// Gives a new document a 64 by 40 gradient as its source. At the far edges x * 4 reaches 252 and y
// * 6 reaches 234, so no value wraps in its byte.
Document document_with_source(Mode mode) {
    Document d = document_new(mode);
    d.source = SourcePicture{"p.png", std::nullopt,
                             std::make_shared<const DecodedPicture>(testing::decoded_from(64, 40, [](std::uint32_t x, std::uint32_t y) {
                                 return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 4),
                                                                    static_cast<std::uint8_t>(y * 6), 90, 255};
                             }))};
    return d;
}

TEST(ApplyPreset, LaidOverTheSettingsAsOneUndoableStep) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    PresetsCache cache(dir.file("presets.json").string());
    // Both values must differ from the defaults the document starts with; otherwise the settings
    // would hold the preset's values even after the undo, and the last check couldn't fail for the
    // right reason.
    Settings look = settings_default();
    look.tone.brightness = 0.3f;
    look.tone.contrast = 0.4f;
    ASSERT_TRUE(save_preset(cache, look, "Bright", kAdjust).has_value());

    Document d = document_with_source(Mode::chunky80);
    auto before = document_edited_result(d);
    ASSERT_TRUE(before.has_value());
    // Blanks around the name and its case are ignored in the search, while the note and the undo
    // label below use the name as it was saved.
    auto preset = find_preset(cache, " bright");
    ASSERT_TRUE(preset.has_value());
    auto note = apply_preset(d, *preset);
    ASSERT_TRUE(note.has_value()) << note.error();
    EXPECT_EQ(*note, "Applied Bright: adjustments.");
    EXPECT_EQ(d.undo.back().label, "Preset: Bright");
    // In use after a reload: the preset's values are held by the settings.
    PresetsCache reloaded(dir.file("presets.json").string());
    // Containment, not equality: the preset holds only the groups chosen at saving, the settings
    // hold everything. The values also have to survive the trip through the file for this to
    // match.
    EXPECT_TRUE(json::json_contains_value(find_preset(reloaded, "Bright")->values, settings_to_value(d.settings.get())));
    // A single undo has to take back brightness and contrast together.
    ASSERT_TRUE(document_undo(d));
    auto after = document_edited_result(d);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(before->picture, after->picture);
    EXPECT_FALSE(json::json_contains_value(preset->values, settings_to_value(d.settings.get())));
}

TEST(ApplyPreset, WithoutASourceAndOverAFreePlacement) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    PresetsCache cache(dir.file("presets.json").string());
    // The presets are saved from plain defaults, so the notes below follow from the groups a
    // preset holds and not from values that differ.
    const Settings s = settings_default();
    ASSERT_TRUE(save_preset(cache, s, "Mixed", std::vector<PresetGroup>{PresetGroup::adjust, PresetGroup::colors}).has_value());
    ASSERT_TRUE(save_preset(cache, s, "Look", std::vector<PresetGroup>{PresetGroup::adjust, PresetGroup::dither}).has_value());
    ASSERT_TRUE(save_preset(cache, s, "Frame", std::vector<PresetGroup>{PresetGroup::framing}).has_value());

    Document bare = document_new(Mode::hires);
    // Without a source, a preset that still has something to apply succeeds and says what was left
    // out; Look, with nothing but conversion groups, is an error instead.
    EXPECT_EQ(*apply_preset(bare, *find_preset(cache, "Mixed")),
              "Applied Mixed: palette and colors; the rest sets how a source converts, and this picture has none.");
    EXPECT_EQ(apply_preset(bare, *find_preset(cache, "Look")).error(),
              "This picture has no source to convert: Look holds only how one converts (adjustments, dithering and "
              "quality).");

    Document placed = document_with_source(Mode::hires);
    Settings moved = placed.settings.get();
    moved.frame.place = std::array<double, 4>{0.1, 0.1, 0.9, 0.9};
    moved.frame.zoom = 2.0;
    placed.settings = normalize_settings(moved);
    EXPECT_EQ(*apply_preset(placed, *find_preset(cache, "Frame")),
              "Applied Frame: framing style (the free placement ends).");
    // Frame was saved from defaults, without a placement and at zoom 1.0, so applying it must drop
    // the four numbers set above and leave the zoom at 1.0.
    EXPECT_FALSE(placed.settings->frame.place.has_value());
    EXPECT_EQ(placed.settings->frame.zoom, 1.0);
}

} // namespace
} // namespace vardello
