#include "run/vice/launch.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/quoted_text.hpp"
#include "base/white_space.hpp"
#include "run/base/utf8_text.hpp"

namespace vardello::run {
namespace {

// One per process: each run takes the next number for its program file.
std::atomic<std::uint32_t> run_counter{0};

constexpr std::uint64_t kPal = 1;
constexpr std::uint64_t kNtsc = 2;

// The ROM files the command line names, and the failure's hint tells where to put.
constexpr const char* kKernalRom = "kernal-901227-03.bin";
constexpr const char* kBasicRom = "basic-901226-01.bin";
constexpr const char* kCharRom = "chargen-901225-01.bin";
constexpr const char* kScpuRom = "scpu64";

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

// What an emulator prints before its failure fits in this many of its last bytes.
constexpr std::size_t kOutputTail = 16 * 1024;
// A sentence quotes this many of the last lines that matter.
constexpr std::size_t kQuotedLines = 3;

// The last bytes the emulator wrote to its output file, from the start of a line.
std::string read_output_tail(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) return {};
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::size_t from = size > kOutputTail ? size - kOutputTail : 0;
    std::string tail(size - from, '\0');
    std::size_t got = 0;
    while (got < tail.size()) {
        const ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    tail.resize(got);
    if (from > 0) tail.erase(0, std::min(tail.size(), tail.find('\n') + 1));
    return tail;
}

// The sentence for an emulator the system wouldn't start: what is wrong with its file when the
// system refused it for its permissions (a file without execute permission, a folder), else the
// system's own reason; each names the file and the emulator.
RunError start_refused(const ViceEmulator& emulator, const RunError& error) {
    const std::string_view name = vice_descriptive_name(emulator.supercpu);
    const std::string path = quoted_text(lossy_utf8(emulator.exe_path.native()));
    struct stat info {};
    if (error.os_errno() == EACCES && ::stat(emulator.exe_path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return RunError::message(fmt::format(
                "{} is a folder, so {} can't start from it: set VICE's path in the settings to the emulator's file",
                path, name));
        if (::access(emulator.exe_path.c_str(), X_OK) != 0)
            return RunError::message(fmt::format("{} isn't executable, so {} can't start from it: make it executable "
                                                 "(chmod +x) or set VICE's path in the settings to the emulator",
                                                 path, name));
    }
    return RunError::message(fmt::format("{} couldn't start from {}: {}", name, path, run_error_message(error)));
}

bool contains_ignoring_case(std::string_view text, std::string_view lower_word) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return !std::ranges::search(text, lower_word, {}, lower).empty();
}

// Waits until the new emulator's monitor answers, or the emulator ends, or the time is up. VICE
// opens the monitor's port before it loads its ROMs, and only answers once the machine runs, so
// an open port alone proves nothing. The ping stops the machine; exit lets it run on. Only an
// end is a failure: an emulator still running when the time is up is on its way.
RunResult<void> wait_for_start(const ViceEmulator& emulator, const DetachedChild& child, const FolderFile& output,
                               const ViceRunOptions& options) {
    const auto until = SteadyClock::now() + options.start_wait;
    const auto failed = [&](int status) {
        return std::unexpected(RunError::message(vice_start_failure(emulator, read_output_tail(output.fd()), status)));
    };
    for (;;) {
        if (const auto status = child.end->wait_for(std::chrono::milliseconds(0))) return failed(*status);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now());
        if (left.count() <= 0) return {};
        const MonitorTimeouts probe{options.port_probe_connect, std::min(left, options.monitor.receive)};
        if (auto connection = connect_monitor(emulator.monitor_port, probe)) {
            (void)monitor_exit(*connection);
            return {};
        }
        if (const auto status = child.end->wait_for(std::min(left, options.port_probe_interval))) return failed(*status);
    }
}

} // namespace

