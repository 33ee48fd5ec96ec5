// vardello-windowprobe: the application as it ships (the shell, the stored page, the command layer)
// with one addition for the real-window checks: each line read from standard input is a question's
// number, a tab and the body of an async JavaScript function run in the main window's page; its
// result comes back on standard output as one line "probe: " + JSON ({"n": number, "ok": value} or
// {"n": number, "error": text}): an answer that comes after its asker gave up is told apart. The
// checks drive the pointer and take screenshots from outside (xdotool, ImageMagick) and ask the page
// where things are and what it shows through this. The end of the input closes the window.

#include <cstdio>
#include <string>
#include <string_view>

#include <gio/gunixinputstream.h>
#include <nlohmann/json.hpp>

#include "api/dispatch/command_boundary.hpp"
#include "shell.hpp"
#include "ui_files.hpp"

namespace {

using namespace vardello;

struct Probe {
    Shell* shell = nullptr;
    GDataInputStream* input = nullptr;
    std::string number;  // of the question being answered (one at a time, in order)
};

void answer(const Probe& probe, nlohmann::json reply) {
    reply["n"] = probe.number;
    std::printf("probe: %s\n", reply.dump().c_str());
    std::fflush(stdout);
}

void read_next(Probe* probe);

void on_result(GObject* view, GAsyncResult* result, gpointer p) {
    auto* probe = static_cast<Probe*>(p);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        answer(*probe, {{"error", error ? error->message : "no result"}});
        g_clear_error(&error);
    } else {
        gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        answer(*probe, {{"ok", json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json()}});
        g_free(json);
        g_object_unref(value);
    }
    read_next(probe);
}

void on_line(GObject* source, GAsyncResult* result, gpointer p) {
    auto* probe = static_cast<Probe*>(p);
    gsize length = 0;
    gchar* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    WebKitWebView* view = probe->shell->main_view();
    if (!line || !view) {
        g_free(line);
        probe->shell->destroy_main_window();
        return;
    }
    const std::string_view text(line, length);
    const std::size_t tab = text.find('\t');
    probe->number = tab == std::string_view::npos ? "" : std::string(text.substr(0, tab));
    const std::string_view body = tab == std::string_view::npos ? text : text.substr(tab + 1);
    webkit_web_view_call_async_javascript_function(view, body.data(), gssize(body.size()), nullptr, nullptr, nullptr,
                                                   nullptr, on_result, probe);
    g_free(line);
}

void read_next(Probe* probe) {
    g_data_input_stream_read_line_async(probe->input, G_PRIORITY_DEFAULT, nullptr, on_line, probe);
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<App> app = app_new();
    ShellConfig config{.files = &ui_files(),
                       .handler = [&app](std::span<const RequestHeader> headers, std::span<const std::uint8_t> body) {
                           return handle_request(*app, headers, body);
                       }};
    if (std::optional<std::string> reason = init_toolkit(&argc, &argv)) {
        std::fprintf(stderr, "vardello-windowprobe: %s\n", reason->c_str());
        return 1;
    }
    Shell shell(std::move(config));
    Probe probe{&shell, g_data_input_stream_new(g_unix_input_stream_new(0, FALSE))};
    shell.open_main_window();
    read_next(&probe);
    const int status = shell.run();
    g_object_unref(probe.input);
    return status;
}
