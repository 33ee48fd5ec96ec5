// Finding the emulators in a temporary tree, with the environment and the fixed folders given as
// values.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "run/vice/search.hpp"
#include "scratch_folder.hpp"

namespace vardello::run {
namespace {

namespace fs = std::filesystem;

// Checks which path the emulator search returns, and in which order it tries the preference,
// VARDELLO_VICE, PATH and the fixed folders. SetUp fills a scratch tree with small scripts that
// these tests look up but never run, and bare() gives a search environment whose folders lie
// inside that tree. Each test adds its own variables to that environment and compares the answer
// with a path in the tree. Two further tests cover the choice between the two emulators and the
// environment read from the real process.
class ViceSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tree_.path().empty());
        // Which files are absent matters as much as which exist: xscpu64 is in none of usr, local
        // and snap, so the case that expects nothing for it can hold. The files in work are bait,
        // returned only if the search wrongly looks there.
        for (const char* file : {"pref/x64sc-wrapper", "upper/XSCPU64", "opt/bin/x64sc", "opt/bin/xscpu64",
                                 "both/x64sc", "both/bin/x64sc", "work/x64sc", "work/bin/x64sc", "work/xscpu64",
                                 "rel/x64sc", "p1/x64sc", "p1/xscpu64", "local/x64sc", "snap/x64sc",
                                 "env/x64sc", "env/xscpu64"})
            make_file(file, fs::perms::owner_all);
        make_file("noexec/x64sc", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(tree_ / "empty");
        fs::create_directories(tree_ / "p0/x64sc"); // a folder with the name: no regular file
        // Stays empty, so a search of the fixed folders has to go on to local, and a search of usr
        // alone finds nothing.
        fs::create_directories(tree_ / "usr");
        fs::create_symlink(tree_ / "opt/bin/x64sc", tree_ / "linked");
    }

    void make_file(const std::string& relative, fs::perms perms) {
        const fs::path path = tree_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        // Set after the write, and it replaces the mode the file was created with, so noexec/x64sc
        // has no execute bit whatever the umask.
        fs::permissions(path, perms);
    }

    // No environment at all, the fixed folders inside the tree, the tree's "work" folder as the
    // working folder (which the search must never look into).
    SearchEnvironment bare() const {
        SearchEnvironment environment;
        environment.working_folder = tree_ / "work";
        // Both local and snap hold x64sc, so a result of local/x64sc shows that the order of this
        // list decides.
        environment.fixed_folders = {tree_ / "usr", tree_ / "local", tree_ / "snap"};
        return environment;
    }

    // Joins without normalising, so "work/../rel/x64sc" keeps its dots and matches only a result
    // that keeps them too.
    std::string at(const std::string& relative) const { return (tree_ / relative).string(); }

    testing::ScratchFolder tree_;
};

// In the three inputs, none means not set at all, while "" means set but empty; the cases try
// both.
struct SearchCase {
    const char* name;
    bool supercpu;
    std::optional<std::string> configured; // "@x" stands for the tree's x
    std::optional<std::string> vardello_vice;
    std::optional<std::string> path;       // pieces "@x" stand for the tree's x
    std::optional<std::string> expected;   // relative to the tree; none: not found
};

