/*
 * Opens a lock file, making its folder if that is missing, and blocks until an exclusive flock is
 * granted; closing the descriptor gives the lock up.
 */
#include "base/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace vardello {

int flock_descriptor(int fd, int how) {
    while (::flock(fd, how) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

Result<FileLock> FileLock::acquire(const std::string& lock_file) {
    const auto open_lock = [&] { return ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666); };
    int fd = open_lock();
    if (fd < 0 && errno == ENOENT) {
        std::error_code made;
        std::filesystem::create_directories(std::filesystem::path(lock_file).parent_path(), made);
        if (made) return std::unexpected(EngineError::io(made.value()));
        fd = open_lock();
    }
    if (fd < 0) return std::unexpected(EngineError::io(errno));
    // Owns the descriptor from here on, so a failed flock below still closes it on return.
    FileLock lock(fd);
    if (const int e = flock_descriptor(fd, LOCK_EX); e != 0) return std::unexpected(EngineError::io(e));
    return lock;
}

FileLock::~FileLock() {
    // A moved-from lock holds -1 and closes nothing.
    if (fd_ >= 0) ::close(fd_);
}

} // namespace vardello
