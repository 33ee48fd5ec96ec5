#pragma once
// A real VICE emulator for the tests: x64sc or xscpu64 started headless (-console) on the
// project's stand-in ROMs, in warp mode, with its own folder for HOME and its output, and driven
// through its binary monitor: a program loaded into RAM and started at its address, the machine
// run for some of its own time (read from CIA 1's time-of-day clock, which the stand-in KERNAL
// starts), and the VIC-II's screen read, with the display window where the stand-in KERNAL's
// empty screen showed it. Every wait has a deadline, and every failure is a
// sentence that names what is missing. The process ends with the object, by its own id.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "run/base/run_error.hpp"
#include "run/vice/monitor.hpp"

namespace vardello::run::testing {

struct ViceMachineSetup {
    std::filesystem::path executable; // x64sc, or xscpu64 for a SuperCPU
    std::filesystem::path roms;       // kernal.bin, basic.bin, chargen.bin, scpu64.bin
    bool supercpu = false;
    std::string model = "pal";       // VICE's -model: pal, ntsc, drean
    std::filesystem::path folder;     // the emulator's HOME and its output ("vice.log")
    std::chrono::milliseconds start_limit{30000}; // from the start to the monitor's first answer
    std::chrono::milliseconds receive{20000};     // each monitor exchange
};

// The VIC-II's display window: 320 pixels by 200 raster lines from raster line 51.
inline constexpr std::size_t kDisplayWindowWidth = 320;
inline constexpr std::size_t kDisplayWindowHeight = 200;
inline constexpr std::size_t kDisplayWindowTop = 51;

// The VIC-II's whole frame as VICE draws it: one colour number a pixel, and where the display
// window begins in it.
struct ViceScreen {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t window_x = 0;
    std::size_t window_y = 0;
    std::vector<std::uint8_t> pixels; // row by row; VICE may send a few short at the end

    // The colour at (x, y) of the frame, or none outside what was sent.
    std::optional<std::uint8_t> at(std::size_t x, std::size_t y) const;
};

class ViceMachine {
public:
    // Starts the emulator and waits for its monitor and for the stand-in KERNAL's start.
    static RunResult<ViceMachine> start(const ViceMachineSetup& setup);

    ViceMachine(ViceMachine&& other) noexcept;
    ViceMachine& operator=(ViceMachine&&) = delete;
    ViceMachine(const ViceMachine&) = delete;
    ViceMachine& operator=(const ViceMachine&) = delete;
    // Quits the emulator through its monitor, and ends the process if it doesn't go by itself.
    ~ViceMachine();

    pid_t pid() const { return pid_; }

    // The .prg's bytes (a load address, then the memory image, cut at $FFFF) written to RAM,
    // and the processor sent to `start`.
    RunResult<void> run_program(std::span<const std::uint8_t> prg, std::uint16_t start);
    // Runs the machine until its clock has gone on by `tenths` tenths of a second; the machine
    // stops where that is seen. Fails when the emulator doesn't get there within `limit`.
    RunResult<void> run_for(std::uint32_t tenths, std::chrono::milliseconds limit);
    // The screen, with the display window where the stand-in KERNAL's empty screen showed it.
    RunResult<ViceScreen> screen();

private:
    ViceMachine(pid_t pid, std::string name, std::filesystem::path log, MonitorConnection monitor)
        : pid_(pid), name_(std::move(name)), log_(std::move(log)), monitor_(std::move(monitor)) {}

    // The banks' and registers' ids, the stand-in KERNAL started, the display window found.
    RunResult<void> ready();
    RunResult<std::vector<std::uint8_t>> call(std::uint8_t command, std::span<const std::uint8_t> body,
                                              std::string_view what, std::uint32_t max_body = kMonitorMaxBody);
    // The clock's time in tenths of a second (12 hours round).
    RunResult<std::uint32_t> clock_tenths();
    RunResult<void> advance_and_stop(std::uint16_t instructions);
    // The frame with the window where VICE says it is.
    RunResult<ViceScreen> frame();
    // The monitor's failure, with the emulator named and its output's place.
    RunError failed(const RunError& error) const;

    pid_t pid_ = -1;
    std::string name_;
    std::filesystem::path log_;
    std::optional<MonitorConnection> monitor_;
    std::uint16_t ram_bank_ = 0;
    std::uint16_t io_bank_ = 0;
    std::uint8_t pc_register_ = 0;
    std::size_t window_x_ = 0;
    std::size_t window_y_ = 0;
};

} // namespace vardello::run::testing
