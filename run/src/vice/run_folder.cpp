/*
 * Sets up a per-user folder for temporary files and works inside it through an open descriptor.
 * open_run_folder creates or reopens the folder and checks it before handing out a RunFolder;
 * pruning and file creation then resolve names against that descriptor. Both file creators go
 * through create_afresh: one fills and closes its file, the other passes the open descriptor to a
 * FolderFile. Failures come back as a RunError, except in pruning, which is silent.
 */
#include "run/vice/run_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vardello::run {
namespace {

// An unsigned 32-bit decimal number: an optional "+", then digits only.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the next multiplication starts below 2^32 and the 64-bit
        // value can't wrap, however many digits follow: 4294967295 passes, 4294967296 is refused.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// A new file of the folder under the name: whatever bore the name (a file, a link) is removed
// first, and the file is created only where nothing is, never through a link.
RunResult<int> create_afresh(const RunFolder& folder, std::string_view name, int access) {
    const std::string file_name(name);
    // Flag 0 removes no folder, so a folder of that name ends here as an error. A process that
    // still has the old file open keeps its old contents.
    if (::unlinkat(folder.fd(), file_name.c_str(), 0) != 0 && errno != ENOENT)
        return std::unexpected(RunError::io(errno));
    const int fd = ::openat(folder.fd(), file_name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(RunError::io(errno));
    return fd;
}

} // namespace

std::filesystem::path system_temp_folder() {
    // A relative TMPDIR would put the run folder wherever the process happens to stand.
    if (const char* value = std::getenv("TMPDIR")) {
        std::filesystem::path path(value);
        if (path.is_absolute()) return path;
    }
    return "/tmp";
}

RunFolder::~RunFolder() {
    if (fd_ >= 0) ::close(fd_);
}

FolderFile::~FolderFile() {
    if (fd_ >= 0) ::close(fd_);
}

RunResult<RunFolder> open_run_folder(const std::filesystem::path& temp_folder) {
    std::error_code error;
    std::filesystem::create_directories(temp_folder, error);
    if (error) return std::unexpected(RunError::io(error.value()));
    const std::filesystem::path path = temp_folder / fmt::format("vardello-run-{}", ::geteuid());
    // An existing entry is accepted for now; the open and the checks below decide whether it will
    // do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(RunError::io(errno));

    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return std::unexpected(RunError::message(fmt::format(
                "{} isn't a folder of its own (a link or a file stands in its place): remove it", path.string())));
        return std::unexpected(RunError::io(errno));
    }
    // From here folder owns fd, so an error return below closes it. The checks use the descriptor
    // and so judge the very folder that will be used, whatever happens to the path meanwhile.
    RunFolder folder(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(RunError::io(errno));
    // Another user's folder could hold links or files planted for us to write through or run.
    if (info.st_uid != ::geteuid())
        return std::unexpected(RunError::message(fmt::format(
            "{} belongs to another user: remove it, or set TMPDIR to a folder of your own", path.string())));
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) return std::unexpected(RunError::io(errno));
    return folder;
}

// The closing "-" keeps processes apart: "show-12-" doesn't begin "show-123-4".
std::string program_file_prefix(std::uint32_t pid) { return fmt::format("show-{}-", pid); }

void prune_program_files(const RunFolder& folder, std::string_view prefix, std::uint32_t n) {
    // Opened anew because closedir closes the descriptor it was given and reading moves its
    // position; the folder's own descriptor must stay open and untouched.
    const int listing_fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        rest = rest.substr(0, rest.find('.'));
        const auto m = parse_u32(rest);
        // Widened to 64 bits so that a huge m plus 2 can't wrap round to a small number. For n =
        // 5, m = 2 is deleted (4 < 5) and m = 3 stays.
        if (m && static_cast<std::uint64_t>(*m) + 2 < n) ::unlinkat(folder.fd(), entry->d_name, 0);
    }
    ::closedir(listing);
}

RunResult<std::filesystem::path> write_program_file(const RunFolder& folder, std::string_view name,
                                                    std::span<const std::uint8_t> bytes) {
    auto created = create_afresh(folder, name, O_WRONLY);
    if (!created) return std::unexpected(std::move(created.error()));
    const int fd = *created;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, as close may change errno.
            const int write_error = errno;
            ::close(fd);
            return std::unexpected(RunError::io(write_error));
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so the path is returned only once
    // that has succeeded.
    if (::close(fd) != 0) return std::unexpected(RunError::io(errno));
    return folder.path() / std::string(name);
}

RunResult<FolderFile> create_output_file(const RunFolder& folder, std::string_view name) {
    auto created = create_afresh(folder, name, O_RDWR);
    if (!created) return std::unexpected(std::move(created.error()));
    return FolderFile(*created);
}

} // namespace vardello::run
