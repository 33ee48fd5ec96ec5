#include "run/vice/launch.hpp"

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

#include "run/process/spawn.hpp"

namespace vardello::run {
namespace {

// One per process: each run takes the next number for its program file.
std::atomic<std::uint32_t> run_counter{0};

constexpr std::uint64_t kPal = 1;
constexpr std::uint64_t kNtsc = 2;

// Waits, after a quit, until nothing listens on the port any more, or the wait's time is up.
void wait_for_port_to_close(std::uint16_t port, const ViceRunOptions& options) {
    const auto quit_at = SteadyClock::now();
    for (;;) {
        auto probe = connect_loopback_tcp(port, options.port_probe_connect);
        if (!probe) return;
        probe->close();
        if (SteadyClock::now() - quit_at >= options.port_close_wait) return;
        std::this_thread::sleep_for(options.port_probe_interval);
    }
}

} // namespace

std::string run_outcome_text(const RunOutcome& outcome) {
    if (outcome.how == RunOutcome::How::Monitor) return "Monitor";
    return fmt::format("Launched {{ pid: {} }}", outcome.pid);
}

std::vector<std::string> vice_arguments(const ViceEmulator& emulator, const std::filesystem::path& program) {
    std::vector<std::string> arguments{"+saveres", "+confirmonexit", "-model"};
    arguments.emplace_back(emulator.ntsc ? "ntsc" : emulator.supercpu ? "c64" : "pal");
    if (emulator.supercpu) {
        arguments.insert(arguments.end(), {"-scpu64", "scpu64", "-chargen", "chargen-901225-01.bin"});
    } else {
        arguments.insert(arguments.end(), {"-kernal", "kernal-901227-03.bin", "-basic", "basic-901226-01.bin",
                                           "-chargen", "chargen-901225-01.bin"});
    }
    arguments.emplace_back("-binarymonitor");
    arguments.emplace_back("-binarymonitoraddress");
    arguments.push_back(fmt::format("ip4://127.0.0.1:{}", emulator.monitor_port));
    arguments.insert(arguments.end(), {"-autostartprgmode", "1", "-autostart-warp", "-autostart"});
    arguments.push_back(program.native());
    return arguments;
}

RunResult<std::uint32_t> start_vice(const ViceEmulator& emulator, const std::filesystem::path& program,
                                    const std::filesystem::path& temp_folder) {
    std::filesystem::path working_folder = emulator.exe_path.parent_path();
    if (working_folder.empty() || !emulator.exe_path.has_filename()) working_folder = temp_folder;
    auto pid = spawn_detached(emulator.exe_path, vice_arguments(emulator, program), working_folder);
    if (!pid) return std::unexpected(std::move(pid.error()));
    return static_cast<std::uint32_t>(*pid);
}

RunResult<ViceRun> run_in_vice(const ViceEmulator& emulator, std::span<const std::uint8_t> program,
                               const ViceRunOptions& options) {
    const auto started = SteadyClock::now();
    const auto finish = [&](RunOutcome outcome) {
        return ViceRun{outcome, std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - started)};
    };

    auto folder = open_run_folder(options.temp_folder);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const std::uint32_t n = run_counter.fetch_add(1);
    const std::string prefix = program_file_prefix(static_cast<std::uint32_t>(::getpid()));
    prune_program_files(*folder, prefix, n);
    auto path = write_program_file(*folder, fmt::format("{}{}.prg", prefix, n), program);
    if (!path) return std::unexpected(std::move(path.error()));

    if (auto connection = connect_monitor(emulator.monitor_port, options.monitor)) {
        const auto standard = monitor_resource_get(*connection, "MachineVideoStandard");
        // An unreadable standard is taken as the right one: the program is handed over anyway.
        const bool other_standard = standard && *standard != (emulator.ntsc ? kNtsc : kPal);
        if (!other_standard) {
            auto loaded = monitor_autostart(*connection, *path, true);
            if (!loaded) return std::unexpected(std::move(loaded.error()));
            auto resumed = monitor_exit(*connection);
            if (!resumed) return std::unexpected(std::move(resumed.error()));
            return finish(RunOutcome::monitor());
        }
        (void)monitor_quit(*connection);
        connection->close();
        wait_for_port_to_close(emulator.monitor_port, options);
    }

    auto pid = start_vice(emulator, *path, options.temp_folder);
    if (!pid) return std::unexpected(std::move(pid.error()));
    return finish(RunOutcome::launched(*pid));
}

} // namespace vardello::run
