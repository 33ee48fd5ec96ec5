/*
 * Carries out the user's actions on presets and returns failures as sentences to show. Saving,
 * deleting and choosing go through PresetsCache::change, which hands their function a freshly read
 * copy and writes it only when that function succeeds. A lookup returns a copy, so apply_preset
 * needs no cache: it merges the preset into the document's settings and builds its note from what
 * was really applied.
 */
#include "presets/preset_commands.hpp"

#include <algorithm>
#include <array>

#include "base/given_name.hpp"
#include "base/quoted_text.hpp"
#include "base/white_space.hpp"
#include "document/settings_change.hpp"
#include "settings/settings_value.hpp"

namespace vardello {
namespace {

constexpr std::array<PresetGroup, 2> kSourceFreeGroups = {PresetGroup::colors, PresetGroup::format};

std::string no_preset(std::string_view name) { return "There's no preset " + quoted_text(name) + "."; }

} // namespace

std::expected<void, std::string> save_preset(PresetsCache& cache, const Settings& settings, std::string_view name,
                                             std::span<const PresetGroup> groups) {
    if (trim_white_space(name).empty()) return std::unexpected("A preset needs a name.");
    // Every later state reply carries the name.
    if (given_name_too_long(name)) return std::unexpected(given_name_too_long_text("preset"));
    if (groups.empty()) return std::unexpected("A preset needs something to keep: choose at least one group.");
    // The cache calls the function below at most once, so the preset can be moved out of the
    // capture.
    Preset preset = preset_from_settings(name, settings, groups);
    return cache.change([&](Presets& presets) -> std::expected<void, std::string> {
        presets_put(presets, std::move(preset));
        return {};
    });
}

std::expected<Preset, std::string> find_preset(PresetsCache& cache, std::string_view name) {
    return cache.with_presets([&](const PresetsCache::State& state) -> std::expected<Preset, std::string> {
        // After a failed read the state holds an error text and no presets, which ends in the same
        // message as an unknown name.
        if (const auto* presets = std::get_if<Presets>(&state))
            if (const Preset* found = presets_find(*presets, name)) return *found;
        return std::unexpected(no_preset(name));
    });
}

std::expected<std::string, std::string> apply_preset(Document& document, const Preset& preset) {
    Preset applied = preset;
    bool dropped = false;
    if (!document.source) {
        // Without a source only the colors and format groups are kept: of a preset with colors and
        // framing one group of two is left, so dropped becomes true and the note says so.
        applied = preset_values_for_groups(preset, kSourceFreeGroups);
        dropped = applied.groups.size() != preset.groups.size();
        if (applied.groups.empty())
            return std::unexpected("This picture has no source to convert: " + preset.name + " holds only how one converts (" +
                                   presets_group_words(preset.groups) + ").");
    }
    // The merge gives a new value, so an error returns with the document still unchanged.
    auto merged = merge_settings_value(document.settings.get(), preset.name, applied.values);
    if (!merged) return std::unexpected(engine_error_display(merged.error()));
    bool placement_ended = false;
    // Framing isn't among the source-free groups, so this applies only to a picture with a source.
    // A free placement gives way to zoom 1 around the middle.
    if (std::find(applied.groups.begin(), applied.groups.end(), PresetGroup::framing) != applied.groups.end() &&
        merged->frame.place) {
        merged->frame.place.reset();
        merged->frame.zoom = 1.0;
        merged->frame.pan = {0.5, 0.5};
        placement_ended = true;
    }
    const SettingsChange change = document_set_settings(document, std::move(*merged), "Preset: " + preset.name, false);
    std::string note = "Applied " + preset.name + ": " + presets_group_words(applied.groups);
    if (placement_ended) note += " (the free placement ends)";
    if (dropped) note += "; the rest sets how a source converts, and this picture has none";
    note += ".";
    if (auto own = settings_change_note(change)) note += " " + *own;
    return note;
}

std::expected<void, std::string> delete_preset(PresetsCache& cache, std::string_view name) {
    return cache.change([&](Presets& presets) -> std::expected<void, std::string> {
        presets_remove(presets, name);
        return {};
    });
}

std::expected<void, std::string> choose_preset_for_new(PresetsCache& cache, const std::optional<std::string>& name) {
    return cache.change([&](Presets& presets) -> std::expected<void, std::string> {
        // Checked inside the change, against the file as just read; an error here means nothing is
        // written. No name skips the check and clears the choice.
        if (name && !presets_find(presets, *name)) return std::unexpected(no_preset(*name));
        presets.for_new = name;
        return {};
    });
}

std::expected<std::string, std::string> set_aside_presets_file(PresetsCache& cache) {
    auto moved = set_aside_presets(cache.file());
    if (!moved) return std::unexpected(moved.error());
    // The callback does nothing; the call is for the refresh before it, which finds the file's
    // time changed by the move and replaces the old read error.
    cache.with_presets([](const PresetsCache::State&) { return 0; });
    return "The presets file that couldn't be read is kept as " + *moved + ".";
}

} // namespace vardello
