// Running a program in VICE, with a fake emulator (a small program of this test suite, found
// through the search as x64sc or xscpu64) that records how it was started.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include "fake_vice_tree.hpp"
#include "loopback_peer.hpp"
#include "monitor_test_support.hpp"
#include "run/vice/launch.hpp"
#include "scratch_folder.hpp"

namespace vardello::run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Bytes;

using testing::FakeViceTree;
using testing::StartRecord;
using testing::read_file;

class ViceLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        ports_.x64sc = testing::free_port();
        do ports_.xscpu64 = testing::free_port();
        while (ports_.xscpu64 == ports_.x64sc);
        environment_.fixed_folders.clear();
        environment_.working_folder = scratch_.path();
        options_.temp_folder = scratch_ / "tmp";
        options_.monitor.receive = 2000ms;
    }

    ViceEmulator emulator(bool supercpu, bool ntsc = false) {
        // As the user's preference names it: the folder whose bin holds the emulators.
        auto found = locate_vice(supercpu, fakes_.vice().string(), environment_, ports_);
        EXPECT_TRUE(found);
        found->ntsc = ntsc;
        return *found;
    }

    RunResult<ViceRun> run(const ViceEmulator& vice, const Bytes& program) {
        auto result = run_in_vice(vice, program, options_);
        if (result && result->outcome.how == RunOutcome::How::Launched) fakes_.started(result->outcome.pid);
        return result;
    }

    StartRecord record_of(std::uint32_t pid) {
        StartRecord record = fakes_.record_of(pid);
        EXPECT_FALSE(record.cwd.empty()) << "the fake emulator didn't start";
        return record;
    }
    std::vector<std::string> autostarts_of(std::uint32_t pid) { return fakes_.autostarts_of(pid); }
    static bool gone(std::uint32_t pid) { return testing::process_gone(pid); }

    fs::path run_folder() const { return options_.temp_folder / ("vardello-run-" + std::to_string(::geteuid())); }

    std::vector<std::string> expected_arguments(const ViceEmulator& vice, const std::string& program) const {
        std::vector<std::string> args{"+saveres", "+confirmonexit", "-model"};
        if (vice.supercpu) {
            args.insert(args.end(), {vice.ntsc ? "ntsc" : "c64", "-scpu64", "scpu64", "-chargen", "chargen-901225-01.bin"});
        } else {
            args.insert(args.end(), {vice.ntsc ? "ntsc" : "pal", "-kernal", "kernal-901227-03.bin", "-basic",
                                     "basic-901226-01.bin", "-chargen", "chargen-901225-01.bin"});
        }
        args.insert(args.end(), {"-binarymonitor", "-binarymonitoraddress",
                                 "ip4://127.0.0.1:" + std::to_string(vice.monitor_port), "-autostartprgmode", "1",
                                 "-autostart-warp", "-autostart", program});
        return args;
    }

    testing::ScratchFolder scratch_;
    FakeViceTree fakes_{scratch_.path()};
    VicePorts ports_;
    SearchEnvironment environment_;
    ViceRunOptions options_;
};

const Bytes kProgram{0x01, 0x08, 0x0b, 0x08, 0x0a, 0x00, 0x9e, 0x32, 0x30, 0x36, 0x31, 0x00, 0x00, 0x00};

TEST(RunOutcomeTest, Texts) {
    EXPECT_EQ(run_outcome_text(RunOutcome::monitor()), "Monitor");
    EXPECT_EQ(run_outcome_text(RunOutcome::launched(4242)), "Launched { pid: 4242 }");
}

