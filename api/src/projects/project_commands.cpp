// "open_project" and "save_project": the document read from and written to a project file.

#include "api/projects/project_commands.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "api/args/argument_getters.hpp"
#include "api/projects/snapshot_members.hpp"
#include "api/reply/failure_texts.hpp"
#include "api/state/state_snapshot.hpp"
#include "project/project.hpp"

namespace vardello::api {
namespace {

// The project is read in full before the lock is taken, so a file that can't be read leaves the
// document, the recovery copy and the bake pair as they were.
CommandReply open_project(App& app, const json::Json& args) {
    auto path = arg_path(args);
    if (!path) return reply_error(path.error());
    struct stat st{};
    // Asked before reading, so that a missing file gets its own text instead of a general reading
    // failure.
    if (::stat(path->c_str(), &st) != 0) return reply_error(missing_file_text(*path));
    auto opened = read_project(*path);
    if (!opened) return reply_error(open_failure_text(*path, file_display_name(*path), opened.error()));
    {
        Locked<Document> document = app.lock_document();
        *document = std::move(opened->document);
    }
    remove_own_recovery_copy(app);
    // The pair was made for the document just replaced; put back later, it would carry that
    // document's settings into this one.
    app.lock_bake_snapshot()->reset();
    return snapshot_with_members(app, {{"missing_source", std::move(opened->missing_source)},
                                       {"note", std::move(opened->note)}});
}

// The file the document comes from that the path names, if any: the source picture first.
bool names_document_file(const Document& document, const std::string& path) {
    // Either file may have no known path, as with pasted bytes, and then can't match.
    if (document.source && document.source->path && same_file(path, *document.source->path)) return true;
    return document.imported && document.imported->path && same_file(path, *document.imported->path);
}

CommandReply save_project(App& app, const json::Json& args) {
    auto path = arg_path(args);
    if (!path) return reply_error(path.error());
    {
        // Held over both the check and the writing, so the document that is checked is the one
        // that gets saved.
        Locked<Document> document = app.lock_document();
        // Saving over the picture would destroy the very file the document was made from.
        if (names_document_file(*document, *path))
            return reply_error(fmt::format("{} is the picture this project comes from: save the project under another name.",
                                           file_display_name(*path)));
        if (auto saved = document_save_project(*document, *path); !saved)
            return reply_error(file_save_error(*path, saved.error()));
    }
    // Reached only after a successful save. After a failed one the recovery copy may be the only
    // one on disk, so it stays.
    remove_own_recovery_copy(app);
    return state_snapshot(app);
}

} // namespace

CommandReply project_command(App& app, std::string_view name, const json::Json& args, std::span<const std::uint8_t>) {
    if (name == "open_project") return open_project(app, args);
    if (name == "save_project") return save_project(app, args);
    return reply_error("unknown command " + std::string(name));
}

} // namespace vardello::api
