/*
 * Runs the desktop program around WebKit: one web context serves the application's pages over its
 * own URI scheme, and each top-level window holds one view on it. A request arrives in
 * on_scheme_request, which passes it to the call channel, to the shell's own operations or to the
 * stored files; messages go the other way through deliver. GTK signals carry bare pointers to a
 * window's record or to the Shell, so both have to last as long as a signal can reach them.
 * init_toolkit must succeed before a Shell is made, and run lasts until the main window is
 * destroyed.
 */
#include "shell.hpp"

#include <array>
#include <cstdlib>
#include <string_view>

#include <gdk/gdkx.h>
#include <glib/gstdio.h>

#include "gpu_check.hpp"
#include "identity.hpp"
#include "option_menu.hpp"
#include "origin_rule.hpp"
#include "page_bridge.hpp"
#include "reply_frame.hpp"
#include "window_icon.hpp"

namespace vardello {

// Applies to documents that start loading afterwards, so a script meant for a window's first page
// has to be added before its load, as the before_load hook allows. The content manager keeps its
// own reference to the script.
void add_page_script(WebKitWebView* view, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

std::optional<std::string> init_toolkit(int* argc, char*** argv) {
    // WM_CLASS is (prgname, program class): both the application identifier.
    g_set_prgname(identity::application_id);
    g_set_application_name(std::string(identity::product_name).c_str());
    if (gtk_init_check(argc, argv)) {
        // After the toolkit's start-up, which derives a capitalised class of its own.
        gdk_set_program_class(identity::application_id);
        return std::nullopt;
    }
    // The toolkit only reports that it failed; the environment tells a session without a display
    // from a display that won't open. An empty variable counts as unset.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return "no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    // DISPLAY is named first when both are set: with ":1" the message ends in "cannot open display
    // :1".
    std::string name = x11 && *x11 ? x11 : wayland;
    return "cannot open display " + name;
}

namespace {

// Joins a user folder and the application identifier, so "/home/u/.cache" gives
// "/home/u/.cache/org.vardello.Vardello". GLib allocates the path, hence the copy and the free.
std::string app_folder(const char* base) {
    gchar* path = g_build_filename(base, identity::application_id, nullptr);
    std::string result(path);
    g_free(path);
    return result;
}

}  // namespace

Shell::Shell(ShellConfig config) : config_(std::move(config)) {
    // Local storage and the caches live in the application's own folders, so they survive restarts
    // and no other WebKit application shares them. Both windows share this one context.
    std::string data = app_folder(g_get_user_data_dir());
    std::string cache = app_folder(g_get_user_cache_dir());
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds its own reference to the manager.
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // A secure context, as https would be (the page's own fetches need nothing more).
    webkit_security_manager_register_uri_scheme_as_secure(security, identity::app_scheme);
    // The context keeps `this` as a bare pointer with no destroy notice, so the Shell must outlive
    // the requests it serves.
    webkit_web_context_register_uri_scheme(context_, identity::app_scheme,
                                           &Shell::on_scheme_request, this, nullptr);

    // The check reads views_ at the time of each call, so views made later count and destroyed
    // ones no longer do.
    calls_ = std::make_unique<CallChannel>(
        config_.handler, [this](WebKitWebView* view) { return views_.contains(view); },
        config_.call_body_limit);
    keep_state_ = !window_state_disabled();
    ops_cancel_ = g_cancellable_new();
    // Asked once; make_view reads the answer for each view, so it has to be set before the first
    // window is made.
    gpu_ = gpu_usable();
}

// The call channel goes first because its view check reads views_, and the context goes only after
// the windows whose views use it.
Shell::~Shell() {
    calls_.reset();
    g_cancellable_cancel(ops_cancel_);
    ops_arriving_.clear();
    // Destroyed here, not by their own handlers: nothing is saved and nothing quits.
    auto windows = std::move(windows_);
    for (auto& [label, window] : windows) {
        window->drops.reset();
        // Matches only handlers whose data is this window's record. The view's "destroy" handler
        // carries the Shell instead, so it still runs below and takes the view out of views_.
        g_signal_handlers_disconnect_by_data(window->view, window.get());
        g_signal_handlers_disconnect_by_data(window->window, window.get());
        gtk_widget_destroy(window->window);
    }
    g_object_unref(context_);
    g_object_unref(ops_cancel_);
}

// Null before the main window is made and again once it is destroyed.
WebKitWebView* Shell::main_view() const {
    auto it = windows_.find(identity::main_label);
    return it == windows_.end() ? nullptr : it->second->view;
}

WebKitWebView* Shell::make_view(const std::string& label) {
    // The context can only be given at construction; a view made without it would use WebKit's
    // default one and know nothing of the app scheme.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    g_object_set(settings, "javascript-can-open-windows-automatically", FALSE,
                 "enable-developer-extras", FALSE, "allow-file-access-from-file-urls", FALSE,
                 "allow-universal-access-from-file-urls", FALSE, "default-charset", "utf-8",
                 "enable-write-console-messages-to-stdout", config_.console_to_stdout ? TRUE : FALSE,
                 nullptr);
    // Without a GPU, compositing would rasterize and read back the whole window in software for
    // every frame; painting only what changed costs a fraction of that.
    if (!gpu_) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    draw_option_menus(view);
    // The page global that tells the page it runs in the shell, before any page script.
    std::string global = page_global_script(label);
    WebKitUserScript* script = webkit_user_script_new(global.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);

    g_signal_connect(view, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(&Shell::on_create), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&Shell::on_permission), this);
    // views_ holds exactly the live views made here, which is what the call channel and the
    // clipboard permission go by. The "destroy" handler keeps a dead view's pointer from staying
    // in the set.
    views_.insert(view);
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                         static_cast<Shell*>(self)->views_.erase(WEBKIT_WEB_VIEW(w));
                     }),
                     this);
    return view;
}

