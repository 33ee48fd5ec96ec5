#include "base/user_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vardello {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close_now(); }
    int get() const { return fd_; }
    // The close's own errno, or 0.
    int close_now() {
        if (fd_ < 0) return 0;
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_;
};

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(EngineError::io(errno));
        }
        if (n == 0) return std::unexpected(EngineError::io_text("failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(EngineError::io(errno));
    }
    return {};
}

Result<void> store(const std::string& target, const std::string& temp, std::span<const std::uint8_t> bytes) {
    // An existing target keeps its permission bits; a new one gets 0666 under the umask.
    mode_t mode = 0666;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    Descriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.get() < 0) return std::unexpected(EngineError::io(errno));
    if (mode != 0666 && ::fchmod(file.get(), mode) != 0) return std::unexpected(EngineError::io(errno));
    if (auto r = write_all(file.get(), bytes); !r) return r;
    if (auto r = sync(file.get()); !r) return r;
    if (const int e = file.close_now(); e != 0) return std::unexpected(EngineError::io(e));
    if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(EngineError::io(errno));
    // The rename is durable once the folder is flushed; a folder that can't be opened for it
    // (no read permission) leaves the new file in place all the same.
    Descriptor folder(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        if (auto r = sync(folder.get()); !r) return r;
    }
    return {};
}

} // namespace

Result<void> write_file_atomically(const std::string& target, const std::string& temp,
                                   std::span<const std::uint8_t> bytes) {
    // A temp left by a write that was killed would block O_EXCL.
    ::unlink(temp.c_str());
    auto stored = store(target, temp, bytes);
    if (!stored) {
        struct stat at {};
        // Only what this write made goes: a folder on the temp path stays.
        if (::lstat(temp.c_str(), &at) == 0 && !S_ISDIR(at.st_mode)) ::unlink(temp.c_str());
    }
    return stored;
}

Result<void> write_file_atomically(const std::string& target, std::string_view bytes) {
    return write_file_atomically(target, target + ".tmp",
                                 std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> read_user_file(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return std::unexpected(EngineError::io(errno));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return std::unexpected(EngineError::io(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(EngineError::io(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(EngineError::io_text("the place isn't a regular file"));
    if (static_cast<std::uint64_t>(st.st_size) > kUserFileLimit)
        return std::unexpected(EngineError::io_text("the file is larger than 512 MiB"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[65536];
    while (true) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::unexpected(EngineError::io(errno));
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > kUserFileLimit)
            return std::unexpected(EngineError::io_text("the file is larger than 512 MiB"));
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

} // namespace vardello
