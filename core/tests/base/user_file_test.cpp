// The safe write of user files: a write killed part way or failing leaves the old file as it
// was and no temp behind; the system calls it makes, seen by strace; the permission bits kept.
// And the whole-file reader's refusals.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/user_file.hpp"
#include "external_tool.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

const std::string kOld = "the old project, whole";

std::string big_text() { return std::string(256 * 1024, 'x'); }

TEST(AtomicWrite, AWriteKilledByTheFileSizeLimitKeepsTheOldFile) {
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
    EXPECT_TRUE(fs::exists(target + ".tmp"));
    // The next save gets past the stale temp.
    ASSERT_TRUE(write_file_atomically(target, "new").has_value());
    EXPECT_EQ(testing::read_text(target), "new");
    EXPECT_FALSE(fs::exists(target + ".tmp"));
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
                                 !fs::exists(target + ".tmp");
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

    fs::create_directory(target + ".tmp");
    auto blocked = write_file_atomically(target, "x");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(engine_error_display(blocked.error()), "File exists (os error 17)");
    EXPECT_TRUE(fs::is_directory(target + ".tmp"));
    fs::remove(target + ".tmp");
    EXPECT_EQ(testing::read_text(target), kOld);

    fs::create_directory(dir.file("folder"));
    auto onto_folder = write_file_atomically(dir.file("folder").string(), "x");
    ASSERT_FALSE(onto_folder.has_value());
    EXPECT_EQ(engine_error_display(onto_folder.error()), "Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(dir.file("folder.tmp")));
}

TEST(AtomicWrite, KeepsPermissionBitsAndNeverFollowsALinkAtTheTemp) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("p.vardello").string();
    testing::write_text(target, kOld);
    ::chmod(target.c_str(), 0600);
    ASSERT_TRUE(write_file_atomically(target, "new").has_value());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A link planted at the temp path is removed, not written through.
    testing::write_text(dir.file("victim"), "keep");
    fs::create_symlink(dir.file("victim"), target + ".tmp");
    ASSERT_TRUE(write_file_atomically(target, "newer").has_value());
    EXPECT_EQ(testing::read_text(dir.file("victim")), "keep");
    EXPECT_EQ(testing::read_text(target), "newer");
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
    const auto temp_open = trace.find("\"" + target + ".tmp\", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC");
    ASSERT_NE(temp_open, std::string::npos) << trace;
    const auto file_sync = trace.find("fsync(", temp_open);
    ASSERT_NE(file_sync, std::string::npos) << trace;
    const auto rename = trace.find("rename", file_sync);
    ASSERT_NE(rename, std::string::npos) << trace;
    EXPECT_NE(trace.find(target + "\"", rename), std::string::npos);
    const auto folder_open = trace.find("\"" + dir.path().string() + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY", rename);
    ASSERT_NE(folder_open, std::string::npos) << trace;
    EXPECT_NE(trace.find("fsync(", folder_open), std::string::npos) << trace;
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
}

} // namespace
} // namespace vardello
