#pragma once
// User files on disk: the one atomic writer of projects, recovery copies, presets and exports,
// and the reader of a whole file that opens regular files only, capped in size.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vardello {

inline constexpr std::uint64_t kUserFileLimit = 512ull << 20;

// Stores the bytes at `target` through the temporary file `temp` in the same folder: a stale
// temp is removed, the temp is created with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, written,
// flushed, renamed over the target, and the folder is flushed. An existing target keeps its
// permission bits. Any failure is the Io error of the failing step, the temp is removed and the
// target keeps its earlier bytes.
Result<void> write_file_atomically(const std::string& target, const std::string& temp,
                                   std::span<const std::uint8_t> bytes);
// The same with the temp named "{target}.tmp".
Result<void> write_file_atomically(const std::string& target, std::string_view bytes);

// The whole file at `path`, following links. Only a regular file is read; a folder, FIFO or
// device is the Io error of EISDIR or "the place isn't a regular file"; a file over 512 MiB is
// "the file is larger than 512 MiB". ENOENT comes back as the Io error of ENOENT.
Result<std::vector<std::uint8_t>> read_user_file(const std::string& path);

} // namespace vardello
