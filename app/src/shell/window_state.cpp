/*
 * Keeps the main window's geometry in a small JSON file under the user's configuration folder.
 * Reading takes the file's text through a strict parser that gives either a complete geometry or
 * none, so a caller never sees a partly filled one. Writing builds the text from a geometry and
 * replaces the file atomically. A failed read is just an empty result, while a failed write
 * returns its reason as text.
 */
#include "window_state.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "base/user_file.hpp"
#include "identity.hpp"

namespace vardello {

namespace {

constexpr const char* file_name = ".window-state.json";
// Far more than the file ever holds: a larger one is not ours.
constexpr std::size_t max_file_size = 64 * 1024;
// Coordinates beyond this are nonsense from a broken file, not a desktop.
constexpr long long max_coordinate = 1 << 20;

std::string os_error(const std::string& what, int err) {
    return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

// Accepts JSON integers only, so 10.0 is refused. The range is checked while the value is still a
// long long, before it is narrowed to int.
std::optional<int> int_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    long long value = it->get<long long>();
    if (value < -max_coordinate || value > max_coordinate) return std::nullopt;
    return int(value);
}

}  // namespace

// Only the variable's presence counts: an empty value or "0" disables the state too.
bool window_state_disabled() { return std::getenv("VARDELLO_NO_WINDOW_STATE") != nullptr; }

std::string window_state_path() {
    gchar* path = g_build_filename(g_get_user_config_dir(), identity::application_id, file_name, nullptr);
    std::string result(path);
    g_free(path);
    return result;
}

std::optional<WindowGeometry> parse_window_state(std::string_view text) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto main = doc.find("main");
    if (main == doc.end() || !main->is_object()) return std::nullopt;
    auto x = int_member(*main, "x"), y = int_member(*main, "y");
    auto width = int_member(*main, "width"), height = int_member(*main, "height");
    auto maximized = main->find("maximized");
    if (!x || !y || !width || !height || maximized == main->end() || !maximized->is_boolean())
        return std::nullopt;
    // A size under the minimum rejects the whole state, position included, and isn't raised to
    // fit.
    if (*width < identity::main_min_width || *height < identity::main_min_height) return std::nullopt;
    return WindowGeometry{*x, *y, *width, *height, maximized->get<bool>()};
}

std::string window_state_text(const WindowGeometry& main) {
    nlohmann::json doc = {{"main",
                           {{"x", main.x},
                            {"y", main.y},
                            {"width", main.width},
                            {"height", main.height},
                            {"maximized", main.maximized}}}};
    return doc.dump(2, ' ', true) + "\n";
}

std::optional<WindowGeometry> read_window_state(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link in the file's place, and O_NONBLOCK keeps the open from
    // hanging on a named pipe.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string text;
    // Checked on the open descriptor, so the answer is about the very file that is read below.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && std::size_t(info.st_size) <= max_file_size) {
        text.resize(std::size_t(info.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        // If the file shrank or a read failed, only the bytes received are kept. Text left empty
        // or cut short then fails in the parser.
        text.resize(got);
    }
    ::close(fd);
    return parse_window_state(text);
}

// An empty optional means success. The folder is made first, for its owner only; one that already
// exists is fine.
std::optional<std::string> write_window_state(const std::string& path, const WindowGeometry& main) {
    gchar* dir_c = g_path_get_dirname(path.c_str());
    std::string dir(dir_c);
    g_free(dir_c);
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return os_error("cannot make " + dir, errno);

    if (auto stored = write_file_atomically(path, window_state_text(main)); !stored)
        return "cannot write " + path + ": " + engine_error_display(stored.error());
    return std::nullopt;
}

}  // namespace vardello
