#pragma once
// Running a program in VICE: the program goes to a file of the run folder, and an emulator of
// the wanted kind that already runs the wanted video standard gets it through its monitor;
// otherwise a new emulator starts with a command line that loads and runs it, and counts as
// started once its monitor answers (or it has run for a while): one that ends first, as VICE
// does without its ROMs, is a failure that quotes what it printed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "run/base/run_error.hpp"
#include "run/process/spawn.hpp"
#include "run/vice/monitor.hpp"
#include "run/vice/run_folder.hpp"
#include "run/vice/search.hpp"

namespace vardello::run {

// How the program reached the emulator.
struct RunOutcome {
    enum class How : std::uint8_t { Monitor, Launched };
    How how = How::Monitor;
    std::uint32_t pid = 0; // of a launched emulator

    static RunOutcome monitor() { return {How::Monitor, 0}; }
    static RunOutcome launched(std::uint32_t pid) { return {How::Launched, pid}; }
    bool operator==(const RunOutcome&) const = default;
};

// "Monitor", or "Launched { pid: 4242 }".
std::string run_outcome_text(const RunOutcome& outcome);

struct ViceRun {
    RunOutcome outcome;
    std::chrono::nanoseconds elapsed{0}; // from the start of the run to the outcome
};

struct ViceRunOptions {
    // Where the run folder is made.
    std::filesystem::path temp_folder = system_temp_folder();
    MonitorTimeouts monitor;
    // After telling an emulator of the other video standard to quit: how long its port is watched
    // for closing, how often, and how long each probe may take to connect.
    std::chrono::milliseconds port_close_wait{3000};
    std::chrono::milliseconds port_probe_interval{50};
    std::chrono::milliseconds port_probe_connect{100};
    // How long a new emulator is watched for its monitor's answer or for its end. VICE answers
    // after one to three seconds on a busy machine, and ends within two without its ROMs; one
    // still running when the time is up counts as started.
    std::chrono::milliseconds start_wait{5000};
};

// The emulator's command line after its name: the video standard, the ROMs, the binary monitor
// on 127.0.0.1 at its port, and the program to load and run (its path as its bytes).
std::vector<std::string> vice_arguments(const ViceEmulator& emulator, const std::filesystem::path& program);

// Starts a new emulator with the program, in the folder that holds the executable (the temporary
// folder when the path has no parent), its output to the descriptor `output` (or nowhere when
// it is negative). Result: its process id and end, or the sentence that names the file and why
// it wouldn't start ("… isn't executable", "… is a folder", else the system's reason).
RunResult<DetachedChild> start_vice(const ViceEmulator& emulator, const std::filesystem::path& program,
                                    const std::filesystem::path& temp_folder = system_temp_folder(),
                                    int output = -1);

// The sentence for an emulator that ended before its monitor listened: its last error lines
// (or last lines) as it printed them, with how it ended when it said no error, and where VICE's
// ROM files go when it couldn't load one (its user folder under the emulator's data home).
// `wait_status` as waitpid gives it.
std::string vice_start_failure(const ViceEmulator& emulator, std::string_view output, int wait_status);

// Writes the program to the run folder and hands it to a running emulator or starts one.
RunResult<ViceRun> run_in_vice(const ViceEmulator& emulator, std::span<const std::uint8_t> program,
                               const ViceRunOptions& options = {});

} // namespace vardello::run
