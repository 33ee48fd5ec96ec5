// The viewer programs in real VICE: two fixture pictures converted in every mode whose viewer a
// stock C64 runs, each .prg run in x64sc on the stand-in ROMs (PAL and NTSC, and a Drean for the
// FLI viewers, which say they run on one), the koalascpu one in xscpu64, and the VIC-II's screen
// compared with the conversion's render, colour number by colour number, over the picture's part
// of the display window: the FLI modes right of the FLI bug's three character columns, and the
// SuperCPU picture, one pixel to the right, without its last half pixel under the border. The
// emulators run side by side, one a program.
//
// VICE is the outside judge: the project's timing emulator can't see what the VIC-II makes of a
// write one cycle off. Run alone: ctest --test-dir build-test -R ViceScreens --output-on-failure.
//
// Before them, the runner's own start of Debian's emulators: without ROMs its answer is VICE's
// reason and where the ROMs go; with ROMs where that answer says, a start and then a hand-over.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "convert/convert_picture.hpp"
#include "export/picture_data.hpp"
#include "pipeline/prepared_source.hpp"
#include "loopback_peer.hpp"
#include "prg/program.hpp"
#include "run/vice/launch.hpp"
#include "run/vice/search.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"
#include "source/source.hpp"
#include "vice_machine.hpp"

namespace vardello::run::testing {
namespace {

using namespace std::chrono_literals;

// The machine's own time a program runs before its screen is read: its start and many frames.
constexpr std::uint32_t kRunTenths = 10;
constexpr std::int64_t kFliBugPixels = 24;

struct Converted {
    std::string name; // "wizard hiresfli"
    Mode mode;
    IndexImage shown;
    std::vector<std::uint8_t> prg;
    std::uint16_t start = 0;
};

struct Job {
    const Converted* picture;
    const char* model; // VICE's -model
    bool supercpu;
};

std::string job_name(const Job& job) {
    return fmt::format("{} {}{}", job.picture->name, job.model, job.supercpu ? " SuperCPU" : "");
}

bool fli_family(Mode mode) {
    return mode == Mode::hiresfli || mode == Mode::koalafli || mode == Mode::afli || mode == Mode::fli;
}

Result<Converted> convert(const std::shared_ptr<const DecodedPicture>& source, const std::string& stem, Mode mode) {
    Settings s = settings_default();
    const ModeInfo& info = mode_info(mode);
    s.format = mode;
    s.w = info.w;
    s.h = info.h;
    const NormalizedSettings settings = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, settings, std::nullopt);
    auto conversion = convert_picture(settings, &prepared);
    if (!conversion) return std::unexpected(conversion.error());
    auto program = conversion->picture->program(conversion->indexes);
    if (!program) return std::unexpected(program.error());
    Converted out{fmt::format("{} {}", stem, kModeKeys[static_cast<std::size_t>(mode)]), mode, conversion->picture->shown_pixels(conversion->indexes),
                  program->prg, 0};
    for (const ProgramSegment& segment : program->segments)
        if (const auto* basic = std::get_if<BasicBody>(&segment.body)) out.start = basic->sys;
    return out;
}

// The pixels of the picture's window where VICE's screen shows another colour than the render,
// and the first of them.
struct Difference {
    std::size_t count = 0;
    std::size_t compared = 0;
    std::string first;
};

Difference compare(const Converted& picture, const ViceScreen& screen) {
    const ModeInfo& info = mode_info(picture.mode);
    const ScreenPosition at = screen_position(picture.mode, picture.shown.w, picture.shown.h);
    const bool fli = fli_family(picture.mode);
    Difference d;
    for (std::size_t y = 0; y < picture.shown.h; ++y)
        for (std::size_t x = 0; x < picture.shown.w; ++x) {
            const std::uint8_t want = picture.shown.pixels[y * picture.shown.w + x];
            for (std::size_t line = 0; line < info.px[1]; ++line)
                for (std::size_t across = 0; across < info.px[0]; ++across) {
                    // In the window's pixels and lines: the border hides whatever lies beyond.
                    const std::int64_t wx = at.left + static_cast<std::int64_t>(x * info.px[0] + across);
                    const std::int64_t wy =
                        static_cast<std::int64_t>(at.top + y * info.px[1] + line) - static_cast<std::int64_t>(kDisplayWindowTop);
                    if (wx < (fli ? kFliBugPixels : 0) || wx >= static_cast<std::int64_t>(kDisplayWindowWidth) || wy < 0 ||
                        wy >= static_cast<std::int64_t>(kDisplayWindowHeight))
                        continue;
                    const auto shown = screen.at(screen.window_x + static_cast<std::size_t>(wx),
                                                 screen.window_y + static_cast<std::size_t>(wy));
                    ++d.compared;
                    if (shown == want) continue;
                    if (d.count++ == 0)
                        d.first = fmt::format("picture pixel ({}, {}): VICE shows {}, the render {}", x, y,
                                              shown ? fmt::format("{}", *shown) : std::string("nothing"), want);
                }
        }
    return d;
}

// The runner starts the emulator through a script that runs Debian's own headless (-console
// first, as VICE wants it; no sound) with a HOME of the test's, where VICE's user folder is.
std::filesystem::path headless_wrapper(const std::filesystem::path& at, const std::filesystem::path& emulator,
                                       const std::filesystem::path& home) {
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at) << fmt::format("#!/bin/sh\nexec env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u XDG_CONFIG_HOME "
                                     "-u XDG_CACHE_HOME HOME='{}' '{}' -console -sounddev dummy \"$@\"\n",
                                     home.string(), emulator.string());
    ::chmod(at.c_str(), 0700);
    return at;
}

