#pragma once
// User files on disk: the one atomic writer of projects, recovery copies, presets and exports,
// the removal of temporaries that killed writes left behind, and the reader of a whole file that
// opens regular files only, capped in size.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "base/error.hpp"

namespace vardello {

inline constexpr std::uint64_t kUserFileLimit = 512ull << 20;

// A path the file system can't take as given: empty, or holding a NUL byte (the system calls
// would stop there and act on a shorter name). The sentence for the user, or empty when fine.
std::string unusable_path_text(std::string_view path);

// The path with its file name cut so that `room` more bytes still fit after it within the system's
// 255 bytes of a name: whole UTF-8 characters kept, then "~" and 8 hex digits of the whole name's
// hash, so that two long names that begin alike still differ. A name with that room comes back
// as it is. For the files named after another ("{name}.bak", a temp) that a long name leaves no
// room for.
std::string path_with_room_for(const std::string& path, std::size_t room);

// Stores the bytes at `target` through a temporary file of this write's own in the same folder,
// "{file name}.{process id}.{16 hex digits}.tmp" (a file name too long for that to stay within
// the system's 255 bytes is cut by `path_with_room_for` to fit): created with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC
// and held under flock(2) until it is renamed over the target, so two writers of one target never
// share a temp. Written, flushed, renamed, and the folder flushed. An existing target keeps its
// permission bits. Before it writes, the stale temporaries of the same target are removed
// (`remove_stale_temporaries_of`). Any failure is the Io error of the failing step, the temp is
// removed and the target keeps its earlier bytes; an unusable path fails before anything is
// touched.
Result<void> write_file_atomically(const std::string& target, std::span<const std::uint8_t> bytes);
Result<void> write_file_atomically(const std::string& target, std::string_view bytes);

// The system calls whose order makes the write safe: the temp's creation and the folder's
// opening, the bytes written, each flush and the rename. The writer makes them through this
// table, the system's own unless a test hands in one that records them on their way (or fails
// one of them).
struct WriterCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* bytes, std::size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
const WriterCalls& system_writer_calls();
Result<void> write_file_atomically(const std::string& target, std::span<const std::uint8_t> bytes,
                                   const WriterCalls& calls);

// The path of a new temporary that the process `writer` (a process id, of up to 10 digits) makes
// for a write of `target`, with random digits of its own: the target's file name cut with room
// for the longest process id, so that its temporaries name it alike whichever process wrote them.
std::string user_file_temporary_path(const std::string& target, pid_t writer);

// Whether a file name is one of the writer's temporaries (the exact form above).
bool is_user_file_temporary(std::string_view file_name);
// The name of the file a temporary of that name was writing ("a.koa" for
// "a.koa.4242.0123456789abcdef.tmp"; a long name's cut form); none when the name isn't one of
// the writer's temporaries.
std::optional<std::string_view> user_file_temporary_target(std::string_view file_name);

// How old a temp must be before another writer may take it for a killed write's.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

// Removes the writer's temporaries in the folder that are older than `age` and that no writer
// holds locked: what writes killed part way left. Other files are never touched; failures are
// ignored. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::string& folder, std::chrono::seconds age = kStaleTemporaryAge);
// The same for the temporaries of one target alone, in its folder: a write never touches the
// temporaries of another file (another program's, or another name's that is still being written).
std::size_t remove_stale_temporaries_of(const std::string& target, std::chrono::seconds age = kStaleTemporaryAge);

// open(2) and stat(2) of a path of any length: one longer than the system takes in one call
// (PATH_MAX, as a path stored in a project or reached from a deep working folder can be) is
// walked a piece at a time. open_any_length adds O_CLOEXEC; both set errno on failure.
int open_any_length(const std::string& path, int flags);
int stat_any_length(const std::string& path, struct stat& st);

// The whole file at `path` (of any length), following links. Only a regular file is read; a folder, FIFO or
// device is the Io error of EISDIR or "the place isn't a regular file"; a file over 512 MiB is
// "the file is larger than 512 MiB". ENOENT comes back as the Io error of ENOENT.
Result<std::vector<std::uint8_t>> read_user_file(const std::string& path);

} // namespace vardello
