/*
 * Starts a headless emulator as a child process, drives it through its binary monitor on a
 * loopback TCP port, and reads back the picture it draws. Starting goes from free port to spawn to
 * connection, then finds the bank and register ids and the display window that the later calls
 * depend on. After that a caller puts a program in memory, lets the machine run for some tenths of
 * a second, and takes the screen. The machine stands still while the monitor holds it, so emulated
 * time passes only between a resume and the next request. The object owns the process and ends it
 * when destroyed.
 */
#include "vice_machine.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include <fmt/format.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vardello::run::testing {
namespace {

using namespace std::chrono_literals;

// The binary monitor's commands and events used here (API version 2).
constexpr std::uint8_t kMemoryGet = 0x01;
constexpr std::uint8_t kMemorySet = 0x02;
constexpr std::uint8_t kRegistersSet = 0x32;
constexpr std::uint8_t kAdvanceInstructions = 0x71;
constexpr std::uint8_t kBanksAvailable = 0x82;
constexpr std::uint8_t kRegistersAvailable = 0x83;
constexpr std::uint8_t kDisplayGet = 0x84;
// Not a reply to a command: advance_and_stop waits for it separately, after the reply.
constexpr std::uint8_t kStoppedEvent = 0x62;
// A PAL frame of 504 × 312 pixels and its header, with room.
constexpr std::uint32_t kScreenMaxBody = 1u << 20;
// The stand-in KERNAL's start takes a few thousand instructions; its empty screen is then shown
// for a fifth of a second of the machine's time, ten frames and more.
constexpr std::uint16_t kBootInstructions = 65535;
constexpr std::uint32_t kBootTenths = 2;
// Host time, unlike the tenths above: the most that ready() lets the first run_for take.
constexpr std::chrono::milliseconds kBootLimit = 30s;
constexpr std::string_view kLogName = "vice.log";

// The monitor's numbers are little-endian, so 0x0801 goes out as 01 08, whatever the host's byte
// order.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Checks no bounds: the caller must know that `at` + 1 lies inside `bytes`. The bytes 01 08 give
// 0x0801.
std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(get_u16(bytes, at)) | static_cast<std::uint32_t>(get_u16(bytes, at + 2)) << 16;
}

// A port of 127.0.0.1 that nothing listens on just now.
RunResult<std::uint16_t> free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(RunError::io(errno));
    sockaddr_in address{};
    // The port stays 0 from the initialiser, which asks the kernel to choose a free one;
    // getsockname then tells which it chose.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(RunError::io(error));
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// This process's environment with the emulator's own folder as its home, and no display: it
// runs headless and writes its settings and log nowhere else.
std::vector<std::string> emulator_environment(const std::filesystem::path& folder) {
    // The result owns the strings, so the caller must keep it alive for as long as it uses
    // pointers into it.
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        // HOME is dropped so that the one added below is the only one. The XDG folders go because
        // they would take precedence over HOME and lead the emulator out of its folder.
        if (name == "HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XDG_CONFIG_HOME" ||
            name == "XDG_CACHE_HOME" || name == "XDG_DATA_HOME")
            continue;
        out.emplace_back(variable);
    }
    out.push_back("HOME=" + folder.string());
    return out;
}

// Returns the pid of a child that the caller must reap, through has_ended or end_process. The file
// actions run in the child in the order they are added; once adding one fails, the later ones and
// the spawn are skipped, and the actions are still destroyed before the error is returned.
RunResult<pid_t> spawn_emulator(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                const std::filesystem::path& folder, const std::filesystem::path& log) {
    posix_spawn_file_actions_t actions;
    if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0)
        return std::unexpected(RunError::io(error));
    // An empty standard input, so the emulator can't wait on or take the terminal's.
    int error = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0)
        error = ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    // Must follow the opening of descriptor 1, so that errors land in the same log as the output.
    if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Comes after the log is opened, so a relative log path is still resolved from this process's
    // folder.
    if (error == 0) error = ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Nothing but the three standard descriptors reaches the child; otherwise it would hold
    // inherited files and sockets open for as long as it runs.
    if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // These pointers borrow from `executable` and `arguments`, which outlive the spawn. The casts
    // only satisfy the signature: posix_spawn doesn't write to the strings.
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = emulator_environment(folder);
    std::vector<char*> envp;
    // Taken only once `environment` is complete, since its growth could move the strings and leave
    // these pointers dangling.
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (error == 0) error = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::unexpected(RunError::io(error));
    return pid;
}

