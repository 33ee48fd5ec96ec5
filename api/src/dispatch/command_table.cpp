/*
 * Finds the routine for a command's name and runs it. dispatch_command searches a constant table
 * from the top, calls the entry whose name is equal and returns its reply unchanged; a name
 * without an entry gets an error reply. The name is passed on to the routine because several
 * commands can share one: charset_command, for example, chooses between setting and merging by it.
 */
#include "api/dispatch/command_table.hpp"

#include <array>

#include "api/charset/charset_command.hpp"
#include "api/crt/crt_signal_command.hpp"
#include "api/dither/dither_piece_command.hpp"
#include "api/document/document_commands.hpp"
#include "api/elements/elements_command.hpp"
#include "api/files/file_commands.hpp"
#include "api/projects/project_commands.hpp"
#include "api/run/run_commands.hpp"
#include "api/state/state_snapshot.hpp"
#include "api/text/text_command.hpp"
#include "api/view/view_commands.hpp"
#include "base/error.hpp"
#include "base/quoted_text.hpp"

namespace vardello::api {
namespace {

// Adapts state_snapshot, which needs only the application, to the signature that the table's
// routines share.
CommandReply state_command(App& app, std::string_view, const json::Json&, std::span<const std::uint8_t>) {
    return state_snapshot(app);
}

// The rows run from the shortest name to the longest, from "new" with 3 bytes to
// "open_source_bytes" with 17, and dispatch_command's length test depends on those two ends. The
// declared size has to change together with the rows; a row too many does not compile.
constexpr std::array<CommandEntry, 55> kCommands = {{
    {"new", &new_document_command},
    {"init", &init_command},
    {"text", &text_command},
    {"undo", &undo_command},
    {"redo", &redo_command},
    {"goto", &goto_command},
    {"bake", &bake_command},
    {"fonts", &text_command},
    {"state", &state_command},
    {"paint", &paint_command},
    {"render", &render_routine},
    {"refine", &refine_command},
    {"export", &export_command},
    {"recover", &recovery_command},
    {"ks_check", &elements_command},
    {"ecm_snap", &elements_command},
    {"run_vice", &run_vice_command},
    {"autosave", &recovery_command},
    {"recovery", &recovery_command},
    {"open_file", &open_file_command},
    {"vice_find", &vice_find_command},
    {"crt_signal", &crt_signal_command},
    {"bitmap_only", &elements_command},
    {"sheet_roles", &elements_command},
    {"charset_set", &charset_command},
    {"save_preset", &presets_command},
    {"clear_edits", &clear_edits_command},
    {"open_source", &open_source_command},
    {"dither_piece", &dither_piece_command},
    {"apply_preset", &presets_command},
    {"set_settings", &set_settings_command},
    {"sketch_paint", &sketch_paint_command},
    {"sketch_clear", &sketch_clear_command},
    {"run_ultimate", &run_ultimate_command},
    {"open_project", &project_command},
    {"save_project", &project_command},
    {"charset_merge", &charset_command},
    {"delete_preset", &presets_command},
    {"remove_source", &remove_source_command},
    {"ultimate_info", &ultimate_info_command},
    {"preset_for_new", &presets_command},
    {"save_selection", &selection_command},
    {"load_selection", &selection_command},
    {"source_preview", &source_preview_routine},
    {"framed_preview", &framed_preview_routine},
    {"export_targets", &export_targets_command},
    {"set_sheet_roles", &set_sheet_roles_command},
    {"recolor_clashes", &recolor_clashes_command},
    {"open_file_bytes", &open_file_bytes_command},
    {"rename_selection", &selection_command},
    {"delete_selection", &selection_command},
    {"transparent_mask", &transparent_mask_routine},
    {"discard_recovery", &recovery_command},
    {"presets_set_aside", &presets_command},
    {"open_source_bytes", &open_source_bytes_command},
}};

} // namespace

// The span refers to a constant with static storage, so callers may keep it for the life of the
// process.
std::span<const CommandEntry> command_table() { return kCommands; }

CommandReply dispatch_command(App& app, std::string_view name, const json::Json& args,
                              std::span<const std::uint8_t> body) {
#if defined(VARDELLO_FUZZ_PLANTED)
    // A fault planted for checking a fuzzing recipe (fuzz/README.md); never in a real build.
    if (name == "state" && args.is_number_integer() && args.get<std::int64_t>() == 7) ensure(false, "the planted fault");
#endif
    // Turns away names that can't match before any comparison. The bounds are the lengths of the
    // table's shortest and longest names, so a new command of 2 or 18 bytes would be answered as
    // unknown until they are widened.
    if (name.size() >= 3 && name.size() <= 17) {
        // The comparison is exact, including case: "Undo" does not reach the entry "undo". No name
        // occurs twice, so the order of the rows does not affect which routine runs.
        for (const CommandEntry& entry : kCommands)
            if (entry.name == name) return entry.routine(app, name, args, body);
    }
    // Reached both by names of an impossible length and by names that matched no row, so the two
    // cases get the same reply.
    return reply_error("unknown command " + quoted_text(name));
}

} // namespace vardello::api
