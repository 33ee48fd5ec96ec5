// The four run commands through the channel: VICE played by the fake emulator (found through
// the "vice" argument) or by a scripted monitor, the Ultimate by a fake on python3's http.server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "api/run/run_commands.hpp"
#include "call_driver.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "export/export_target.hpp"
#include "fake_ultimate.hpp"
#include "fake_vice_tree.hpp"
#include "loopback_peer.hpp"
#include "monitor_test_support.hpp"
#include "run/vice/monitor.hpp"
#include "run/vice/search.hpp"
#include "scratch_folder.hpp"

namespace vardello::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::call;
using testing::CallResult;
using run::testing::Bytes;

class RunCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        fs::create_directories(scratch_ / "data");
        RunnerSettings& settings = app_.runner_settings();
        settings.x64sc_monitor_port = run::testing::free_port();
        do settings.xscpu64_monitor_port = run::testing::free_port();
        while (settings.xscpu64_monitor_port == settings.x64sc_monitor_port);
        settings.temp_folder = (scratch_ / "tmp").string();
    }

    void use_mode(Mode mode) { *app_.lock_document() = document_new(mode); }

    // "run_vice" with the fake emulators; a fake it starts ends with the test.
    CallResult run_vice(nlohmann::json args) {
        args["vice"] = fakes_.vice().string();
        CallResult reply = call(app_, "run_vice", args);
        const std::string how = reply.failed() ? "" : reply.json.value("how", "");
        if (how.starts_with("Launched { pid: ")) fakes_.started(static_cast<std::uint32_t>(std::stoul(how.substr(16))));
        return reply;
    }

    // The argument after the option on the started emulator's command line.
    static std::string option_value(const run::testing::StartRecord& record, std::string_view option) {
        const auto at = std::ranges::find(record.args, option);
        return at != record.args.end() && at + 1 != record.args.end() ? *(at + 1) : "";
    }

    static std::uint32_t pid_of(const CallResult& reply) {
        return static_cast<std::uint32_t>(std::stoul(reply.json["how"].get<std::string>().substr(16)));
    }

    // The picture's .prg as the "prg" export makes it.
    Bytes prg_export() {
        auto document = app_.lock_document();
        const auto shown = document_edited_result(*document);
        const auto conversion = document_conversion(*document);
        EXPECT_TRUE(shown && conversion);
        const auto bytes = export_target(**conversion, shown->picture, "prg", ExportOptions{});
        EXPECT_TRUE(bytes);
        return bytes ? *bytes : Bytes{};
    }

    run::testing::ScratchFolder scratch_;
    App app_{(scratch_ / "data").string()};
    run::testing::FakeViceTree fakes_{scratch_.path()};
};

// The first run starts the emulator and answers how, on which machine, in what time and with
// which executable; the next one of the same kind goes through its monitor. A SuperCPU picture
// runs in xscpu64 on its own port, an NTSC run replaces the PAL emulator.
TEST_F(RunCommandsTest, RunViceStartsThenHandsOver) {
    const CallResult first = run_vice(nlohmann::json::object());
    ASSERT_FALSE(first.failed()) << first.error();
    EXPECT_EQ(first.json.size(), 4u);
    EXPECT_TRUE(first.json["how"].get<std::string>().starts_with("Launched { pid: "));
    EXPECT_EQ(first.json["machine"], "x64sc");
    EXPECT_TRUE(first.json["ms"].is_number_float());
    EXPECT_GT(first.json["ms"].get<double>(), 0.0);
    EXPECT_EQ(first.json["vice"], (fakes_.bin() / "x64sc").string());
    const run::testing::StartRecord record = fakes_.record_of(pid_of(first));
    ASSERT_TRUE(record.listening);
    const std::vector<std::string> head(record.args.begin(), record.args.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"+saveres", "+confirmonexit", "-model", "pal"}));
    EXPECT_EQ(option_value(record, "-binarymonitoraddress"),
              "ip4://127.0.0.1:" + std::to_string(app_.runner_settings().x64sc_monitor_port));
    const fs::path program = record.args.back();
    EXPECT_EQ(program.parent_path(), scratch_ / "tmp" / ("vardello-run-" + std::to_string(::geteuid())));
    const Bytes prg = prg_export();
    EXPECT_EQ(run::testing::read_file(program), std::string(prg.begin(), prg.end()));

    const CallResult second = run_vice({{"ntsc", false}});
    ASSERT_FALSE(second.failed()) << second.error();
    EXPECT_EQ(second.json["how"], "Monitor");
    EXPECT_EQ(fakes_.autostarts_of(pid_of(first)).size(), 1u);

    const CallResult ntsc = run_vice({{"ntsc", true}});
    ASSERT_FALSE(ntsc.failed()) << ntsc.error();
    ASSERT_TRUE(ntsc.json["how"].get<std::string>().starts_with("Launched"));
    EXPECT_TRUE(run::testing::process_gone(pid_of(first)));
    EXPECT_EQ(option_value(fakes_.record_of(pid_of(ntsc)), "-model"), "ntsc");

    use_mode(Mode::koalascpu);
    const CallResult scpu = run_vice(nlohmann::json::object());
    ASSERT_FALSE(scpu.failed()) << scpu.error();
    EXPECT_EQ(scpu.json["machine"], "xscpu64");
    EXPECT_EQ(scpu.json["vice"], (fakes_.bin() / "xscpu64").string());
    EXPECT_EQ(option_value(fakes_.record_of(pid_of(scpu)), "-binarymonitoraddress"),
              "ip4://127.0.0.1:" + std::to_string(app_.runner_settings().xscpu64_monitor_port));
}