// Whether the process has ended (and so been reaped); its wait status in `status`.
bool has_ended(pid_t pid, int& status) { return ::waitpid(pid, &status, WNOHANG) == pid; }

// Quits by itself or is ended: the process is reaped either way.
void end_process(pid_t pid, std::chrono::milliseconds grace) {
    // With a grace of 0 the loop is passed over and the process is killed at once. A child that
    // ended unnoticed keeps its pid until it is waited for, so the kill can't reach another
    // process.
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < until) {
        if (has_ended(pid, status)) return;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    // A signal to this process can interrupt the wait; it is repeated then, or the child would
    // stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Completes the phrase "ended ..." in start()'s message, for example "with exit status 1" or "by
// signal 11".
std::string status_text(int status) {
    if (WIFEXITED(status)) return fmt::format("with exit status {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return fmt::format("by signal {}", WTERMSIG(status));
    return "";
}

// The id of the entry named `name` in a list of (size, id, ..., name length, name) items, as the
// banks and registers lists are: `id_bytes` 2 for banks, 1 for registers, `skip` bytes between
// the id and the name's length.
std::optional<std::uint16_t> id_named(std::span<const std::uint8_t> body, std::string_view name, std::size_t id_bytes,
                                      std::size_t skip) {
    if (body.size() < 2) return std::nullopt;
    const std::size_t count = get_u16(body, 0);
    std::size_t at = 2;
    for (std::size_t i = 0; i < count && at < body.size(); ++i) {
        // The size doesn't count its own byte. A register item for "PC" is 5, id, bits, 2, 'P',
        // 'C': one id byte, one skipped, one length byte and two of name make 5. A bank item for
        // "ram" has size 2 + 0 + 1 + 3 = 6.
        const std::size_t size = body[at];
        const std::size_t item = at + 1;
        // The item must end inside the body and be large enough to hold its name's length; only
        // then may that length be read. A malformed item ends the search with none, since the
        // place of the next one can't be relied on.
        if (item + size > body.size() || size < id_bytes + skip + 1) return std::nullopt;
        const std::size_t name_length = body[item + id_bytes + skip];
        if (id_bytes + skip + 1 + name_length > size) return std::nullopt;
        const std::string_view entry(reinterpret_cast<const char*>(body.data() + item + id_bytes + skip + 1), name_length);
        if (entry == name) return id_bytes == 2 ? get_u16(body, item) : body[item];
        at = item + size;
    }
    return std::nullopt;
}

// The stand-in KERNAL's empty screen: the 320 × 200 window all background, in the border.
constexpr std::uint8_t kBootBorder = 14;
constexpr std::uint8_t kBootBackground = 6;

// Where the display window's top left pixel lies in a frame of the stand-in KERNAL's empty
// screen, or none when the frame shows no such window.
std::optional<std::pair<std::size_t, std::size_t>> boot_window(const ViceScreen& frame) {
    // Pixels are stored row by row, so the first background pixel is the leftmost one of the
    // topmost row that has any. In a frame 504 wide, index 25840 is x = 136, y = 51, as 51 × 504 +
    // 136 = 25840.
    std::size_t first = 0;
    while (first < frame.pixels.size() && frame.pixels[first] != kBootBackground) ++first;
    if (first == frame.pixels.size() || frame.width == 0) return std::nullopt;
    const std::size_t x0 = first % frame.width, y0 = first / frame.width;
    // A window touching the left or top edge has no border there, and x0 - 1 or y0 - 1 below would
    // wrap around.
    if (x0 == 0 || y0 == 0) return std::nullopt;
    // Pixels outside the frame read as none, which differs from any colour, so a window cut off by
    // the right or bottom edge is refused here too.
    for (std::size_t y = y0; y < y0 + kDisplayWindowHeight; ++y)
        for (std::size_t x = x0; x < x0 + kDisplayWindowWidth; ++x)
            if (frame.at(x, y) != kBootBackground) return std::nullopt;
    // One pixel just outside each of the four sides, which shows that the background area is no
    // larger than the window.
    for (const auto& [x, y] : {std::pair{x0 - 1, y0}, {x0, y0 - 1}, {x0 + kDisplayWindowWidth, y0},
                                {x0, y0 + kDisplayWindowHeight}})
        if (frame.at(x, y) != kBootBorder) return std::nullopt;
    return std::pair{x0, y0};
}

// Each half of the byte is a decimal digit: 0x59 gives 5 × 10 + 9 = 59.
std::uint32_t from_bcd(std::uint8_t value) { return static_cast<std::uint32_t>((value >> 4) * 10 + (value & 0x0F)); }

} // namespace

// None outside the frame. Checking x by itself matters, since a too large x would otherwise land
// in the next row; `pixels` is checked as well because frame() may fill in fewer than width ×
// height.
std::optional<std::uint8_t> ViceScreen::at(std::size_t x, std::size_t y) const {
    if (x >= width || y >= height) return std::nullopt;
    const std::size_t i = y * width + x;
    if (i >= pixels.size()) return std::nullopt;
    return pixels[i];
}

// Until the ViceMachine below is built, nothing owns the process, so each way out of the loop
// before that has to leave it reaped.
RunResult<ViceMachine> ViceMachine::start(const ViceMachineSetup& setup) {
    const std::string name = setup.executable.filename().string();
    // -console first: VICE looks for it before anything else, to start without a window.
    std::vector<std::string> arguments{"-console", "-default", "+saveres", "-model", setup.model};
    // With `supercpu` set, a single scpu64.bin takes the place of the separate kernal.bin and
    // basic.bin. Each file is checked before the spawn, so a missing one is named directly and no
    // process is started.
    const std::vector<std::pair<const char*, const char*>> roms =
        setup.supercpu ? std::vector<std::pair<const char*, const char*>>{{"-scpu64", "scpu64.bin"}, {"-chargen", "chargen.bin"}}
                       : std::vector<std::pair<const char*, const char*>>{
                             {"-kernal", "kernal.bin"}, {"-basic", "basic.bin"}, {"-chargen", "chargen.bin"}};
    for (const auto& [option, file] : roms) {
        const std::filesystem::path rom = setup.roms / file;
        if (!std::filesystem::exists(rom))
            return std::unexpected(
                RunError::message(fmt::format("the stand-in ROM {} isn't there: the build makes it with acme", rom.string())));
        arguments.insert(arguments.end(), {option, rom.string()});
    }
    // Warp lets the machine run as fast as the host can, so host time says nothing about how far
    // it got; run_for therefore measures by the machine's own clock.
    arguments.insert(arguments.end(), {"-drive8type", "0", "-sounddev", "dummy", "-warp"});

    auto port = free_loopback_port();
    if (!port) return std::unexpected(std::move(port.error()));
    arguments.insert(arguments.end(), {"-binarymonitor", "-binarymonitoraddress", fmt::format("ip4://127.0.0.1:{}", *port)});

    // The folder has to exist before the spawn: the log is created in it and the child changes to
    // it.
    std::error_code made;
    std::filesystem::create_directories(setup.folder, made);
    if (made) return std::unexpected(RunError::io(made.value()));
    const std::filesystem::path log = setup.folder / kLogName;
    auto pid = spawn_emulator(setup.executable, arguments, setup.folder, log);
    if (!pid)
        return std::unexpected(RunError::message(
            fmt::format("couldn't start {}: {}", setup.executable.string(), run_error_message(pid.error()))));

    // The monitor listens once the emulator is up; until then nothing answers, or the process
    // has ended (a ROM refused, a missing library).
    const auto until = std::chrono::steady_clock::now() + setup.start_limit;
    for (;;) {
        int status = 0;
        // Asked before each attempt to connect, so an early exit is reported at once and not after
        // the whole start limit. has_ended has reaped the process by then, and there is nothing
        // left to kill.
        if (has_ended(*pid, status))
            return std::unexpected(RunError::message(fmt::format(
                "{} ended {} before its binary monitor answered: see {}", name, status_text(status), log.string())));
        if (auto connection = connect_monitor(*port, MonitorTimeouts{200ms, setup.receive})) {
            // From here the object owns the process: if ready() fails, its destructor quits and
            // reaps the emulator. On success it is moved into the result, and the emptied original
            // does nothing when destroyed.
            ViceMachine machine(*pid, name, log, std::move(*connection));
            if (auto ready = machine.ready(); !ready) return std::unexpected(std::move(ready.error()));
            return machine;
        }
        // Tested after an attempt, so at least one is made even with a limit of 0.
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(*pid, SIGKILL);
            end_process(*pid, 0ms);
            return std::unexpected(RunError::message(
                fmt::format("{} didn't answer on its binary monitor (127.0.0.1:{}) within {} s: see {}", name, *port,
                            std::chrono::duration_cast<std::chrono::seconds>(setup.start_limit).count(), log.string())));
        }
        std::this_thread::sleep_for(50ms);
    }
}

