// The private run folder and its program files.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "run/vice/run_folder.hpp"
#include "scratch_folder.hpp"

namespace vardello::run {
namespace {

namespace fs = std::filesystem;

// The effective user id is part of the name, so users who share one temp folder don't share a run
// folder.
fs::path run_folder_in(const fs::path& temp) { return temp / ("vardello-run-" + std::to_string(::geteuid())); }

mode_t mode_of(const fs::path& path) {
    // lstat describes a link itself, not its target, and the zeroed struct makes a failed call
    // read as mode 0, which can't pass for 0700.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one
    // fails the comparison too.
    return info.st_mode & 07777;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(RunFolderTest, IsMadePrivateWithItsParents) {
    testing::ScratchFolder scratch;
    const fs::path temp = scratch / "a/b"; // missing parents are made
    const mode_t old_mask = ::umask(0);    // a permissive mask must not widen it
    // The mask belongs to the whole process, so it is put back before the first ASSERT, which on
    // failure would return and leave it at 0 for later tests.
    auto folder = open_run_folder(temp);
    ::umask(old_mask);
    ASSERT_TRUE(folder) << folder.error().text();
    EXPECT_EQ(folder->path(), run_folder_in(temp));
    EXPECT_EQ(mode_of(run_folder_in(temp)), 0700u);

    // One of ours that someone opened up is made private again.
    ::chmod(run_folder_in(temp).c_str(), 0777);
    ASSERT_TRUE(open_run_folder(temp));
    EXPECT_EQ(mode_of(run_folder_in(temp)), 0700u);
}

TEST(RunFolderTest, AnotherUsersFolderOrALinkInItsPlaceIsRefused) {
    testing::ScratchFolder scratch;
    fs::create_directories(run_folder_in(scratch.path()));
    // Giving a folder to another user id takes privilege, so without it the test stops here.
    ASSERT_EQ(::chown(run_folder_in(scratch.path()).c_str(), ::geteuid() + 4321, ::getegid()), 0)
        << "the tests run as root";
    const auto refused = open_run_folder(scratch.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), run_folder_in(scratch.path()).string() +
                                          " belongs to another user: remove it, or set TMPDIR to a folder of your own");

    testing::ScratchFolder other;
    fs::create_directories(other / "elsewhere");
    const mode_t before = mode_of(other / "elsewhere");
    // The link's target is our own folder, so a check of the owner that followed the link would
    // pass; the link itself has to be noticed.
    fs::create_directory_symlink(other / "elsewhere", run_folder_in(other.path()));
    const auto linked = open_run_folder(other.path());
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().text(), run_folder_in(other.path()).string() +
                                         " isn't a folder of its own (a link or a file stands in its place): remove it");
    EXPECT_EQ(mode_of(other / "elsewhere"), before); // the link's target is left as it was
}

// Run n = 3 deletes the file of run 0 and keeps those of runs 1 and 2; other processes' files
// and names whose rest is no number stay.
TEST(RunFolderTest, PruningKeepsTheTwoRunsBeforeAndEverythingNotOurs) {
    testing::ScratchFolder scratch;
    auto folder = open_run_folder(scratch.path());
    ASSERT_TRUE(folder);
    const std::string prefix = program_file_prefix(4242);
    EXPECT_EQ(prefix, "show-4242-");
    // show-42420-0.prg shares the digits but not the dash after them, and 4294967296 is one more
    // than 32 bits hold.
    const std::set<std::string> kept = {"show-4242-1.prg", "show-4242-2.prg", "show-42420-0.prg",
                                        "show-4243-0.prg", "show-4242-abc.prg", "show-4242-.prg",
                                        "show-4242-4294967296.prg", "show-4242--1.prg", "other.prg"};
    // These all count as run 0: a plus sign is accepted, and a missing or double extension makes
    // no difference.
    const std::set<std::string> deleted = {"show-4242-0.prg", "show-4242-+0.prg", "show-4242-0", "show-4242-0.a.b"};
    for (const auto& set : {kept, deleted})
        for (const std::string& name : set) std::ofstream(folder->path() / name) << "x";
    prune_program_files(*folder, prefix, 3);
    // Comparing the whole set catches a file left behind as well as one deleted too many.
    EXPECT_EQ(names_in(folder->path()), kept);

    // The first runs delete nothing.
    prune_program_files(*folder, prefix, 0);
    // For n = 2 the two runs before are 0 and 1, so nothing is old enough; for n = 0 an unsigned n
    // - 2 would wrap round and take runs 1 and 2 as well.
    prune_program_files(*folder, prefix, 2);
    EXPECT_EQ(names_in(folder->path()), kept);
}

TEST(RunFolderTest, AProgramFileIsWrittenAfreshAndALinkInItsPlaceIsNotFollowed) {
    testing::ScratchFolder scratch;
    auto folder = open_run_folder(scratch.path());
    ASSERT_TRUE(folder);
    std::ofstream(scratch / "outside") << "keep me";
    fs::create_symlink(scratch / "outside", folder->path() / "show-1-5.prg");
    // The length is given because the third byte is zero and would end a plain literal.
    const std::string bytes("\x01\x08\x00\xff", 4);
    const auto path = write_program_file(
        *folder, "show-1-5.prg", std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_EQ(*path, folder->path() / "show-1-5.prg");
    // symlink_status doesn't follow links, so a link still in place would show here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*path)));
    EXPECT_EQ(read_file(*path), bytes);
    EXPECT_EQ(read_file(scratch / "outside"), "keep me");

    // An older, longer file of the same name is replaced whole.
    const std::string shorter("\x01\x08\x60", 3);
    ASSERT_TRUE(write_program_file(
        *folder, "show-1-5.prg", std::span(reinterpret_cast<const std::uint8_t*>(shorter.data()), shorter.size())));
    // Three bytes replace four: written over the old file without truncation, they would leave its
    // last byte, 0xff, at the end.
    EXPECT_EQ(read_file(*path), shorter);
}

} // namespace
} // namespace vardello::run
