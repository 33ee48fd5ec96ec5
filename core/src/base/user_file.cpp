#include "base/user_file.hpp"

#include "base/file_lock.hpp"

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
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

constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kRandomDigits = 16;

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The last component of the path: what follows its last "/" (empty when it ends in one).
std::string_view file_name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// 64 random bits; the kernel's, or (where it has none to give) the clock's mixed with a count.
std::uint64_t random_bits() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
    static std::atomic<std::uint64_t> count{0};
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'007ull + static_cast<std::uint64_t>(now.tv_nsec);
    bits ^= (++count) * 0x9E3779B97F4A7C15ull;
    bits ^= static_cast<std::uint64_t>(::getpid()) << 40;
    return bits;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// The file name cut to at most `longest` bytes as `path_with_room_for` cuts it.
std::string file_name_within(std::string_view name, std::size_t longest) {
    if (name.size() <= longest) return std::string(name);
    // FNV-1a of the whole name: two long names that begin alike still end apart.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    std::string mark = "~";
    for (int shift = 28; shift >= 0; shift -= 4) mark += kHexDigits[(hash >> shift) & 15];
    std::size_t keep = longest > mark.size() ? longest - mark.size() : 0;
    // Whole characters only: no UTF-8 sequence is cut in two.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return std::string(name.substr(0, keep)) + mark;
}

// What a temp adds to its target's name at most: ".{process id of up to 10 digits}.{16 hex}.tmp".
constexpr std::size_t kLongestTempTail = 1 + 10 + 1 + kRandomDigits + kTempEnd.size();

