#include "api/dispatch/command_table.hpp"

#include <array>

#include "api/document/document_commands.hpp"
#include "api/state/state_snapshot.hpp"
#include "api/view/view_commands.hpp"

namespace vardello::api {
namespace {

CommandReply state_command(App& app, std::string_view, const json::Json&, std::span<const std::uint8_t>) {
    return state_snapshot(app);
}

constexpr CommandRoutine unbuilt = &command_not_built;

constexpr std::array<CommandEntry, 55> kCommands = {{
    {"new", &new_document_command},
    {"init", &init_command},
    {"text", unbuilt},
    {"undo", &undo_command},
    {"redo", &redo_command},
    {"goto", &goto_command},
    {"bake", &bake_command},
    {"fonts", unbuilt},
    {"state", &state_command},
    {"paint", &paint_command},
    {"render", &render_routine},
    {"refine", &refine_command},
    {"export", unbuilt},
    {"recover", unbuilt},
    {"ks_check", unbuilt},
    {"ecm_snap", unbuilt},
    {"run_vice", unbuilt},
    {"autosave", unbuilt},
    {"recovery", unbuilt},
    {"open_file", unbuilt},
    {"vice_find", unbuilt},
    {"crt_signal", unbuilt},
    {"bitmap_only", unbuilt},
    {"sheet_roles", unbuilt},
    {"charset_set", unbuilt},
    {"save_preset", unbuilt},
    {"clear_edits", &clear_edits_command},
    {"open_source", &open_source_command},
    {"dither_piece", unbuilt},
    {"apply_preset", unbuilt},
    {"set_settings", &set_settings_command},
    {"sketch_paint", &sketch_paint_command},
    {"sketch_clear", &sketch_clear_command},
    {"run_ultimate", unbuilt},
    {"open_project", unbuilt},
    {"save_project", unbuilt},
    {"charset_merge", unbuilt},
    {"delete_preset", unbuilt},
    {"remove_source", &remove_source_command},
    {"ultimate_info", unbuilt},
    {"preset_for_new", unbuilt},
    {"save_selection", &selection_command},
    {"load_selection", &selection_command},
    {"source_preview", &source_preview_routine},
    {"framed_preview", &framed_preview_routine},
    {"export_targets", unbuilt},
    {"set_sheet_roles", &set_sheet_roles_command},
    {"recolor_clashes", &recolor_clashes_command},
    {"open_file_bytes", unbuilt},
    {"rename_selection", &selection_command},
    {"delete_selection", &selection_command},
    {"transparent_mask", &transparent_mask_routine},
    {"discard_recovery", unbuilt},
    {"presets_set_aside", unbuilt},
    {"open_source_bytes", &open_source_bytes_command},
}};

} // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

CommandReply command_not_built(App&, std::string_view name, const json::Json&, std::span<const std::uint8_t>) {
    return reply_error("the command " + std::string(name) + " isn't built yet");
}

CommandReply dispatch_command(App& app, std::string_view name, const json::Json& args,
                              std::span<const std::uint8_t> body) {
    if (name.size() >= 3 && name.size() <= 17) {
        for (const CommandEntry& entry : kCommands)
            if (entry.name == name) return entry.routine(app, name, args, body);
    }
    return reply_error("unknown command " + std::string(name));
}

} // namespace vardello::api
