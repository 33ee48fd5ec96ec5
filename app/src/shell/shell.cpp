#include "shell.hpp"

#include <array>
#include <cstdlib>
#include <string_view>

#include <glib/gstdio.h>

#include "identity.hpp"
#include "origin_rule.hpp"
#include "reply_frame.hpp"
#include "window_icon.hpp"

namespace vardello {

std::optional<std::string> init_toolkit(int* argc, char*** argv) {
    // WM_CLASS is (prgname, program class): both the application identifier.
    g_set_prgname(identity::application_id);
    g_set_application_name(std::string(identity::product_name).c_str());
    if (gtk_init_check(argc, argv)) {
        // After the toolkit's start-up, which derives a capitalised class of its own.
        gdk_set_program_class(identity::application_id);
        return std::nullopt;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return "no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    std::string name = x11 && *x11 ? x11 : wayland;
    return "cannot open display " + name;
}

namespace {

std::string app_folder(const char* base) {
    gchar* path = g_build_filename(base, identity::application_id, nullptr);
    std::string result(path);
    g_free(path);
    return result;
}

}  // namespace

Shell::Shell(ShellConfig config) : config_(std::move(config)) {
    // Local storage and the caches live in the application's own folders, so they survive restarts
    // and no other WebKit application shares them.
    std::string data = app_folder(g_get_user_data_dir());
    std::string cache = app_folder(g_get_user_cache_dir());
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // A secure context, as https would be (the page's own fetches need nothing more).
    webkit_security_manager_register_uri_scheme_as_secure(security, identity::app_scheme);
    webkit_web_context_register_uri_scheme(context_, identity::app_scheme,
                                           &Shell::on_scheme_request, this, nullptr);

    calls_ = std::make_unique<CallChannel>(
        config_.handler, [this](WebKitWebView* view) { return views_.contains(view); },
        config_.call_body_limit);
}

Shell::~Shell() {
    calls_.reset();
    if (main_window_) {
        g_signal_handlers_disconnect_by_data(main_window_, this);
        gtk_widget_destroy(main_window_);
    }
    g_object_unref(context_);
}

WebKitWebView* Shell::make_view() {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    g_object_set(settings, "javascript-can-open-windows-automatically", FALSE,
                 "enable-developer-extras", FALSE, "allow-file-access-from-file-urls", FALSE,
                 "allow-universal-access-from-file-urls", FALSE, "default-charset", "utf-8",
                 "enable-write-console-messages-to-stdout", config_.console_to_stdout ? TRUE : FALSE,
                 nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(&Shell::on_create), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&Shell::on_permission), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Shell::on_web_process_terminated),
                     this);
    views_.insert(view);
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                         static_cast<Shell*>(self)->views_.erase(WEBKIT_WEB_VIEW(w));
                     }),
                     this);
    return view;
}

void Shell::open_main_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    main_window_ = window;
    gtk_window_set_title(GTK_WINDOW(window), identity::main_title);
    gtk_window_set_default_size(GTK_WINDOW(window), identity::main_width, identity::main_height);
    GdkGeometry hints{};
    hints.min_width = identity::main_min_width;
    hints.min_height = identity::main_min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

    static const std::array<std::uint8_t, 32 * 32 * 4> icon = window_icon_rgba();
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32,
                                                 32 * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);

    main_view_ = make_view();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main_view_));
    g_signal_connect(window, "destroy", G_CALLBACK(&Shell::on_main_destroyed), this);
    if (config_.before_load) config_.before_load(main_view_);
    std::string uri = std::string(identity::app_origin) + "/" + config_.page;
    webkit_web_view_load_uri(main_view_, uri.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(main_view_));
}

void Shell::destroy_main_window() {
    if (main_window_) gtk_widget_destroy(main_window_);
}

int Shell::run() {
    gtk_main();
    // The window is gone: the command running now ends (a save in flight completes); the ones
    // waiting behind it have no page left to answer.
    calls_->stop();
    return 0;
}

void Shell::on_main_destroyed(GtkWidget*, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    shell->main_window_ = nullptr;
    shell->main_view_ = nullptr;
    gtk_main_quit();
}

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_app_address(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && std::string_view(path) == "/call") {
        shell->calls_->take(request);
        return;
    }
    shell->serve_stored(request);
}

void Shell::serve_stored(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const StoredFile* file = resolve_stored_file(*config_.files, path ? path : "/");
    std::optional<std::vector<std::uint8_t>> bytes;
    if (file) bytes = decompress(*file);
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::string type(mime_type_for(file->path));
    finish_scheme_request(request, 200, std::move(*bytes), type.c_str(), is_html(file->path));
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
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

gboolean Shell::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

void Shell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                      gpointer) {
    webkit_web_view_reload(view);
}

}  // namespace vardello