Result<void> write_all(const WriterCalls& calls, int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = calls.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(EngineError::io(errno));
        }
        if (n == 0) return std::unexpected(EngineError::io_text("failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> sync(const WriterCalls& calls, int fd) {
    while (calls.fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(EngineError::io(errno));
    }
    return {};
}

// The temp is held locked from its creation until it has been renamed over the target, so a
// writer sweeping the folder never takes it for a killed write's.
Result<void> store(const WriterCalls& calls, const std::string& target, const std::string& temp, Descriptor& file,
                   std::span<const std::uint8_t> bytes, mode_t mode) {
    if (const int e = flock_descriptor(file.get(), LOCK_EX | LOCK_NB); e != 0) return std::unexpected(EngineError::io(e));
    if (mode != 0666 && ::fchmod(file.get(), mode) != 0) return std::unexpected(EngineError::io(errno));
    if (auto r = write_all(calls, file.get(), bytes); !r) return r;
    if (auto r = sync(calls, file.get()); !r) return r;
    if (calls.rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(EngineError::io(errno));
    // The bytes are on disk (the flush said so): a close that reports a failure now changes
    // nothing the rename hasn't done.
    file.close_now();
    // The rename is durable once the folder is flushed; a folder that can't be opened for it
    // (no read permission) leaves the new file in place all the same.
    Descriptor folder(calls.open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (folder.get() >= 0) {
        if (auto r = sync(calls, folder.get()); !r) return r;
    }
    return {};
}

bool every_char(std::string_view text, bool (*accept)(char)) {
    for (const char c : text)
        if (!accept(c)) return false;
    return true;
}

} // namespace

std::string path_with_room_for(const std::string& path, std::size_t room) {
    const std::string_view name = file_name_of(path);
    const std::size_t longest = room < NAME_MAX ? NAME_MAX - room : 0;
    return path.substr(0, path.size() - name.size()) + file_name_within(name, longest);
}

std::string user_file_temporary_path(const std::string& target, pid_t writer) {
    std::string random(kRandomDigits, '0');
    std::uint64_t bits = random_bits();
    for (std::size_t i = kRandomDigits; i-- > 0; bits >>= 4) random[i] = kHexDigits[bits & 15];
    // Cut for the longest process id, so that it names its target alike whichever process wrote it.
    return path_with_room_for(target, kLongestTempTail) + "." + std::to_string(writer) + "." + random +
           std::string(kTempEnd);
}

std::string unusable_path_text(std::string_view path) {
    if (path.empty()) return "the path is empty";
    if (path.find('\0') != std::string_view::npos) return "the path holds a NUL byte (U+0000), which no file name can hold";
    return {};
}

std::optional<std::string_view> user_file_temporary_target(std::string_view name) {
    // {file name}.{process id}.{16 hex digits}.tmp
    if (name.size() <= kTempEnd.size() || !name.ends_with(kTempEnd)) return std::nullopt;
    name.remove_suffix(kTempEnd.size());
    const auto random_dot = name.rfind('.');
    if (random_dot == std::string_view::npos) return std::nullopt;
    const std::string_view random = name.substr(random_dot + 1);
    if (random.size() != kRandomDigits ||
        !every_char(random, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    name = name.substr(0, random_dot);
    const auto pid_dot = name.rfind('.');
    if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
    const std::string_view pid = name.substr(pid_dot + 1);
    if (pid.empty() || pid.size() > 10 || !every_char(pid, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return name.substr(0, pid_dot);
}

bool is_user_file_temporary(std::string_view name) { return user_file_temporary_target(name).has_value(); }

namespace {

// The sweep of a folder's stale temporaries whose target's name `wanted` accepts.
template <class Wanted>
std::size_t remove_stale_temporaries_where(const std::string& folder, std::chrono::seconds age, Wanted&& wanted) {
    if (!unusable_path_text(folder).empty()) return 0;
    Descriptor listing_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing_fd.get() < 0) return 0;
    DIR* listing = ::fdopendir(::dup(listing_fd.get()));
    if (listing == nullptr) return 0;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        const std::optional<std::string_view> target = user_file_temporary_target(name);
        if (!target || !wanted(*target)) continue;
        struct stat seen {};
        if (::fstatat(listing_fd.get(), entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) continue;
        if (now.tv_sec - seen.st_mtim.tv_sec < age.count()) continue;
        // A writer still at work holds its temp locked; one that was killed holds nothing.
        Descriptor temp(::openat(listing_fd.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (temp.get() < 0 || flock_descriptor(temp.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was judged: not renamed away and replaced meanwhile.
        struct stat held {};
        struct stat named {};
        if (::fstat(temp.get(), &held) != 0 ||
            ::fstatat(listing_fd.get(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino)
            continue;
        if (::unlinkat(listing_fd.get(), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace

std::size_t remove_stale_temporaries(const std::string& folder, std::chrono::seconds age) {
    return remove_stale_temporaries_where(folder, age, [](std::string_view) { return true; });
}

std::size_t remove_stale_temporaries_of(const std::string& target, std::chrono::seconds age) {
    const std::string_view name = file_name_of(target);
    if (name.empty()) return 0;
    // The target's name as its temporaries carry it, whichever process wrote them.
    const std::string stem(file_name_of(path_with_room_for(target, kLongestTempTail)));
    return remove_stale_temporaries_where(folder_of(target), age, [&](std::string_view of) { return of == stem; });
}

const WriterCalls& system_writer_calls() {
    static constexpr WriterCalls calls{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); },
        [](int fd) { return ::fsync(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
    };
    return calls;
}

Result<void> write_file_atomically(const std::string& target, std::span<const std::uint8_t> bytes) {
    return write_file_atomically(target, bytes, system_writer_calls());
}

Result<void> write_file_atomically(const std::string& target, std::span<const std::uint8_t> bytes,
                                   const WriterCalls& calls) {
    if (const std::string unusable = unusable_path_text(target); !unusable.empty())
        return std::unexpected(EngineError::io_text(unusable));
    remove_stale_temporaries_of(target);
    // An existing target keeps its permission bits; a new one gets 0666 under the umask.
    mode_t mode = 0666;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    std::string temp;
    int fd = -1;
    // 64 random bits make a clash all but impossible; a few tries cover a planted name.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = user_file_temporary_path(target, ::getpid());
        fd = calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return std::unexpected(EngineError::io(errno));
    Descriptor file(fd);
    auto stored = store(calls, target, temp, file, bytes, mode);
    // Only what this write made goes, and only while it is still there under the temp's name.
    if (!stored) ::unlink(temp.c_str());
    return stored;
}

Result<void> write_file_atomically(const std::string& target, std::string_view bytes) {
    return write_file_atomically(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

int open_any_length(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0 || errno != ENAMETOOLONG || path.size() < PATH_MAX) return fd;
    // Too long for one call: the leading folders a piece shorter than PATH_MAX at a time, each
    // opened from the one before (as the kernel would walk them, links and ".." included), then
    // the rest from the last.
    int folder = AT_FDCWD;
    std::string_view rest = path;
    while (rest.size() >= PATH_MAX) {
        const std::size_t cut = rest.rfind('/', PATH_MAX - 2);
        if (cut == std::string_view::npos || cut == 0) {
            if (folder != AT_FDCWD) ::close(folder);
            errno = ENAMETOOLONG;  // one name longer than a path may be
            return -1;
        }
        const int next = ::openat(folder, std::string(rest.substr(0, cut)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int e = errno;
        if (folder != AT_FDCWD) ::close(folder);
        if (next < 0) {
            errno = e;
            return -1;
        }
        folder = next;
        // Every "/" at the cut separates the two pieces: a "//" there must not make the rest
        // begin at the root, as the system reads it inside the folder.
        rest.remove_prefix(cut + 1);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    }
    const int opened = ::openat(folder, rest.empty() ? "." : std::string(rest).c_str(), flags | O_CLOEXEC);
    const int e = errno;
    ::close(folder);
    errno = e;
    return opened;
}

int stat_any_length(const std::string& path, struct stat& st) {
    if (::stat(path.c_str(), &st) == 0) return 0;
    if (errno != ENAMETOOLONG || path.size() < PATH_MAX) return -1;
    // O_PATH names the place without opening it: a FIFO there doesn't wait for a writer.
    const int fd = open_any_length(path, O_PATH);
    if (fd < 0) return -1;
    const int r = ::fstat(fd, &st);
    const int e = errno;
    ::close(fd);
    errno = e;
    return r;
}

Result<std::vector<std::uint8_t>> read_user_file(const std::string& path) {
    if (const std::string unusable = unusable_path_text(path); !unusable.empty())
        return std::unexpected(EngineError::io_text(unusable));
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Descriptor file(open_any_length(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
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
