#pragma once
// The main window's kept geometry: ".window-state.json" in the application's configuration folder,
// {"main": {"x", "y", "width", "height", "maximized"}}, read when the window is made and written
// when it is destroyed. Nothing here touches the display.

#include <optional>
#include <string>
#include <string_view>

namespace vardello {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
};

// Whether the environment asks for no keeping at all (`VARDELLO_NO_WINDOW_STATE` present, even
// with the empty value).
bool window_state_disabled();

// The file's path: {user config dir}/org.vardello.Vardello/.window-state.json.
std::string window_state_path();

// The main window's entry of the file's text; nothing when the text is not JSON, the entry is
// missing or malformed, or the size is below the window's minimum.
std::optional<WindowGeometry> parse_window_state(std::string_view text);

// The file's text for the main window's geometry (ASCII JSON).
std::string window_state_text(const WindowGeometry& main);

// Reads the file (size-capped, regular files only); nothing when it is absent or unusable.
std::optional<WindowGeometry> read_window_state(const std::string& path);

// Writes the file atomically (temp, fsync, rename, fsync of the folder), making the folder if
// needed. Returns the reason on failure; the old file is then untouched.
std::optional<std::string> write_window_state(const std::string& path, const WindowGeometry& main);

}  // namespace vardello