std::string vice_start_failure(const ViceEmulator& emulator, std::string_view output, int wait_status) {
    const std::string_view name = vice_executable_name(emulator.supercpu);
    const std::string text = lossy_utf8(output);
    std::vector<std::string_view> lines;
    std::vector<std::string_view> errors;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trim_white_space(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty()) continue;
        lines.push_back(line);
        // VICE's failures read "{part}: Error - {what}"; the system's (a missing library) say "error" too.
        if (contains_ignoring_case(line, "error")) errors.push_back(line);
    }
    const std::vector<std::string_view>& chosen = errors.empty() ? lines : errors;
    std::string quoted;
    bool rom_missing = false;
    for (std::size_t i = chosen.size() - std::min(chosen.size(), kQuotedLines); i < chosen.size(); ++i) {
        if (!quoted.empty()) quoted += ' ';
        quoted += quoted_text(chosen[i]);
        rom_missing = rom_missing || (contains_ignoring_case(chosen[i], "couldn't load") &&
                                      contains_ignoring_case(chosen[i], "rom"));
    }

    std::string ended;
    if (WIFEXITED(wait_status)) ended = fmt::format("exit status {}", WEXITSTATUS(wait_status));
    else if (WIFSIGNALED(wait_status)) ended = fmt::format("killed by signal {}", WTERMSIG(wait_status));
    else ended = "ended";
    std::string sentence;
    if (quoted.empty()) sentence = fmt::format("{} ended as it started ({}) without saying why.", name, ended);
    else if (!errors.empty()) sentence = fmt::format("{} didn't start: \"{}\"", name, quoted);
    else sentence = fmt::format("{} ended as it started ({}): \"{}\"", name, ended, quoted);
    if (rom_missing) {
        const std::string_view machine = emulator.supercpu ? "SCPU64" : "C64";
        // Where VICE 3.7 looks: under XDG_DATA_HOME when that is set, else under ~/.local/share.
        const std::string user_folder = emulator.data_home
                                            ? (std::filesystem::path(*emulator.data_home) / "vice" / machine).string()
                                            : fmt::format("~/.local/share/vice/{}", machine);
        sentence += emulator.supercpu
                        ? fmt::format(" It needs the SuperCPU's ROM and the C64's character ROM, which Debian's vice "
                                      "package leaves out: put {} and {} into VICE's user folder {} (or its system "
                                      "folder, /usr/share/vice/SCPU64 with Debian's package).",
                                      kScpuRom, kCharRom, user_folder)
                        : fmt::format(" It needs the C64's ROM files, which Debian's vice package leaves out: put {}, "
                                      "{} and {} into VICE's user folder {} (or its system folder, /usr/share/vice/C64 "
                                      "with Debian's package).",
                                      kKernalRom, kBasicRom, kCharRom, user_folder);
    }
    return sentence;
}

std::string run_outcome_text(const RunOutcome& outcome) {
    if (outcome.how == RunOutcome::How::Monitor) return "Monitor";
    return fmt::format("Launched {{ pid: {} }}", outcome.pid);
}

std::vector<std::string> vice_arguments(const ViceEmulator& emulator, const std::filesystem::path& program) {
    std::vector<std::string> arguments{"+saveres", "+confirmonexit", "-model"};
    arguments.emplace_back(emulator.ntsc ? "ntsc" : emulator.supercpu ? "c64" : "pal");
    if (emulator.supercpu) {
        arguments.insert(arguments.end(), {"-scpu64", kScpuRom, "-chargen", kCharRom});
    } else {
        arguments.insert(arguments.end(), {"-kernal", kKernalRom, "-basic", kBasicRom, "-chargen", kCharRom});
    }
    arguments.emplace_back("-binarymonitor");
    arguments.emplace_back("-binarymonitoraddress");
    arguments.push_back(fmt::format("ip4://127.0.0.1:{}", emulator.monitor_port));
    arguments.insert(arguments.end(), {"-autostartprgmode", "1", "-autostart-warp", "-autostart"});
    arguments.push_back(program.native());
    return arguments;
}

RunResult<DetachedChild> start_vice(const ViceEmulator& emulator, const std::filesystem::path& program,
                                    const std::filesystem::path& temp_folder, int output) {
    std::filesystem::path working_folder = emulator.exe_path.parent_path();
    if (working_folder.empty() || !emulator.exe_path.has_filename()) working_folder = temp_folder;
    auto child = spawn_detached(emulator.exe_path, vice_arguments(emulator, program), working_folder, output);
    if (!child) return std::unexpected(start_refused(emulator, child.error()));
    return child;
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

    // The emulator's output goes to a file beside its program: through a pipe, the emulator would
    // die of its next line once this process has ended.
    auto output = create_output_file(*folder, fmt::format("{}{}.log", prefix, n));
    if (!output) return std::unexpected(std::move(output.error()));
    auto child = start_vice(emulator, *path, options.temp_folder, output->fd());
    if (!child) return std::unexpected(std::move(child.error()));
    if (auto running = wait_for_start(emulator, *child, *output, options); !running)
        return std::unexpected(std::move(running.error()));
    return finish(RunOutcome::launched(static_cast<std::uint32_t>(child->pid)));
}

} // namespace vardello::run
