#pragma once
// Finding VICE's emulators: x64sc for every picture, xscpu64 for pictures that need a SuperCPU.
// The search looks at the user's preference, VARDELLO_VICE, the folders of PATH and three fixed
// folders, afresh on every call, and never resolves to the working folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/base/run_error.hpp"
#include "settings/settings.hpp"

namespace vardello::run {

// The binary monitor's port of each emulator; the application holds them, tests change them.
struct VicePorts {
    std::uint16_t x64sc = 6564;
    std::uint16_t xscpu64 = 6565;
};

// What a run needs of an emulator.
struct ViceEmulator {
    std::filesystem::path exe_path;
    std::uint16_t monitor_port = 0;
    bool ntsc = false;
    bool supercpu = false;
    // XDG_DATA_HOME as the emulator inherits it, when it is set and not empty: VICE then keeps its
    // user folder, where a failure for a missing ROM sends the files, under it instead of under
    // ~/.local/share.
    std::optional<std::string> data_home;

    bool operator==(const ViceEmulator&) const = default;
};

// "x64sc" or "xscpu64".
std::string_view vice_executable_name(bool supercpu);
// "VICE (x64sc)" or "VICE's SuperCPU emulator (xscpu64)".
std::string_view vice_descriptive_name(bool supercpu);

// Whether pictures of the mode run on a SuperCPU only (and so in xscpu64).
bool needs_supercpu(Mode mode);

// What the search reads of the process's surroundings, as a value.
struct SearchEnvironment {
    std::optional<std::string> vardello_vice; // VARDELLO_VICE
    std::optional<std::string> path;          // PATH
    std::optional<std::string> xdg_data_home; // XDG_DATA_HOME
    // Relative preferences are taken from here; empty when the working folder is unknown, and
    // then relative preferences are skipped.
    std::filesystem::path working_folder;
    std::vector<std::filesystem::path> fixed_folders{"/usr/bin", "/usr/local/bin", "/snap/bin"};

    static SearchEnvironment of_process();
};

// The emulator's executable, or none. `configured` is the user's preference as the request
// carried it (a file or the folder that holds the emulator, directly or in its bin folder).
// Every path found is absolute.
std::optional<std::filesystem::path> find_vice_executable(bool supercpu,
                                                          const std::optional<std::string>& configured,
                                                          const SearchEnvironment& environment);

// The emulator a run starts or reuses, or the message that it wasn't found.
RunResult<ViceEmulator> locate_vice(bool supercpu, const std::optional<std::string>& configured,
                                    const SearchEnvironment& environment, const VicePorts& ports = {});

} // namespace vardello::run
