// The safe write of user files: a write killed part way or failing leaves the old file as it
// was, and its temp goes once it is stale; two writers never share a temp; the system calls it
// makes in their order, recorded through its seam and seen by strace; the permission bits kept;
// paths with a NUL byte refused; every name the system takes written, its temp's name within the
// limit, whatever the writer's process id. The lock of a shared read-change-write, and the
// whole-file reader's refusals, at paths of any length.

#include <csignal>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_lock.hpp"
#include "base/user_file.hpp"
#include "external_tool.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

const std::string kOld = "the old project, whole";

std::string big_text() { return std::string(256 * 1024, 'x'); }

// Sets a file's times back by `seconds`, as if it had been left that long ago.
void age_file(const std::string& path, int seconds) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const timespec times[2] = {{st.st_atim.tv_sec - seconds, 0}, {st.st_mtim.tv_sec - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(AtomicWrite, AWriteKilledByTheFileSizeLimitKeepsTheOldFileAndItsTempGoesWhenStale) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("p.vardello").string();
    testing::write_text(target, kOld);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)write_file_atomically(target, big_text());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(testing::read_text(target), kOld);
    // The killed write's own temp, named by its process: "p.vardello.{pid}.{16 hex digits}.tmp".
    const std::vector<std::string> left = testing::temp_files_in(dir.path());
    ASSERT_EQ(left.size(), 1u);
    const std::string prefix = "p.vardello." + std::to_string(child) + ".";
    EXPECT_TRUE(left[0].starts_with(prefix) && left[0].size() == prefix.size() + 16 + 4) << left[0];
    EXPECT_TRUE(is_user_file_temporary(left[0]));
    // The next save gets past it, but a temp under a minute old may be a live writer's: it stays.
    ASSERT_TRUE(write_file_atomically(target, "new").has_value());
    EXPECT_EQ(testing::read_text(target), "new");
    EXPECT_EQ(testing::temp_files_in(dir.path()), left);
    // Older than a minute and locked by nobody: the next write of the same file removes it; a
    // write of another file in the folder leaves it.
    age_file(dir.file(left[0]), 61);
    ASSERT_TRUE(write_file_atomically(dir.file("other.prg").string(), "x").has_value());
    EXPECT_EQ(testing::temp_files_in(dir.path()), left);
    ASSERT_TRUE(write_file_atomically(target, "newer").has_value());
    EXPECT_TRUE(testing::temp_files_in(dir.path()).empty());
}

// An export folder holds other names' temporaries of the same form (another export still being
// written, another program's files): a write removes its own target's stale temporaries alone.
// The whole-folder sweep (the recovery folder's) takes every stale one.
TEST(AtomicWrite, AWriteRemovesOnlyItsOwnNamesTemporaries) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string own = "picture.prg.4242.0123456789abcdef.tmp";
    const std::vector<std::string> decoys = {
        "picture.koa.4242.0123456789abcdef.tmp",      // another export of the same picture
        "photo.jpg.1.fedcba9876543210.tmp",           // another program's file of that form
        "my-picture.prg.4242.0123456789abcdef.tmp",   // the target's name at its end
        "picture.prg.x.4242.0123456789abcdef.tmp",    // the target's name at its start
        "Picture.prg.4242.0123456789abcdef.tmp",      // another letter case: another file
        "picture.prg.tmp",                            // not our naming
    };
    for (const std::string& name : decoys) testing::write_text(dir.file(name), "x");
    testing::write_text(dir.file(own), "x");
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) age_file(entry.path().string(), 3600);
    EXPECT_EQ(user_file_temporary_target(own), std::optional<std::string_view>("picture.prg"));
    EXPECT_EQ(user_file_temporary_target("picture.prg.tmp"), std::nullopt);

    ASSERT_TRUE(write_file_atomically(dir.file("picture.prg").string(), "prg").has_value());
    EXPECT_FALSE(fs::exists(dir.file(own)));
    for (const std::string& name : decoys) EXPECT_TRUE(fs::exists(dir.file(name))) << name;
    EXPECT_EQ(remove_stale_temporaries_of(dir.file("picture.prg").string()), 0u);

    EXPECT_EQ(remove_stale_temporaries(dir.path().string()), decoys.size() - 1);
    EXPECT_TRUE(fs::exists(dir.file("picture.prg.tmp")));
}

// The temp a write creates, as its path came to the open call.
std::string* created_temp = nullptr;
const WriterCalls kTempNamingCalls{
    [](const char* path, int flags, mode_t mode) {
        if ((flags & O_CREAT) != 0) *created_temp = path;
        return ::open(path, flags, mode);
    },
    [](int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); },
    [](int fd) { return ::fsync(fd); },
    [](const char* from, const char* to) { return ::rename(from, to); },
};

