// The shell's operations for the page: POST /shell on the app scheme, header x-op naming the
// operation and the body its JSON arguments (an event's payload may be large). They run on the
// main thread in the order they arrived, beside
// the channel `call`, under the same origin rule; the answer is {"ok": value} or {"error": text}.
// Only what the page is granted is here: events, the window operations, the file dialogs and the
// opener.

#include <cstring>
#include <stdexcept>

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include "file_dialogs.hpp"
#include "identity.hpp"
#include "origin_rule.hpp"
#include "page_bridge.hpp"
#include "shell.hpp"

namespace vardello {

namespace {

// A refusal or a malformed request: its text goes back to the page.
struct OpRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns a copy of a required string member. A missing member, a null and a number are all
// refused in the same way, and the throw ends the operation before its remaining steps run.
std::string text_arg(const nlohmann::json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end() || !it->is_string())
        throw OpRefused(std::string("The shell operation needs the text \"") + name + "\".");
    return it->get<std::string>();
}

// Optional whole number: missing or null gives `fallback`, any other type is refused. The range is
// checked on the double before the cast, because converting a double that doesn't fit an int is
// undefined. The cast drops the fraction, so 99.9 becomes 99, and exactly 1000000 is already
// refused.
int int_arg(const nlohmann::json& args, const char* name, int fallback) {
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return fallback;
    if (!it->is_number()) throw OpRefused(std::string("\"") + name + "\" must be a number.");
    double v = it->get<double>();
    if (!(v > -1e6 && v < 1e6)) throw OpRefused(std::string("\"") + name + "\" is out of range.");
    return int(v);
}

// Takes a real JSON boolean only: 0, 1 and "true" are refused, and so is a missing member. A
// caller with an optional flag therefore tests `contains` first.
bool bool_arg(const nlohmann::json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end() || !it->is_boolean())
        throw OpRefused(std::string("The shell operation needs \"") + name + "\" true or false.");
    return it->get<bool>();
}

// The returned text belongs to the headers, so a caller that keeps it must copy it. Null means
// that there are no headers or no such name.
const char* header(SoupMessageHeaders* headers, const char* name) {
    return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

// A page's address for a new window: a path on the app origin ("index.html?preview=1",
// "/index.html") or a full app address; anything with another scheme or host gives "".
std::string app_page_address(const std::string& url) {
    // "//host/path" would take its host from the text, so it is turned away before the test for a
    // single slash could accept it as a path.
    if (url.starts_with("//")) return "";
    if (url.starts_with("/")) return std::string(identity::app_origin) + url;
    // A colon ahead of the first "/", "?" or "#" marks a scheme, and such an address is returned
    // unchanged for the caller to test with `is_app_address`. In "index.html?t=1:2" the colon
    // comes after the "?", so the text counts as a path and gets the origin and a slash in front.
    std::size_t colon = url.find(':'), slash = url.find_first_of("/?#");
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return url;
    return std::string(identity::app_origin) + "/" + url;
}

// Runs `f` once the current request has been answered.
void later(std::function<void()> f) {
    // The function lives on the heap until the main loop gets to it. The unique_ptr frees it after
    // the call, and G_SOURCE_REMOVE makes the source run once only.
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer p) -> gboolean {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
        (*fn)();
        return G_SOURCE_REMOVE;
    }, new std::function<void()>(std::move(f)), nullptr);
}

}  // namespace

// One operation's answer, sent once; dropped when its view has gone.
struct Shell::OpReply {
    // Holds its own reference, taken in the constructor and released in the destructor, because
    // the answer may come long after the scheme handler has returned.
    WebKitURISchemeRequest* request;
    WebKitWebView* view = nullptr;  // weak
    // Set by the first `send`, even when the view has gone and nothing goes out. Later calls then
    // do nothing.
    bool sent = false;
    std::string op;
    std::string args_text;
    // Set once reading the arguments has ended, whether it worked or not. `run_arrived_ops` stops
    // at the first reply in the queue without it.
    bool ready = false;

