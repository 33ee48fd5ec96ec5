/*
 * Turns a dialog's JSON options into a checked request and shows it as a native GTK file chooser.
 * file_dialog_request gives either the request or a text saying what is wrong with the options.
 * run_file_dialog sets the chooser up and returns without waiting for the user. The answer comes
 * later from the main loop through on_response, which hands the chosen paths to the caller's
 * callback, or an empty list when nothing was accepted.
 */
#include "file_dialogs.hpp"

#include <cctype>

namespace vardello {

// The filter's patterns tell upper from lower case, so each letter becomes a set of both: "txt"
// gives "*.[tT][xX][tT]". "*" alone stays as it is, so that files without a dot match too.
std::string case_folded_pattern(std::string_view extension) {
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        // The character functions are undefined for negative values, which a plain char can hold
        // for bytes outside ASCII.
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += char(std::tolower(u));
            pattern += char(std::toupper(u));
            pattern += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') {
            // Taken literally, not as pattern syntax.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

std::variant<FileDialogRequest, std::string> file_dialog_request(const nlohmann::json& args, bool save) {
    FileDialogRequest request;
    request.save = save;
    if (!args.is_object()) return std::string("The dialog's options are not an object.");
    // An absent or null option keeps the request's initial value and counts as valid; only a value
    // of another type gives false.
    auto text = [&](const char* name, std::string& out) -> bool {
        auto it = args.find(name);
        if (it == args.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text("title", request.title) || !text("defaultPath", request.default_path))
        return std::string("The dialog's title and start path must be texts.");
    if (auto it = args.find("multiple"); it != args.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::string("The dialog's \"multiple\" must be true or false.");
        // A save dialog names one file, so true is ignored there, though a value that isn't a
        // boolean is still refused.
        request.multiple = !save && it->get<bool>();
    }
    if (auto it = args.find("filters"); it != args.end() && !it->is_null()) {
        if (!it->is_array()) return std::string("The dialog's filters must be a list.");
        for (const auto& f : *it) {
            FileDialogRequest::Filter filter;
            // The order matters: on a const object, operator[] needs the key to exist, so contains
            // must be asked first.
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
                !f.contains("extensions") || !f["extensions"].is_array())
                return std::string("Each dialog filter needs a name and a list of extensions.");
            filter.name = f["name"].get<std::string>();
            for (const auto& e : f["extensions"]) {
                if (!e.is_string()) return std::string("A filter's extensions must be texts.");
                filter.extensions.push_back(e.get<std::string>());
            }
            request.filters.push_back(std::move(filter));
        }
    }
    return request;
}

namespace {

// Lives from the showing of the dialog to its response, and holds the chooser's reference until
// then.
struct Running {
    GtkFileChooserNative* chooser;
    std::function<void(std::vector<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Running> running(static_cast<Running*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        // The list and the names in it belong to the caller: the loop frees the names, and the
        // nodes go after it.
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
    }
    gtk_native_dialog_destroy(dialog);
    g_object_unref(running->chooser);
    // Called last, with the chooser already released, so the callback can open another dialog.
    running->done(std::move(paths));
}

}  // namespace

void run_file_dialog(GtkWindow* parent, const FileDialogRequest& request,
                     std::function<void(std::vector<std::string>)> done) {
    GtkFileChooserAction action = request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    // A null title or button label leaves the wording to GTK. The reference returned here is given
    // back in on_response.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request.title.empty() ? nullptr : request.title.c_str(), parent, action, nullptr, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(files, request.multiple);
    // Saving over an existing file asks first.
    if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    for (const auto& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, case_folded_pattern(e).c_str());
        gtk_file_chooser_add_filter(files, filter);  // takes the floating reference
    }
    if (!request.default_path.empty()) {
        const std::string& path = request.default_path;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(files, path.c_str());
        } else {
            // When saving, "/home/a/report.pdf" opens /home/a, if that folder exists, with
            // "report.pdf" suggested. A bare "report.pdf" has the folder ".", which isn't
            // absolute, so only the name is used. When opening, the name is ignored.
            gchar* folder = g_path_get_dirname(path.c_str());
            gchar* name = g_path_get_basename(path.c_str());
            if (g_path_is_absolute(path.c_str()) && g_file_test(folder, G_FILE_TEST_IS_DIR))
                gtk_file_chooser_set_current_folder(files, folder);
            if (request.save && name && std::string_view(name) != "." && std::string_view(name) != "/")
                gtk_file_chooser_set_current_name(files, name);
            g_free(folder);
            g_free(name);
        }
    }
    auto* running = new Running{chooser, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), running);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace vardello