Shell::Window& Shell::make_window(const std::string& label, const std::string& uri, const char* title,
                                  int width, int height) {
    // The signals below keep &w. The record lives on the heap, so moving its owner into the map
    // leaves that address valid. The label must not belong to an open window, whose record would
    // be replaced and freed.
    auto owned = std::make_unique<Window>();
    Window& w = *owned;
    w.shell = this;
    w.label = label;
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w.window), title);
    gtk_window_set_default_size(GTK_WINDOW(w.window), width, height);

    // The pixbuf refers to these bytes without copying them, so they are static and outlast it. A
    // row is 32 * 4 = 128 bytes: 32 pixels of RGBA.
    static const std::array<std::uint8_t, 32 * 32 * 4> icon = window_icon_rgba();
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32,
                                                 32 * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(w.window), pixbuf);
    g_object_unref(pixbuf);

    w.view = make_view(label);
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(&Shell::on_web_process_terminated), &w);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(&Shell::on_load_changed), &w);
    g_signal_connect(w.view, "button-press-event", G_CALLBACK(&Shell::on_button_press), &w);
    g_signal_connect(w.window, "delete-event", G_CALLBACK(&Shell::on_delete), &w);
    g_signal_connect(w.window, "destroy", G_CALLBACK(&Shell::on_window_destroyed), &w);
    w.drops = std::make_unique<DropTarget>(GTK_WIDGET(w.view), [&w](const nlohmann::json& event) {
        w.shell->deliver(w, {{"kind", "drop"}, {"event", event}});
    });
    // Entered in the map before the hook and the load run, so a lookup by label or view already
    // finds the window from there.
    windows_[label] = std::move(owned);
    if (config_.before_load) config_.before_load(w.view);
    webkit_web_view_load_uri(w.view, uri.c_str());
    return w;
}

