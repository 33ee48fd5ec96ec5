// Starting real VICE for the tests fails with a sentence that names what is missing, within its
// deadlines, and leaves no emulator behind: no executable, no ROMs, an emulator that ends at
// once, one whose monitor never answers, one whose monitor refuses what the tests ask.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_vice_tree.hpp"
#include "scratch_folder.hpp"
#include "vice_machine.hpp"

namespace vardello::run::testing {
namespace {

using namespace std::chrono_literals;

// Listens where VICE's monitor would, takes every connection and request, answers nothing; it
// writes its process id first, and ends by itself after 30 s.
constexpr const char* kSilentMonitor = R"(import os, socket, sys, time
port = int(sys.argv[sys.argv.index("-binarymonitoraddress") + 1].rsplit(":", 1)[1])
open("silent.pid", "w").write(str(os.getpid()))
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(4)
s.settimeout(1)
kept = []
end = time.time() + 30
while time.time() < end:
    try:
        c, _ = s.accept()
        kept.append(c)
    except OSError:
        pass
)";

std::filesystem::path script(const std::filesystem::path& at, const std::string& body) {
    std::ofstream(at) << "#!/bin/sh\n" << body << "\n";
    ::chmod(at.c_str(), 0700);
    return at;
}

TEST(ViceMachine, FailsWithWhatIsMissingAndLeavesNothingRunning) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    std::ofstream(scratch / "silent.py") << kSilentMonitor;
    const std::filesystem::path roms = VARDELLO_STAND_IN_ROMS;
    struct Case {
        const char* what;
        std::filesystem::path executable;
        std::filesystem::path roms;
        std::string expected; // a part of the message
    };
    const auto stand_in = [&](const char* folder, const std::string& body) {
        std::filesystem::create_directories(scratch / folder);
        return script(scratch / folder / "x64sc", body);
    };
    const Case cases[] = {
        {"no emulator", scratch / "none" / "x64sc", roms,
         fmt::format("couldn't start {}: No such file or directory (os error 2)", (scratch / "none" / "x64sc").string())},
        {"no ROMs", stand_in("roms", "exit 0"), scratch / "no-roms",
         fmt::format("the stand-in ROM {} isn't there", (scratch / "no-roms" / "kernal.bin").string())},
        {"ends at once", stand_in("ends", "exit 3"), roms, "x64sc ended with exit status 3 before its binary monitor answered"},
        {"a silent monitor",
         stand_in("silent", fmt::format("exec {} {} \"$@\"", VARDELLO_PYTHON3, (scratch / "silent.py").string())), roms,
         "x64sc didn't answer on its binary monitor (127.0.0.1:"},
        {"a monitor that refuses", VARDELLO_FAKE_VICE, roms, "VICE's monitor refused the list of memory banks (error 0x83)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        auto machine = ViceMachine::start({c.executable, c.roms, false, "pal", scratch / "machine", 2s, 300ms});
        ASSERT_FALSE(machine.has_value());
        const std::string message = run_error_message(machine.error());
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
    // The silent emulator was ended when its time was up.
    const std::string silent = read_file(scratch / "machine" / "silent.pid");
    ASSERT_FALSE(silent.empty());
    EXPECT_TRUE(process_gone(static_cast<std::uint32_t>(std::stoul(silent))));
}

} // namespace
} // namespace vardello::run::testing
