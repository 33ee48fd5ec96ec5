/*
 * Finds the emulator's executable by trying sources in a fixed order: the configured preference,
 * VARDELLO_VICE, the PATH, then the fixed folders; the first hit wins. The two preferences may
 * name a file or a folder and go through preference_path and check_vice_candidate, while the other
 * sources are plain folders joined with the executable's name. The environment comes in as a
 * SearchEnvironment, which of_process fills, so the search itself reads only the file system.
 * locate_vice turns the result into a ViceEmulator, or a miss into a message for the user.
 */
#include "run/vice/search.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <sys/stat.h>

#include "settings/catalogue.hpp"

namespace vardello::run {
namespace {

// Regular file by the metadata, links followed; any failure counts as no regular file.
// Execute permission plays no part: a file that can't be run fails when it is started.
bool names_regular_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z only, whatever the locale; other bytes must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A preference or VARDELLO_VICE as an absolute path: empty means unset, and a relative one is
// taken from the working folder, never looked up there later.
std::optional<std::filesystem::path> preference_path(const std::optional<std::string>& text,
                                                     const SearchEnvironment& environment) {
    if (!text || text->empty()) return std::nullopt;
    std::filesystem::path path(*text);
    if (path.is_absolute()) return path;
    // Without a known working folder a relative preference is dropped, which keeps every path
    // returned here absolute.
    if (environment.working_folder.empty() || !environment.working_folder.is_absolute()) return std::nullopt;
    return environment.working_folder / path;
}

// Tries the candidate as a file first, then as a folder. For x64sc a regular file is taken
// whatever its name; for xscpu64 the name must match, or the file beside it is tried, so
// /opt/vice/bin/x64sc leads to /opt/vice/bin/xscpu64. The folder /opt/vice is searched directly,
// then in its bin. A path that doesn't exist fails each check and gives none.
std::optional<std::filesystem::path> check_vice_candidate(const std::filesystem::path& candidate,
                                                          bool supercpu) {
    const std::string_view name = vice_executable_name(supercpu);
    if (names_regular_file(candidate)) {
        if (!supercpu) return candidate;
        if (equals_ignoring_ascii_case(candidate.filename().native(), name)) return candidate;
        // A preference that names x64sc finds xscpu64 beside it.
        if (candidate.has_parent_path()) {
            std::filesystem::path sibling = candidate.parent_path() / name;
            if (names_regular_file(sibling)) return sibling;
        }
        return std::nullopt;
    }
    std::filesystem::path inside = candidate / name;
    if (names_regular_file(inside)) return inside;
    std::filesystem::path in_bin = candidate / "bin" / name;
    if (names_regular_file(in_bin)) return in_bin;
    return std::nullopt;
}

} // namespace

std::string_view vice_executable_name(bool supercpu) { return supercpu ? "xscpu64" : "x64sc"; }

std::string_view vice_descriptive_name(bool supercpu) {
    return supercpu ? "VICE's SuperCPU emulator (xscpu64)" : "VICE (x64sc)";
}

bool needs_supercpu(Mode mode) { return mode_info(mode).machine == ModeMachine::supercpu; }

SearchEnvironment SearchEnvironment::of_process() {
    SearchEnvironment environment;
    // An unset variable leaves its field without a value, while one set to nothing gives an empty
    // string. The readers must allow for both: preference_path and locate_vice treat empty as
    // unset, and an empty PATH yields one piece that isn't absolute.
    if (const char* value = std::getenv("VARDELLO_VICE")) environment.vardello_vice = value;
    if (const char* value = std::getenv("PATH")) environment.path = value;
    if (const char* value = std::getenv("XDG_DATA_HOME")) environment.xdg_data_home = value;
    std::error_code error;
    environment.working_folder = std::filesystem::current_path(error);
    // The working folder can be unreadable or already deleted; an empty path marks it as unknown.
    if (error) environment.working_folder.clear();
    return environment;
}

std::optional<std::filesystem::path> find_vice_executable(bool supercpu,
                                                          const std::optional<std::string>& configured,
                                                          const SearchEnvironment& environment) {
    // A preference that leads to no emulator doesn't end the search; the next source is tried.
    if (const auto path = preference_path(configured, environment)) {
        if (auto found = check_vice_candidate(*path, supercpu)) return found;
    }
    if (const auto path = preference_path(environment.vardello_vice, environment)) {
        if (auto found = check_vice_candidate(*path, supercpu)) return found;
    }
    const std::string_view name = vice_executable_name(supercpu);
    if (environment.path) {
        std::string_view rest = *environment.path;
        for (;;) {
            const std::size_t colon = rest.find(':');
            // With no colon left, substr takes all that remains, so the last piece is tried before
            // the loop ends. "/a::/b" gives "/a", an empty piece and "/b".
            const std::filesystem::path folder(rest.substr(0, colon));
            // Empty and relative pieces would look in the working folder.
            if (folder.is_absolute()) {
                std::filesystem::path candidate = folder / name;
                if (names_regular_file(candidate)) return candidate;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const std::filesystem::path& folder : environment.fixed_folders) {
        if (!folder.is_absolute()) continue;
        std::filesystem::path candidate = folder / name;
        if (names_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

RunResult<ViceEmulator> locate_vice(bool supercpu, const std::optional<std::string>& configured,
                                    const SearchEnvironment& environment, const VicePorts& ports) {
    auto found = find_vice_executable(supercpu, configured, environment);
    if (!found) {
        const std::string_view name = vice_executable_name(supercpu);
        return std::unexpected(RunError::message(
            fmt::format("{} wasn't found: set VICE's path in the settings, or put {} on the PATH",
                        vice_descriptive_name(supercpu), name)));
    }
    // VICE takes an empty XDG_DATA_HOME as unset.
    std::optional<std::string> data_home = environment.xdg_data_home;
    if (data_home && data_home->empty()) data_home.reset();
    // The values follow the field order of ViceEmulator. The bare false is ntsc, about which the
    // arguments say nothing; the port follows the same flag as the executable, by default 6565 for
    // xscpu64 and 6564 for x64sc.
    return ViceEmulator{std::move(*found), supercpu ? ports.xscpu64 : ports.x64sc, false, supercpu,
                        std::move(data_home)};
}

} // namespace vardello::run