void Shell::open_main_window() {
    std::string uri = std::string(identity::app_origin) + "/" + config_.page;
    Window& w = make_window(identity::main_label, uri, identity::main_title, identity::main_width,
                            identity::main_height);
    GdkGeometry hints{};
    hints.min_width = identity::main_min_width;
    hints.min_height = identity::main_min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    // These defaults stay when no state is kept or apply_window_state rejects it; position 0, 0 is
    // then what gets saved unless tracking updates it.
    main_geometry_ = {0, 0, identity::main_width, identity::main_height, false};
    if (keep_state_) apply_window_state(w);
    g_signal_connect(w.window, "configure-event", G_CALLBACK(&Shell::on_configure), &w);
    g_signal_connect(w.window, "window-state-event", G_CALLBACK(&Shell::on_window_state), &w);
    gtk_widget_show_all(w.window);
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
}

namespace {

// Any overlap with one monitor is enough. With a single 1920-pixel-wide monitor at 0, a window at
// x = 1919 passes if it also overlaps vertically, and one at x = 2000 fails.
bool on_some_monitor(GdkDisplay* display, const WindowGeometry& g) {
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle area{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        GdkRectangle window{g.x, g.y, g.width, g.height}, common{};
        if (gdk_rectangle_intersect(&area, &window, &common)) return true;
    }
    return false;
}

}  // namespace

void Shell::apply_window_state(Window& main) {
    std::optional<WindowGeometry> kept = read_window_state(window_state_path());
    if (!kept) return;
    GdkDisplay* display = gtk_widget_get_display(main.window);
    // Only X11 lets a program place its window; elsewhere size and maximized are kept.
    bool placeable = GDK_IS_X11_DISPLAY(display);
    // A place off every monitor, say after a screen was unplugged, discards the whole record, size
    // and maximized state included, and the defaults stand.
    if (placeable && !on_some_monitor(display, *kept)) return;
    gtk_window_set_default_size(GTK_WINDOW(main.window), kept->width, kept->height);
    if (placeable) gtk_window_move(GTK_WINDOW(main.window), kept->x, kept->y);
    if (kept->maximized) gtk_window_maximize(GTK_WINDOW(main.window));
    // Taken over so that a window closed while still maximized saves the old normal size again,
    // since track_main_geometry skips maximized windows.
    main_geometry_ = *kept;
}

// Keeps the normal, unmaximized geometry up to date for on_window_destroyed to write. Off X11 the
// position keeps its earlier value.
void Shell::track_main_geometry(Window& main) {
    GtkWindow* window = GTK_WINDOW(main.window);
    if (gtk_window_is_maximized(window)) return;  // the size to come back to stays
    gtk_window_get_size(window, &main_geometry_.width, &main_geometry_.height);
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(main.window)))
        gtk_window_get_position(window, &main_geometry_.x, &main_geometry_.y);
}

gboolean Shell::on_configure(GtkWidget*, GdkEvent*, gpointer p) {
    auto* w = static_cast<Window*>(p);
    w->shell->track_main_geometry(*w);
    return FALSE;
}