TEST_F(RunCommandsTest, RunViceFailuresAreTheAnswer) {
    EXPECT_EQ(run_vice({{"ntsc", "yes"}}).error(), "ntsc: invalid type: string \"yes\", expected a boolean");
    // The search is given the file itself; the system refuses to run it, and the answer says why.
    const fs::path exe = fakes_.bin() / "x64sc";
    ::chmod(exe.c_str(), 0600);
    const CallResult refused = call(app_, "run_vice", nlohmann::json{{"vice", exe.string()}});
    EXPECT_EQ(refused.error(), exe.string() + " isn't executable, so VICE (x64sc) can't start from it: make it "
                                              "executable (chmod +x) or set VICE's path in the settings to the emulator");

    // An emulator that ends as it starts (Debian's without its ROMs, played by a script): its
    // reason is the answer, and where the ROMs go: VICE's user folder under XDG_DATA_HOME when
    // that is set, as the emulator reads it.
    for (const bool xdg : {false, true}) {
        SCOPED_TRACE(xdg);
        const char* before = std::getenv("XDG_DATA_HOME");
        const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
        if (xdg) ::setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        const CallResult rom_less = call(app_, "run_vice", nlohmann::json{{"vice", VARDELLO_VICE_WITHOUT_ROMS}});
        if (kept) ::setenv("XDG_DATA_HOME", kept->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        ASSERT_TRUE(rom_less.failed()) << rom_less.json.dump();
        EXPECT_TRUE(rom_less.error().starts_with(
            "x64sc didn't start: \"C64MEM: Error - Couldn't load kernal ROM `kernal-901227-03.bin'. Error - Machine "
            "initialization failed.\" It needs the C64's ROM files"))
            << rom_less.error();
        const std::string user_folder = xdg ? (scratch_ / "data" / "vice" / "C64").string() : "~/.local/share/vice/C64";
        EXPECT_NE(rom_less.error().find("user folder " + user_folder + " (or"), std::string::npos) << rom_less.error();
    }
}

// The document is free while the monitor takes its time: "state" from another thread answers
// before the emulator does.
TEST_F(RunCommandsTest, TheDocumentIsFreeWhileTheMonitorHoldsItsAnswer) {
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    run::testing::LoopbackPeer monitor([&](run::testing::PeerConnection& p) {
        while (auto request = p.read_monitor_request()) {
            const std::uint8_t command = (*request)[10];
            Bytes body;
            if (command == 0x51) {
                held = true;
                while (!release && p.pause(5ms)) {
                }
                body = {0x01, 0x01, 0x01}; // PAL
            }
            p.send(run::testing::monitor_response(command, 0, run::testing::request_id(*request), body));
        }
    });
    app_.runner_settings().x64sc_monitor_port = monitor.port();

    CallResult ran;
    std::thread runner([&] { ran = run_vice(nlohmann::json::object()); });
    // The program is built first, which takes its time in a sanitizer build on a busy machine.
    const bool reached = run::testing::eventually([&] { return held.load(); }, 120s);
    const CallResult state = reached ? call(app_, "state") : CallResult{};
    release = true;
    runner.join();
    ASSERT_TRUE(reached);
    EXPECT_FALSE(state.failed()) << state.error();
    EXPECT_TRUE(state.json.contains("settings"));
    ASSERT_FALSE(ran.failed()) << ran.error();
    EXPECT_EQ(ran.json["how"], "Monitor");
}

TEST_F(RunCommandsTest, ViceFindReportsX64scEvenForASuperCpuPicture) {
    use_mode(Mode::koalascpu);
    const CallResult found = call(app_, "vice_find", nlohmann::json{{"vice", fakes_.vice().string()}});
    ASSERT_FALSE(found.failed()) << found.error();
    EXPECT_EQ(found.json, nlohmann::json({{"vice", (fakes_.bin() / "x64sc").string()}}));

    // With nothing to go on but this machine: its x64sc, or null.
    const auto here = run::find_vice_executable(false, std::nullopt, run::SearchEnvironment::of_process());
    EXPECT_EQ(call(app_, "vice_find").json["vice"], here ? nlohmann::json(here->string()) : nlohmann::json(nullptr));
}

TEST_F(RunCommandsTest, RunUltimateRefusalsComeBeforeAnythingIsSent) {
    const std::string no_address = "set your C64 Ultimate's address in Preferences first";
    EXPECT_EQ(call(app_, "run_ultimate").error(), no_address);
    EXPECT_EQ(call(app_, "run_ultimate", nlohmann::json{{"host", "   "}}).error(), no_address);
    EXPECT_EQ(call(app_, "run_ultimate", nlohmann::json{{"host", 5}}).error(), "host: invalid type: integer `5`, expected a string");
    use_mode(Mode::koalascpu);
    EXPECT_EQ(call(app_, "run_ultimate").error(),
              "this picture needs a SuperCPU: the C64 Ultimate has none (run it in VICE's xscpu64)");
}

// The program reaches the device byte for byte; the address goes to the client with its spaces.
TEST_F(RunCommandsTest, RunUltimateSendsTheProgram) {
    run::testing::FakeUltimate device("ok", scratch_ / "upload");
    ASSERT_TRUE(device.started());
    const CallResult sent = call(app_, "run_ultimate", nlohmann::json{{"host", " " + device.address() + " "}});
    ASSERT_FALSE(sent.failed()) << sent.error();
    EXPECT_EQ(sent.json.size(), 1u);
    EXPECT_TRUE(sent.json["ms"].is_number_float());
    const Bytes prg = prg_export();
    ASSERT_GT(prg.size(), 2u);
    EXPECT_EQ(prg[0], 0x01);
    EXPECT_EQ(prg[1], 0x08);
    EXPECT_EQ(run::testing::read_file(scratch_ / "upload"), std::string(prg.begin(), prg.end()));

    // A device that takes the program and then refuses to run it: its answer is the failure.
    run::testing::FakeUltimate refusing("refuse", scratch_ / "refused");
    ASSERT_TRUE(refusing.started());
    EXPECT_EQ(call(app_, "run_ultimate", nlohmann::json{{"host", refusing.address()}}).error(),
              "the Ultimate at " + refusing.address() + ": \"Cannot run the program\"");
    EXPECT_EQ(run::testing::read_file(scratch_ / "refused"), std::string(prg.begin(), prg.end()));
}

TEST_F(RunCommandsTest, UltimateInfoWithTheTurbosSetting) {
    struct Case {
        const char* mode;
        std::string expected; // the reply's JSON text, or the error
    };
    const std::vector<Case> cases = {
        {"ok", R"({"errors":[],"firmware_version":"3.11","product":"Ultimate 64","turbo_control":"Off"})"},
        {"no-current", R"({"errors":[],"firmware_version":"3.11","product":"Ultimate 64","turbo_control":null})"},
        {"no-turbo", R"({"errors":[],"firmware_version":"3.11","product":"Ultimate 64"})"},
        {"null-info", R"({"turbo_control":"Off"})"},
        {"errors", R"(the Ultimate at {}: "a"; "b")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        run::testing::FakeUltimate device(c.mode, scratch_ / "upload");
        ASSERT_TRUE(device.started());
        const CallResult info = call(app_, "ultimate_info", nlohmann::json{{"host", device.address()}});
        std::string expected = c.expected;
        if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, device.address());
        EXPECT_EQ(info.failed() ? info.error() : info.json.dump(), expected);
    }
    EXPECT_EQ(call(app_, "ultimate_info").error(), "host: invalid type: null, expected a string");
}

} // namespace
} // namespace vardello::api