TEST_F(ViceSearchTest, EdgeCases) {
    // Works piece by piece between colons: "@p0:@p1" becomes the tree's p0, a colon, and the
    // tree's p1. Pieces without "@", empty ones included, pass through unchanged, so ":@p1:" keeps
    // its leading and trailing colon.
    const auto expand = [&](const std::optional<std::string>& text) -> std::optional<std::string> {
        if (!text) return std::nullopt;
        std::string out;
        std::string_view rest = *text;
        while (true) {
            const auto colon = rest.find(':');
            // Without a further colon the count is npos and the piece is all that remains, so the
            // last piece is added before the loop ends.
            std::string piece(rest.substr(0, colon));
            out += piece.starts_with("@") ? at(piece.substr(1)) : piece;
            if (colon == std::string_view::npos) break;
            out += ':';
            rest.remove_prefix(colon + 1);
        }
        return out;
    };
    // A relative PATH piece that leads from the test's own working folder into the tree's "work".
    const std::string relative_work = fs::relative(tree_ / "work", fs::current_path()).string();
    // If this path were absolute, the case for skipped PATH pieces would find work/x64sc and no
    // longer test a relative piece.
    ASSERT_FALSE(fs::path(relative_work).is_absolute());

    const std::vector<SearchCase> cases = {
        {"a file preference is taken unchanged for x64sc", false, "@pref/x64sc-wrapper", "@env", "@p1",
         "pref/x64sc-wrapper"},
        {"for xscpu64 the preference's folder lacks it: on to VARDELLO_VICE", true, "@pref/x64sc-wrapper", "@env",
         "@p1", "env/xscpu64"},
        {"... and on to PATH", true, "@pref/x64sc-wrapper", std::nullopt, "@p1", "p1/xscpu64"},
        {"a preference named XSCPU64 for a SuperCPU picture", true, "@upper/XSCPU64", std::nullopt, "@p1",
         "upper/XSCPU64"},
        {"a preference naming x64sc finds xscpu64 beside it", true, "@opt/bin/x64sc", std::nullopt, "@p1",
         "opt/bin/xscpu64"},
        {"a folder preference, the emulator in its bin", false, "@opt", std::nullopt, "@p1", "opt/bin/x64sc"},
        {"the folder itself comes before its bin", false, "@both", std::nullopt, "@p1", "both/x64sc"},
        {"a folder without an emulator: the search goes on", false, "@empty", "@env", "@p1", "env/x64sc"},
        {"VARDELLO_VICE as a folder", true, std::nullopt, "@env", "@p1", "env/xscpu64"},
        {"an empty preference is ignored, not the working folder", false, "", std::nullopt, "@p1", "p1/x64sc"},
        {"an empty VARDELLO_VICE is unset", false, std::nullopt, "", "@p1", "p1/x64sc"},
        {"a relative preference is made absolute", false, "../rel/x64sc", std::nullopt, "@p1", "work/../rel/x64sc"},
        {"a relative VARDELLO_VICE is made absolute", false, std::nullopt, "bin", "@p1", "work/bin/x64sc"},
        {"empty and relative PATH pieces are skipped", false, std::nullopt, std::nullopt,
         ":" + relative_work + "::bin:@p1:", "p1/x64sc"},
        {"a folder named like the emulator is no file", false, std::nullopt, std::nullopt, "@p0:@p1", "p1/x64sc"},
        {"the first PATH folder that has it wins", false, std::nullopt, std::nullopt, "@local:@p1:@local",
         "local/x64sc"},
        {"a link to the emulator is returned as the link", false, std::nullopt, "@linked", "@p1", "linked"},
        {"a file without execute permission is found", false, "@noexec", std::nullopt, "@p1", "noexec/x64sc"},
        {"the fixed folders in order: /usr/local/bin before /snap/bin", false, std::nullopt, std::nullopt,
         std::nullopt, "local/x64sc"},
        {"nothing for xscpu64 anywhere", true, "@empty", "@empty", "@p0", std::nullopt},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no variable carries over from the one before.
        SearchEnvironment environment = bare();
        environment.vardello_vice = expand(c.vardello_vice);
        environment.path = expand(c.path);
        const auto found = find_vice_executable(c.supercpu, expand(c.configured), environment);
        // A case that expects nothing ends here, before the result is dereferenced below.
        if (!c.expected) {
            EXPECT_FALSE(found) << found->string();
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->is_absolute());
        EXPECT_EQ(found->string(), at(*c.expected));
    }
}

TEST_F(ViceSearchTest, LocateGivesTheEmulatorRecordOrSaysWhatIsMissing) {
    SearchEnvironment environment = bare();
    environment.path = at("p1");
    // The first port goes to x64sc and the second to xscpu64, as the two expected records show.
    const VicePorts ports{41000, 41001};
    EXPECT_EQ(locate_vice(false, std::nullopt, environment, ports),
              (ViceEmulator{tree_ / "p1/x64sc", 41000, false, false}));
    EXPECT_EQ(locate_vice(true, std::nullopt, environment, ports),
              (ViceEmulator{tree_ / "p1/xscpu64", 41001, false, true}));
    // With no ports passed, the defaults apply, and they differ between the two emulators.
    EXPECT_EQ(locate_vice(false, std::nullopt, environment)->monitor_port, 6564);
    EXPECT_EQ(locate_vice(true, std::nullopt, environment)->monitor_port, 6565);

    environment = bare();
    // Leaves out local, whose x64sc would otherwise be found; PATH is unset again as well.
    environment.fixed_folders = {tree_ / "usr"};
    const auto missing = locate_vice(false, std::nullopt, environment);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), RunError::message("VICE (x64sc) wasn't found: set VICE's path in the settings, or put "
                                                 "x64sc on the PATH"));
    // An empty preference ends in the same kind of message as none, here naming xscpu64.
    EXPECT_EQ(locate_vice(true, "", environment).error().text(),
              "VICE's SuperCPU emulator (xscpu64) wasn't found: set VICE's path in the settings, or put xscpu64 on "
              "the PATH");
}

TEST(ViceEmulatorChoiceTest, OnlyTheSuperCpuModeNeedsXscpu64) {
    // Runs over the whole enumeration, so a newly added mode is expected to use x64sc unless its
    // key is koalascpu.
    for (std::size_t i = 0; i < kModeCount; ++i) {
        const Mode mode = static_cast<Mode>(i);
        EXPECT_EQ(needs_supercpu(mode), kModeKeys[i] == "koalascpu") << kModeKeys[i];
    }
    EXPECT_EQ(vice_executable_name(needs_supercpu(Mode::koalascpu)), "xscpu64");
    EXPECT_EQ(vice_executable_name(needs_supercpu(Mode::koala)), "x64sc");
}

TEST(ViceEmulatorChoiceTest, TheProcessEnvironmentIsReadAsItIs) {
    const SearchEnvironment environment = SearchEnvironment::of_process();
    // Compares presence only: a PATH that is set but empty must still count as a value.
    EXPECT_EQ(environment.path.has_value(), std::getenv("PATH") != nullptr);
    EXPECT_EQ(environment.working_folder, fs::current_path());
    // Vector equality includes the order, which is the order of the search.
    EXPECT_EQ(environment.fixed_folders, (std::vector<fs::path>{"/usr/bin", "/usr/local/bin", "/snap/bin"}));
}

} // namespace
} // namespace vardello::run