// The first run starts the emulator with exactly its command line, in the executable's folder,
// with nothing of ours but /dev/null on 0 and the run's output file on 1 and 2, although this
// process holds an inheritable descriptor and a locked file like the autosave's; it answers once
// the emulator listens.
TEST_F(ViceLaunchTest, FirstRunLaunchesWithTheCommandLineAndNothingInherited) {
    const int inheritable = ::open("/dev/zero", O_RDONLY); // no close-on-exec
    const fs::path lock_path = scratch_ / "session.lock";
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(inheritable, 3);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    for (bool supercpu : {false, true}) {
        SCOPED_TRACE(supercpu ? "xscpu64" : "x64sc");
        const ViceEmulator vice = emulator(supercpu);
        const auto result = run(vice, kProgram);
        ASSERT_TRUE(result) << result.error().text();
        ASSERT_EQ(result->outcome.how, RunOutcome::How::Launched);
        EXPECT_TRUE(connect_loopback(vice.monitor_port, 100ms)) << "the answer came before the emulator listened";
        EXPECT_EQ(run_outcome_text(result->outcome), "Launched { pid: " + std::to_string(result->outcome.pid) + " }");
        EXPECT_GT(result->elapsed.count(), 0);

        const StartRecord record = record_of(result->outcome.pid);
        ASSERT_FALSE(record.args.empty());
        const std::string program = record.args.back();
        EXPECT_EQ(record.args, expected_arguments(vice, program));
        EXPECT_EQ(fs::path(program).parent_path(), run_folder());
        EXPECT_TRUE(fs::path(program).filename().string().starts_with("show-" + std::to_string(::getpid()) + "-"));
        EXPECT_EQ(read_file(program), std::string(kProgram.begin(), kProgram.end()));
        EXPECT_EQ(record.cwd, fakes_.bin().string());
        const std::string output = fs::path(program).replace_extension(".log").string();
        EXPECT_EQ(record.fds, (std::vector<std::string>{"0 /dev/null", "1 " + output, "2 " + output}));
        EXPECT_TRUE(record.listening);
    }

    // Nobody else holds the lock's open file: once ours is closed, the lock can be taken anew.
    ::close(lock);
    const int again = ::open(lock_path.c_str(), O_RDWR);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
    ::close(inheritable);
}

// A second PAL run finds the emulator on its port and hands the program over; the fourth run
// leaves the program files of the last three runs only, and other names alone.
TEST_F(ViceLaunchTest, LaterRunsGoThroughTheMonitorAndKeepThreeProgramFiles) {
    const ViceEmulator vice = emulator(false);
    const auto first = run(vice, kProgram);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_EQ(first->outcome.how, RunOutcome::How::Launched);
    ASSERT_TRUE(record_of(first->outcome.pid).listening);

    const std::string pid = std::to_string(::getpid());
    const std::set<std::string> others = {"show-" + std::to_string(::getpid() + 1) + "-0.prg", "show-" + pid + "-x.prg"};
    for (const std::string& name : others) std::ofstream(run_folder() / name) << "x";

    std::vector<std::string> programs;
    for (int i = 0; i < 3; ++i) {
        Bytes program = kProgram;
        program.push_back(static_cast<std::uint8_t>(i));
        const auto later = run(vice, program);
        ASSERT_TRUE(later) << later.error().text();
        EXPECT_EQ(later->outcome, RunOutcome::monitor());
        EXPECT_EQ(run_outcome_text(later->outcome), "Monitor");
        const auto loaded = autostarts_of(first->outcome.pid);
        ASSERT_EQ(loaded.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(read_file(loaded.back()), std::string(program.begin(), program.end()));
        programs.push_back(fs::path(loaded.back()).filename().string());
    }
    std::set<std::string> expected(programs.begin(), programs.end());
    expected.insert(others.begin(), others.end());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(run_folder())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, expected);
}

// An NTSC run finds a PAL emulator: it is told to quit, its port is waited for, and a new one
// starts in NTSC. The one that quit leaves no zombie.
TEST_F(ViceLaunchTest, NtscRunReplacesAPalEmulator) {
    const auto pal = run(emulator(false), kProgram);
    ASSERT_TRUE(pal) << pal.error().text();
    ASSERT_TRUE(record_of(pal->outcome.pid).listening);

    const ViceEmulator ntsc = emulator(false, true);
    const auto replaced = run(ntsc, kProgram);
    ASSERT_TRUE(replaced) << replaced.error().text();
    ASSERT_EQ(replaced->outcome.how, RunOutcome::How::Launched);
    EXPECT_NE(replaced->outcome.pid, pal->outcome.pid);
    EXPECT_TRUE(gone(pal->outcome.pid));
    EXPECT_TRUE(autostarts_of(pal->outcome.pid).empty());

    const StartRecord record = record_of(replaced->outcome.pid);
    EXPECT_EQ(record.args, expected_arguments(ntsc, record.args.back()));
    EXPECT_TRUE(record.listening); // the old port was free again

    // The NTSC emulator now takes NTSC programs itself.
    const auto again = run(ntsc, kProgram);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, RunOutcome::monitor());
}

