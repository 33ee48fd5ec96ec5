/*
 * Cuts named presets out of settings, keeps them in a list and moves that list to and from JSON
 * text. A preset's values are a partial settings tree: tables of member paths say which branches
 * belong to which group, and the same tables serve to copy from full settings and to narrow an
 * existing preset. List operations go through one name comparison and keep for_new in step with
 * the entry it names. Loading and saving use the record descriptions at the end, which fix the
 * member names in the file.
 */
#include "presets/preset.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "base/user_file.hpp"
#include "base/white_space.hpp"
#include "json/merge.hpp"
#include "json/utf8.hpp"
#include "savedsel/selection.hpp"
#include "settings/settings_value.hpp"

namespace vardello {
namespace {

using Path = std::vector<std::string_view>;

// Indexed by the numeric value of PresetGroup, as is kGroupWords, so the order of both must follow
// the enum. A one-name path such as "ks" takes the whole branch, while "frame" is split so that
// only four of its members are kept.
const std::array<std::vector<Path>, 5> kGroupPaths = {{
    {{"tone"}},
    {{"dither"}, {"edges"}, {"quality"}},
    {{"palette"}, {"custom_palette"}, {"allowed"}, {"cells"}},
    {{"frame", "mode"}, {"frame", "filter"}, {"frame", "aspect"}, {"frame", "matte"}},
    {{"format"}, {"w"}, {"h"}, {"mixed"}, {"ecm"}, {"chars"}, {"sprites"}, {"ks"}, {"fli"}, {"scpu"}, {"clock"},
     {"clock_choice"}},
}};

// These lie inside branches that the format group copies whole, so they are cut out again after
// the copy.
const std::array<Path, 4> kDroppedPaths = {{{"ks", "pins"}, {"ks", "avoid"}, {"sprites", "owns"}, {"sprites", "matches"}}};

constexpr std::array<std::string_view, 5> kGroupWords = {"adjustments", "dithering and quality", "palette and colors",
                                                          "framing style", "format and its options"};

// Walks down one name at a time and gives null when a name is missing or a step on the way isn't
// an object. The result points into `value`, which must outlive it; an empty path gives `value`
// itself.
const json::Json* find_path(const json::Json& value, const Path& path) {
    const json::Json* current = &value;
    for (const std::string_view name : path) {
        if (!current->is_object()) return nullptr;
        const auto found = current->find(std::string(name));
        if (found == current->end()) return nullptr;
        current = &*found;
    }
    return current;
}

bool has_group(std::span<const PresetGroup> groups, PresetGroup g) {
    return std::find(groups.begin(), groups.end(), g) != groups.end();
}

} // namespace

std::span<const std::vector<std::string_view>> preset_group_paths(PresetGroup group) {
    // `at` throws for a value outside the five groups instead of reading past the table.
    return kGroupPaths.at(static_cast<std::size_t>(group));
}

bool preset_names_equal(std::string_view a, std::string_view b) { return selection_names_equal(a, b); }

Preset preset_from_settings(std::string_view name, const Settings& settings, std::span<const PresetGroup> groups) {
    const json::Json v = settings_to_value(settings);
    Preset out{std::string(trim_white_space(name)), {}, json::Json::object()};
    // Walks the table and not the caller's list, so repeated or unordered groups still come out
    // once each and in enum order.
    for (std::size_t g = 0; g < kGroupPaths.size(); ++g) {
        const auto group = static_cast<PresetGroup>(g);
        if (!has_group(groups, group)) continue;
        out.groups.push_back(group);
        for (const Path& path : kGroupPaths[g]) {
            const json::Json* found = find_path(v, path);
            // A member absent from the settings value is stored as null, so the preset holds an
            // entry for each path of its groups.
            json::json_insert_at_path(out.values, path, found ? *found : json::Json(nullptr));
        }
    }
    for (const Path& path : kDroppedPaths) {
        json::Json* parent = &out.values;
        // Goes down to the object that holds the last name. For {"ks", "pins"} that is one step,
        // to "ks"; if the format group wasn't taken there is no "ks", parent turns null and
        // nothing is erased.
        for (std::size_t i = 0; parent && i + 1 < path.size(); ++i) {
            const auto found = parent->find(std::string(path[i]));
            parent = found == parent->end() || !found->is_object() ? nullptr : &*found;
        }
        if (parent) parent->erase(std::string(path.back()));
    }
    return out;
}

Preset preset_values_for_groups(const Preset& preset, std::span<const PresetGroup> groups) {
    Preset out{preset.name, {}, json::Json::object()};
    // Order follows the preset here, not the table.
    for (const PresetGroup group : preset.groups) {
        if (!has_group(groups, group)) continue;
        out.groups.push_back(group);
        for (const Path& path : kGroupPaths.at(static_cast<std::size_t>(group))) {
            // Unlike preset_from_settings, a path the preset lacks is left out and not filled with
            // null, so narrowing adds no members.
            if (const json::Json* found = find_path(preset.values, path)) json::json_insert_at_path(out.values, path, *found);
        }
    }
    return out;
}

// The pointer leads into the list and is good only until the list is changed.
const Preset* presets_find(const Presets& presets, std::string_view name) {
    for (const Preset& p : presets.presets)
        if (preset_names_equal(p.name, name)) return &p;
    return nullptr;
}

void presets_put(Presets& presets, Preset preset) {
    for (Preset& p : presets.presets) {
        if (!preset_names_equal(p.name, preset.name)) continue;
        // Has to come before the move below, which empties preset.name. If for_new is "Night" and
        // the new preset is called "NIGHT", for_new takes the new spelling too.
        if (presets.for_new && preset_names_equal(*presets.for_new, preset.name)) presets.for_new = preset.name;
        p = std::move(preset);
        return;
    }
    presets.presets.push_back(std::move(preset));
}

bool presets_remove(Presets& presets, std::string_view name) {
    // `name` is read again after this erase, so it must not be a view of a name held in this list
    // or in for_new.
    std::erase_if(presets.presets, [&](const Preset& p) { return preset_names_equal(p.name, name); });
    if (presets.for_new && preset_names_equal(*presets.for_new, name)) {
        presets.for_new.reset();
        return true;
    }
    // False says only that for_new was left alone; presets may still have been removed.
    return false;
}

Result<Presets> load_presets(const std::string& path) {
    auto bytes = read_user_file(path);
    if (!bytes) {
        // Only a missing file counts as an empty list. Other failures, such as denied access, are
        // reported, so that a caller can't mistake an unreadable file for one without presets.
        if (bytes.error() == EngineError::io(ENOENT)) return Presets{};
        return std::unexpected(EngineError::message(fmt::format("{}: {}", path, engine_error_display(bytes.error()))));
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Checked ahead of the parser, so that bad encoding gets a message of its own.
    if (!json::valid_utf8(text))
        return std::unexpected(EngineError::message(fmt::format("{}: the file isn't valid UTF-8 text", path)));
    auto presets = json::from_json_text<Presets>(text);
    if (!presets)
        return std::unexpected(EngineError::message(
            fmt::format("{} isn't a presets file: {}", path, engine_error_display(presets.error()))));
    return std::move(*presets);
}

std::string presets_text(const Presets& presets) { return json::to_json_text(presets, json::Layout::indented); }

Result<void> save_presets(const std::string& path, const Presets& presets) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent path, and there is then no folder to make. A folder that
    // already exists is not an error.
    if (!folder.empty()) {
        std::error_code e;
        std::filesystem::create_directories(folder, e);
        if (e) return std::unexpected(EngineError::io(e.value()));
    }
    const std::string text = presets_text(presets);
    return write_file_atomically(path, text);
}

Result<std::vector<Preset>> preset_list_from_json_text(std::string_view text) {
    return json::from_json_text<std::vector<Preset>>(text);
}

Result<std::vector<PresetGroup>> preset_groups_from_json_text(std::string_view text) {
    return json::from_json_text<std::vector<PresetGroup>>(text);
}

// Keeps the caller's order and any repeats; no groups give an empty string.
std::string presets_group_words(std::span<const PresetGroup> groups) {
    std::string out;
    for (const PresetGroup g : groups) {
        if (!out.empty()) out += ", ";
        out += kGroupWords.at(static_cast<std::size_t>(g));
    }
    return out;
}

} // namespace vardello

namespace vardello::json {

const RecordDescription<Preset>& Record<Preset>::description() {
    // All three members are marked Absent::fails, so a preset lacking one of them is refused on
    // reading. The table is static, as is the description built on it, because a reference is
    // returned.
    static const Member<Preset> members[] = {
        member<&Preset::name>("name", Absent::fails),
        member<&Preset::groups>("groups", Absent::fails),
        member<&Preset::values>("values", Absent::fails),
    };
    static const RecordDescription<Preset> d{"Preset", members};
    return d;
}

const RecordDescription<Presets>& Record<Presets>::description() {
    // Neither member is marked Absent::fails, in contrast to those of Preset. The names are part
    // of the file format, so renaming one changes what existing files mean.
    static const Member<Presets> members[] = {
        member<&Presets::presets>("presets"),
        member<&Presets::for_new>("for_new"),
    };
    static const RecordDescription<Presets> d{"Presets", members};
    return d;
}

} // namespace vardello::json