// The order matters: the ids come first, because run_for reads the clock through io_bank_; the
// machine then boots, and only after that can the window be looked for. An error from any step is
// returned, and start() then gives the machine up.
RunResult<void> ViceMachine::ready() {
    auto banks = call(kBanksAvailable, {}, "the list of memory banks");
    if (!banks) return std::unexpected(std::move(banks.error()));
    const auto ram = id_named(*banks, "ram", 2, 0);
    const auto io = id_named(*banks, "io", 2, 0);
    const std::vector<std::uint8_t> main_memory{0};
    auto registers = call(kRegistersAvailable, main_memory, "the list of registers");
    if (!registers) return std::unexpected(std::move(registers.error()));
    // A register item: id, size in bits, name length, name.
    const auto pc = id_named(*registers, "PC", 1, 1);
    if (!ram || !io || !pc)
        return std::unexpected(failed(RunError::message("its monitor names no \"ram\" or \"io\" bank or no PC register")));
    ram_bank_ = *ram;
    io_bank_ = *io;
    pc_register_ = static_cast<std::uint8_t>(*pc);

    // The stand-in KERNAL's start, however fast the processor, then frames of its empty screen
    // by the clock it has started.
    if (auto booted = advance_and_stop(kBootInstructions); !booted) return booted;
    if (auto shown = run_for(kBootTenths, kBootLimit); !shown) return shown;
    // The window is found on the screen itself: the offsets VICE gives with it are a line off on
    // PAL machines.
    auto empty = frame();
    if (!empty) return std::unexpected(std::move(empty.error()));
    const auto window = boot_window(*empty);
    if (!window)
        return std::unexpected(failed(RunError::message(
            "its screen after the stand-in KERNAL's start shows no 320 × 200 window of colour 6 in a border of 14")));
    // Kept for screen(), which puts them into every picture it returns.
    std::tie(window_x_, window_y_) = *window;
    return {};
}

