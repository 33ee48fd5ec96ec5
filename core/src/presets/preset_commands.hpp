#pragma once
// What the preset commands do to the presets file and the document, one operation a command,
// with the texts the user reads. Arguments and the state snapshot stay with the command layer,
// which holds the document lock around the operations that take a document.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "document/record.hpp"
#include "presets/presets_cache.hpp"

namespace vardello {

// Keeps the settings' members of the groups under the name, replacing a preset of an equal name.
std::expected<void, std::string> save_preset(PresetsCache& cache, const Settings& settings, std::string_view name,
                                             std::span<const PresetGroup> groups);

// The preset of an equal name, copied from the cache; "There's no preset {name}." otherwise.
std::expected<Preset, std::string> find_preset(PresetsCache& cache, std::string_view name);

// Lays the preset over the document's settings as one undo step; the note for the user.
std::expected<std::string, std::string> apply_preset(Document& document, const Preset& preset);

std::expected<void, std::string> delete_preset(PresetsCache& cache, std::string_view name);

// The preset new pictures take (none with no name).
std::expected<void, std::string> choose_preset_for_new(PresetsCache& cache, const std::optional<std::string>& name);

// Moves an unreadable presets file aside and reads again; the note naming where it went.
std::expected<std::string, std::string> set_aside_presets_file(PresetsCache& cache);

} // namespace vardello
