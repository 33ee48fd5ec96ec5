#pragma once
// The recovery folder's files: one copy "{id}.vardello" and one lock file "{id}.lock" per
// running instance that has autosaved. A running instance holds flock(2) on its lock file for as
// long as it lives; a copy whose lock nobody holds was left behind by an instance that ended, and
// only such copies are listed, recovered or discarded. flock, not fcntl or lockf: a second App
// of the same process opens its own descriptor, and flock sees the first one's lock as held.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/state/app.hpp"
#include "json/value.hpp"
#include "presets/presets_cache.hpp"

namespace vardello::api {

// {recovery folder}/{id}.lock
std::string recovery_lock_path(const App& app, std::string_view id);

// Takes this instance's lock once: creates the recovery folder (mode 0700, its parents as the
// file-creation mask allows) and the lock file, and keeps the locked file open in the App.
// Taken under the App's lock-file mutex. The failure is the operating system's error number.
std::expected<void, int> lock_recovery_copy(App& app);

// Whether the id belongs to a running instance: this one, or one whose lock file is locked.
bool recovery_copy_in_use(const App& app, std::string_view id);

// The path of another instance's copy that may be taken: a non-empty id of "-" and digits only,
// no running instance's, whose copy is there. Else "That unsaved work isn't there any more.".
std::expected<std::string, std::string> find_recovery_copy(const App& app, std::string_view id);

// A copy left behind, as the "recovery" listing shows it.
struct RecoveryCopy {
    std::string id;
    // The copy's modification time, when it can be read.
    std::optional<FileTime> modified;
    // The stored summary, or null when the copy isn't a project.
    json::Json meta;
};

// The copies of the recovery folder that no running instance holds, newest first and those
// without a time last (otherwise in the folder's order). Lock files whose copy is gone and that
// nobody holds are deleted on the way, and so are the temporaries of killed autosaves
// (`remove_stale_temporaries`). An unlistable folder lists nothing.
std::vector<RecoveryCopy> list_recovery_copies(const App& app);

// Whole minutes from the modification time to now, rounded down; none for a time in the future.
std::optional<std::int64_t> minutes_ago(FileTime modified, FileTime now);
// The wall clock as (seconds, nanoseconds) since 1970.
FileTime wall_clock_now();

} // namespace vardello::api
