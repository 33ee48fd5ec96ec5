#include "api/projects/recovery_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/user_file.hpp"
#include "json/utf8.hpp"
#include "project/project.hpp"

namespace vardello::api {
namespace {

constexpr std::string_view kCopySuffix = ".vardello";
constexpr std::string_view kLockSuffix = ".lock";
// How often a lock file deleted between our open and our lock is made again.
constexpr int kLockAttempts = 8;

std::string copy_path_of(const App& app, std::string_view id) {
    return app.recovery_folder() + "/" + std::string(id) + std::string(kCopySuffix);
}

bool is_copy_id(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The recovery folder, private to the user: it may lie in a shared temporary folder.
int make_recovery_folder(const App& app) {
    std::error_code error;
    std::filesystem::create_directories(app.data_folder(), error);
    if (error) return error.value();
    if (::mkdir(app.recovery_folder().c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

// Opens and locks the lock file. A lister may delete a lock file that isn't locked yet, between
// our open and our flock; the lock then sits on a file that no longer has the name, so the name
// is checked to still be ours afterwards and the file made again if it isn't.
std::expected<OwnedFd, int> open_locked(const std::string& path) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        OwnedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() < 0) return std::unexpected(errno);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(errno);
        struct stat held{};
        struct stat named{};
        if (::fstat(fd.get(), &held) != 0) return std::unexpected(errno);
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return fd;
    }
    return std::unexpected(EWOULDBLOCK);
}

} // namespace

std::string recovery_lock_path(const App& app, std::string_view id) {
    return app.recovery_folder() + "/" + std::string(id) + std::string(kLockSuffix);
}

std::expected<void, int> lock_recovery_copy(App& app) {
    auto lock_file = app.lock_lock_file();
    if (lock_file->has_value()) return {};
    if (const int error = make_recovery_folder(app); error != 0) return std::unexpected(error);
    auto fd = open_locked(recovery_lock_path(app, app.instance_id()));
    if (!fd) return std::unexpected(fd.error());
    *lock_file = std::move(*fd);
    return {};
}

bool recovery_copy_in_use(const App& app, std::string_view id) {
    if (id == app.instance_id()) return true;
    // Read-only is enough for flock; O_NONBLOCK keeps a FIFO of that name from stalling us.
    const OwnedFd fd(::open(recovery_lock_path(app, id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return false;
    // Taking the lock and closing the file at once releases it again.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::expected<std::string, std::string> find_recovery_copy(const App& app, std::string_view id) {
    std::string path = copy_path_of(app, id);
    if (!is_copy_id(id) || recovery_copy_in_use(app, id) || !exists(path))
        return std::unexpected("That unsaved work isn't there any more.");
    return path;
}

std::vector<RecoveryCopy> list_recovery_copies(const App& app) {
    std::vector<RecoveryCopy> copies;
    // The listing comes at start-up: the temporaries of autosaves that were killed go now.
    remove_stale_temporaries(app.recovery_folder());
    const auto close_folder = [](DIR* d) { ::closedir(d); };
    const std::unique_ptr<DIR, decltype(close_folder)> folder(::opendir(app.recovery_folder().c_str()), close_folder);
    if (!folder) return copies;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view name(entry->d_name);
        if (!json::valid_utf8(name)) continue;
        if (name.size() > kLockSuffix.size() && name.ends_with(kLockSuffix)) {
            const std::string_view id = name.substr(0, name.size() - kLockSuffix.size());
            if (!recovery_copy_in_use(app, id) && !exists(copy_path_of(app, id)))
                ::unlink(recovery_lock_path(app, id).c_str());
            continue;
        }
        if (name.size() > kCopySuffix.size() && name.ends_with(kCopySuffix)) {
            const std::string_view id = name.substr(0, name.size() - kCopySuffix.size());
            if (!is_copy_id(id) || recovery_copy_in_use(app, id)) continue;
            const std::string path = copy_path_of(app, id);
            auto meta = read_recovery_meta(path);
            copies.push_back({std::string(id), file_time(path), meta ? std::move(*meta) : json::Json(nullptr)});
        }
    }
    std::ranges::stable_sort(copies, [](const RecoveryCopy& a, const RecoveryCopy& b) {
        if (a.modified && b.modified) return *a.modified > *b.modified;
        return a.modified.has_value() && !b.modified.has_value();
    });
    return copies;
}

std::optional<std::int64_t> minutes_ago(FileTime modified, FileTime now) {
    constexpr __int128 kBillion = 1'000'000'000;
    const __int128 elapsed = (__int128{now.first} - modified.first) * kBillion + (now.second - modified.second);
    if (elapsed < 0) return std::nullopt;
    return static_cast<std::int64_t>(elapsed / (60 * kBillion));
}

FileTime wall_clock_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    return {seconds.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()};
}

} // namespace vardello::api
