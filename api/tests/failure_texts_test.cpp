// The boundary's failure sentences and its two path operations.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "api/reply/failure_texts.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"
#include "external_tool.hpp"

namespace vardello::api {
namespace {

using ScratchFolder = vardello::testing::ScratchDir;

// The name shown is the last part of the path, with trailing slashes and "." parts passed over, so
// a/b/. gives b. A path that ends in ".." or has no such part comes back whole, and a byte that
// isn't UTF-8 is shown as U+FFFD.
TEST(FailureTextsTest, FileDisplayNames) {
    const struct {
        std::string_view path;
        std::string_view name;
    } cases[] = {
        {"a/b/", "b"},       {"a/b/.", "b"},          {"a/..", "a/.."},        {"/", "/"},
        {"/home/x/pic.png", "pic.png"}, {"pic.png", "pic.png"}, {".", "."},   {"", ""},
        {"a/./b", "b"},      {"/..", "/.."},          {"d/x\xFF.png", "x\uFFFD.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_display_name(c.path), c.name) << c.path;
}

// Two paths are the same file when they lead to the same place on disk, whatever their spelling: a
// link is followed and d/../d/x is resolved.
TEST(FailureTextsTest, SameFileThroughLinksAndDotDot) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder.file("d"));
    vardello::testing::write_text(folder.file("d/x"), "x");
    vardello::testing::write_text(folder.file("y"), "y");
    std::filesystem::create_symlink(folder.file("d/x"), folder.file("link"));
    EXPECT_TRUE(same_file(folder.file("d/x"), folder.file("link")));
    EXPECT_TRUE(same_file(folder.file("d/../d/x"), folder.file("d/x")));
    EXPECT_FALSE(same_file(folder.file("d/x"), folder.file("y")));
    // A path that leads nowhere is no file, so it doesn't match even its own spelling.
    EXPECT_FALSE(same_file(folder.file("missing"), folder.file("missing")));
    EXPECT_FALSE(same_file(folder.file("d/x"), folder.file("missing")));
}

// The sentence names the second argument, here a.vardello whatever the path; the path is there to
// look at the file again. With the same JSON error, a file holding an object with a "vardello"
// number gets the older-version wording, while text that doesn't parse, an array, a missing file
// and a folder get the damaged wording.
TEST(FailureTextsTest, OpenFailureReasons) {
    ScratchFolder folder;
    const std::string older = folder.file("older.vardello");
    vardello::testing::write_text(older, R"({"vardello": 3, "layers": 5})");
    const std::string broken = folder.file("broken.vardello");
    vardello::testing::write_text(broken, R"({"vardello": 3, "bad": })");
    const std::string array = folder.file("array.vardello");
    vardello::testing::write_text(array, R"([1, 2])");
    // Column 27 is where the 5 stands in the older file, counted from 1: the value of "layers",
    // where the error wants a sequence. The sentence carries this position behind the message.
    const EngineError json_error = EngineError::json("invalid type: integer `5`, expected a sequence", 1, 27);
    const struct {
        std::string path;
        EngineError error;
        std::string expected;
    } cases[] = {
        {older, EngineError::io(EACCES), "Couldn't open a.vardello: it is in use or can't be read (access denied)."},
        {older, EngineError::io(EPERM), "Couldn't open a.vardello: it is in use or can't be read (access denied)."},
        {older, json_error,
         "Couldn't open a.vardello: it was saved by an older or different version of Vardello "
         "(invalid type: integer `5`, expected a sequence at line 1 column 27)."},
        {broken, json_error,
         "Couldn't open a.vardello: it isn't a Vardello project, or it is damaged "
         "(invalid type: integer `5`, expected a sequence at line 1 column 27)."},
        {array, json_error,
         "Couldn't open a.vardello: it isn't a Vardello project, or it is damaged "
         "(invalid type: integer `5`, expected a sequence at line 1 column 27)."},
        {folder.file("gone"), json_error,
         "Couldn't open a.vardello: it isn't a Vardello project, or it is damaged "
         "(invalid type: integer `5`, expected a sequence at line 1 column 27)."},
        // A folder fails the regular-file check: unreadable, so damaged.
        {folder.path(), json_error,
         "Couldn't open a.vardello: it isn't a Vardello project, or it is damaged "
         "(invalid type: integer `5`, expected a sequence at line 1 column 27)."},
        {older, EngineError::message("it is damaged..."), "Couldn't open a.vardello: it is damaged."},
        {older, EngineError::message("this project was saved by a newer Vardello"),
         "Couldn't open a.vardello: this project was saved by a newer Vardello."},
        {older, EngineError::io(ENOENT), "Couldn't open a.vardello: No such file or directory (os error 2)."},
        {older, EngineError::image("bad header"), "Couldn't open a.vardello: couldn't read the picture: bad header."},
    };
    // Dots at the end of a message are trimmed before the sentence's own full stop, so "it is
    // damaged..." ends in one. EACCES and EPERM share a sentence; ENOENT gets the system's text
    // with its number.
    for (const auto& c : cases) EXPECT_EQ(open_failure_text(c.path, "a.vardello", c.error), c.expected) << c.path;
    EXPECT_EQ(open_failure_text(older, "the unsaved work", EngineError::io(EACCES)),
              "Couldn't open the unsaved work: it is in use or can't be read (access denied).");
}

TEST(FailureTextsTest, MissingFileTexts) {
    ScratchFolder folder;
    EXPECT_EQ(missing_file_text(folder.file("gone.vardello")), "gone.vardello isn't there any more (moved or deleted?).");
    vardello::testing::write_text(folder.file("back.vardello"), "{}");
    // A file that has come back since the failed read can't be called gone, so the plain read
    // failure is told instead.
    EXPECT_EQ(missing_file_text(folder.file("back.vardello")), "Couldn't read back.vardello: not found");
}

// The kind is taken from the errno an error was made with, not from its words: the message "No
// such file" isn't a not-found error.
TEST(FailureTextsTest, IoErrorsKeepTheirKind) {
    EXPECT_TRUE(EngineError::io(ENOENT).is_not_found());
    EXPECT_FALSE(EngineError::io(ENOENT).is_permission_denied());
    EXPECT_TRUE(EngineError::io(EACCES).is_permission_denied());
    EXPECT_TRUE(EngineError::io(EPERM).is_permission_denied());
    EXPECT_FALSE(EngineError::io_text("the file is larger than 512 MiB").is_not_found());
    EXPECT_FALSE(EngineError::message("No such file").is_not_found());
    EXPECT_EQ(error_message(EngineError::io(EACCES)), "Permission denied (os error 13)");
    EXPECT_EQ(io_error_message(ENOENT), "No such file or directory (os error 2)");
}

TEST(AppTest, InstanceIdsCountTheProcesssApps) {
    ScratchFolder folder;
    App first(folder.path());
    App second(folder.path());
    // The id ends in the pid and the counter, so the digits behind the last dash are the counter.
    const auto counter = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
    // Both Apps share one pid; the counter keeps their ids apart, and with them the names of their
    // recovery copies.
    EXPECT_EQ(counter(second.instance_id()), counter(first.instance_id()) + 1);
    const std::string pid = "-" + std::to_string(::getpid()) + "-";
    EXPECT_NE(first.instance_id().find(pid), std::string::npos) << first.instance_id();
    // A negative first number is written as 0, so the id doesn't begin with a dash.
    EXPECT_EQ(instance_id_text(-5, 12, 0), "0-12-0");
    EXPECT_EQ(first.recovery_folder(), folder.path().string() + "/recovery");
    EXPECT_EQ(recovery_copy_path(first), folder.path().string() + "/recovery/" + first.instance_id() + ".vardello");
}

TEST(AppTest, RemovingTheOwnRecoveryCopyIgnoresFailures) {
    ScratchFolder folder;
    App app(folder.path());
    // Not even the recovery folder exists at this point, and the call still has to return quietly.
    remove_own_recovery_copy(app); // nothing there
    std::filesystem::create_directory(app.recovery_folder());
    vardello::testing::write_text(recovery_copy_path(app), "{}");
    // A copy under another instance's name has to survive the removal.
    vardello::testing::write_text(app.recovery_folder() + "/other.vardello", "{}");
    remove_own_recovery_copy(app);
    EXPECT_FALSE(std::filesystem::exists(recovery_copy_path(app)));
    EXPECT_TRUE(std::filesystem::exists(app.recovery_folder() + "/other.vardello"));
}

// A group goes back to its state in before if now still equals after in it. Tone has a new
// contrast, so the whole group stays, gamma 2.0 included; palette, dither and pixel aspect weren't
// touched since and go back to the defaults.
TEST(AppTest, RebaseBakeSettingsPutsBackOnlyTheGroupsLeftAsTheyWere) {
    Settings before = settings_default();
    Settings after = settings_default();
    after.tone.gamma = 2.0f;
    after.palette = "pepto";
    after.dither.method = DitherMethod::none;
    after.frame.aspect = Aspect::pal;

    Settings now = after;
    now.tone.contrast = 1.5f; // the user changed tone since
    now.frame.zoom = 3.0;     // not part of any group
    rebase_bake_settings(bake_snapshot(before), bake_snapshot(after), now);
    EXPECT_EQ(now.tone.gamma, 2.0f);
    EXPECT_EQ(now.tone.contrast, 1.5f);
    EXPECT_EQ(now.palette, "colodore");
    EXPECT_EQ(now.dither.method, before.dither.method);
    EXPECT_EQ(now.frame.aspect, Aspect::square);
    EXPECT_EQ(now.frame.zoom, 3.0);

    // A NaN never equals, so its group stays.
    Settings nan_after = after;
    nan_after.tone.gamma = std::nanf("");
    Settings with_nan = nan_after;
    rebase_bake_settings(bake_snapshot(before), bake_snapshot(nan_after), with_nan);
    EXPECT_TRUE(std::isnan(with_nan.tone.gamma));
    EXPECT_EQ(with_nan.palette, "colodore");
    // A snapshot holding a NaN isn't even equal to itself: its fields are compared as numbers, not
    // as bytes.
    EXPECT_FALSE(api_settings_eq(bake_snapshot(nan_after), bake_snapshot(nan_after)));
}

} // namespace
} // namespace vardello::api
