// "autosave", "recovery", "recover" and "discard_recovery": the instance's recovery copy of
// unsaved work, and the copies that ended instances left behind.

#include <cstdio>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "api/args/argument_getters.hpp"
#include "api/projects/project_commands.hpp"
#include "api/projects/recovery_files.hpp"
#include "api/projects/snapshot_members.hpp"
#include "api/reply/failure_texts.hpp"
#include "json/value_map.hpp"
#include "project/project.hpp"

namespace vardello::api {
namespace {

// Writes the copy only when there is unsaved work; a document that isn't dirty gets "saved": false
// and touches no file. The document stays locked during the writing, so the copy shows a single
// state of it.
CommandReply autosave(App& app) {
    Locked<Document> document = app.lock_document();
    json::Json out = json::Json::object();
    if (!document->dirty) {
        json::value_map_put_bool(out, "saved", false);
        return reply_value(std::move(out));
    }
    // The lock comes before the copy: other instances take a copy whose lock nobody holds for one
    // left behind, and would offer it for recovery. Once held, the lock is kept and this call
    // returns at once.
    if (auto locked = lock_recovery_copy(app); !locked) return reply_error(io_error_message(locked.error()));
    if (auto written = write_project(*document, recovery_copy_path(app), recovery_summary(*document)); !written)
        return reply_error(error_message(written.error()));
    json::value_map_put_bool(out, "saved", true);
    return reply_value(std::move(out));
}

CommandReply recovery(const App& app) {
    // Read once, so the ages in one listing are measured from the same moment.
    const FileTime now = wall_clock_now();
    json::Json list = json::Json::array();
    for (RecoveryCopy& copy : list_recovery_copies(app)) {
        json::Json entry = json::Json::object();
        json::value_map_put_string(entry, "id", copy.id);
        // Whole minutes, rounded down: a copy changed 150 seconds ago gives 2. An unknown time, or
        // one later than `now`, gives null.
        const auto minutes = copy.modified ? minutes_ago(*copy.modified, now) : std::nullopt;
        json::value_map_put(entry, "minutes_ago", minutes ? json::Json(*minutes) : json::Json(nullptr));
        json::value_map_put(entry, "meta", std::move(copy.meta));
        list.push_back(std::move(entry));
    }
    json::Json out = json::Json::object();
    json::value_map_put(out, "copies", std::move(list));
    return reply_value(std::move(out));
}

// Everything that can fail comes before the document is replaced, so a failure leaves the
// document as it was and the front end's copy of it true.
CommandReply recover(App& app, const json::Json& args) {
    auto id = arg_string(args, "id");
    if (!id) return reply_error(id.error());
    // Refuses ids with anything but digits and hyphens, so an id can't lead out of the recovery
    // folder, as well as copies still in use or gone.
    auto copy = find_recovery_copy(app, *id);
    if (!copy) return reply_error(copy.error());
    auto opened = read_project(*copy);
    if (!opened) return reply_error(open_failure_text(*copy, "the unsaved work", opened.error()));
    const std::optional<json::Json> meta = read_recovery_meta(*copy);
    // Points into `meta`, which must outlive its use below. Missing or malformed metadata isn't an
    // error; the document then simply has no path.
    const json::Json* stored_path = meta && meta->is_object() && meta->contains("path") ? &(*meta)["path"] : nullptr;
    opened->document.path =
        stored_path && stored_path->is_string() ? std::optional(stored_path->get<std::string>()) : std::nullopt;
    // The recovered work has still not been saved to a project file. Without this, autosave would
    // skip it.
    opened->document.dirty = true;

    if (auto locked = lock_recovery_copy(app); !locked) return reply_error(io_error_message(locked.error()));
    // Moves the copy under this instance's own name, replacing a copy already there, and is the
    // last step that can fail. Our lock is taken first, so the copy is covered from the moment it
    // has the new name.
    if (::rename(copy->c_str(), recovery_copy_path(app).c_str()) != 0) return reply_error(io_error_message(errno));
    {
        Locked<Document> document = app.lock_document();
        *document = std::move(opened->document);
    }
    ::unlink(recovery_lock_path(app, *id).c_str());
    return snapshot_with_members(app, {{"missing_source", std::move(opened->missing_source)},
                                       {"note", std::move(opened->note)}});
}

// With an id, deletes a copy that an ended instance left; without one, this instance's own. The
// document isn't touched, so the answer is an empty object and not a snapshot.
CommandReply discard_recovery(App& app, const json::Json& args) {
    auto id = arg_opt_string(args, "id");
    if (!id) return reply_error(id.error());
    if (*id) {
        auto copy = find_recovery_copy(app, **id);
        if (!copy) return reply_error(copy.error());
        // The copy goes before its lock file. Should the lock file stay behind, the next listing
        // removes it, as it has no copy any more.
        if (::unlink(copy->c_str()) != 0) return reply_error(io_error_message(errno));
        ::unlink(recovery_lock_path(app, **id).c_str());
    } else {
        remove_own_recovery_copy(app);
    }
    return reply_value(json::Json::object());
}

} // namespace

CommandReply recovery_command(App& app, std::string_view name, const json::Json& args, std::span<const std::uint8_t>) {
    if (name == "autosave") return autosave(app);
    if (name == "recovery") return recovery(app);
    if (name == "recover") return recover(app, args);
    if (name == "discard_recovery") return discard_recovery(app, args);
    return reply_error("unknown command " + std::string(name));
}

} // namespace vardello::api