// Every name the system takes (255 bytes, multibyte ones too) is written: the temp's name is the
// target's cut to stay within the limit, whole characters kept, and a killed write's temp of such
// a name goes with that name's next write but not with another long name's that begins alike.
TEST(AtomicWrite, EveryNameTheSystemTakesIsWritten) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string wide;
    for (int i = 0; i < 85; ++i) wide += "字";  // 255 bytes of three-byte characters
    const std::string names[] = {std::string(223, 'n'), std::string(230, 'n'), std::string(255, 'n'), wide,
                                 "x.vardello"};
    std::map<std::string, std::string> temps;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string target = dir.file(name).string();
        std::string temp;
        created_temp = &temp;
        const auto written = write_file_atomically(target, std::span(reinterpret_cast<const std::uint8_t*>("new"), 3),
                                                   kTempNamingCalls);
        created_temp = nullptr;
        ASSERT_TRUE(written.has_value()) << engine_error_display(written.error());
        EXPECT_EQ(testing::read_text(target), "new");
        EXPECT_TRUE(testing::temp_files_in(dir.path()).empty());
        const std::string temp_name = fs::path(temp).filename().string();
        EXPECT_LE(temp_name.size(), 255u) << temp_name;
        const std::string_view of = user_file_temporary_target(temp_name).value_or("");
        if (name.size() + 32 <= 255) {
            EXPECT_EQ(of, name);
        } else {
            // The kept part begins the name and ends where a character does; a hash mark follows.
            const std::size_t kept = of.rfind('~');
            ASSERT_NE(kept, std::string_view::npos) << of;
            EXPECT_EQ(of.size(), kept + 9);
            EXPECT_EQ(name.substr(0, kept), of.substr(0, kept));
            EXPECT_NE(static_cast<unsigned char>(name[kept]) & 0xC0, 0x80);
        }
        temps[name] = temp_name;
    }
    EXPECT_NE(user_file_temporary_target(temps[names[1]]), user_file_temporary_target(temps[names[2]]));
    // Killed writes' temps, left an hour ago by a process whose id has the 10 digits that the cut
    // leaves room for (this machine's have fewer): the system takes their names, and each name's
    // next write removes its own alone.
    for (const std::string& name : names) {
        const std::string killed = fs::path(user_file_temporary_path(dir.file(name).string(), 2147483647)).filename();
        EXPECT_EQ(user_file_temporary_target(killed), user_file_temporary_target(temps[name])) << killed;
        temps[name] = killed;
        const int made = ::open(dir.file(killed).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(made, 0) << killed.size() << " bytes: " << std::strerror(errno);
        ::close(made);
        age_file(dir.file(killed), 3600);
    }
    for (std::size_t i = 0; i < std::size(names); ++i) {
        ASSERT_TRUE(write_file_atomically(dir.file(names[i]).string(), "newer").has_value());
        for (std::size_t j = 0; j < std::size(names); ++j)
            EXPECT_EQ(fs::exists(dir.file(temps[names[j]])), j > i) << names[i].size() << " " << names[j].size();
    }
}

