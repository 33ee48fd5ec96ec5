#pragma once
// The native open and save dialogs (GtkFileChooserNative). A dialog answers when the user does:
// the chosen paths, or nothing when the user cancels.

#include <functional>
#include <optional>
#include <variant>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace vardello {

// A filter pattern for an extension that matches either letter case ("png" → "*.[pP][nN][gG]"):
// GTK 3's patterns are case-sensitive. "*" stays "*".
std::string case_folded_pattern(std::string_view extension);

struct FileDialogRequest {
    bool save = false;
    bool multiple = false;  // open only
    std::string title;
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;
    };
    std::vector<Filter> filters;
    std::string default_path;  // a folder, or a file: its folder and (save) its name
};

// Reads the page's arguments {title, filters: [{name, extensions}], defaultPath, multiple};
// the reason when they are malformed.
std::variant<FileDialogRequest, std::string> file_dialog_request(const nlohmann::json& args, bool save);

// Shows the dialog over `parent`; `done` gets the chosen paths (empty: cancelled).
void run_file_dialog(GtkWindow* parent, const FileDialogRequest& request,
                     std::function<void(std::vector<std::string>)> done);

}  // namespace vardello
