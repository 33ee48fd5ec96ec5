/*
 * Puts a new source picture into the document or takes the present one out. Both opening commands
 * decode the picture before any lock is taken and then meet in put_source, so a picture that can't
 * be decoded leaves the document untouched. Removal can run the bake command first, and compares
 * document revisions to learn whether the two changes belong in one step.
 */
#include <memory>
#include <optional>
#include <string>

#include "api/args/argument_getters.hpp"
#include "api/document/document_commands.hpp"
#include "api/document/document_reply.hpp"
#include "api/reply/failure_texts.hpp"
#include "document/history.hpp"
#include "document/source_replace.hpp"
#include "source/source.hpp"

namespace vardello::api {
namespace {

constexpr std::string_view kPlacementRefitted =
    "The new source has another shape: its free placement kept its center and height, and its width follows the new "
    "shape.";

CommandReply put_source(App& app, std::string name, std::optional<std::string> path, DecodedPicture picture) {
    // The decoded picture moves into a shared, read-only object, so copies of the source share its
    // pixels instead of duplicating them.
    SourcePicture source{std::move(name), std::move(path), std::make_shared<const DecodedPicture>(std::move(picture))};
    bool refitted = false;
    {
        Locked<Document> document = app.lock_document();
        refitted = document_replace_source(*document, std::move(source), "Open source");
    }
    return snapshot_with_note(app, refitted ? json::Json(kPlacementRefitted) : json::Json(nullptr));
}

} // namespace

CommandReply open_source_command(App& app, std::string_view, const json::Json& args, CommandBody) {
    auto path = arg_path(args);
    if (!path) return reply_error(path.error());
    auto picture = decode_picture_file(*path);
    if (!picture) return reply_error(error_message(picture.error()));
    // A path that decodes names a file, so it has a last component.
    std::string name = file_display_name(*path);
    return put_source(app, std::move(name), std::move(*path), std::move(*picture));
}

CommandReply open_source_bytes_command(App& app, std::string_view, const json::Json& args, CommandBody body) {
    auto name = arg_opt_string(args, "name");
    if (!name) return reply_error(name.error());
    auto picture = decode_picture(body);
    if (!picture) return reply_error(error_message(picture.error()));
    // Bytes have no file behind them, so the source gets no path, and the name "pasted" when none
    // was sent.
    return put_source(app, name->value_or("pasted"), std::nullopt, std::move(*picture));
}

CommandReply remove_source_command(App& app, std::string_view, const json::Json& args, CommandBody) {
    const auto freeze = arg_opt_bool(args, "freeze");
    if (!freeze) return reply_error(freeze.error());
    // The lock is a temporary that ends with this statement, which leaves the document free for
    // bake_command to lock by itself.
    const std::uint64_t revision_before = app.lock_document()->revision;
    if (freeze->value_or(false)) {
        // The table's "bake" routine itself, as the dispatcher would run it; its reply is dropped.
        const CommandReply baked = bake_command(app, "bake", json::Json(nullptr), {});
        if (!baked) return baked;
    }
    const std::uint64_t revision_baked = app.lock_document()->revision;
    return change_then_snapshot(app, [&](Document& document) {
        document_replace_source(document, std::nullopt, "Remove source");
        // Joined only when the bake raised the revision. From 7 to 8 the freeze left something to
        // join; at 7 and 7, as without "freeze", the removal stays a step of its own, and joining
        // would draw in an earlier, unrelated step.
        if (revision_baked > revision_before) document_join_last_steps(document, "Freeze and remove source");
    });
}

} // namespace vardello::api
