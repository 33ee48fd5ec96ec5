/*
 * Puts a whole set of settings into the document, either alone or together with hand edits
 * recoloured to match new sprite roles. The arguments are all read before the lock is taken: one
 * that can't be read is refused with nothing changed, and an optional one left out takes its
 * default.
 */
#include <string>

#include "api/args/argument_getters.hpp"
#include "api/args/record_args.hpp"
#include "api/document/document_commands.hpp"
#include "api/document/document_reply.hpp"
#include "document/history.hpp"
#include "document/settings_change.hpp"
#include "sheet/roles.hpp"

namespace vardello::api {

CommandReply set_settings_command(App& app, std::string_view, const json::Json& args, CommandBody) {
    auto settings = settings_from_args(args);
    if (!settings) return reply_error(settings.error());
    const auto label_arg = arg_opt_string(args, "label");
    if (!label_arg) return reply_error(label_arg.error());
    const auto merge = arg_opt_bool(args, "merge");
    if (!merge) return reply_error(merge.error());
    const auto settle = arg_opt_bool(args, "settle");
    if (!settle) return reply_error(settle.error());
    const std::string label = label_arg->value_or("Settings");

    SettingsChange change;
    {
        Locked<Document> document = app.lock_document();
        change = document_set_settings(*document, std::move(*settings), label, merge->value_or(false));
        // Settled under the same lock and with the same label as the change, so no other command
        // can add a step in between.
        if (settle->value_or(false)) document_settle(*document, label);
    }
    if (std::optional<std::string> note = settings_change_note(change)) return snapshot_with_note(app, std::move(*note));
    return state_snapshot(app);
}

CommandReply set_sheet_roles_command(App& app, std::string_view, const json::Json& args, CommandBody) {
    const auto settings = settings_from_args(args);
    if (!settings) return reply_error(settings.error());
    const auto label = arg_opt_string(args, "label");
    if (!label) return reply_error(label.error());
    return change_then_snapshot(app, [&](Document& document) {
        // Goes from the document's present roles to the requested ones, so it must be worked out
        // before the new settings replace the old.
        const SheetRemap remap =
            sprite_roles_remap(sprite_sheet_roles(document.settings->sprites), sprite_sheet_roles(settings->sprites));
        // Recoloured as a copy; the document gets the new edits and settings in a single call.
        IndexImage edits = document.edits;
        apply_sprite_luts(remap, edits);
        document_set_sheet_roles(document, *settings, std::move(edits), label->value_or("Sprite colors"));
    });
}

} // namespace vardello::api