TEST(ViceStarts, TheRunnersAnswerSaysWhatViceDid) {
    const SearchEnvironment environment = SearchEnvironment::of_process();
    struct Case {
        bool supercpu;
        const char* folder;                                         // in VICE's user and system folders
        std::vector<std::pair<const char*, const char*>> roms;      // stand-in file, the name VICE is asked for
        std::string without;                                        // the answer without ROMs
    };
    const Case cases[] = {
        {false, "C64",
         {{"kernal.bin", "kernal-901227-03.bin"}, {"basic.bin", "basic-901226-01.bin"}, {"chargen.bin", "chargen-901225-01.bin"}},
         "x64sc didn't start: \"C64MEM: Error - Couldn't load kernal ROM `kernal-901227-03.bin'. Error - Machine "
         "initialization failed.\" It needs the C64's ROM files, which Debian's vice package leaves out: put "
         "kernal-901227-03.bin, basic-901226-01.bin and chargen-901225-01.bin into VICE's user folder "
         "~/.local/share/vice/C64 (or its system folder, /usr/share/vice/C64 with Debian's package)."},
        {true, "SCPU64",
         {{"scpu64.bin", "scpu64"}, {"chargen.bin", "chargen-901225-01.bin"}},
         "xscpu64 didn't start: \"SCPU64MEM: Error - Couldn't load character ROM `chargen-901225-01.bin'. Error - "
         "Machine initialization failed.\" It needs the SuperCPU's ROM and the C64's character ROM, which Debian's "
         "vice package leaves out: put scpu64 and chargen-901225-01.bin into VICE's user folder "
         "~/.local/share/vice/SCPU64 (or its system folder, /usr/share/vice/SCPU64 with Debian's package)."},
    };
    std::string pattern = (std::filesystem::temp_directory_path() / "vardello-vice-starts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path scratch = pattern;
    const std::vector<std::uint8_t> program{0x01, 0x08, 0x60};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto installed = find_vice_executable(c.supercpu, std::nullopt, environment);
        ASSERT_TRUE(installed.has_value()) << "VICE isn't installed: scripts/setup.sh test installs Debian's vice package";
        if (std::filesystem::exists(std::filesystem::path("/usr/share/vice") / c.folder / c.roms.front().second)) {
            ADD_FAILURE() << "VICE's system folder holds ROMs: the start without them can't be tried here";
            continue;
        }
        const std::filesystem::path home = scratch / c.folder / "home";
        std::filesystem::create_directories(home);
        ViceEmulator vice{headless_wrapper(scratch / c.folder / vice_executable_name(c.supercpu), *installed, home),
                          testing::free_port(), false, c.supercpu};
        ViceRunOptions options;
        options.temp_folder = scratch / "tmp";
        options.start_wait = 60s; // however slow a busy machine starts it, the answer is the start's

        const auto without = run_in_vice(vice, program, options);
        ASSERT_FALSE(without) << run_outcome_text(without->outcome);
        EXPECT_EQ(without.error().text(), c.without);

        const std::filesystem::path user_folder = home / ".local/share/vice" / c.folder;
        std::filesystem::create_directories(user_folder);
        for (const auto& [file, name] : c.roms)
            std::filesystem::copy_file(std::filesystem::path(VARDELLO_STAND_IN_ROMS) / file, user_folder / name);
        const auto started = run_in_vice(vice, program, options);
        ASSERT_TRUE(started) << started.error().text();
        ASSERT_EQ(started->outcome.how, RunOutcome::How::Launched);
        const auto again = run_in_vice(vice, program, options);
        EXPECT_TRUE(again && again->outcome == RunOutcome::monitor())
            << (again ? run_outcome_text(again->outcome) : again.error().text());

        // Quit through its monitor; by its own id when it won't.
        if (auto monitor = connect_monitor(vice.monitor_port)) (void)monitor_quit(*monitor);
        const std::string proc = fmt::format("/proc/{}", started->outcome.pid);
        for (int i = 0; i < 100 && std::filesystem::exists(proc); ++i) std::this_thread::sleep_for(50ms);
        std::error_code unread;
        if (std::filesystem::read_symlink(proc + "/exe", unread) == *installed)
            ::kill(static_cast<pid_t>(started->outcome.pid), SIGKILL);
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

TEST(ViceScreens, EveryStockViewerShowsItsRenderInVice) {
    const SearchEnvironment environment = SearchEnvironment::of_process();
    const auto x64sc = find_vice_executable(false, std::nullopt, environment);
    ASSERT_TRUE(x64sc.has_value()) << "VICE's x64sc isn't installed (PATH, VARDELLO_VICE): scripts/setup.sh test "
                                      "installs Debian's vice package";
    const auto xscpu64 = find_vice_executable(true, std::nullopt, environment);
    const std::filesystem::path roms = VARDELLO_STAND_IN_ROMS;

    // Every mode whose viewer a stock C64 runs, then the SuperCPU's.
    const std::vector<Mode> modes = {Mode::hires,    Mode::koala,    Mode::hiresspr, Mode::koalaspr,   Mode::sprites,
                                     Mode::fli,      Mode::afli,     Mode::hiresfli, Mode::koalafli,   Mode::hireschars,
                                     Mode::mcchars,  Mode::ecmchars, Mode::ecm,      Mode::koalascpu};
    std::vector<Converted> pictures;
    for (const char* stem : {"wizard", "plasma"}) {
        auto decoded = decode_picture_file(std::filesystem::path(VARDELLO_VICE_FIXTURES) / fmt::format("{}.png", stem));
        ASSERT_TRUE(decoded.has_value()) << stem;
        const auto source = std::make_shared<const DecodedPicture>(std::move(*decoded));
        for (const Mode mode : modes) {
            auto converted = convert(source, stem, mode);
            ASSERT_TRUE(converted.has_value()) << stem << " " << kModeKeys[static_cast<std::size_t>(mode)] << ": "
                                               << engine_error_display(converted.error());
            ASSERT_NE(converted->start, 0) << converted->name << ": no SYS line";
            pictures.push_back(std::move(*converted));
        }
    }

    EXPECT_TRUE(xscpu64.has_value()) << "VICE's xscpu64 isn't installed: Debian's vice package brings it with x64sc";
    std::vector<Job> jobs;
    for (const Converted& picture : pictures) {
        if (picture.mode == Mode::koalascpu) {
            if (xscpu64) jobs.push_back({&picture, "pal", true});
            continue;
        }
        for (const char* model : {"pal", "ntsc"}) jobs.push_back({&picture, model, false});
        // The FLI viewers say they run on a Drean too (with the NTSC kernel).
        if (fli_family(picture.mode)) jobs.push_back({&picture, "drean", false});
    }

    // One emulator a job, as many at once as the machine has processors. Their folders stay for
    // a look when something failed.
    std::string pattern = (std::filesystem::temp_directory_path() / "vardello-vice-screens-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path scratch = pattern;
    std::vector<std::optional<RunResult<ViceScreen>>> screens(jobs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            const Job& job = jobs[i];
            ViceMachineSetup setup{job.supercpu ? *xscpu64 : *x64sc, roms, job.supercpu, job.model,
                                   scratch / fmt::format("machine-{}", i)};
            screens[i] = [&]() -> RunResult<ViceScreen> {
                auto machine = ViceMachine::start(setup);
                if (!machine) return std::unexpected(std::move(machine.error()));
                if (auto ran = machine->run_program(job.picture->prg, job.picture->start); !ran)
                    return std::unexpected(std::move(ran.error()));
                if (auto ran = machine->run_for(kRunTenths, 60s); !ran) return std::unexpected(std::move(ran.error()));
                return machine->screen();
            }();
        }
    };
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, jobs.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();

    bool all_shown = true;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(job_name(jobs[i]));
        ASSERT_TRUE(screens[i].has_value());
        if (!*screens[i]) {
            ADD_FAILURE() << run_error_message(screens[i]->error());
            all_shown = false;
            continue;
        }
        const Difference d = compare(*jobs[i].picture, **screens[i]);
        EXPECT_GT(d.compared, 0u);
        EXPECT_EQ(d.count, 0u) << d.count << " of " << d.compared << " pixels differ; the first: " << d.first;
        all_shown = all_shown && d.count == 0;
    }
    if (!all_shown) {
        ADD_FAILURE() << "the emulators' folders and logs are in " << scratch.string();
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
}

} // namespace
} // namespace vardello::run::testing
