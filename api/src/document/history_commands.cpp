/*
 * Starts a fresh document or moves through the undo history. Arguments are read before the lock is
 * taken, so a bad one changes nothing. The moves in the history share the lock-then-snapshot
 * helper, while "new" locks by hand to hold the lock no longer than a swap.
 */
#include "api/args/argument_getters.hpp"
#include "api/args/record_args.hpp"
#include "api/document/document_commands.hpp"
#include "api/document/document_reply.hpp"
#include "document/document.hpp"
#include "document/history.hpp"

namespace vardello::api {

CommandReply new_document_command(App& app, std::string_view, const json::Json& args, CommandBody) {
    const auto mode = mode_from_args(arg_value(args, "format"));
    if (!mode) return reply_error("format: " + mode.error());
    // Built before locking, so other users of the document don't wait for it.
    Document fresh = document_new(*mode);
    {
        Locked<Document> document = app.lock_document();
        std::swap(*document, fresh);
    }
    // The old document and its history go outside the lock.
    fresh = Document{};
    // Reached only with the new document in place, so a refused mode leaves the recovery copy
    // alone.
    remove_own_recovery_copy(app);
    return state_snapshot(app);
}

CommandReply undo_command(App& app, std::string_view, const json::Json&, CommandBody) {
    return change_then_snapshot(app, [](Document& document) { document_undo(document); });
}

CommandReply redo_command(App& app, std::string_view, const json::Json&, CommandBody) {
    return change_then_snapshot(app, [](Document& document) { document_redo(document); });
}

CommandReply goto_command(App& app, std::string_view, const json::Json& args, CommandBody) {
    const auto done = arg_usize(args, "done");
    if (!done) return reply_error(done.error());
    return change_then_snapshot(app, [&](Document& document) { document_goto(document, *done); });
}

} // namespace vardello::api
