#pragma once
// Presets: named pieces of the conversion settings in five groups, the presets file's records,
// reading it and writing it safely, the list operations and the name rule, and cutting a preset
// out of settings and down to some groups.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "settings/settings.hpp"

namespace vardello {

enum class PresetGroup : std::uint8_t { adjust, dither, colors, framing, format };
inline constexpr std::array<std::string_view, 5> kPresetGroupKeys = {"adjust", "dither", "colors", "framing", "format"};

struct Preset {
    std::string name;
    std::vector<PresetGroup> groups;
    json::Json values;
};

struct Presets {
    std::vector<Preset> presets;
    std::optional<std::string> for_new;
};

// The settings member paths each group covers, in order.
std::span<const std::vector<std::string_view>> preset_group_paths(PresetGroup group);

// Trimmed of white space at both ends and lower-cased (Unicode, whole text), byte for byte.
bool preset_names_equal(std::string_view a, std::string_view b);

// The settings' members of the groups (each once, in group order); the sprite pins, avoided
// places and the sheet's owns and matches are never kept. The name is trimmed.
Preset preset_from_settings(std::string_view name, const Settings& settings, std::span<const PresetGroup> groups);
// The preset's groups that are among `groups`, with only their members.
Preset preset_values_for_groups(const Preset& preset, std::span<const PresetGroup> groups);

const Preset* presets_find(const Presets& presets, std::string_view name);
// Replaces the first preset of an equal name in its place (for_new follows its new form), or appends.
void presets_put(Presets& presets, Preset preset);
// Removes every preset of an equal name; true when for_new named it and was cleared.
bool presets_remove(Presets& presets, std::string_view name);

// A missing file is no presets. Unreadable: "{path}: {error}"; not a presets file:
// "{path} isn't a presets file: {reader's message}".
Result<Presets> load_presets(const std::string& path);
// Makes the folder, then writes atomically (a temp of its own beside the file).
Result<void> save_presets(const std::string& path, const Presets& presets);
// The indented text save_presets writes.
std::string presets_text(const Presets& presets);

Result<std::vector<Preset>> preset_list_from_json_text(std::string_view text);
Result<std::vector<PresetGroup>> preset_groups_from_json_text(std::string_view text);

// The groups' words for notes, joined by ", ".
std::string presets_group_words(std::span<const PresetGroup> groups);

} // namespace vardello

namespace vardello::json {
template <> struct Enum<PresetGroup> { static constexpr std::span<const std::string_view> keys{kPresetGroupKeys}; };
template <> struct Record<Preset> { static const RecordDescription<Preset>& description(); };
template <> struct Record<Presets> { static const RecordDescription<Presets>& description(); };
} // namespace vardello::json
