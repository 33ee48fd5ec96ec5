#pragma once
// The commands that change the document as steps of its undo history, move in that history, or
// replace the document: each reads its arguments first, works under the document lock, releases
// it and answers with the state snapshot (some with a "note"); "refine" answers
// {"refined", "held"} instead.

#include <cstdint>
#include <span>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

using CommandBody = std::span<const std::uint8_t>;

// "new" {format}: a fresh document of that mode in place of the old one, history and all; this
// instance's recovery copy is deleted. The bake pair stays.
CommandReply new_document_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
// "undo", "redo": nothing happens at either end of the history.
CommandReply undo_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
CommandReply redo_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
// "goto" {done}: as far towards that many done steps as the history goes.
CommandReply goto_command(App& app, std::string_view name, const json::Json& args, CommandBody body);

// "paint" {label, size, refined} with 5-byte paint records in the body, and "sketch_paint"
// {label, size} with 8-byte sketch records. A stroke drawn on a picture of another size than
// the one it lands on is refused before anything changes.
CommandReply paint_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
CommandReply sketch_paint_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
CommandReply sketch_clear_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
CommandReply clear_edits_command(App& app, std::string_view name, const json::Json& args, CommandBody body);

// "set_settings" {settings, label, merge, settle}: one step (or a slider run folded into one,
// settled away when it ends where it began); "note" when layers were scaled with the picture.
CommandReply set_settings_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
// "set_sheet_roles" {settings, label}: new sprite-sheet roles with the hand edits recoloured to
// them, in one step.
CommandReply set_sheet_roles_command(App& app, std::string_view name, const json::Json& args, CommandBody body);

// "bake": the shown picture frozen into hand edits, "note" naming what was pinned (or null);
// keeps the settings from before the first of several bakes in the bake pair.
CommandReply bake_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
// "refine": {"refined": whether a best-quality conversion was made, "held": whether hand edits
// hold it back}.
CommandReply refine_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
// "recolor_clashes": the colours the C64 shows in clashing cells adopted as hand edits, with a
// "note" counting cells (sprites) and pixels.
CommandReply recolor_clashes_command(App& app, std::string_view name, const json::Json& args, CommandBody body);

// "open_source" {path} and "open_source_bytes" {name} with the picture file in the body: a new
// source as one step, "note" telling when its free placement was refitted (else null).
CommandReply open_source_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
CommandReply open_source_bytes_command(App& app, std::string_view name, const json::Json& args, CommandBody body);
// "remove_source" {freeze}: with freeze, "bake" first, and the bake and the removal are one step
// "Freeze and remove source"; a failing bake leaves the source in place.
CommandReply remove_source_command(App& app, std::string_view name, const json::Json& args, CommandBody body);

} // namespace vardello::api
