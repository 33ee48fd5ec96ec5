#pragma once
// The application shell: one web context with its own data folders, the app scheme serving the
// stored front end and the channel `call`, and the main window with its locked-down web view.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "call_channel.hpp"
#include "stored_files.hpp"

namespace vardello {

struct ShellConfig {
    const StoredFileTable* files = nullptr;
    CommandHandler handler;
    std::string page = "index.html";  // relative to the app origin
    // Test builds: page console messages to standard output, and a hook that runs after the main
    // view is made and before its page loads (user scripts and the like).
    bool console_to_stdout = false;
    std::function<void(WebKitWebView*)> before_load;
    // Tests lower it to reach the refusal without sending half a gigabyte.
    std::size_t call_body_limit = max_call_body;
};

// Sets the program's identity (WM_CLASS, application name) and opens the display. Returns the
// reason when there is no display to open.
std::optional<std::string> init_toolkit(int* argc, char*** argv);

class Shell {
public:
    // After `init_toolkit` succeeded.
    explicit Shell(ShellConfig config);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    void open_main_window();

    // Runs the event loop until the main window is destroyed, then lets the running command end
    // (a save in flight completes) and returns the exit status, 0.
    int run();

    WebKitWebView* main_view() const { return main_view_; }
    void destroy_main_window();

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_main_destroyed(GtkWidget* window, gpointer self);

    void serve_stored(WebKitURISchemeRequest* request);
    WebKitWebView* make_view();

    ShellConfig config_;
    WebKitWebContext* context_ = nullptr;
    std::set<WebKitWebView*> views_;  // ours, while they live
    GtkWidget* main_window_ = nullptr;
    WebKitWebView* main_view_ = nullptr;
    std::unique_ptr<CallChannel> calls_;
};

}  // namespace vardello
