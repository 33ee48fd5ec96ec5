/*
 * Commands that work from the converted picture: freezing it into hand edits, refining it, and
 * adopting the colours of clashing cells. Each works under the document lock; the two that answer
 * with a snapshot close the lock's scope first, since the snapshot takes that lock itself. Bake
 * also keeps a pair of settings snapshots in the App, so that a later bake can still find the
 * settings from before the first.
 */
#include <optional>
#include <string>

#include "api/document/document_commands.hpp"
#include "api/document/document_reply.hpp"
#include "api/reply/failure_texts.hpp"
#include "document/bake.hpp"
#include "document/document.hpp"
#include "document/recolor.hpp"
#include "document/refine.hpp"
#include "json/value_map.hpp"
#include "settings/bake_snapshot.hpp"

namespace vardello::api {

CommandReply bake_command(App& app, std::string_view, const json::Json&, CommandBody) {
    std::optional<std::string> note;
    {
        Locked<Document> document = app.lock_document();
        // Both locks are held together from here on, the document's first; code that takes them in
        // the opposite order could deadlock with this.
        Locked<std::optional<BakePair>> pair = app.lock_bake_snapshot();
        // The user's own values of the groups an earlier bake changed and nobody touched since.
        Settings own = document->settings.get();
        if (*pair) rebase_bake_settings((*pair)->first, (*pair)->second, own);
        auto baked = document_bake(*document);
        if (!baked) return reply_error(error_message(baked.error()));
        BakeSnapshot before = bake_snapshot(own);
        BakeSnapshot after = bake_snapshot(document->settings.get());
        // A bake that leaves the settings alone keeps the earlier pair. If a first bake turns A
        // into B, the pair is A and B; at the next one the untouched B is set back to A in `own`,
        // so the new pair starts from A again.
        if (!api_settings_eq(before, after)) *pair = BakePair{std::move(before), std::move(after)};
        note = std::move(*baked);
    }
    return snapshot_with_note(app, note ? json::Json(std::move(*note)) : json::Json(nullptr));
}

CommandReply refine_command(App& app, std::string_view, const json::Json&, CommandBody) {
    Locked<Document> document = app.lock_document();
    const auto refined = document_refine(*document);
    if (!refined) return reply_error(error_message(refined.error()));
    json::Json out = json::Json::object();
    json::value_map_put_bool(out, "refined", *refined);
    // Asked after the refining and under the same lock, so both members describe the same state of
    // the document.
    json::value_map_put_bool(out, "held", document_refine_held(*document));
    return reply_value(std::move(out));
}

CommandReply recolor_clashes_command(App& app, std::string_view, const json::Json&, CommandBody) {
    std::string note;
    {
        Locked<Document> document = app.lock_document();
        const auto result = document_recolor_clashes(*document, "Recolor clashing cells");
        if (!result) return reply_error(error_message(result.error()));
        const auto conversion = document_conversion(*document);
        if (!conversion) return reply_error(error_message(conversion.error()));
        note = recolor_clashes_note(*result, document->settings->format, (*conversion)->picture->shows_painted_colours());
    }
    return snapshot_with_note(app, std::move(note));
}

} // namespace vardello::api
