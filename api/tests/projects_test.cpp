// The project commands end to end through the channel: autosave and the recovery folder (with
// locks held by other processes and by a second App of this process), recovering and discarding
// left copies, opening and saving project files with their refusals, and the preset commands.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "api/projects/project_commands.hpp"
#include "api/projects/recovery_files.hpp"
#include "api/reply/failure_texts.hpp"
#include "api/state/app.hpp"
#include "call_driver.hpp"
#include "document/document.hpp"
#include "document/layers.hpp"
#include "external_tool.hpp"
#include "json/input.hpp"
#include "project/project.hpp"
#include "project/source_paths.hpp"
#include "settings/bake_snapshot.hpp"

// Drives the commands through `call` on an App whose data folder is a scratch folder, then checks
// the JSON reply, the files on disk and the document itself. Helpers paint one pixel, snapshot a
// folder's bytes, probe flock locks and set file times, so a test can state what changed and what
// did not. Left work comes from three places: copies written by hand, a second App that goes out
// of scope, and a child process ended by SIGKILL. Document locks are taken in short scopes or
// single statements, so that they are given back before the next command runs.
extern char** environ;

namespace vardello::api {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::CallResult;
using vardello::testing::read_text;
using vardello::testing::run_in;
using vardello::testing::write_text;
using ScratchFolder = vardello::testing::ScratchDir;

// One text answers for an id that is malformed, one that is held by a live instance and one that
// is the caller's own, so a reply doesn't tell these cases apart.
constexpr std::string_view kGone = "That unsaved work isn't there any more.";

// A hand edit as one paint step: the document is dirty afterwards.
void paint_one(App& app, std::uint32_t index, std::uint8_t colour) {
    // The span below points at this local, which lives until the edit is applied. The temporary
    // from lock_document lasts to the end of that statement, so the document is free again when
    // the test makes its next call.
    const PaintPixel pixel{index, colour};
    document_apply_edits(*app.lock_document(), "Paint", std::span(&pixel, 1));
}

// Every file below the folder with its bytes, to show that nothing changed.
std::map<std::string, std::string> contents(const fs::path& folder) {
    // The map sorts by relative path, so two snapshots compare equal whatever order the directory
    // iterator gives. Times and permissions are not part of it: a file rewritten with the same
    // bytes looks unchanged.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Folders get a marker in place of bytes, so a folder that was newly made, even an empty
        // one, also shows up as a difference.
        out[name] = entry.is_regular_file() ? read_text(entry.path()) : "<folder>";
    }
    return out;
}

// The ids keep the order of the reply, which lets callers compare whole vectors. The check is an
// EXPECT because googletest's ASSERT macros need a function that returns void.
std::vector<std::string> listed_ids(App& app) {
    const CallResult reply = call(app, "recovery");
    EXPECT_FALSE(reply.failed()) << reply.error();
    std::vector<std::string> ids;
    for (const auto& copy : reply.json["copies"]) ids.push_back(copy["id"].get<std::string>());
    return ids;
}

// The whole entry of one copy, or JSON null when the id isn't listed, so reading a member of the
// result then gives null too and the caller's comparison fails.
nlohmann::json listed(App& app, std::string_view id) {
    const CallResult reply = call(app, "recovery");
    for (const auto& copy : reply.json["copies"])
        if (copy["id"] == id) return copy;
    return nullptr;
}

