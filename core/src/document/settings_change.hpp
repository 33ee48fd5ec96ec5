#pragma once
// New settings on the document: one undo step a change, a slider run folded into one step, and
// the hand edits, sketch and saved selections carried to a new working size so that they stay on
// the same part of the picture; what happened to the user's pixels worded as a note. Also the
// sheet-role change: new settings with a recoloured edit layer in one step.

#include <cstdint>
#include <optional>
#include <string>

#include "document/record.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct SettingsChange {
    // The working size changed, the layers followed the source's framing, and hand edits existed.
    bool framed = false;
    // With `framed`: the edited pixels of the old and of the new layer.
    std::uint64_t edited_before = 0;
    std::uint64_t edited_after = 0;
    // The opened file's name, when the document has one that is not empty.
    std::optional<std::string> imported_name;
    // Hand-edited and sketch pixels of the old layers in a column or row no new pixel covers.
    std::uint64_t edits_outside = 0;
    std::uint64_t sketch_outside = 0;

    bool operator==(const SettingsChange&) const = default;
};

// Normalises the settings and applies them as one step, nothing for settings equal to the
// current ones. With `merge`, a change of the same size under the label of the newest step,
// which holds nothing but a settings change, rewrites that step's after side instead.
SettingsChange document_set_settings(Document& document, Settings settings, const std::string& label, bool merge);

// The note for the user about pixels scaled or lost; none when there is nothing to say.
std::optional<std::string> settings_change_note(const SettingsChange& change);

// The settings with the edit layer recoloured for them, as one step even when the settings are
// unchanged; a layer of another size than the new settings' falls back to a plain change.
void document_set_sheet_roles(Document& document, const Settings& settings, IndexImage edits, std::string label);

} // namespace vardello