// The pid is a plain number that moving leaves in place, so it has to be cleared by hand;
// otherwise both objects would end the same process.
ViceMachine::ViceMachine(ViceMachine&& other) noexcept
    : pid_(other.pid_), name_(std::move(other.name_)), log_(std::move(other.log_)), monitor_(std::move(other.monitor_)),
      ram_bank_(other.ram_bank_), io_bank_(other.io_bank_), pc_register_(other.pc_register_),
      window_x_(other.window_x_), window_y_(other.window_y_) {
    other.pid_ = -1;
    other.monitor_.reset();
}

ViceMachine::~ViceMachine() {
    // Not only for moved-from objects: kill and waitpid take 0 and negative pids to mean groups of
    // processes, and kill with -1 would signal every process this one may signal.
    if (pid_ <= 0) return;
    // Quitting is only a request, so its result is ignored: end_process gives the emulator five
    // seconds to leave and then kills it.
    if (monitor_) {
        (void)monitor_quit(*monitor_);
        monitor_->close();
    }
    end_process(pid_, 5s);
}

// Adds the emulator's name, its pid and the log's path to an error, so that a message can be
// traced to its process.
RunError ViceMachine::failed(const RunError& error) const {
    return RunError::message(fmt::format("{} (pid {}): {}; see {}", name_, pid_, run_error_message(error), log_.string()));
}

