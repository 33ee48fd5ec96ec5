#include "api/dispatch/command_table.hpp"

#include <array>

#include "api/projects/project_commands.hpp"
#include "api/state/state_snapshot.hpp"

namespace vardello::api {
namespace {

CommandReply state_command(App& app, std::string_view, const json::Json&, std::span<const std::uint8_t>) {
    return state_snapshot(app);
}

constexpr CommandRoutine unbuilt = &command_not_built;

constexpr std::array<CommandEntry, 55> kCommands = {{
    {"new", unbuilt},
    {"init", unbuilt},
    {"text", unbuilt},
    {"undo", unbuilt},
    {"redo", unbuilt},
    {"goto", unbuilt},
    {"bake", unbuilt},
    {"fonts", unbuilt},
    {"state", &state_command},
    {"paint", unbuilt},
    {"render", unbuilt},
    {"refine", unbuilt},
    {"export", unbuilt},
    {"recover", &recovery_command},
    {"ks_check", unbuilt},
    {"ecm_snap", unbuilt},
    {"run_vice", unbuilt},
    {"autosave", &recovery_command},
    {"recovery", &recovery_command},
    {"open_file", unbuilt},
    {"vice_find", unbuilt},
    {"crt_signal", unbuilt},
    {"bitmap_only", unbuilt},
    {"sheet_roles", unbuilt},
    {"charset_set", unbuilt},
    {"save_preset", &presets_command},
    {"clear_edits", unbuilt},
    {"open_source", unbuilt},
    {"dither_piece", unbuilt},
    {"apply_preset", &presets_command},
    {"set_settings", unbuilt},
    {"sketch_paint", unbuilt},
    {"sketch_clear", unbuilt},
    {"run_ultimate", unbuilt},
    {"open_project", &project_command},
    {"save_project", &project_command},
    {"charset_merge", unbuilt},
    {"delete_preset", &presets_command},
    {"remove_source", unbuilt},
    {"ultimate_info", unbuilt},
    {"preset_for_new", &presets_command},
    {"save_selection", unbuilt},
    {"load_selection", unbuilt},
    {"source_preview", unbuilt},
    {"framed_preview", unbuilt},
    {"export_targets", unbuilt},
    {"set_sheet_roles", unbuilt},
    {"recolor_clashes", unbuilt},
    {"open_file_bytes", unbuilt},
    {"rename_selection", unbuilt},
    {"delete_selection", unbuilt},
    {"transparent_mask", unbuilt},
    {"discard_recovery", &recovery_command},
    {"presets_set_aside", &presets_command},
    {"open_source_bytes", unbuilt},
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