// An emulator of the other standard that holds its port for a while after quitting: the new one
// starts once the port has closed, or once the wait's time is up, whichever comes first.
TEST_F(ViceLaunchTest, AfterQuitTheRunWaitsForThePortToClose) {
    struct Case {
        const char* name;
        std::chrono::milliseconds held; // how long the port stays open after quit
        bool new_one_listens;
    };
    options_.port_close_wait = 1000ms;
    // A new emulator that can't take the port runs on without its monitor, as VICE does.
    options_.start_wait = 1000ms;
    for (const Case& c : {Case{"closes after 300 ms", 300ms, true}, Case{"stays open", 20s, false}}) {
        SCOPED_TRACE(c.name);
        testing::Listener listener;
        std::atomic<bool> stop{false};
        std::thread old_emulator([&] {
            pollfd entry{listener.fd(), POLLIN, 0};
            while (!stop && ::poll(&entry, 1, 10) <= 0) {
            }
            if (stop) return;
            const int client = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            testing::PeerConnection monitor(client, stop);
            while (auto request = monitor.read_monitor_request()) {
                const std::uint8_t command = (*request)[10];
                const Bytes body = command == 0x51 ? Bytes{0x01, 0x01, 0x01} : Bytes{}; // PAL
                monitor.send(testing::monitor_response(command, 0, testing::request_id(*request), body));
                if (command == 0xbb) break;
            }
            ::close(client);
            // Still listening (and taking the probes) until the time is up.
            const auto quit_at = std::chrono::steady_clock::now();
            while (!stop && std::chrono::steady_clock::now() - quit_at < c.held) {
                if (::poll(&entry, 1, 10) > 0) ::close(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
            }
            listener.close();
        });
        ViceEmulator vice = emulator(false, true);
        vice.monitor_port = listener.port();
        const auto start = std::chrono::steady_clock::now();
        const auto result = run(vice, kProgram);
        const auto took = std::chrono::steady_clock::now() - start;
        const StartRecord record = result ? record_of(result->outcome.pid) : StartRecord{};
        stop = true;
        old_emulator.join();
        ASSERT_TRUE(result) << result.error().text();
        ASSERT_EQ(result->outcome.how, RunOutcome::How::Launched);
        EXPECT_EQ(record.listening, c.new_one_listens);
        EXPECT_GE(took, c.new_one_listens ? c.held : options_.port_close_wait);
    }
}

// Something else on the port that never answers the ping: a new emulator is started anyway,
// and counts as started when it still runs (without its monitor, as VICE does) once the wait is
// over.
TEST_F(ViceLaunchTest, AListenerThatNeverAnswersLeadsToANewStart) {
    testing::LoopbackPeer stranger([](testing::PeerConnection& c) { c.hold(); });
    ViceEmulator vice = emulator(false);
    vice.monitor_port = stranger.port();
    options_.monitor.receive = 200ms;
    options_.start_wait = 1000ms;
    const auto started = std::chrono::steady_clock::now();
    const auto result = run(vice, kProgram);
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_EQ(result->outcome.how, RunOutcome::How::Launched);
    EXPECT_GE(std::chrono::steady_clock::now() - started, options_.start_wait);
    EXPECT_FALSE(record_of(result->outcome.pid).listening); // the port was taken
}

// A file the system won't start is named with the reason, else with the system's.
TEST_F(ViceLaunchTest, AFileThatCantBeExecutedIsNamedWithWhy) {
    const fs::path exe = fakes_.bin() / "x64sc";
    const fs::path folder = scratch_ / "a folder";
    fs::create_directories(folder);
    const fs::path missing_folder = scratch_ / "gone" / "x64sc";
    struct Case {
        const char* name;
        fs::path exe_path;
        std::string expected;
    };
    const Case cases[] = {
        {"no execute permission", exe,
         exe.string() + " isn't executable, so VICE (x64sc) can't start from it: make it executable (chmod +x) or set "
                        "VICE's path in the settings to the emulator"},
        {"a folder", folder,
         folder.string() + " is a folder, so VICE (x64sc) can't start from it: set VICE's path in the settings to the "
                           "emulator's file"},
        {"a file that went away", missing_folder,
         "VICE (x64sc) couldn't start from " + missing_folder.string() + ": No such file or directory (os error 2)"},
    };
    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViceEmulator vice = emulator(false);
        vice.exe_path = c.exe_path;
        const auto result = run(vice, kProgram);
        ASSERT_FALSE(result);
        EXPECT_EQ(run_error_message(result.error()), c.expected);
    }
}