    explicit OpReply(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {
        view = webkit_uri_scheme_request_get_web_view(request);
        // GObject sets `view` to null when the view is finalized, so a late answer sees that the
        // page has gone. The pointer must be unregistered in the destructor, or GObject would
        // later write into freed memory.
        if (view) g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    ~OpReply() {
        // The last holder of the reply may let go without answering, for example a dialog callback
        // that is dropped unrun. The page's request still ends, with an error instead of waiting
        // forever.
        if (!sent) send({{"error", "The shell operation ended without an answer."}});
        if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
        g_object_unref(request);
    }
    // Errors of an operation also travel with status 200 and are told apart by their "error" key.
    // Only the refusals made before queuing pass another status.
    void send(const nlohmann::json& answer, guint status = 200) {
        if (sent) return;
        sent = true;
        if (!view) return;
        std::string text = page_json(answer);
        finish_scheme_request(request, status, std::vector<std::uint8_t>(text.begin(), text.end()),
                              "application/json", false);
    }
};

namespace {

// The arguments of one operation: far more than any event the page sends.
constexpr gsize max_op_body = 64 * 1024 * 1024;

// Returning null makes the memory stream's write fail with an error, which ends the splice, so an
// oversized body is refused while it arrives and not after it has been stored. The block already
// held stays valid and is freed with the stream.
gpointer capped_realloc(gpointer data, gsize size) {
    return size > max_op_body ? nullptr : g_realloc(data, size);
}

}  // namespace

// Checks the sender, the method and the name, in that order, and answers a refusal at once without
// queuing it. An accepted operation is queued and its body read asynchronously; `run_arrived_ops`
// does the rest.
void Shell::take_shell_op(WebKitURISchemeRequest* request) {
    auto reply = std::make_shared<OpReply>(request);
    WebKitWebView* view = reply->view;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    // The view must belong to one of the shell's windows, since that window becomes the
    // operation's sender. The page address is then tested as well, because a known view alone
    // doesn't prove which page is asking.
    Window* from = view ? window_of(view) : nullptr;
    if (!from || !call_allowed(views_.contains(view), page ? page : "")) {
        reply->send({{"error", "This request didn't come from Vardello's own page, so it was refused."}}, 403);
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        reply->send({{"error", "The shell takes POST requests only."}}, 405);
        return;
    }
    const char* op = header(webkit_uri_scheme_request_get_http_headers(request), "x-op");
    if (!op) {
        reply->send({{"error", "The shell operation has no name."}});
        return;
    }
    reply->op = op;
    // Queued before its body is read, so the place in the queue follows arrival and not how
    // quickly each body comes in.
    ops_arriving_.push_back(reply);
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        // Without a body the argument text stays empty, which later counts as an empty object. The
        // operation may still have to wait for earlier ones.
        reply->ready = true;
        run_arrived_ops();
        return;
    }
    // What the read's callback needs, owned by the callback. It has its own reference to the
    // cancellable, so it can ask whether the read was cancelled without touching the shell first.
    struct Ticket {
        std::shared_ptr<OpReply> reply;
        Shell* shell;
        GCancellable* cancel;
        GOutputStream* buffer;
    };
    GOutputStream* buffer = g_memory_output_stream_new(nullptr, 0, capped_realloc, g_free);
    auto* ticket = new Ticket{reply, this, G_CANCELLABLE(g_object_ref(ops_cancel_)), buffer};
    g_output_stream_splice_async(
        buffer, body, GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        G_PRIORITY_DEFAULT, ops_cancel_,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Ticket> t(static_cast<Ticket*>(data));
            GError* error = nullptr;
            gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
            // Asked before any use of `t->shell`: after a cancel the callback only releases what
            // it holds and leaves the shell alone.
            const bool cancelled = g_cancellable_is_cancelled(t->cancel);
            g_object_unref(t->cancel);
            if (!cancelled) {
                if (n < 0) {
                    t->reply->send({{"error", std::string("The shell operation's arguments couldn't be read: ") +
                                                  (error ? error->message : "unknown error") + "."}});
                } else {
                    auto* memory = G_MEMORY_OUTPUT_STREAM(t->buffer);
                    t->reply->args_text.assign(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                                               g_memory_output_stream_get_data_size(memory));
                }
                // Set after a failed read too. Otherwise the failed operation would stay at the
                // front of the queue and hold back all those behind it.
                t->reply->ready = true;
                t->shell->run_arrived_ops();
            }
            g_clear_error(&error);
            g_object_unref(t->buffer);
        },
        ticket);
}

// Runs operations from the front for as long as they are ready. If a large "emit" is followed by a
// "window_focus" without a body, the second is ready first but the loop stops at the unread
// "emit"; when that read ends, one call runs both in order.
void Shell::run_arrived_ops() {
    while (!ops_arriving_.empty() && ops_arriving_.front()->ready) {
        std::shared_ptr<OpReply> reply = std::move(ops_arriving_.front());
        ops_arriving_.pop_front();
        if (reply->sent) continue;  // its arguments couldn't be read
        // Looked up again here, since the window may have been destroyed between the request's
        // arrival and the end of the read.
        Window* from = reply->view ? window_of(reply->view) : nullptr;
        if (!from) continue;  // the window went while the arguments were read
        // Parsing with exceptions off gives a discarded value for bad JSON, which the next test
        // turns into an answer together with arrays, strings and other non-objects.
        nlohmann::json args = reply->args_text.empty() ? nlohmann::json::object()
                                                       : nlohmann::json::parse(reply->args_text, nullptr, false);
        if (args.is_discarded() || !args.is_object()) {
            reply->send({{"error", "The shell operation's arguments are not a JSON object."}});
            continue;
        }
        try {
            bool answered = false;
            nlohmann::json value = run_op(reply->op, args, *from, reply, answered);
            // With `answered` set, the operation has kept the reply and will send it later, so
            // sending here would use up its only answer.
            if (!answered) reply->send({{"ok", value}});
        } catch (const OpRefused& e) {
            reply->send({{"error", e.what()}});
        } catch (const std::exception& e) {
            // A wrong type in the arguments and the like: an answer, never an end of the process.
            reply->send({{"error", "The shell operation \"" + reply->op + "\" failed: " + e.what()}});
        }
    }
}