// Whether another open file description holds the file's lock now.
bool lock_held(const std::string& lock_file) {
    // flock locks belong to the open file description, so this fresh open conflicts even with a
    // lock that an App of this same process holds. Without O_CREAT the probe never makes the file,
    // and one that can't be opened counts as not held.
    const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // LOCK_NB makes a conflict return at once. Any errno other than EWOULDBLOCK is not taken for a
    // held lock, and errno is read before close can change it. If the lock was free, the probe has
    // it for a moment and closing the descriptor gives it back.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// A process of our own that holds flock(2) on the file until it is killed by its pid: the shell
// takes the lock on its descriptor 9 with util-linux flock and becomes sleep, keeping it.
class OutsideLockHolder {
public:
    explicit OutsideLockHolder(const std::string& lock_file) : lock_file_(lock_file) {
        // `9>>` creates the file when it is missing and keeps its content. The last exec puts
        // sleep in the shell's place under the same pid with descriptor 9 still open; were sleep a
        // child of the shell, killing the shell would leave the lock held. The 60 seconds bound
        // how long a stray holder can last. The path stands in single quotes, so it must not
        // contain one.
        const std::string script = "exec 9>>'" + lock_file + "' && flock 9 && exec sleep 60";
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        // posix_spawn returns its error number and leaves the pid unspecified on failure, so -1 is
        // stored to mark that there is no process.
        if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~OutsideLockHolder() { end(); }
    // A copy would hold the same pid and signal it a second time, after it was reaped and perhaps
    // given to another process.
    OutsideLockHolder(const OutsideLockHolder&) = delete;
    OutsideLockHolder& operator=(const OutsideLockHolder&) = delete;

    bool started() const { return pid_ > 0; }
    void end() {
        // Lets a test call end() early and the destructor call it again. The guard is essential:
        // kill with pid -1 would signal every process this user may signal, and pid 0 the caller's
        // whole process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Once reaped, the pid may be reused by the system, so it is forgotten at once.
        pid_ = -1;
        // On a loaded machine the lock was seen held for a moment after the holder was reaped
        // (16 parallel runs failed 22 times in 160): what follows expects it free.
        for (int i = 0; i < 1000 && lock_held(lock_file_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    std::string lock_file_;
    // -1 stands for no process: not yet spawned, failed to spawn, or already reaped.
    pid_t pid_ = -1;
};

// Waits (up to 10 s) until flock -n on the file fails: someone holds it.
bool held_elsewhere(const std::string& lock_file) {
    for (int i = 0; i < 1000; ++i) {
        // A probe that comes before the holder takes the lock itself for a moment. That does no
        // harm, because the holder's `flock 9` has no -n and simply waits its turn.
        if (lock_held(lock_file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Sets the file's modification time to now plus the offset, to the nanosecond.
void set_modified(const std::string& path, std::chrono::nanoseconds offset) {
    // The clock is read anew at each call, so the offsets of several files set one after another
    // are measured from slightly different moments.
    const FileTime now = wall_clock_now();
    const auto at = std::chrono::seconds(now.first) + std::chrono::nanoseconds(now.second) + offset;
    // floor rounds towards the past, so the remainder passed to utimensat stays within 0 to
    // 999,999,999 even for a time before 1970. For example, 1000.2 s with an offset of -59 s gives
    // 941 s and 200,000,000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(seconds.count()), static_cast<long>((at - seconds).count())}};
    // A failed ASSERT here leaves only this helper: the test that called it records the failure
    // but runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(AutosaveTest, WritesOneCopyOnlyForUnsavedWorkUnderARealFlock) {
    ScratchFolder data;
    App app(data.path());
    EXPECT_EQ(call(app, "autosave").json, nlohmann::json::parse(R"({"saved": false})"));
    EXPECT_FALSE(fs::exists(app.recovery_folder())) << "a clean document creates nothing";

    // The first edit makes the document unsaved, and from here autosave has something to write.
    paint_one(app, 5, 3);
    EXPECT_EQ(call(app, "autosave").json, nlohmann::json::parse(R"({"saved": true})"));
    const std::string copy = recovery_copy_path(app);
    const std::string lock = recovery_lock_path(app, app.instance_id());
    struct stat folder{};
    ASSERT_EQ(::stat(app.recovery_folder().c_str(), &folder), 0);
    // The mask keeps the permission bits alone: the folder is open to its owner and to nobody
    // else.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const std::string first = read_text(copy);

    // Another pixel and another colour, so the second copy must differ from the first in its
    // bytes.
    paint_one(app, 6, 4);
    EXPECT_EQ(call(app, "autosave").json["saved"], true);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(app.recovery_folder())) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    // The exact list shows that two autosaves leave one copy and one lock, with no temporary file
    // beside them.
    EXPECT_EQ(names, (std::vector<std::string>{app.instance_id() + ".lock", app.instance_id() + ".vardello"}));
    EXPECT_NE(read_text(copy), first) << "the second autosave rewrites the copy";
    // The two edits are the two pixels painted above. Path, source and imported are null because
    // this document was never saved as a project, opened from a picture or imported.
    EXPECT_EQ(read_recovery_meta(copy), json::Json::parse(R"({"edits": 2, "imported": null, "path": null, "source": null})"));

    // The copy is a project that reopens with both hand edits, and the document stays unsaved.
    const auto reopened = read_project(copy);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->document.edits.pixels[5], 3);
    EXPECT_EQ(reopened->document.edits.pixels[6], 4);
    // An autosave is no save: it must not clear the dirty state, or the user would no longer be
    // told that work is unsaved.
    EXPECT_EQ(call(app, "state").json["dirty"], true);

    // util-linux flock from outside sees the lock as held: exit status 1 with -n.
    ScratchFolder tool;
    EXPECT_EQ(run_in(tool, "flock -n '" + lock + "' true"), 1);
}

TEST(AutosaveTest, ALockFileThatIsALinkIsRefused) {
    ScratchFolder data;
    App app(data.path());
    // The folder is made by hand because the App doesn't create it before its first autosave, and
    // the link must already be there when that autosave opens its lock file.
    fs::create_directories(app.recovery_folder());
    write_text(data.file("elsewhere"), "");
    fs::create_symlink(data.file("elsewhere"), recovery_lock_path(app, app.instance_id()));
    paint_one(app, 0, 1);
    const CallResult reply = call(app, "autosave");
    // ELOOP is what Linux gives for opening a symbolic link with O_NOFOLLOW. Following the link
    // would put the lock on a file outside the recovery folder.
    EXPECT_EQ(reply.error(), fmt::format("Too many levels of symbolic links (os error {})", ELOOP));
    // The lock comes before the copy, so an instance that can't take its lock leaves no copy that
    // others would take for abandoned work.
    EXPECT_FALSE(fs::exists(recovery_copy_path(app)));
}

TEST(RecoveryTest, MinutesAgoRoundsDownAndRefusesTheFuture) {
    const FileTime now{1'700'000'000, 500'000'000};
    // The ages sit on both sides of each edge. One nanosecond short of 60 s is 0 minutes and
    // exactly 60 s is 1; 3600.5 s is 60. One nanosecond ahead of now has no age at all. Time zero
    // is 1,700,000,000.5 s ago, and divided by 60 and rounded down that is 28,333,333 minutes.
    const struct {
        FileTime modified;
        std::optional<std::int64_t> minutes;
    } cases[] = {
        {now, 0},
        {{now.first - 59, now.second}, 0},
        {{now.first - 60, now.second + 1}, 0},
        {{now.first - 60, now.second}, 1},
        {{now.first - 3600, 0}, 60},
        {{now.first, now.second + 1}, std::nullopt},
        {{now.first + 3600, 0}, std::nullopt},
        {{0, 0}, 28'333'333},
    };
    for (const auto& c : cases)
        EXPECT_EQ(minutes_ago(c.modified, now), c.minutes) << c.modified.first << "." << c.modified.second;
}

TEST(RecoveryTest, ListsOnlyCopiesNobodyHoldsNewestFirst) {
    ScratchFolder data;
    App app(data.path());
    const fs::path folder = app.recovery_folder();
    fs::create_directories(folder);
    // One project text serves for several copies. Its meta, 7 edits with a path and a source, must
    // come back in the listing unchanged.
    const std::string project = project_text(document_new(Mode::hires), (folder / "x.vardello").string(),
                                             json::Json::parse(R"({"edits": 7, "imported": null, "path": "/p/a.vardello", "source": "a.png"})"));
    // The first four names are well-formed ids. The other four have a letter in the id, no id,
    // another extension or a further suffix, and must not be listed although their content is a
    // good project.
    for (const char* name : {"10-1-0.vardello", "20-1-0.vardello", "30-1-0.vardello", "40-1-0.vardello",
                             "12a.vardello", ".vardello", "x.txt", "x.vardello.tmp"})
        write_text(folder / name, project);
    // The name is well-formed but the content is not, so the copy is listed with null for its
    // meta.
    write_text(folder / "50-1-0.vardello", "not a project");
    write_text(folder / "20-1-0.lock", "");                       // a copy's lock file, not held: stays
    write_text(folder / "60-1-0.lock", "");                       // a lock without its copy: deleted
    write_text(folder / "\xff\xfe.lock", "");                     // not UTF-8: passed over, stays
    // Times are set after the writes, since writing sets them anew. The ages are chosen so that
    // newest first (30, 10, 20, 40, 50) differs from the order of the names, which shows that the
    // listing really sorts by time.
    set_modified((folder / "10-1-0.vardello").string(), -std::chrono::seconds(59));
    set_modified((folder / "20-1-0.vardello").string(), -std::chrono::seconds(60));
    set_modified((folder / "30-1-0.vardello").string(), std::chrono::hours(1));
    set_modified((folder / "40-1-0.vardello").string(), -std::chrono::hours(2));
    set_modified((folder / "50-1-0.vardello").string(), -std::chrono::hours(3));

    const CallResult reply = call(app, "recovery");
    ASSERT_FALSE(reply.failed()) << reply.error();
    const nlohmann::json expected_meta = nlohmann::json::parse(R"({"edits": 7, "imported": null, "path": "/p/a.vardello", "source": "a.png"})");
    // The copy dated one hour ahead sorts first and has null for its minutes. The others round
    // down: 59 s gives 0, 60 s gives 1, two hours 120 and three hours 180.
    const nlohmann::json expected = {
        {{"id", "30-1-0"}, {"minutes_ago", nullptr}, {"meta", expected_meta}},
        {{"id", "10-1-0"}, {"minutes_ago", 0}, {"meta", expected_meta}},
        {{"id", "20-1-0"}, {"minutes_ago", 1}, {"meta", expected_meta}},
        {{"id", "40-1-0"}, {"minutes_ago", 120}, {"meta", expected_meta}},
        {{"id", "50-1-0"}, {"minutes_ago", 180}, {"meta", nullptr}},
    };
    // Comparing the whole array also proves that none of the badly named files got in.
    EXPECT_EQ(reply.json["copies"], expected);
    EXPECT_TRUE(fs::exists(folder / "20-1-0.lock"));
    EXPECT_FALSE(fs::exists(folder / "60-1-0.lock"));
    EXPECT_TRUE(fs::exists(folder / "\xff\xfe.lock"));

    // A copy that isn't a project is listed but doesn't recover.
    EXPECT_EQ(call(app, "recover", nlohmann::json{{"id", "50-1-0"}}).error(),
              "Couldn't open the unsaved work: it isn't a Vardello project, or it is damaged (expected ident at line 1 "
              "column 2).");
}

TEST(RecoveryTest, ACopyHeldByAnotherProcessIsLeftAloneUntilItEnds) {
    ScratchFolder data;
    App app(data.path());
    const fs::path folder = app.recovery_folder();
    fs::create_directories(folder);
    // The copy is complete before the holder starts, so the lock is the one thing that keeps it
    // out of the listing.
    write_text(folder / "77-9-0.vardello", project_text(document_new(Mode::koala), "x"));
    const std::string lock = (folder / "77-9-0.lock").string();
    OutsideLockHolder holder(lock);
    ASSERT_TRUE(holder.started());
    // started() says only that the shell was spawned. Without this wait the listing could run
    // before the lock is taken and find the copy free.
    ASSERT_TRUE(held_elsewhere(lock));

    EXPECT_TRUE(listed_ids(app).empty());
    // Taken before both refusals and compared after them, so neither a deleted file nor a changed
    // byte can slip by.
    const auto before = contents(folder);
    EXPECT_EQ(call(app, "recover", nlohmann::json{{"id", "77-9-0"}}).error(), kGone);
    EXPECT_EQ(call(app, "discard_recovery", nlohmann::json{{"id", "77-9-0"}}).error(), kGone);
    EXPECT_EQ(contents(folder), before);

    holder.end();
    // The same App that refused the id a moment ago now lists it: the lock is looked at anew with
    // each request.
    EXPECT_EQ(listed_ids(app), std::vector<std::string>{"77-9-0"});
    EXPECT_TRUE(fs::exists(lock)) << "a lock file whose copy is there stays";
}

TEST(RecoveryTest, ASecondAppOfThisProcessIsALiveInstance) {
    ScratchFolder data;
    App app(data.path());
    std::string other_id;
    {
        // The inner scope is the other instance's lifetime. When it ends, its lock is released but
        // its copy stays, and that is what turns the copy into left work.
        App other(data.path());
        other_id = other.instance_id();
        paint_one(other, 1, 2);
        ASSERT_EQ(call(other, "autosave").json["saved"], true);
        // Both Apps live in one process, yet the lock still separates them because flock conflicts
        // between open file descriptions and not between processes.
        EXPECT_TRUE(listed_ids(app).empty());
        EXPECT_EQ(call(app, "recover", nlohmann::json{{"id", other_id}}).error(), kGone);
        EXPECT_TRUE(listed_ids(other).empty()) << "an instance never lists its own copy";
    }
    EXPECT_EQ(listed_ids(app), std::vector<std::string>{other_id});
    // Work never saved as a project recovers without a project path.
    const CallResult recovered = call(app, "recover", nlohmann::json{{"id", other_id}});
    ASSERT_FALSE(recovered.failed()) << recovered.error();
    EXPECT_EQ(recovered.json["path"], nullptr);
    EXPECT_EQ(recovered.json["dirty"], true);
    EXPECT_EQ(recovered.json["edits"], 1);
}

TEST(RecoveryTest, IdsThatNameNoLeftCopyTouchNothing) {
    ScratchFolder data;
    App app(data.path());
    paint_one(app, 0, 1);
    // This gives the App a copy of its own, so that its own id, the last one tried below, names a
    // file that does exist.
    ASSERT_EQ(call(app, "autosave").json["saved"], true);
    const fs::path folder = app.recovery_folder();
    // Files that the refused ids would reach if they were taken as paths.
    const std::string project = project_text(document_new(Mode::koala), "x");
    // The id "../1" would climb out of the recovery folder to this file, and "1/2" would go down
    // to the one in the subfolder.
    write_text(data.file("1.vardello"), project);
    fs::create_directories(folder / "1");
    write_text(folder / "1" / "2.vardello", project);
    write_text(folder / "12a.vardello", project);
    write_text(folder / ".vardello", project);
    // The snapshot covers the whole data folder and not just the recovery folder, because an id
    // taken as a path could reach outside it.
    const auto before = contents(data.path());
    // If pasted into a path, the empty id would reach .vardello and 12a its own file. The App's
    // own id is refused as well, because its copy belongs to work that is still open.
    for (const std::string& id : {std::string(), std::string("12a"), std::string("../1"), std::string("1/2"), app.instance_id()}) {
        EXPECT_EQ(call(app, "recover", nlohmann::json{{"id", id}}).error(), kGone) << id;
        EXPECT_EQ(call(app, "discard_recovery", nlohmann::json{{"id", id}}).error(), kGone) << id;
    }
    EXPECT_EQ(contents(data.path()), before);
    // The type of the argument is checked before its meaning, so these get a message about the
    // type and not the text for missing work.
    EXPECT_EQ(call(app, "recover", nlohmann::json{{"id", 12}}).error(), "id: invalid type: integer `12`, expected a string");
    // For recover, a missing id counts as null and is refused. discard_recovery takes null or
    // nothing to mean the App's own copy, so its type check is tried with a boolean instead.
    EXPECT_EQ(call(app, "recover").error(), "id: invalid type: null, expected a string");
    EXPECT_EQ(call(app, "discard_recovery", nlohmann::json{{"id", true}}).error(),
              "id: invalid type: boolean `true`, expected a string");
}

// Another instance's unsaved work, saved as a project first and then changed, left behind.
struct LeftWork {
    // The id under which the other instance left its copy and its lock file.
    std::string id;
    std::string project;
    // The path of a picture that is never written to disk, so recovering this work must report its
    // source as missing.
    std::string source;
};

// The order matters: the source is set first, then the project is saved so that the document has a
// path, then it is painted so that there is unsaved work, then autosaved. On return the App is
// destroyed, which releases its lock and leaves the copy behind.
LeftWork leave_work(const fs::path& data, const ScratchFolder& files) {
    LeftWork left;
    App other(data);
    left.id = other.instance_id();
    left.project = files.file("p.vardello");
    left.source = files.file("gone.png");
    {
        // Held in a block of its own, so the document is given back before the save below needs
        // it.
        auto document = other.lock_document();
        auto picture = std::make_shared<DecodedPicture>();
        picture->width = 2;
        picture->height = 2;
        // Two by two pixels of four bytes each make 16 bytes.
        picture->pixels.assign(16, 255);
        document->source = SourcePicture{"gone.png", left.source, picture};
    }
    EXPECT_FALSE(call(other, "save_project", nlohmann::json{{"path", left.project}}).failed());
    // This edit comes after the save, so the project file doesn't have it and only the recovery
    // copy does.
    paint_one(other, 3, 7);
    EXPECT_EQ(call(other, "autosave").json["saved"], true);
    return left;
}

TEST(RecoveryTest, RecoverTakesTheCopyOverThenSwapsTheDocument) {
    ScratchFolder data;
    ScratchFolder files;
    App app(data.path());
    const LeftWork left = leave_work(data.path(), files);
    ASSERT_EQ(listed_ids(app), std::vector<std::string>{left.id});
    // Read before the recovery, since the entry is gone from the listing afterwards.
    const nlohmann::json meta = listed(app, left.id)["meta"];
    EXPECT_EQ(meta["path"], left.project);
    EXPECT_EQ(meta["source"], "gone.png");
    EXPECT_EQ(meta["edits"], 1);

    const CallResult reply = call(app, "recover", nlohmann::json{{"id", left.id}});
    ASSERT_FALSE(reply.failed()) << reply.error();
    // The document gets its project's path back but stays dirty, because the project file on disk
    // lacks the recovered edit.
    EXPECT_EQ(reply.json["path"], left.project);
    EXPECT_EQ(reply.json["dirty"], true);
    EXPECT_EQ(reply.json["edits"], 1);
    // The source file never existed: the copy names it, and the reply says so.
    EXPECT_EQ(reply.json["missing_source"], left.source);
    ASSERT_TRUE(reply.json.contains("note"));
    // The copy has passed to this App's own name, so the work is still on disk if this instance
    // ends before the user saves. The other instance's copy and lock are both gone.
    EXPECT_TRUE(fs::exists(recovery_copy_path(app)));
    EXPECT_FALSE(fs::exists(fs::path(app.recovery_folder()) / (left.id + ".vardello")));
    EXPECT_FALSE(fs::exists(recovery_lock_path(app, left.id)));
    EXPECT_TRUE(listed_ids(app).empty());
    EXPECT_EQ(app.lock_document()->edits.pixels[3], 7);
}

TEST(RecoveryTest, AFailedMoveLeavesTheDocumentAsItWas) {
    ScratchFolder data;
    ScratchFolder files;
    App app(data.path());
    const LeftWork left = leave_work(data.path(), files);
    // A folder stands where the App's own copy would go, and a file can't be renamed onto a
    // folder, so taking the copy over fails with EISDIR.
    fs::create_directories(recovery_copy_path(app));
    // An edit of its own lets the comparison of states below notice if the document had been
    // swapped before the move failed.
    paint_one(app, 0, 9);
    const nlohmann::json before = call(app, "state").json;
    const CallResult reply = call(app, "recover", nlohmann::json{{"id", left.id}});
    EXPECT_EQ(reply.error(), fmt::format("Is a directory (os error {})", EISDIR));
    EXPECT_EQ(call(app, "state").json, before);
    EXPECT_EQ(listed_ids(app), std::vector<std::string>{left.id}) << "the copy stays where it was";
}

TEST(RecoveryTest, DiscardDeletesACopyWithItsLockOrOnlyTheOwnCopy) {
    ScratchFolder data;
    ScratchFolder files;
    App app(data.path());
    // Neither an id nor an own copy: the call succeeds with an empty object.
    EXPECT_EQ(call(app, "discard_recovery").json, nlohmann::json::object()) << "nothing to discard is no failure";
    const LeftWork left = leave_work(data.path(), files);
    // Shows that there is a lock file to delete, so that its absence after the discard means
    // something.
    ASSERT_TRUE(fs::exists(recovery_lock_path(app, left.id)));
    EXPECT_EQ(call(app, "discard_recovery", nlohmann::json{{"id", left.id}}).json, nlohmann::json::object());
    EXPECT_FALSE(fs::exists(fs::path(app.recovery_folder()) / (left.id + ".vardello")));
    EXPECT_FALSE(fs::exists(recovery_lock_path(app, left.id)));

    paint_one(app, 0, 1);
    ASSERT_EQ(call(app, "autosave").json["saved"], true);
    // A null id means the App's own copy, the same as no id at all.
    EXPECT_EQ(call(app, "discard_recovery", nlohmann::json{{"id", nullptr}}).json, nlohmann::json::object());
    EXPECT_FALSE(fs::exists(recovery_copy_path(app)));
    // Unlike a discarded left copy, the App's own copy goes without its lock file: the instance
    // lives on and still needs the lock for its next autosave.
    EXPECT_TRUE(fs::exists(recovery_lock_path(app, app.instance_id())));
    EXPECT_TRUE(held_elsewhere(recovery_lock_path(app, app.instance_id()))) << "the lock is still held";
    EXPECT_EQ(call(app, "discard_recovery").json, nlohmann::json::object());
}

// vardello-call as a child process on pipes: one request line in, one reply line out.
class CallChild {
public:
    explicit CallChild(const fs::path& data, const fs::path& payloads) {
        int in[2];
        int out[2];
        // After this return the pid is still -1 and both streams are null, so started() is false
        // and the destructor has nothing to do. O_CLOEXEC keeps the pipe ends out of the child,
        // except for the two that dup2 puts on its descriptors 0 and 1, which lose that flag.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Named strings, because argv keeps pointers into them and they must live until the spawn
        // below.
        const std::string data_text = data.string();
        const std::string payload_text = payloads.string();
        const char* argv[] = {VARDELLO_CALL_EXE, "--data-folder", data_text.c_str(), "--payload", payload_text.c_str(), nullptr};
        if (::posix_spawn(&pid_, VARDELLO_CALL_EXE, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends are closed by now; if the parent kept the write end of the replies
        // open, reading would never meet the end of file after the child dies. fdopen takes over
        // the descriptor, so fclose closes the pipe.
        requests_ = ::fdopen(in[1], "w");
        replies_ = ::fdopen(out[0], "r");
    }
    ~CallChild() {
        // Killing comes first: if the request stream were closed before, the child would see the
        // end of its input and could finish in an orderly way.
        kill();
        if (requests_) std::fclose(requests_);
        if (replies_) std::fclose(replies_);
    }
    CallChild(const CallChild&) = delete;
    CallChild& operator=(const CallChild&) = delete;

    // The spawn and both streams must have succeeded. request() uses the streams without a look,
    // so a test has to check this first.
    bool started() const { return pid_ > 0 && requests_ && replies_; }

    // The reply's JSON to one request; null when the child answers nothing.
    nlohmann::json request(const nlohmann::json& line) {
        // Counted before sending, so the first request has number 1 and so does its payload file.
        ++count_;
        // dump() without an indent gives a single line and escapes line breaks inside strings, so
        // the newline added here marks the end of the request.
        std::fputs((line.dump() + "\n").c_str(), requests_);
        // A stream on a pipe is fully buffered. Without the flush the request would stay in this
        // process and the read below would wait forever.
        std::fflush(requests_);
        std::string reply;
        // c is an int so that EOF stays distinct from the byte 0xFF.
        for (int c = std::fgetc(replies_); c != EOF && c != '\n'; c = std::fgetc(replies_)) reply.push_back(static_cast<char>(c));
        // With exceptions turned off, an empty or broken reply gives nlohmann's discarded value
        // instead of a throw.
        return nlohmann::json::parse(reply, nullptr, false);
    }
    // Requests so far: the payload of the last one is {payloads}/{count}.bin.
    int count() const { return count_; }

    // SIGKILL by its pid: no cleaning up of any kind.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The status tells whether SIGKILL really ended the child. Had it already exited by
        // itself, waitpid would report that exit and the flag would stay false.
        killed_by_sigkill_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        pid_ = -1;
    }
    bool killed_by_sigkill() const { return killed_by_sigkill_; }

private:
    pid_t pid_ = -1;
    FILE* requests_ = nullptr;
    FILE* replies_ = nullptr;
    int count_ = 0;
    bool killed_by_sigkill_ = false;
};

// Another process's unsaved work, left by SIGKILL: the child opens a picture, saves it as a
// project, paints, renders and autosaves; this process's App takes it over and shows the same.
TEST(RecoveryAcrossProcessesTest, WorkOfAKilledProcessIsRecovered) {
    ScratchFolder data;
    ScratchFolder files;
    // `rose:` is a picture built into ImageMagick, so the test needs no image file of its own.
    ASSERT_EQ(run_in(files, "convert rose: rose.png"), 0) << read_text(files.file("tool.log"));
    const fs::path project = files.file("p.vardello");

    CallChild child(data.path(), files.path());
    ASSERT_TRUE(child.started());
    nlohmann::json reply = child.request({{"cmd", "open_file"}, {"args", {{"path", files.file("rose.png")}}}});
    ASSERT_FALSE(reply.contains("error")) << reply;
    reply = child.request({{"cmd", "save_project"}, {"args", {{"path", project}}}});
    ASSERT_FALSE(reply.contains("error")) << reply;
    ASSERT_EQ(reply["dirty"], false);
    // The size comes from the reply and is not fixed here; the stroke indexes and payload offsets
    // below are all derived from it.
    const std::uint64_t w = reply["settings"]["w"];
    const std::uint64_t h = reply["settings"]["h"];
    std::vector<std::uint8_t> strokes;
    for (std::uint32_t i = 0; i < 50; ++i) {
        // Steps of 977 scatter the strokes over the picture. As 977 is prime, the fifty indexes
        // all differ as long as w * h is at least 50 and no multiple of 977; the check at the end
        // needs that, since a later stroke on the same pixel would hide an earlier one.
        const std::uint32_t index = (i * 977u) % static_cast<std::uint32_t>(w * h);
        // Each stroke is five bytes: the index with its lowest byte first, then the colour. Stroke
        // 1 in a picture of more than 977 pixels is index 977, so D1 03 00 00 and then 01.
        for (int b = 0; b < 4; ++b) strokes.push_back(static_cast<std::uint8_t>(index >> (8 * b)));
        strokes.push_back(static_cast<std::uint8_t>(i % 16));
    }
    vardello::testing::write_bytes(files.file("strokes.bin"), strokes);
    reply = child.request({{"cmd", "paint"},
                           {"args", {{"label", "Pencil"}, {"size", {w, h}}, {"refined", false}}},
                           {"body", files.file("strokes.bin")}});
    ASSERT_FALSE(reply.contains("error")) << reply;
    ASSERT_EQ(reply["dirty"], true);
    reply = child.request({{"cmd", "render"}});
    ASSERT_FALSE(reply.contains("error")) << reply;
    // The count must be read before the next request raises it. The render is the fourth request
    // after open_file, save_project and paint, so its payload is 4.bin.
    const fs::path render_payload = files.file(std::to_string(child.count()) + ".bin");
    reply = child.request({{"cmd", "autosave"}});
    ASSERT_EQ(reply, nlohmann::json::parse(R"({"saved": true})"));
    // The child writes a payload after its reply line; the next reply shows it is written.
    const auto payload = vardello::testing::read_bytes(render_payload);
    ASSERT_GE(payload.size(), w * h);
    // The first w * h bytes of the render payload are kept to compare with this process's own
    // render further down.
    const std::vector<std::uint8_t> child_shown(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(w * h));
    child.kill();
    // Makes sure that the child had no chance to tidy up: had it ended by itself, the test would
    // show nothing about left work.
    ASSERT_TRUE(child.killed_by_sigkill());

    App app(data.path());
    const std::vector<std::string> ids = listed_ids(app);
    // The one copy must be the child's, since this App has not saved any.
    ASSERT_EQ(ids.size(), 1u);
    const std::string child_id = ids[0];
    EXPECT_NE(child_id, app.instance_id());
    const CallResult recovered = call(app, "recover", nlohmann::json{{"id", child_id}});
    ASSERT_FALSE(recovered.failed()) << recovered.error();
    EXPECT_EQ(recovered.json["path"], project.string());
    EXPECT_EQ(recovered.json["dirty"], true);
    // Unlike the work from leave_work, the source picture is still on disk here, so nothing is
    // missing and there is no note.
    EXPECT_EQ(recovered.json["missing_source"], nullptr);
    EXPECT_EQ(recovered.json["note"], nullptr);
    EXPECT_EQ(recovered.json["source"]["name"], "rose.png");
    EXPECT_TRUE(fs::exists(recovery_copy_path(app)));
    EXPECT_FALSE(fs::exists(recovery_lock_path(app, child_id)));
    EXPECT_FALSE(fs::exists(fs::path(app.recovery_folder()) / (child_id + ".vardello")));
    const CallResult rendered = call(app, "render");
    ASSERT_FALSE(rendered.failed()) << rendered.error();
    ASSERT_GE(rendered.payload.size(), w * h);
    EXPECT_TRUE(std::equal(child_shown.begin(), child_shown.end(), rendered.payload.begin()))
        << "the recovered document shows what the child showed";
    ASSERT_GE(rendered.payload.size(), 3 * w * h);
    // The third run of w * h bytes holds the hand edits, one colour per pixel. Stroke 17, for
    // instance, is index 16,609 modulo w * h and must read 1.
    for (std::uint32_t i = 0; i < 50; ++i)
        EXPECT_EQ(rendered.payload[2 * w * h + (i * 977u) % (w * h)], i % 16) << "hand edit " << i;
}

TEST(ProjectTest, OpenProjectFailures) {
    ScratchFolder folder;
    App app(folder.path());
    fs::create_directories(folder.file("d"));
    const std::string plain = folder.file("d/x.vardello");
    // The columns follow from the texts. In the palette case 40 characters come before the opening
    // quote at column 41, the 5,000 letters end at 5,041 and the closing quote is column 5,042,
    // where the error is reported.
    const struct {
        std::string path;
        std::string text;
        std::string expected;
    } cases[] = {
        {folder.file("a/b/x.vardello"), "", "x.vardello isn't there any more (moved or deleted?)."},
        {plain, R"({"settings": {}})",
         "Couldn't open x.vardello: it isn't a Vardello project, or it is damaged (missing field `vardello` at line 1 "
         "column 16)."},
        {plain, R"({"vardello": 1, "settings": 5})",
         "Couldn't open x.vardello: it was saved by an older or different version of Vardello (invalid type: integer "
         "`5`, expected struct Settings at line 1 column 29)."},
        {plain, R"({"vardello": 2, "settings": {}})", "Couldn't open x.vardello: this project was saved by a newer Vardello."},
        {plain, R"({"vardello": 1, "settings": {"palette": ")" + std::string(5000, 'p') + R"("}})",
         "Couldn't open x.vardello: a text in it is too long to be read (invalid length 5000, expected a string of at "
         "most 4096 bytes at line 1 column 5042)."},
        // A source path has a bound of its own, far above any real path's.
        {plain, R"({"vardello": 1, "settings": {}, "source": ")" + std::string(1048577, 'p') + R"("})",
         "Couldn't open x.vardello: a text in it is too long to be read (invalid length 1048577, expected a string of "
         "at most 1048576 bytes at line 1 column 1048621)."},
        // A length that isn't a text's is no text too long.
        {plain, R"({"vardello": 1, "settings": {}, "selections": [{"name": "a", "w": 1, "h": 1, "px": [1], "mask": ""}]})",
         "Couldn't open x.vardello: it was saved by an older or different version of Vardello (invalid length 1, "
         "expected a tuple of size 2 at line 1 column 86)."},
    };
    // With an unsaved edit in the document, the comparison of states after the loop shows that no
    // failed open replaced it or touched its dirty state.
    paint_one(app, 0, 1);
    const nlohmann::json before = call(app, "state").json;
    for (const auto& c : cases) {
        // The case without a text writes nothing, so its file and even its folders are missing.
        // The others write the same path over again.
        if (!c.text.empty()) write_text(c.path, c.text);
        EXPECT_EQ(call(app, "open_project", nlohmann::json{{"path", c.path}}).error(), c.expected) << c.text;
    }
    EXPECT_EQ(call(app, "state").json, before);
    EXPECT_EQ(call(app, "open_project").error(), "path: invalid type: null, expected path string");
}

TEST(ProjectTest, SaveRefusesTheFilesTheDocumentComesFrom) {
    ScratchFolder folder;
    App app(folder.path());
    fs::create_directories(folder.file("d"));
    write_text(folder.file("d/src.png"), "picture bytes");
    write_text(folder.file("pic.kla"), "c64 bytes");
    fs::create_symlink(folder.file("d/src.png"), folder.file("link.png"));
    {
        auto document = app.lock_document();
        auto picture = std::make_shared<DecodedPicture>();
        picture->width = 1;
        picture->height = 1;
        // One pixel in four bytes.
        picture->pixels = {1, 2, 3, 255};
        document->source = SourcePicture{"src.png", folder.file("d/src.png").string(), picture};
        document->imported = ImportedPicture{document->settings, "pic.kla", "Koala", folder.file("pic.kla").string(),
                                             std::make_shared<const IndexImage>(document->edits)};
    }
    const auto before = contents(folder.path());
    // Three ways to the same files: through a symbolic link, through a path with `..` in it, and
    // straight to the imported picture. Comparing the path texts would miss the first two. The
    // message uses the name the user chose, so link.png and not src.png.
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {folder.file("link.png"), "link.png"},
        {folder.file("d") / ".." / "d" / "src.png", "src.png"},
        {folder.file("pic.kla"), "pic.kla"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(app, "save_project", nlohmann::json{{"path", c.path}}).error(),
                  c.name + " is the picture this project comes from: save the project under another name.");
    // A refused save leaves the picture bytes, the imported file and the link exactly as they
    // were.
    EXPECT_EQ(contents(folder.path()), before);
}

TEST(ProjectTest, SaveFailuresAndTheirReasons) {
    ScratchFolder folder;
    App app(folder.path());
    EXPECT_EQ(call(app, "save_project", nlohmann::json{{"path", folder.file("gone/x.vardello")}}).error(),
              "Couldn't save x.vardello: its folder isn't there any more.");
    // A folder with the project's name stands in the way, so the file can't be put there.
    fs::create_directories(folder.file("taken.vardello"));
    EXPECT_EQ(call(app, "save_project", nlohmann::json{{"path", folder.file("taken.vardello")}}).error(),
              fmt::format("Couldn't save taken.vardello: Is a directory (os error {}).", EISDIR));
    // After two failed saves the document must not claim a project path, or a later plain save
    // would go to a place that never worked.
    EXPECT_EQ(call(app, "state").json["path"], nullptr);

    // These errors go straight to the function that words them, since a full disk or a denied
    // access is hard to bring about in a test. Two error numbers share one text, and a message
    // that ends in dots gets exactly one full stop.
    const struct {
        EngineError error;
        std::string expected;
    } cases[] = {
        {EngineError::io(EACCES), "Couldn't save x.vardello: the file is read-only or in use (access denied)."},
        {EngineError::io(EPERM), "Couldn't save x.vardello: the file is read-only or in use (access denied)."},
        {EngineError::io(ENOENT), "Couldn't save x.vardello: its folder isn't there any more."},
        {EngineError::io(ENOSPC), fmt::format("Couldn't save x.vardello: No space left on device (os error {}).", ENOSPC)},
        {EngineError::message("the disk said no..."), "Couldn't save x.vardello: the disk said no."},
    };
    for (const auto& c : cases) EXPECT_EQ(file_save_error("/a/b/x.vardello", c.error), c.expected);
}

// A folder made straight in /tmp, whose short name the long paths below count on; removed with
// everything under it, however deep.
struct TmpFolder {
    // Stays empty when the folder couldn't be made, which the destructor and the tests check.
    std::string path;
    TmpFolder() {
        std::string pattern = "/tmp/vardello-test-XXXXXX";
        // mkdtemp replaces the six X in the string itself, so the pattern holds the real name
        // afterwards.
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TmpFolder() {
        // The tree can hold paths longer than the system takes in one call, and rm goes down it
        // step by step. Without the check for an empty path a failed constructor would still run
        // the command.
        if (!path.empty()) (void)std::system(("rm -rf -- '" + path + "'").c_str());
    }
};

// Goes down a chain of new folders of 200 bytes each until the working folder's path is at least
// `length` bytes long, then back to where it was when it ends.
struct DeepWorkingFolder {
    // The starting folder is kept as a descriptor, opened before the constructor body changes the
    // working folder, so the way back needs no path text however deep the chain went.
    int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DeepWorkingFolder(const std::string& top, std::size_t length) {
        EXPECT_EQ(::chdir(top.c_str()), 0);
        const std::string step(200, 'w');
        // One short step at a time, because the full path soon passes what mkdir and chdir accept.
        // From a top of 25 bytes, 26 steps of 201 give 5,251, still under 5,253, so a 27th is made
        // and the chain ends at 5,452.
        for (std::size_t reached = top.size(); reached < length; reached += 1 + step.size()) {
            EXPECT_EQ(::mkdir(step.c_str(), 0700), 0);
            EXPECT_EQ(::chdir(step.c_str()), 0);
        }
    }
    ~DeepWorkingFolder() {
        // Without this the following tests would run in a folder that is about to be deleted.
        EXPECT_EQ(::fchdir(back), 0);
        ::close(back);
    }
};

// A source picture opened by a path whose stored forms pass the reader's bound of a text opens
// again from the project: a 4,095-byte path three folders below the project's (stored as 4,099
// bytes that climb to /tmp), and a relative path from a working folder over 5,000 bytes deep
// (stored in its absolute form, as a project named without a folder stores it, then read a piece
// at a time). Neither the picture nor the project can be written over by an export or a save.
TEST(ProjectTest, LongSourcePathsOpenAgain) {
    TmpFolder shared;
    TmpFolder source_folder;
    TmpFolder project_folder;
    // An empty path means that mkdtemp failed, and the paths built below would then start at the
    // root.
    ASSERT_FALSE(shared.path.empty() || source_folder.path.empty() || project_folder.path.empty());
    const std::string rose = shared.path + "/rose.png";
    ASSERT_EQ(std::system(("convert rose: '" + rose + "'").c_str()), 0);

    // /tmp/{source folder}/s4k/{folders}/{file}, 4,095 bytes.
    std::string long_source = source_folder.path + "/s4k";
    while (4095 - long_source.size() > 1 + 250) long_source += "/" + std::string(200, 'd');
    fs::create_directories(long_source);
    // The folders before it start from 29 bytes and add 19 steps of 201, which gives 3,848. That
    // leaves 242 letters, so with its slash and .png the path is 4,095 bytes, while the file name
    // of 246 bytes stays within the system's 255.
    long_source += "/" + std::string(4095 - long_source.size() - 1 - 4, 'f') + ".png";
    ASSERT_EQ(long_source.size(), 4095u);
    fs::copy_file(rose, long_source);
    fs::create_directories(project_folder.path + "/q/r");

    // In the first case three climbs of `../` take 9 bytes and the source without its leading
    // /tmp/ takes 4,090, hence 4,099 stored. In the second the relative path is short and its
    // absolute form is the long one.
    const struct {
        const char* road;
        std::size_t working_folder;  // 0: where it is
        std::string source;
        std::string project;
        const char* long_member;     // the member past the reader's bound of a text
    } cases[] = {
        {"a long path climbed to", 0, long_source, project_folder.path + "/q/r/x.vardello", "source"},
        {"a relative path in a deep folder", 5253, "pic.png", "x.vardello", "source_abs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        // Declared before the App, so it is destroyed after it: the working folder changes back
        // only when the App is gone, and before the next case starts.
        std::optional<DeepWorkingFolder> deep;
        if (c.working_folder > 0) {
            deep.emplace(shared.path, c.working_folder);
            // Copied by a relative name, since the absolute path of this folder is too long for
            // one system call.
            fs::copy_file(rose, "pic.png");
        }
        // The data folder is given as an absolute path, because the working folder may have moved
        // by now.
        App app(shared.path + "/data");
        ASSERT_FALSE(call(app, "open_source", nlohmann::json{{"path", c.source}}).failed());
        paint_one(app, 5, 7);
        const CallResult saved = call(app, "save_project", nlohmann::json{{"path", c.project}});
        ASSERT_FALSE(saved.failed()) << saved.error();
        const nlohmann::json stored = nlohmann::json::parse(read_text(c.project));
        // Shows that the case really passes the 4,096 bytes an ordinary text may have; otherwise
        // opening it again would prove nothing.
        EXPECT_GT(stored[c.long_member].get<std::string>().size(), 4096u) << stored[c.long_member];

        // The three refusals to write over a file the document comes from hold however long the
        // paths are once resolved.
        const std::string picture = read_text(c.source);
        const std::string project = read_text(c.project);
        const std::string source_name = fs::path(c.source).filename().string();
        EXPECT_EQ(call(app, "export", nlohmann::json{{"target", "koala"}, {"path", c.source}}).error(),
                  source_name + " is the source picture this one is converted from: export under another name.");
        EXPECT_EQ(call(app, "export", nlohmann::json{{"target", "koala"}, {"path", c.project}}).error(),
                  fs::path(c.project).filename().string() + " is this picture's project file: export under another name.");
        EXPECT_EQ(call(app, "save_project", nlohmann::json{{"path", c.source}}).error(),
                  source_name + " is the picture this project comes from: save the project under another name.");
        EXPECT_EQ(read_text(c.source), picture);
        EXPECT_EQ(read_text(c.project), project);

        const CallResult opened = call(app, "open_project", nlohmann::json{{"path", c.project}});
        ASSERT_FALSE(opened.failed()) << opened.error();
        EXPECT_EQ(opened.json["missing_source"], nullptr);
        EXPECT_EQ(opened.json["note"], nullptr);
        // Held to the end of the round, so it is taken after the last command, and as the later
        // local it is given back before the App is destroyed.
        const auto document = app.lock_document();
        ASSERT_TRUE(document->source.has_value());
        EXPECT_EQ(document->source->name, fs::path(c.source).filename().string());
        EXPECT_EQ(document->edits.pixels[5], 7);
    }
}

// A source path is bounded as the reader reads it back, each byte of it that isn't UTF-8 stored as
// U+FFFD (three bytes), on every road that writes a project: at the bound it is written and opens
// again; one byte past it, the write is refused before anything is written (the damaged file's
// ".bak", a temporary, a recovery copy) and the file it would replace keeps its bytes. The paths
// come straight from the document's source record: no such file is needed to write them.
TEST(ProjectTest, SourcePathsAreBoundedAsTheyAreStored) {
    // The same limit the reader applies to a source path, taken from its own constant so that the
    // cases move with it.
    constexpr std::size_t bound = json::kLongestPathText;
    const std::string refused =
        "the path of its source picture is longer than a project can hold (1 MiB); choose the picture from a shorter "
        "path with Replace source… or Find it… in the Frame panel, then save again";
    // save writes over the project saved before, save_as makes a new file beside it, and autosave
    // replaces the recovery copy.
    enum class Road { save, save_as, autosave };
    const struct {
        const char* what;
        Road road;
        bool found;          // a found source, else a lost one with two places
        const char* member;  // the member that stores the long path
        std::size_t stored;  // its bytes as the file stores them
        std::size_t broken;  // the bytes of it that aren't UTF-8
    } cases[] = {
        {"at the bound", Road::save, true, "source_abs", bound, 0},
        {"one byte past", Road::save, true, "source_abs", bound + 1, 0},
        {"past once not UTF-8", Road::save, true, "source_abs", bound + 1, 300000},
        {"at the bound once not UTF-8", Road::save_as, true, "source_abs", bound, 300000},
        {"a lost one's first place past", Road::save_as, false, "source", bound + 1, 300000},
        {"a lost one's first place at", Road::save, false, "source", bound, 300000},
        {"a lost one's second place past", Road::save, false, "source_abs", bound + 1, 300000},
        {"the recovery copy's past", Road::autosave, true, "source", bound + 1, 300000},
        {"the recovery copy's at", Road::autosave, false, "source_abs", bound, 300000},
    };
    // A file name of `stored` bytes as stored, `broken` of them (each stored as three) not UTF-8.
    const auto name = [](std::size_t stored, std::size_t broken) {
        // The stored size is 3 * broken + letters + 4 for .png. At 1,048,576 stored with 300,000
        // broken bytes there are 148,572 letters, and the name itself has just 448,576 bytes, so
        // counting the raw bytes would let one past the bound through. stored must be at least 3 *
        // broken + 4, or the unsigned subtraction wraps.
        return std::string(broken, '\xff') + std::string(stored - 3 * broken - 4, 'a') + ".png";
    };
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = 1;
    picture->height = 1;
    picture->pixels = {1, 2, 3, 255};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder and App for each case, because the snapshots cover the whole folder.
        ScratchFolder folder;
        App app(folder.path() / "data");
        const std::string saved = folder.file("x.vardello").string();
        const std::string target = c.road == Road::autosave ? recovery_copy_path(app)
                                   : c.road == Road::save   ? saved
                                                            : folder.file("y.vardello").string();
        // What is there before: the project saved once (opened with members left out since) and a
        // recovery copy.
        paint_one(app, 0, 1);
        ASSERT_FALSE(call(app, "save_project", nlohmann::json{{"path", saved}}).failed());
        // A second edit after the save makes the document dirty again, so that the autosave below
        // writes a copy; it is also the edit looked for when the file is opened at the end.
        paint_one(app, 1, 2);
        ASSERT_EQ(call(app, "autosave").json["saved"], true);
        {
            // A found source in the project's folder is stored by its name and its absolute path (a
            // recovery copy stores the absolute one twice); a lost one's first place is stored
            // relative to the project's folder and its second as it is.
            const std::string here = normalize_path(folder.path().string()) + "/";
            auto document = app.lock_document();
            document->left_out_members = true;
            if (c.found) {
                // The absolute path is what counts here, so the folder's length comes off the name
                // and the two together make c.stored bytes.
                document->source = SourcePicture{"a.png", here + name(c.stored - here.size(), c.broken), picture};
            } else if (c.member == std::string_view("source")) {
                // Stored relative to the project's folder, this place loses the `here` part, so
                // the name alone has to make up c.stored bytes.
                document->source_lost = LostSource{"a.png", {here + name(c.stored, c.broken), "/nowhere/a.png"}, {}};
            } else {
                // The prefix /nowhere/ is 9 bytes and lies outside the project's folder, so it
                // stays in the stored path and is taken off the name.
                document->source_lost =
                    LostSource{"a.png", {"/nowhere/a.png", "/nowhere/" + name(c.stored - 9, c.broken)}, {}};
            }
        }
        // Taken after the set-up, so it holds the project and the recovery copy that a refused
        // write must leave alone.
        const auto before = contents(folder.path());
        const CallResult reply = c.road == Road::autosave
                                     ? call(app, "autosave")
                                     : call(app, "save_project", nlohmann::json{{"path", target}});
        if (c.stored > bound) {
            // An autosave gives the reason bare, while a save wraps it in a sentence with the
            // file's name and a full stop.
            EXPECT_EQ(reply.error(), c.road == Road::autosave
                                         ? refused
                                         : "Couldn't save " + fs::path(target).filename().string() + ": " + refused + ".");
            const auto after = contents(folder.path());
            // The names alone when it fails: the files hold megabytes.
            std::string names;
            // Only files that exist afterwards are named; one that vanished still fails the
            // comparison and shows by its absence here.
            for (const auto& [file, bytes] : after)
                names += file + (before.contains(file) && before.at(file) == bytes ? " " : " (new or changed) ");
            EXPECT_TRUE(after == before) << names;
            continue;
        }
        ASSERT_FALSE(reply.failed()) << reply.error();
        const nlohmann::json stored = nlohmann::json::parse(read_text(target));
        // Exactly the bound, counted in the file as written, where each broken byte has already
        // become three. get_ref avoids copying a megabyte.
        EXPECT_EQ(stored[c.member].get_ref<const std::string&>().size(), bound);
        auto opened = read_project(target);
        ASSERT_TRUE(opened.has_value()) << engine_error_display(opened.error());
        // The edit made after the first save, so the file read here comes from this write and not
        // from the earlier one.
        EXPECT_EQ(opened->document.edits.pixels[1], 2);
    }
}

// Every file name the system takes, up to its 255 bytes and multibyte ones too, saves as a
// project, opens again and exports; nothing but the file is left beside it.
TEST(ProjectTest, EveryFileNameTheSystemTakesSavesAndExports) {
    ScratchFolder folder;
    App app(folder.path() / "data");
    fs::create_directories(folder.file("out"));
    std::string wide;
    // This character takes three bytes in UTF-8, so 82 of them make 246, and with the 9 of
    // .vardello the name is exactly 255 bytes long.
    for (int i = 0; i < 82; ++i) wide += "字";
    // The first pair has 230 bytes each, the second the full 255. A name of 255 has no room for
    // any suffix, so writing by way of a temporary named after the file with something added would
    // be refused by the system.
    const struct {
        std::string project;
        std::string exported;
    } cases[] = {
        {std::string(221, 'p') + ".vardello", std::string(226, 'e') + ".koa"},
        {std::string(246, 'p') + ".vardello", std::string(251, 'e') + ".koa"},
        {wide + ".vardello", wide + "é.koa"},
    };
    paint_one(app, 0, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project.size());
        const std::string project = folder.file("out/" + c.project).string();
        const std::string exported = folder.file("out/" + c.exported).string();
        const CallResult saved = call(app, "save_project", nlohmann::json{{"path", project}});
        ASSERT_FALSE(saved.failed()) << saved.error();
        const CallResult opened = call(app, "open_project", nlohmann::json{{"path", project}});
        ASSERT_FALSE(opened.failed()) << opened.error();
        EXPECT_EQ(opened.json["path"], project);
        const CallResult written = call(app, "export", nlohmann::json{{"target", "koala"}, {"path", exported}});
        ASSERT_FALSE(written.failed()) << written.error();
        EXPECT_EQ(fs::file_size(exported), 10003u);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.file("out"))) names.push_back(entry.path().filename().string());
        // Both lists are sorted because a directory is read in no fixed order. The exact match
        // shows that no temporary file remains.
        std::vector<std::string> expected{c.exported, c.project};
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        // Both files go, so the next round's exact listing starts from an empty folder.
        fs::remove(project);
        fs::remove(exported);
    }
}

TEST(ProjectTest, SaveAndOpenDropTheOwnCopyAndOpenClearsTheBakePair) {
    ScratchFolder folder;
    App app(folder.path());
    paint_one(app, 2, 5);
    ASSERT_EQ(call(app, "autosave").json["saved"], true);
    const std::string path = folder.file("work.vardello");
    const CallResult saved = call(app, "save_project", nlohmann::json{{"path", path}});
    ASSERT_FALSE(saved.failed()) << saved.error();
    EXPECT_EQ(saved.json["dirty"], false);
    EXPECT_EQ(saved.json["path"], path);
    EXPECT_FALSE(saved.json.contains("note"));
    EXPECT_FALSE(fs::exists(recovery_copy_path(app)));
    // The copy is dropped since the work is now in the project, but the lock stays with the
    // running instance.
    EXPECT_TRUE(fs::exists(recovery_lock_path(app, app.instance_id())));

    paint_one(app, 2, 6);
    // Gives the App an own copy again, so that its absence after the open is the open's doing.
    ASSERT_EQ(call(app, "autosave").json["saved"], true);
    *app.lock_bake_snapshot() = BakePair{bake_snapshot(settings_default()), bake_snapshot(settings_default())};
    const CallResult opened = call(app, "open_project", nlohmann::json{{"path", path}});
    ASSERT_FALSE(opened.failed()) << opened.error();
    EXPECT_EQ(opened.json["path"], path);
    EXPECT_EQ(opened.json["dirty"], false);
    EXPECT_EQ(opened.json["missing_source"], nullptr);
    EXPECT_EQ(opened.json["note"], nullptr);
    // Opening replaces the document with what is on disk: colour 5 was saved, and 6 existed only
    // as unsaved work.
    EXPECT_EQ(app.lock_document()->edits.pixels[2], 5) << "the saved edit, not the later one";
    // The pair set above belongs to the document that was replaced and must not outlive it.
    EXPECT_FALSE(app.lock_bake_snapshot()->has_value());
    EXPECT_FALSE(fs::exists(recovery_copy_path(app)));
}

// --- presets ---

nlohmann::json preset_names(const CallResult& reply) {
    // Started as an array explicitly: a default value is null, which would not equal an empty list
    // when there are no presets.
    nlohmann::json names = nlohmann::json::array();
    for (const auto& preset : reply.json["presets"]["list"]) names.push_back(preset["name"]);
    return names;
}

TEST(PresetsCommandTest, ArgumentFailuresComeFirst) {
    ScratchFolder data;
    App app(data.path());
    // Several cases break two rules at once to fix the order of checks: a missing name is reported
    // before the groups, and a blank name with no groups gets the message about the name.
    const struct {
        const char* cmd;
        const char* args;
        std::string expected;
    } cases[] = {
        {"save_preset", R"({"groups": ["adjust"]})", "name: invalid type: null, expected a string"},
        {"save_preset", R"({"name": "A"})", "groups: invalid type: null, expected a sequence"},
        {"save_preset", R"({"name": "A", "groups": ["tone"]})",
         "groups: unknown variant `tone`, expected one of `adjust`, `dither`, `colors`, `framing`, `format`"},
        {"save_preset", R"({"name": " \t", "groups": []})", "A preset needs a name."},
        {"save_preset", R"({"name": "A", "groups": []})", "A preset needs something to keep: choose at least one group."},
        {"apply_preset", R"({"name": 3})", "name: invalid type: integer `3`, expected a string"},
        {"apply_preset", R"({"name": "Nope"})", "There's no preset Nope."},
        {"delete_preset", R"({})", "name: invalid type: null, expected a string"},
        {"preset_for_new", R"({"name": "Nope"})", "There's no preset Nope."},
        {"preset_for_new", R"({"name": false})", "name: invalid type: boolean `false`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(app, c.cmd, nlohmann::json::parse(c.args)).error(), c.expected) << c.args;
    EXPECT_FALSE(fs::exists(data.file("presets.json"))) << "no failure writes the file";
}

TEST(PresetsCommandTest, SaveApplyChooseAndDelete) {
    ScratchFolder data;
    App app(data.path());
    // A group may come as a plain word or as an object with null. The reply lists adjust before
    // colors, so the order of the request isn't kept.
    CallResult reply = call(app, "save_preset", nlohmann::json::parse(R"({"name": "Warm", "groups": ["colors", {"adjust": null}]})"));
    ASSERT_FALSE(reply.failed()) << reply.error();
    EXPECT_EQ(reply.json["presets"]["list"][0]["groups"], nlohmann::json::parse(R"(["adjust", "colors"])"));
    EXPECT_EQ(reply.json["dirty"], false) << "saving a preset leaves the document alone";
    ASSERT_FALSE(call(app, "save_preset", nlohmann::json::parse(R"({"name": "Cold", "groups": ["format"]})")).failed());
    // The name is found regardless of capitals, while the choice is kept as it was typed until the
    // preset is saved anew.
    reply = call(app, "preset_for_new", nlohmann::json{{"name", "warm"}});
    EXPECT_EQ(reply.json["presets"]["for_new"], "warm");

    // The same name in other capitals and spaces replaces in place, and the choice follows it.
    // The name is kept trimmed.
    reply = call(app, "save_preset", nlohmann::json::parse(R"({"name": " WARM ", "groups": ["dither"]})"));
    // WARM stands in the first place, where Warm was, so this is a replacement and not a removal
    // followed by an addition.
    EXPECT_EQ(preset_names(reply), nlohmann::json::parse(R"(["WARM", "Cold"])"));
    EXPECT_EQ(reply.json["presets"]["for_new"], "WARM");
    EXPECT_NE(read_text(data.file("presets.json")).find("\"for_new\": \"WARM\""), std::string::npos);

    // Without a source only colours and format apply.
    reply = call(app, "apply_preset", nlohmann::json{{"name", "warm"}});
    EXPECT_EQ(reply.error(),
              "This picture has no source to convert: WARM holds only how one converts (dithering and quality).");
    ASSERT_FALSE(call(app, "save_preset", nlohmann::json::parse(R"({"name": "Mix", "groups": ["adjust", "colors"]})")).failed());
    {
        auto document = app.lock_document();
        Settings changed = document->settings.get();
        // Mix was saved with the palette of a new document. Changing it here makes the apply below
        // visible, as it has to bring colodore back.
        changed.palette = "pepto";
        document->settings = normalize_settings(changed);
    }
    reply = call(app, "apply_preset", nlohmann::json{{"name", "mix"}});
    ASSERT_FALSE(reply.failed()) << reply.error();
    EXPECT_EQ(reply.json["note"],
              "Applied Mix: palette and colors; the rest sets how a source converts, and this picture has none.");
    EXPECT_EQ(reply.json["settings"]["palette"], "colodore");
    // One entry: the apply is a single step, and the direct change of the settings above left
    // none.
    ASSERT_EQ(reply.json["history"].size(), 1u);
    EXPECT_EQ(reply.json["history"][0]["label"], "Preset: Mix");

    // The trailing space and the small letters still match WARM. As it was also the choice for new
    // pictures, that choice is cleared with it.
    reply = call(app, "delete_preset", nlohmann::json{{"name", "warm "}});
    EXPECT_EQ(preset_names(reply), nlohmann::json::parse(R"(["Cold", "Mix"])"));
    EXPECT_EQ(reply.json["presets"]["for_new"], nullptr);
    // Deleting a preset that isn't there succeeds, whereas applying or choosing one is refused.
    EXPECT_FALSE(call(app, "delete_preset", nlohmann::json{{"name", "nothing"}}).failed());
    ASSERT_FALSE(call(app, "preset_for_new", nlohmann::json{{"name", "Cold"}}).failed());
    // Without a name the command takes the choice back; the preset itself isn't touched.
    EXPECT_EQ(call(app, "preset_for_new").json["presets"]["for_new"], nullptr);
}

TEST(PresetsCommandTest, AnUnreadableFileIsSetAside) {
    ScratchFolder data;
    App app(data.path());
    // Written after the App was made, so the file is read when a command needs it and not just at
    // the start.
    write_text(data.file("presets.json"), "{ broken");
    const CallResult state = call(app, "state");
    ASSERT_TRUE(state.json["presets"].contains("error"));
    const std::string read_error = state.json["presets"]["error"];
    // Saving must refuse here: writing a new list would destroy the presets that might still be
    // rescued from the broken file by hand.
    EXPECT_EQ(call(app, "save_preset", nlohmann::json::parse(R"({"name": "A", "groups": ["format"]})")).error(),
              "The presets can't be changed: " + read_error);
    // Even taking the choice back is refused, because the choice is stored in the same file.
    EXPECT_EQ(call(app, "preset_for_new").error(), "The presets can't be changed: " + read_error);

    const CallResult aside = call(app, "presets_set_aside");
    ASSERT_FALSE(aside.failed()) << aside.error();
    EXPECT_EQ(aside.json["note"],
              "The presets file that couldn't be read is kept as " + data.file("presets.json.bad").string() + ".");
    EXPECT_EQ(aside.json["presets"], nlohmann::json::parse(R"({"list": [], "for_new": null})"));
    // The broken bytes are kept as they were under the new name.
    EXPECT_EQ(read_text(data.file("presets.json.bad")), "{ broken");
    // The file has moved, so a second call finds nothing to set aside and says so.
    EXPECT_EQ(call(app, "presets_set_aside").error(),
              fmt::format("The presets file couldn't be set aside: No such file or directory (os error {})", ENOENT));
    // With the broken file out of the way, presets can be saved again.
    EXPECT_FALSE(call(app, "save_preset", nlohmann::json::parse(R"({"name": "A", "groups": ["format"]})")).failed());
}

TEST(ProjectsCommandTest, EachRoutineRefusesOtherNames) {
    ScratchFolder data;
    App app(data.path());
    const json::Json none;
    // `state` is a real command that other tests call with success, but it belongs to none of
    // these three routines, so each one has to refuse it by name rather than ignore it.
    for (const auto routine : {&recovery_command, &project_command, &presets_command})
        EXPECT_EQ(routine(app, "state", none, {}).error(), "unknown command state");
}

} // namespace
} // namespace vardello::api