// A program path too long for the monitor still reaches a new emulator on its command line; the
// hand-over to a running one fails with the monitor's message and starts nothing.
TEST_F(ViceLaunchTest, APathTooLongForTheMonitorStartsButCantBeHandedOver) {
    options_.temp_folder = scratch_ / std::string(120, 'd') / std::string(120, 'e');
    const ViceEmulator vice = emulator(false);
    const auto first = run(vice, kProgram);
    ASSERT_TRUE(first) << first.error().text();
    const StartRecord record = record_of(first->outcome.pid);
    ASSERT_TRUE(record.listening);
    EXPECT_GE(record.args.back().size(), 256u);

    const auto second = run(vice, kProgram);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "the program's path is longer than VICE's monitor takes (255)");
}

// An emulator that ends before its monitor listens is a failure, not a start: the sentence quotes
// its last error lines (else its last lines, with how it ended), each cut to 300 characters, and
// says where the ROMs go when it couldn't load one. Debian's emulators without their ROMs are
// played by a script of the tests that prints what they print.
TEST_F(ViceLaunchTest, AnEmulatorThatEndsAtItsStartIsAFailureThatQuotesIt) {
    const std::string x64sc_roms =
        "x64sc didn't start: \"C64MEM: Error - Couldn't load kernal ROM `kernal-901227-03.bin'. Error - Machine "
        "initialization failed.\" It needs the C64's ROM files, which Debian's vice package leaves out: put "
        "kernal-901227-03.bin, basic-901226-01.bin and chargen-901225-01.bin into VICE's user folder "
        "~/.local/share/vice/C64 (or its system folder, /usr/share/vice/C64 with Debian's package).";
    const std::string xscpu64_roms =
        "xscpu64 didn't start: \"SCPU64MEM: Error - Couldn't load character ROM `chargen-901225-01.bin'. Error - "
        "Machine initialization failed.\" It needs the SuperCPU's ROM and the C64's character ROM, which Debian's "
        "vice package leaves out: put scpu64 and chargen-901225-01.bin into VICE's user folder "
        "~/.local/share/vice/SCPU64 (or its system folder, /usr/share/vice/SCPU64 with Debian's package).";
    struct Case {
        const char* name;
        std::string script; // the emulator's shell script; empty: Debian's emulator without ROMs
        bool supercpu;
        std::string expected;
        std::optional<std::string> xdg_data_home = std::nullopt; // as the search found it
    };
    const std::string long_error = "Y: Error - " + std::string(5000, 'y');
    // With XDG_DATA_HOME set, VICE's user folder is under it; set empty, VICE takes it as unset.
    const auto user_folder_under = [](std::string text, const std::string& folder) {
        return text.replace(text.find("~/.local/share"), 14, folder);
    };
    const std::vector<Case> cases = {
        {"x64sc without ROMs", "", false, x64sc_roms},
        {"xscpu64 without ROMs", "", true, xscpu64_roms},
        {"x64sc without ROMs, XDG_DATA_HOME set", "", false, user_folder_under(x64sc_roms, "/home/u/data"),
         "/home/u/data"},
        {"xscpu64 without ROMs, XDG_DATA_HOME set", "", true, user_folder_under(xscpu64_roms, "/d"), "/d/"},
        {"XDG_DATA_HOME set empty", "", false, x64sc_roms, ""},
        {"a file it couldn't load that is no ROM", "echo \"VICE: Error - Couldn't load the settings file\"; exit 1", false,
         "x64sc didn't start: \"VICE: Error - Couldn't load the settings file\""},
        {"not a word", "exit 3", false, "x64sc ended as it started (exit status 3) without saying why."},
        {"its last three lines, trimmed", "echo one; echo; echo '  two  '; echo three >&2; echo four; exit 1", false,
         "x64sc ended as it started (exit status 1): \"two three four\""},
        {"killed", "echo bye; kill -9 $$", false, "x64sc ended as it started (killed by signal 9): \"bye\""},
        // VICE opens its monitor's port before it loads its ROMs: a port that takes connections
        // but never answers, then the end.
        {"its port open, then its end",
         std::string("port=$(echo \"$@\" | sed 's/.*127.0.0.1:\\([0-9]*\\).*/\\1/'); ") + VARDELLO_PYTHON3 +
             " -c 'import socket, sys, time; s = socket.socket(); s.bind((\"127.0.0.1\", int(sys.argv[1]))); "
             "s.listen(4); time.sleep(1)' $port; echo 'X: Error - the machine never ran'; exit 1",
         false, "x64sc didn't start: \"X: Error - the machine never ran\""},
        {"an error after a flood of output", "yes x | head -c 1000000; echo 'X: Error - boom'; echo done; exit 1", false,
         "x64sc didn't start: \"X: Error - boom\""},
        {"an error line of 5011 bytes", "echo '" + long_error + "'; exit 1", false,
         "x64sc didn't start: \"Y: Error - " + std::string(289, 'y') + "… (5011 bytes in all)\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bin = scratch_ / "ends" / c.name;
        fs::create_directories(bin);
        const fs::path exe = bin / (c.supercpu ? "xscpu64" : "x64sc");
        if (c.script.empty()) fs::copy_file(VARDELLO_VICE_WITHOUT_ROMS, exe);
        else std::ofstream(exe) << "#!/bin/sh\n" << c.script << "\n";
        fs::permissions(exe, fs::perms::owner_all);
        environment_.xdg_data_home = c.xdg_data_home;
        ViceEmulator vice = emulator(c.supercpu);
        vice.exe_path = exe;
        const auto started = std::chrono::steady_clock::now();
        const auto result = run(vice, kProgram);
        ASSERT_FALSE(result) << run_outcome_text(result->outcome);
        EXPECT_EQ(result.error().text(), c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - started, options_.start_wait);
    }
}

// An emulator still on its way when the wait is over counts as started: the answer comes then,
// not at its end.
TEST_F(ViceLaunchTest, AnEmulatorStillStartingWhenTheWaitIsOverIsLaunched) {
    options_.start_wait = 600ms;
    ViceEmulator vice = emulator(false);
    vice.exe_path = scratch_ / "slow" / "x64sc";
    fs::create_directories(vice.exe_path.parent_path());
    std::ofstream(vice.exe_path) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(vice.exe_path, fs::perms::owner_all);
    const auto started = std::chrono::steady_clock::now();
    const auto slow = run_in_vice(vice, kProgram, options_);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(slow) << slow.error().text();
    EXPECT_EQ(slow->outcome.how, RunOutcome::How::Launched);
    EXPECT_GE(took, options_.start_wait);
    EXPECT_LT(took, 20s);
    // The sleep it became ends with the test, by its own id.
    const std::string proc = "/proc/" + std::to_string(slow->outcome.pid);
    std::error_code unread;
    if (fs::read_symlink(proc + "/exe", unread).filename() == "sleep") ::kill(static_cast<pid_t>(slow->outcome.pid), SIGKILL);
    EXPECT_TRUE(gone(slow->outcome.pid));
}

// Scripted emulators for the hand-over's branches.
TEST_F(ViceLaunchTest, HandOverBranches) {
    struct Case {
        const char* name;
        std::uint8_t standard_error; // the resource read's error code
        std::uint8_t autostart_error;
        std::string expected; // "Monitor" or the error text
    };
    const std::vector<Case> cases = {
        {"standard unreadable: handed over all the same", 0x01, 0x00, "Monitor"},
        {"autostart refused: that is the answer, nothing starts", 0x00, 0x8f,
         "VICE's monitor refused autostart (error 0x8f)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> commands;
        testing::LoopbackPeer vice_monitor([&](testing::PeerConnection& p) {
            while (auto request = p.read_monitor_request()) {
                const std::uint8_t command = (*request)[10];
                commands.push_back(command);
                std::uint8_t error = 0;
                Bytes body;
                if (command == 0x51) {
                    error = c.standard_error;
                    if (error == 0) body = {0x01, 0x01, 0x01};
                }
                if (command == 0xdd) error = c.autostart_error;
                p.send(testing::monitor_response(command, error, testing::request_id(*request), body));
            }
        });
        ViceEmulator vice = emulator(false);
        vice.monitor_port = vice_monitor.port();
        const auto result = run(vice, kProgram);
        vice_monitor.finish();
        EXPECT_EQ(result ? run_outcome_text(result->outcome) : result.error().text(), c.expected);
        const std::vector<std::uint8_t> expected_commands =
            c.autostart_error == 0 ? std::vector<std::uint8_t>{0x81, 0x51, 0xdd, 0xaa}
                                   : std::vector<std::uint8_t>{0x81, 0x51, 0xdd};
        EXPECT_EQ(commands, expected_commands);
    }
}

} // namespace
} // namespace vardello::run
