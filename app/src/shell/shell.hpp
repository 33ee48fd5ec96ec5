#pragma once
// The application shell: one web context with its own data folders, the app scheme serving the
// stored front end, the channel `call` and the shell's own operations, and the windows ("main",
// and the page's "preview"), each with a locked-down web view.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "call_channel.hpp"
#include "drops.hpp"
#include "stored_files.hpp"
#include "window_state.hpp"

namespace vardello {

struct ShellConfig {
    const StoredFileTable* files = nullptr;
    CommandHandler handler;
    std::string page = "index.html";  // relative to the app origin
    // Test builds: page console messages to standard output, and a hook that runs after each view
    // is made and before its page loads (user scripts and the like).
    bool console_to_stdout = false;
    std::function<void(WebKitWebView*)> before_load;
    // Tests lower it to reach the refusal without sending half a gigabyte.
    std::size_t call_body_limit = max_call_body;
};

// Sets the program's identity (WM_CLASS, application name) and opens the display. Returns the
// reason when there is no display to open.
std::optional<std::string> init_toolkit(int* argc, char*** argv);

// For `before_load` in test and benchmark builds: a script that runs in the view's top page before
// the page's own.
void add_page_script(WebKitWebView* view, const std::string& source);

// How long an unacknowledged close request holds the window: past it, the next close goes through.
inline constexpr gint64 close_ack_timeout_us = 10'000'000;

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

    WebKitWebView* main_view() const;
    void destroy_main_window();
    // Whether the views composite on a GPU (else they paint in software, compositing off).
    bool composites_on_gpu() const { return gpu_; }

    // One of our windows: its label, widgets and what its page asked for.
    struct Window {
        Shell* shell = nullptr;
        std::string label;
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
        std::multiset<std::string> listening;  // event names the page listens to
        bool process_dead = false;
        gint64 close_sent_at = 0;  // monotonic time of an unacknowledged close request, 0: none
        struct {
            guint button = 0;
            double x_root = 0, y_root = 0;
            guint32 time = 0;
        } press;  // the last button press, for a drag of the window
        std::unique_ptr<DropTarget> drops;
    };

    // A message to the page of one window (an event, a drop, a close request).
    void deliver(Window& window, const nlohmann::json& message);

private:
    struct OpReply;

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer window);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window);
    static gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer window);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer window);
    static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer window);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer window);
    static void on_window_destroyed(GtkWidget* widget, gpointer window);

    void serve_stored(WebKitURISchemeRequest* request);
    void take_shell_op(WebKitURISchemeRequest* request);
    void run_arrived_ops();
    nlohmann::json run_op(const std::string& op, const nlohmann::json& args, Window& from,
                          const std::shared_ptr<OpReply>& reply, bool& answered);
    Window* find_window(const std::string& label);
    Window* window_of(WebKitWebView* view);
    Window& window_arg(const nlohmann::json& args, Window& from);
    WebKitWebView* make_view(const std::string& label);
    Window& make_window(const std::string& label, const std::string& uri, const char* title,
                        int width, int height);
    void apply_window_state(Window& main);
    void track_main_geometry(Window& main);

    ShellConfig config_;
    WebKitWebContext* context_ = nullptr;
    std::set<WebKitWebView*> views_;  // ours, while they live
    std::map<std::string, std::unique_ptr<Window>> windows_;
    std::unique_ptr<CallChannel> calls_;
    // Shell operations in arrival order, run once their arguments are read.
    std::deque<std::shared_ptr<OpReply>> ops_arriving_;
    GCancellable* ops_cancel_ = nullptr;
    // The main window's geometry as last seen unmaximized, and whether it is maximized.
    bool keep_state_ = false;
    WindowGeometry main_geometry_;
    bool gpu_ = false;
};

}  // namespace vardello
