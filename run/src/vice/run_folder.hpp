#pragma once
// The emulator's run folder: "vardello-run-{uid}" in the temporary folder, private to the user
// (0700, owned by the user, never a link), holding the program files that runs hand to VICE and
// what each emulator started there has printed.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "run/base/run_error.hpp"

namespace vardello::run {

// TMPDIR when it is set to an absolute path, else /tmp.
std::filesystem::path system_temp_folder();

// The open run folder; its files are reached through the open folder, never through a path that
// could have been swapped underneath.
class RunFolder {
public:
    RunFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    RunFolder(RunFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    RunFolder& operator=(RunFolder&&) = delete;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_;
    std::filesystem::path path_;
};

// Creates (with any missing parent) and opens the run folder in `temp_folder`. One that belongs
// to another user, or isn't a folder of its own (a link, a file), is refused with a sentence
// that says so; one of ours with wider permissions is made 0700 again.
RunResult<RunFolder> open_run_folder(const std::filesystem::path& temp_folder);

// A file of the run folder, open for reading and writing, closed with the object.
class FolderFile {
public:
    explicit FolderFile(int fd) : fd_(fd) {}
    FolderFile(FolderFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderFile& operator=(FolderFile&&) = delete;
    FolderFile(const FolderFile&) = delete;
    FolderFile& operator=(const FolderFile&) = delete;
    ~FolderFile();

    int fd() const { return fd_; }

private:
    int fd_;
};

// "show-{pid}-": the start of the names of this process's program and output files.
std::string program_file_prefix(std::uint32_t pid);

// Deletes this process's program and output files of runs older than the two before run n: the names that
// begin with the prefix and whose rest, up to its first ".", is an unsigned 32-bit decimal number
// m (an optional "+", then digits) with m + 2 < n. Other names, and every failure, are left alone.
void prune_program_files(const RunFolder& folder, std::string_view prefix, std::uint32_t n);

// Writes the program to the named file of the run folder: a file of that name (or a link) is
// removed first, and the new one is created afresh, so nothing outside the folder is written.
RunResult<std::filesystem::path> write_program_file(const RunFolder& folder, std::string_view name,
                                                    std::span<const std::uint8_t> bytes);

// Creates the named file of the run folder afresh, empty, in the same way, and keeps it open:
// where a started emulator's output goes.
RunResult<FolderFile> create_output_file(const RunFolder& folder, std::string_view name);

} // namespace vardello::run
