/*
 * Finds where the presets file lives and keeps the state in memory in step with it. Readers pass
 * through refresh, which loads the file again when its time differs; change holds the mutex and
 * then the lock file while it reads, edits a copy, saves and only then replaces the state. A
 * failed read is kept as the state too. Since refresh takes no lock, its callers must hold mutex_.
 */
#include "presets/presets_cache.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/environment.hpp"
#include "base/file_lock.hpp"

namespace vardello {

std::string data_folder() {
    std::filesystem::path base;
    if (auto local = absolute_path_variable("LOCALAPPDATA")) {
        base = *local;
    } else if (auto home = absolute_path_variable("HOME")) {
        auto xdg = absolute_path_variable("XDG_DATA_HOME");
        base = xdg ? std::filesystem::path(*xdg) : std::filesystem::path(*home) / ".local/share";
    } else {
        std::error_code e;
        base = std::filesystem::temp_directory_path(e);
        if (e) base = "/tmp";
    }
    return (base / "Vardello").string();
}

std::string presets_path() { return (std::filesystem::path(data_folder()) / "presets.json").string(); }

std::optional<FileTime> file_time(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1'000'000'000) return std::nullopt;
    return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::string set_aside_name(const std::string& presets_file) {
    const std::filesystem::path file(presets_file);
    for (unsigned n = 1;; ++n) {
        // replace_extension drops ".json" and adds the dot itself, so the new extension spells
        // json again: presets.json gives presets.json.bad, then presets.json.bad2.
        const std::string extension = n == 1 ? "json.bad" : fmt::format("json.bad{}", n);
        const std::string candidate = std::filesystem::path(file).replace_extension(extension).string();
        struct stat st {};
        // lstat doesn't follow links, so a link to nothing still counts as a taken name.
        if (::lstat(candidate.c_str(), &st) != 0) return candidate;
    }
}

std::expected<std::string, std::string> set_aside_presets(const std::string& presets_file) {
    // Another instance may take the name between the look and the rename: never replace it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string target = set_aside_name(presets_file);
        if (::renameat2(AT_FDCWD, presets_file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        // Only a name taken in the meantime is worth another try; other errors would come back the
        // same.
        if (errno != EEXIST)
            return std::unexpected("The presets file couldn't be set aside: " + engine_error_display(EngineError::io(errno)));
    }
    return std::unexpected("The presets file couldn't be set aside: " + engine_error_display(EngineError::io(EEXIST)));
}

void PresetsCache::refresh(bool always) {
    // The time is taken before the read: if another instance writes during the load, the older
    // time is kept and the next refresh reads again.
    const std::optional<FileTime> now = file_time(file_);
    // A missing file has no time, which equals the initial time_; without the NeverRead test it
    // would never be loaded at all.
    if (!always && !std::holds_alternative<NeverRead>(state_) && now == time_) return;
    auto read = load_presets(file_);
    if (read) {
        state_ = std::move(*read);
    } else {
        state_ = engine_error_display(read.error());
    }
    time_ = now;
}

std::expected<void, std::string> PresetsCache::change(const std::function<std::expected<void, std::string>(Presets&)>& make) {
    std::lock_guard lock(mutex_);
    // Another instance's read-change-write of the file waits for this one, and this one for it.
    auto shared = FileLock::acquire(file_ + ".lock");
    if (!shared) return std::unexpected("The presets can't be changed: " + engine_error_display(shared.error()));
    refresh(true);
    // A file that can't be read blocks every change, so its contents are never overwritten by a
    // save.
    if (const auto* failed = std::get_if<std::string>(&state_)) return std::unexpected("The presets can't be changed: " + *failed);
    // Working on a copy leaves state_ as it was read when the change or the save fails.
    Presets changed = std::get<Presets>(state_);
    if (auto made = make(changed); !made) return made;
    if (auto saved = save_presets(file_, changed); !saved)
        return std::unexpected("The presets couldn't be saved: " + engine_error_display(saved.error()));
    state_ = std::move(changed);
    // Still under both locks, so this is the time of our own write and the next refresh needn't
    // load it again.
    time_ = file_time(file_);
    return {};
}

} // namespace vardello