gboolean Shell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer p) {
    auto* w = static_cast<Window*>(p);
    // Only the flag changes here; size and position come from on_configure. FALSE in both handlers
    // lets GTK go on with its own handling.
    w->shell->main_geometry_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

// Destroying a widget sends no "delete-event", so the page isn't asked again as in on_delete.
// on_window_destroyed still runs, saves the geometry and ends the main loop.
void Shell::destroy_main_window() {
    if (Window* main = find_window(identity::main_label)) gtk_widget_destroy(main->window);
}

Shell::Window* Shell::find_window(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Null for a view that belongs to no open window.
Shell::Window* Shell::window_of(WebKitWebView* view) {
    for (auto& [label, window] : windows_)
        if (window->view == view) return window.get();
    return nullptr;
}

int Shell::run() {
    gtk_main();
    // The window is gone: the command running now ends (a save in flight completes); the ones
    // waiting behind it have no page left to answer.
    calls_->stop();
    return 0;
}

void Shell::on_window_destroyed(GtkWidget*, gpointer p) {
    auto* w = static_cast<Window*>(p);
    Shell* shell = w->shell;
    // Worked out before the record is erased, because the last line still needs it, as it does the
    // copied shell pointer.
    const bool main = w->label == identity::main_label;
    if (main && shell->keep_state_) {
        // A failed write is only reported; closing goes on.
        if (auto failure = write_window_state(window_state_path(), shell->main_geometry_))
            std::fprintf(stderr, "Vardello: the window's place was not kept: %s\n", failure->c_str());
    }
    w->drops.reset();
    g_signal_handlers_disconnect_by_data(w->view, w);  // the view goes after this handler
    shell->windows_.erase(w->label);  // `w` is gone from here
    // Destroying the main window ends the application, whatever other windows are open.
    if (main) gtk_main_quit();
}

// Returning TRUE keeps the window open while the page is asked; FALSE lets GTK destroy it. A page
// that doesn't listen for the event, or whose process died, can't answer, so its window closes at
// once.
gboolean Shell::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
    auto* w = static_cast<Window*>(p);
    if (!w->listening.contains("close-requested") || w->process_dead) return FALSE;
    const gint64 now = g_get_monotonic_time();
    // The wait counts from the first unanswered request, and later clicks don't restart it.
    // Nothing fires by itself when it runs out: the next attempt to close after that goes through.
    if (w->close_sent_at == 0)
        w->close_sent_at = now;
    else if (now - w->close_sent_at >= close_ack_timeout_us)
        return FALSE;  // the page has not answered for too long: it must not hold the window
    w->shell->deliver(*w, {{"kind", "event"}, {"event", "close-requested"}, {"payload", nullptr},
                           {"source", w->label}});
    return TRUE;
}

gboolean Shell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer p) {
    auto* w = static_cast<Window*>(p);
    // Double and triple clicks come as extra events of other types and are left out. FALSE passes
    // the press on to the page.
    if (event->type == GDK_BUTTON_PRESS) {
        w->press.button = event->button;
        w->press.x_root = event->x_root;
        w->press.y_root = event->y_root;
        w->press.time = event->time;
    }
    return FALSE;
}

void Shell::deliver(Window& window, const nlohmann::json& message) {
    deliver_to_page(window.view, message);
}

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Checked before the path, so neither the channel nor the shell's operations see a request for
    // another host.
    if (!uri || !is_app_address(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The path must match whole: "/call/x" is looked up among the stored files instead.
    if (path && std::string_view(path) == "/call") {
        shell->calls_->take(request);
        return;
    }
    if (path && std::string_view(path) == "/shell") {
        shell->take_shell_op(request);
        return;
    }
    shell->serve_stored(request);
}
void Shell::serve_stored(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const StoredFile* file = resolve_stored_file(*config_.files, path ? path : "/");
    std::optional<std::vector<std::uint8_t>> bytes;
    if (file) bytes = decompress(*file);
    // An unknown path and a file that fails to decompress get the same answer.
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Copied into a string because the reply takes a C string, which a view need not end with a
    // NUL.
    std::string type(mime_type_for(file->path));
    finish_scheme_request(request, 200, std::move(*bytes), type.c_str(), is_html(file->path));
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    // TRUE tells WebKit the decision has been made here; FALSE in the default case leaves the
    // others, such as responses, to WebKit's own handling.
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The view never leaves the application's own pages.
            if (uri && is_app_address(uri))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

GtkWidget* Shell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // window.open gives null: the page opens no windows of its own
}

gboolean Shell::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    // Can be null before anything is loaded; the empty string used instead fails the origin rule,
    // so the request is denied.
    const char* page = webkit_web_view_get_uri(view);
    // Our own pages may use the clipboard; nothing else is granted to anyone.
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) &&
        call_allowed(shell->views_.contains(view), page ? page : ""))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void Shell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                      gpointer p) {
    auto* w = static_cast<Window*>(p);
    // No page listens any more: a close goes through until the reloaded page listens again.
    w->process_dead = true;
    w->listening.clear();
    w->close_sent_at = 0;
    webkit_web_view_reload(view);
}

void Shell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
    // Earlier events come while the old page is still shown and may still be listening; from the
    // commit on, the view holds the new document.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* w = static_cast<Window*>(p);
    // A new page: what the old one listened to is gone with it.
    w->process_dead = false;
    w->listening.clear();
    w->close_sent_at = 0;
}

}  // namespace vardello