TEST(AtomicWrite, OnlyTheWritersOwnStaleUnlockedTemporariesAreRemoved) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string held = "a.koa.4242.0123456789abcdef.tmp";
    const std::vector<std::string> names = {
        "a.koa.4242.fedcba9876543210.tmp",  // a killed write's
        held,                                // a live writer's: locked
        "a.koa.tmp",                         // not our naming: the user's (or an older writer's)
        "a.koa.4242.0123456789ABCDEF.tmp",   // capitals: not ours
        "a.koa.4242.0123456789abcde.tmp",    // 15 digits
        "a.koa.42x2.0123456789abcdef.tmp",   // not a process id
        ".4242.0123456789abcdef.tmp",        // no file name
        "a.koa.4242.0123456789abcdef.txt",
    };
    for (const std::string& name : names) {
        testing::write_text(dir.file(name), "x");
        age_file(dir.file(name), 3600);
    }
    fs::create_directory(dir.file("b.4242.0123456789abcdef.tmp"));  // a folder: never ours
    const int lock = ::open(dir.file(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    EXPECT_EQ(remove_stale_temporaries(dir.path().string()), 1u);
    for (const std::string& name : names) EXPECT_EQ(fs::exists(dir.file(name)), name != names[0]) << name;
    EXPECT_TRUE(fs::is_directory(dir.file("b.4242.0123456789abcdef.tmp")));
    ::close(lock);
    EXPECT_EQ(remove_stale_temporaries(dir.path().string()), 1u);
    EXPECT_FALSE(fs::exists(dir.file(held)));
}

TEST(AtomicWrite, FailuresAreTheSystemsErrorsAndLeaveNothingBehind) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("p.vardello").string();
    testing::write_text(target, kOld);

    // With SIGXFSZ ignored the write itself fails.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = write_file_atomically(target, big_text());
        const bool as_expected = !r && engine_error_display(r.error()) == "File too large (os error 27)" &&
                                 testing::temp_files_in(dir.path()).empty();
        ::_exit(as_expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testing::read_text(target), kOld);

    auto missing = write_file_atomically(dir.file("no/p.vardello").string(), "x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(engine_error_display(missing.error()), "No such file or directory (os error 2)");

    fs::create_directory(dir.file("folder"));
    auto onto_folder = write_file_atomically(dir.file("folder").string(), "x");
    ASSERT_FALSE(onto_folder.has_value());
    EXPECT_EQ(engine_error_display(onto_folder.error()), "Is a directory (os error 21)");
    EXPECT_TRUE(testing::temp_files_in(dir.path()).empty());
}

// The writer's calls as they pass through its seam, named by what they touch, the one asked to
// fail failing with its errno.
struct CallLog {
    std::string target, folder;
    std::vector<std::string> calls;
    std::map<int, std::string> names;
    std::string failing;
    int error = 0;
};
CallLog* call_log = nullptr;

// Records the call and tells whether it is the one to fail (errno set).
bool recorded(const std::string& call) {
    call_log->calls.push_back(call);
    if (call != call_log->failing) return false;
    errno = call_log->error;
    return true;
}
std::string fd_name(int fd) { return call_log->names.contains(fd) ? call_log->names[fd] : "?"; }

const WriterCalls kRecordingCalls{
    [](const char* path, int flags, mode_t mode) {
        const std::string p(path);
        const std::string name = p == call_log->folder                                        ? "folder"
                                 : p.starts_with(call_log->target + ".") && p.ends_with(".tmp") ? "temp"
                                                                                                : p;
        const bool temp_flags = flags == (O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
        const bool folder_flags = flags == (O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (recorded("open " + name + (temp_flags ? " new" : folder_flags ? " folder" : " other"))) return -1;
        const int fd = ::open(path, flags, mode);
        if (fd >= 0) call_log->names[fd] = name;
        return fd;
    },
    [](int fd, const void* bytes, std::size_t size) -> ssize_t {
        if (recorded("write " + fd_name(fd))) return -1;
        return ::write(fd, bytes, size);
    },
    [](int fd) {
        if (recorded("fsync " + fd_name(fd))) return -1;
        return ::fsync(fd);
    },
    [](const char* from, const char* to) {
        const bool temp_to_target = std::string(from).ends_with(".tmp") && to == call_log->target;
        if (recorded(temp_to_target ? "rename temp target" : "rename other")) return -1;
        return ::rename(from, to);
    },
};

// The temp created new, written, flushed, renamed over the target, then the folder flushed: the
// order in which a crash at any point leaves the old file or the new one whole. A call that fails
// ends the write there with its error, the old file and no temp left.
TEST(AtomicWrite, FlushesTheTempBeforeTheRenameAndTheFolderAfter) {
    const std::vector<std::string> every = {"open temp new", "write temp",  "fsync temp",
                                            "rename temp target", "open folder folder", "fsync folder"};
    const struct {
        const char* failing;
        int error;
        std::size_t calls;
        const char* text;
    } cases[] = {
        {"", 0, 6, ""},
        {"write temp", ENOSPC, 2, "No space left on device (os error 28)"},
        {"fsync temp", EIO, 3, "Input/output error (os error 5)"},
        {"rename temp target", EXDEV, 4, "Invalid cross-device link (os error 18)"},
        {"fsync folder", EIO, 6, "Input/output error (os error 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        CallLog log{dir.file("p.vardello").string(), dir.path().string(), {}, {}, c.failing, c.error};
        call_log = &log;
        testing::write_text(log.target, kOld);
        const auto written = write_file_atomically(log.target, std::span(reinterpret_cast<const std::uint8_t*>("new"), 3),
                                                   kRecordingCalls);
        call_log = nullptr;
        EXPECT_EQ(log.calls, std::vector<std::string>(every.begin(), every.begin() + c.calls));
        EXPECT_EQ(written ? "" : engine_error_display(written.error()), c.text);
        // Once renamed the new bytes are the file's, whether or not the folder's flush went through.
        EXPECT_EQ(testing::read_text(log.target), c.calls > 4 ? "new" : kOld);
        EXPECT_TRUE(testing::temp_files_in(dir.path()).empty());
    }
}

// The system calls stop at a NUL byte: "X\0.vardello" would be X, and X's temp would be
// "X.{pid}...". Such a path is refused before anything is touched, in writing and reading.
TEST(AtomicWrite, APathWithANulByteOrNoPathIsRefusedAndTouchesNothing) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string x = dir.file("X").string();
    testing::write_text(x, kOld);
    const std::string with_nul = x + std::string(1, '\0') + ".vardello";
    const std::string refused = "the path holds a NUL byte (U+0000), which no file name can hold";
    for (const std::string& path : {with_nul, x + std::string(1, '\0')}) {
        auto written = write_file_atomically(path, "new");
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(engine_error_display(written.error()), refused);
        EXPECT_EQ(engine_error_display(read_user_file(path).error()), refused);
    }
    EXPECT_EQ(engine_error_display(write_file_atomically("", "new").error()), "the path is empty");
    EXPECT_EQ(testing::read_text(x), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, KeepsPermissionBits) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("p.vardello").string();
    testing::write_text(target, kOld);
    ::chmod(target.c_str(), 0600);
    ASSERT_TRUE(write_file_atomically(target, "new").has_value());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Two processes writing one target at once: every write succeeds (no shared temp to take from
// under the other), and the file is always one writer's text whole.
TEST(AtomicWrite, TwoProcessesWritingOneTargetBothSucceed) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("p.vardello").string();
    const auto text_of = [](int writer) { return std::string(64 * 1024, static_cast<char>('a' + writer)); };
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int i = 0; i < 50; ++i) {
                if (!write_file_atomically(target, text_of(writer))) ++failures;
                const std::string now = testing::read_text(target);
                if (now != text_of(0) && now != text_of(1)) ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_TRUE(testing::temp_files_in(dir.path()).empty());
}

// Three processes counting in one file under the lock: no count is lost.
TEST(FileLock, ReadChangeWriteUnderTheLockLosesNothing) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string counter = dir.file("deep/folder/count").string();
    std::vector<pid_t> children;
    for (int n = 0; n < 3; ++n) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < 40; ++i) {
                auto lock = FileLock::acquire(counter + ".lock");
                if (!lock) ::_exit(2);
                auto old = read_user_file(counter);
                const int count = old ? std::stoi(std::string(old->begin(), old->end())) : 0;
                if (!write_file_atomically(counter, std::to_string(count + 1))) ::_exit(3);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(testing::read_text(counter), "120");
}

// Run by the strace test below in a child of its own.
TEST(AtomicWrite, DISABLED_SaveForStrace) {
    const char* target = std::getenv("VARDELLO_STRACE_TARGET");
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(write_file_atomically(target, "traced").has_value());
}

TEST(AtomicWrite, StraceShowsTheTempItsFlushTheRenameAndTheFoldersFlush) {
    const auto strace = testing::find_tool("strace");
    ASSERT_TRUE(strace.has_value()) << testing::missing_tool_text("strace", "strace");
    // A container may forbid tracing altogether; then there is nothing to see the calls with.
    if (std::system((strace->string() + " -o /dev/null true > /dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "strace can't trace here (ptrace not permitted)";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("p.vardello").string();
    const std::string log = dir.file("log").string();
    // The leak checker can't run under ptrace; the traced child goes without it.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 VARDELLO_STRACE_TARGET=" + target + " " + strace->string() +
                                " -f -e trace=openat,fsync,rename,renameat,renameat2 -o " + log + " " +
                                fs::read_symlink("/proc/self/exe").string() +
                                " --gtest_also_run_disabled_tests --gtest_filter=AtomicWrite.DISABLED_SaveForStrace > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string trace = testing::read_text(log);
    const auto temp_open = trace.find("\"" + target + ".");
    ASSERT_NE(temp_open, std::string::npos) << trace;
    const std::string open_line = trace.substr(temp_open, trace.find('\n', temp_open) - temp_open);
    EXPECT_NE(open_line.find(".tmp\", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC"), std::string::npos) << open_line;
    const auto file_sync = trace.find("fsync(", temp_open);
    ASSERT_NE(file_sync, std::string::npos) << trace;
    const auto rename = trace.find("rename", file_sync);
    ASSERT_NE(rename, std::string::npos) << trace;
    EXPECT_NE(trace.find(target + "\"", rename), std::string::npos);
    const auto folder_open = trace.find("\"" + dir.path().string() + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY", rename);
    ASSERT_NE(folder_open, std::string::npos) << trace;
    EXPECT_NE(trace.find("fsync(", folder_open), std::string::npos) << trace;
}

// Makes the chain of folders `names` below `top`, each from the one before, however long the path
// grows (folders already there are gone down into), and in the last the file "f" of 4 bytes and the
// FIFO "fifo"; returns the last folder's path.
std::string make_folders(const std::string& top, const std::vector<std::string>& names) {
    std::string path = top;
    int folder = ::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
        EXPECT_TRUE(::mkdirat(folder, name.c_str(), 0700) == 0 || errno == EEXIST) << std::strerror(errno);
        const int next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        path += "/" + name;
    }
    const int file = ::openat(folder, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_EQ(::write(file, "abcd", 4), 4);
    ::close(file);
    EXPECT_TRUE(::mkfifoat(folder, "fifo", 0600) == 0 || errno == EEXIST);
    ::close(folder);
    return path;
}

// How many descriptors the process holds open.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(UserFileRead, RegularFilesOnly) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(engine_error_display(read_user_file(dir.file("fifo").string()).error()), "the place isn't a regular file");
    EXPECT_EQ(engine_error_display(read_user_file(dir.path().string()).error()), "Is a directory (os error 21)");
    EXPECT_EQ(read_user_file(dir.file("none").string()).error(), EngineError::io(ENOENT));
    testing::write_text(dir.file("f"), "abc");
    EXPECT_EQ(read_user_file(dir.file("f").string())->size(), 3u);

    // Files whose paths are longer than the system takes in one call (a project's stored path can
    // be), reached piece by piece as the system would walk them: "d" stands for 200 bytes of a
    // folder's name, and each folder holds "f" (4 bytes) and a FIFO "fifo".
    const std::string step(200, 'd');
    const std::string two = make_folders(dir.path().string(), std::vector(25, step));    // two pieces
    const std::string three = make_folders(dir.path().string(), std::vector(45, step));  // three pieces
    // A folder whose path is 4,094 bytes: a "//" after it falls on the first cut.
    std::vector<std::string> to_cut;
    std::size_t cut_length = dir.path().string().size();
    while (4094 - cut_length > 1 + 255) {
        to_cut.push_back(step);
        cut_length += 1 + step.size();
    }
    to_cut.push_back(std::string(4094 - cut_length - 1, 'c'));
    const std::string cut = make_folders(dir.path().string(), to_cut);
    ASSERT_EQ(cut.size(), 4094u);
    ASSERT_GT(two.size(), 5000u);
    ASSERT_GT(three.size(), 2u * 4096);
    const struct {
        const char* road;
        std::string path;
        std::string read;  // the bytes' count, or the reader's error
        mode_t type;       // what stat_any_length finds there; 0: nothing (ENOENT)
    } cases[] = {
        {"two pieces", two + "/f", "4 bytes", S_IFREG},
        {"a \"..\" after the first piece's end", two + "/../" + step + "/f", "4 bytes", S_IFREG},
        {"a \"//\" at the cut", cut + "//f", "4 bytes", S_IFREG},
        {"three pieces", three + "/f", "4 bytes", S_IFREG},
        {"a FIFO three pieces down", three + "/fifo", "the place isn't a regular file", S_IFIFO},
        {"a folder", two, "Is a directory (os error 21)", S_IFDIR},
        {"nothing", two + "/none", "No such file or directory (os error 2)", 0},
    };
    // Opened for reading, a FIFO would wait for a writer for ever: the alarm ends the run instead.
    ::alarm(60);
    const std::size_t descriptors = open_descriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        const auto bytes = read_user_file(c.path);
        EXPECT_EQ(bytes ? std::to_string(bytes->size()) + " bytes" : engine_error_display(bytes.error()), c.read);
        struct stat st {};
        const int found = stat_any_length(c.path, st);
        const int failure = errno;
        if (c.type == 0) {
            EXPECT_NE(found, 0);
            EXPECT_EQ(failure, ENOENT);
        } else {
            EXPECT_EQ(found, 0) << std::strerror(failure);
            EXPECT_EQ(st.st_mode & S_IFMT, c.type);
            if (c.type == S_IFREG) {
                EXPECT_EQ(st.st_size, 4);
            }
        }
    }
    // Every piece's folder closed again.
    EXPECT_EQ(open_descriptors(), descriptors);
    ::alarm(0);
    // The standard library's removal can't go so deep.
    const std::string removal = "rm -rf -- '" + dir.file(step).string() + "' '" + dir.file(to_cut[0]).string() + "'";
    EXPECT_EQ(std::system(removal.c_str()), 0);
}

} // namespace
} // namespace vardello