// Picks the window an operation acts on: the asking page's own when no "label" is given, otherwise
// the named one. An unknown label is refused and doesn't fall back to the sender.
Shell::Window& Shell::window_arg(const nlohmann::json& args, Window& from) {
    if (!args.contains("label")) return from;
    std::string label = text_arg(args, "label");
    Window* window = find_window(label);
    if (!window) throw OpRefused("There is no window labelled \"" + label + "\".");
    return *window;
}

// Carries out one operation and returns the value for "ok", null where there is nothing to tell.
// Refusals leave as exceptions, which `run_arrived_ops` turns into answers. An operation that
// finishes later sets `answered` and keeps a copy of `reply`.
nlohmann::json Shell::run_op(const std::string& op, const nlohmann::json& args, Window& from,
                             const std::shared_ptr<OpReply>& reply, bool& answered) {
    // Events between the windows' pages.
    if (op == "listen") {
        // A multiset, so each "listen" counts: after two for the same event, one "unlisten" still
        // leaves the page listening.
        from.listening.insert(text_arg(args, "event"));
        return nullptr;
    }
    if (op == "unlisten") {
        auto it = from.listening.find(text_arg(args, "event"));
        // Erasing by iterator removes a single entry; erasing by name would drop every listener of
        // that event at once. An "unlisten" without a match is no error.
        if (it != from.listening.end()) from.listening.erase(it);
        return nullptr;
    }
    if (op == "emit") {
        std::string event = text_arg(args, "event");
        std::optional<std::string> target;
        if (args.contains("target")) target = text_arg(args, "target");
        nlohmann::json message = {{"kind", "event"}, {"event", event},
                                  {"payload", args.value("payload", nlohmann::json())},
                                  {"source", from.label}};
        // Without a target every listening window gets the message, the sender's own included. A
        // window gets it once however many times it listens, and a target that is missing or not
        // listening still gives a successful answer.
        for (auto& [label, window] : windows_)
            if ((!target || *target == label) && window->listening.contains(event))
                deliver(*window, message);
        return nullptr;
    }
    if (op == "close_ack") {
        // Zero means that no close request is waiting for the page, so the acknowledged one no
        // longer counts towards `close_ack_timeout_us`.
        from.close_sent_at = 0;
        return nullptr;
    }

    // Windows.
    if (op == "window_exists") return find_window(text_arg(args, "label")) != nullptr;
    if (op == "window_create") {
        std::string label = text_arg(args, "label");
        if (label != identity::preview_label)
            throw OpRefused("The page may open only the window labelled \"preview\".");
        // Labels are the keys by which windows are found, so a second window with the same label
        // is refused.
        if (find_window(label)) throw OpRefused("The window \"" + label + "\" is open already.");
        std::string uri = app_page_address(text_arg(args, "url"));
        // The decisive test of the address: `app_page_address` lets full addresses through
        // unchanged, and this one refuses those outside the app.
        if (uri.empty() || !is_app_address(uri)) throw OpRefused("A window shows only Vardello's own pages.");
        std::string title = args.contains("title") ? text_arg(args, "title") : std::string(identity::product_name);
        // Every option is checked before the window is made.
        int width = std::max(int_arg(args, "width", 800), 100);
        // Sizes below 100 are raised and not refused: 50 or -20 gives 100, and a missing height
        // gives 600.
        int height = std::max(int_arg(args, "height", 600), 100);
        std::optional<std::pair<int, int>> place;
        // The position counts only when both coordinates are given; one alone is ignored and the
        // window manager places the window.
        if (args.contains("x") && args.contains("y")) place.emplace(int_arg(args, "x", 0), int_arg(args, "y", 0));
        bool resizable = args.contains("resizable") ? bool_arg(args, "resizable") : true;
        bool on_top = args.contains("alwaysOnTop") ? bool_arg(args, "alwaysOnTop") : false;
        Window& w = make_window(label, uri, title.c_str(), width, height);
        if (place) gtk_window_move(GTK_WINDOW(w.window), place->first, place->second);
        gtk_window_set_resizable(GTK_WINDOW(w.window), resizable);
        gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top);
        // Shown last, so that the position, the resizing rule and the stacking are set before the
        // window first appears.
        gtk_widget_show_all(w.window);
        return nullptr;
    }
    if (op == "window_set_title") {
        gtk_window_set_title(GTK_WINDOW(window_arg(args, from).window), text_arg(args, "title").c_str());
        return nullptr;
    }
    if (op == "window_set_always_on_top") {
        gtk_window_set_keep_above(GTK_WINDOW(window_arg(args, from).window), bool_arg(args, "value"));
        return nullptr;
    }
    if (op == "window_focus") {
        gtk_window_present(GTK_WINDOW(window_arg(args, from).window));
        return nullptr;
    }
    if (op == "window_minimize") {
        gtk_window_iconify(GTK_WINDOW(window_arg(args, from).window));
        return nullptr;
    }
    if (op == "window_toggle_maximize") {
        GtkWindow* window = GTK_WINDOW(window_arg(args, from).window);
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return nullptr;
    }
    if (op == "window_close" || op == "window_destroy") {
        // After the answer: the window may be the asking page's own.
        std::string label = window_arg(args, from).label;
        bool destroy = op == "window_destroy";
        // Captures the label and not the window, because the window may go before the idle
        // callback runs. The lookup then finds nothing and the callback does nothing.
        later([this, label, destroy] {
            Window* window = find_window(label);
            if (!window) return;
            // Destroying skips the delete event, so `on_delete` has no say. `gtk_window_close`
            // goes the same way as the title bar's close button, where a handler can still hold
            // the window.
            if (destroy)
                gtk_widget_destroy(window->window);
            else
                gtk_window_close(GTK_WINDOW(window->window));
        });
        return nullptr;
    }
    if (op == "window_start_dragging") {
        Window& w = window_arg(args, from);
        // Button 0 means that no press has been recorded. The window manager's move needs the
        // button, the root coordinates and the time of a real press.
        if (w.press.button == 0) throw OpRefused("No button was pressed on the window to drag it by.");
        gtk_window_begin_move_drag(GTK_WINDOW(w.window), int(w.press.button), int(w.press.x_root),
                                   int(w.press.y_root), w.press.time);
        return nullptr;
    }
    if (op == "window_work_area") {
        Window& w = window_arg(args, from);
        GdkDisplay* display = gtk_widget_get_display(w.window);
        GdkWindow* native = gtk_widget_get_window(w.window);
        // The native window is null until the widget is realized; the primary monitor then stands
        // in. A display may name no primary monitor, so the first one is the last resort before
        // refusing.
        GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native)
                                     : gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) throw OpRefused("The window is on no monitor.");
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        int scale = gdk_monitor_get_scale_factor(monitor);
        // GDK gives the area in logical pixels, and the answer is multiplied up to device pixels:
        // 1920 × 1080 at scale 2 becomes 3840 × 2160. The page can divide by "scaleFactor" to get
        // back.
        return {{"x", area.x * scale}, {"y", area.y * scale}, {"width", area.width * scale},
                {"height", area.height * scale}, {"scaleFactor", scale}};
    }

    // File dialogs: the answer waits for the user.
    if (op == "dialog_open" || op == "dialog_save") {
        auto request = file_dialog_request(args, op == "dialog_save");
        // The request is either a reason for refusal or a checked description of the dialog, so no
        // dialog opens for bad arguments.
        if (auto* reason = std::get_if<std::string>(&request)) throw OpRefused(*reason);
        answered = true;
        bool save = op == "dialog_save";
        // The callback's copy of `reply` keeps the request open while the user chooses. Operations
        // behind this one don't wait for that answer, as this one has already left the queue.
        run_file_dialog(GTK_WINDOW(from.window), std::get<FileDialogRequest>(request),
                        [reply, save](std::vector<std::string> paths) {
                            nlohmann::json value = nullptr;
                            // No paths gives null. Saving answers with one string, opening with an
                            // array even when a single file was chosen.
                            if (!paths.empty()) value = save ? nlohmann::json(paths.front()) : nlohmann::json(paths);
                            reply->send({{"ok", value}});
                        });
        return nullptr;
    }

    // The opener: the product's web pages, with the desktop's handler, never through a shell.
    if (op == "open_url") {
        std::string url = text_arg(args, "url");
        // Tested before the launch, as the desktop would otherwise hand any scheme to whatever
        // program is registered for it.
        if (!is_product_page(url)) throw OpRefused("Only the pages of https://vardello.org/ can be opened.");
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            // The message is copied first, because clearing the error frees it.
            std::string text = error ? error->message : "unknown error";
            g_clear_error(&error);
            throw OpRefused("The address couldn't be opened: " + text + ".");
        }
        return nullptr;
    }
    // Reached by every name not matched above, so a new operation must return before this line.
    throw OpRefused("The shell doesn't offer \"" + op + "\" to the page.");
}

}  // namespace vardello