// Errors leave here already wrapped by failed(), so callers pass them on as they are. Code that
// uses the monitor_ functions directly wraps them itself.
RunResult<std::vector<std::uint8_t>> ViceMachine::call(std::uint8_t command, std::span<const std::uint8_t> body,
                                                       std::string_view what, std::uint32_t max_body) {
    auto reply = monitor_call(*monitor_, command, body, what, max_body);
    if (!reply) return std::unexpected(failed(reply.error()));
    return reply;
}

RunResult<void> ViceMachine::advance_and_stop(std::uint16_t instructions) {
    std::vector<std::uint8_t> body{0}; // not stepping over subroutines
    put_u16(body, instructions);
    if (auto sent = call(kAdvanceInstructions, body, "advance instructions"); !sent)
        return std::unexpected(std::move(sent.error()));
    // The reply to the command doesn't mean that the instructions have run; the stopped event
    // does. Returning without it would leave the event to turn up among later exchanges.
    if (auto stopped = monitor_wait_event(*monitor_, kStoppedEvent); !stopped)
        return std::unexpected(failed(stopped.error()));
    return {};
}

// Writes the program into RAM and sets the program counter, but doesn't resume the machine: it
// runs at the next run_for. `start` is independent of the load address. The other registers are
// left as they are.
RunResult<void> ViceMachine::run_program(std::span<const std::uint8_t> prg, std::uint16_t start) {
    if (prg.size() < 3) return std::unexpected(RunError::message("a .prg holds a load address and at least a byte"));
    const std::size_t load = get_u16(prg, 0);
    // Cut off at the end of the 64 KiB address space: five bytes loaded at 0xFFFE become two. The
    // size check above keeps the length at 1 or more, so the end address below can't fall before
    // the start.
    const std::size_t length = std::min(prg.size() - 2, std::size_t{0x10000} - load);
    std::vector<std::uint8_t> body{0}; // no side effects
    put_u16(body, static_cast<std::uint16_t>(load));
    // The end address is inclusive: 8 bytes at 0x0801 end at 0x0808.
    put_u16(body, static_cast<std::uint16_t>(load + length - 1));
    body.push_back(0); // the main computer's memory
    put_u16(body, ram_bank_);
    body.insert(body.end(), prg.begin() + 2, prg.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    if (auto set = call(kMemorySet, body, "memory set"); !set) return std::unexpected(std::move(set.error()));

    std::vector<std::uint8_t> registers{0}; // the main computer
    // One register is set. Its item has size 3: the id and two bytes of value.
    put_u16(registers, 1);
    registers.insert(registers.end(), {3, pc_register_});
    put_u16(registers, start);
    if (auto set = call(kRegistersSet, registers, "registers set"); !set) return std::unexpected(std::move(set.error()));
    return {};
}

// The machine's time of day in tenths of a second since midnight, from 0 to 863999 for a valid
// clock, read from the four clock registers at 0xDC08 to 0xDC0B. They must be read through the I/O
// bank, as the same addresses in the RAM bank hold ordinary memory.
RunResult<std::uint32_t> ViceMachine::clock_tenths() {
    std::vector<std::uint8_t> body{0}; // no side effects: reading the hours would latch the clock
    put_u16(body, 0xDC08);
    put_u16(body, 0xDC0B);
    body.push_back(0);
    put_u16(body, io_bank_);
    auto memory = call(kMemoryGet, body, "memory get");
    if (!memory) return std::unexpected(std::move(memory.error()));
    // The answer is a two-byte length and then the bytes: tenths, seconds, minutes, hours.
    if (memory->size() < 6 || get_u16(*memory, 0) < 4)
        return std::unexpected(failed(RunError::message("its memory answer is too short")));
    const std::span<const std::uint8_t> clock(memory->data() + 2, 4);
    // Bit 7 marks the afternoon, and the clock shows 12 where the day needs 0, hence the
    // remainder: 0x12 is midnight, 0x92 is noon. The bytes 05 30 15 81 are 13:15:30.5, which gives
    // 477305.
    const std::uint32_t hours = from_bcd(clock[3] & 0x1F) % 12 + ((clock[3] & 0x80) != 0 ? 12 : 0);
    return ((hours * 60 + from_bcd(clock[2])) * 60 + from_bcd(clock[1])) * 10 + from_bcd(clock[0] & 0x0F);
}

// Runs the machine in slices of about 100 ms of host time until at least `tenths` have passed on
// its own clock. It may overshoot, since the clock is only read between slices. `limit` is host
// time and is tested after a slice, so one slice runs in any case. The machine is left stopped,
// ready for screen().
RunResult<void> ViceMachine::run_for(std::uint32_t tenths, std::chrono::milliseconds limit) {
    auto from = clock_tenths();
    if (!from) return std::unexpected(std::move(from.error()));
    constexpr std::uint32_t kDay = 24 * 60 * 60 * 10;
    const auto until = std::chrono::steady_clock::now() + limit;
    std::uint32_t ran = 0;
    for (;;) {
        if (auto resumed = monitor_exit(*monitor_); !resumed) return std::unexpected(failed(resumed.error()));
        std::this_thread::sleep_for(100ms);
        // Asking stops the machine.
        auto now = clock_tenths();
        if (!now) return std::unexpected(std::move(now.error()));
        // Adding a day before the remainder carries the difference over midnight: from 863990 to 5
        // is 15 tenths. The result is always less than a day, so `tenths` must be too.
        ran = (*now + kDay - *from) % kDay;
        if (ran >= tenths) return {};
        if (std::chrono::steady_clock::now() >= until)
            return std::unexpected(failed(RunError::message(
                fmt::format("it ran {} of the machine's {} tenths of a second in {} s", ran, tenths,
                            std::chrono::duration_cast<std::chrono::seconds>(limit).count()))));
    }
}

RunResult<ViceScreen> ViceMachine::screen() {
    auto out = frame();
    if (!out) return out;
    out->window_x = window_x_;
    out->window_y = window_y_;
    return out;
}

// Gives the window offsets as the monitor reports them; screen() replaces them with those found at
// the start. ready() calls this directly because it is still looking for the window.
RunResult<ViceScreen> ViceMachine::frame() {
    const std::vector<std::uint8_t> body{1, 0}; // the VIC-II, 8 bits a pixel (its colour numbers)
    auto reply = call(kDisplayGet, body, "display get", kScreenMaxBody);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const std::vector<std::uint8_t>& b = *reply;
    // The length of the fields, debug width and height, the window's offsets, its size, bits a
    // pixel; then the buffer's length and the buffer.
    if (b.size() < 4 || get_u32(b, 0) < 13 || b.size() < 4 + std::size_t{get_u32(b, 0)} + 4)
        return std::unexpected(failed(RunError::message("its screen answer is too short")));
    ViceScreen screen;
    screen.width = get_u16(b, 4);
    screen.height = get_u16(b, 6);
    screen.window_x = get_u16(b, 8);
    screen.window_y = get_u16(b, 10);
    if (b[16] != 8) return std::unexpected(failed(RunError::message(fmt::format("its screen has {} bits a pixel", b[16]))));
    // The fields' own length is used, not a fixed 13, so a longer header is skipped correctly.
    // With 13, the buffer's length is at offset 17 and the pixels begin at 21.
    const std::size_t at = 4 + std::size_t{get_u32(b, 0)};
    // No more than has arrived, even if the stated length is greater; ViceScreen::at returns none
    // for the pixels that are then absent.
    const std::size_t length = std::min<std::size_t>(get_u32(b, at), b.size() - at - 4);
    screen.pixels.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         b.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    return screen;
}

} // namespace vardello::run::testing
