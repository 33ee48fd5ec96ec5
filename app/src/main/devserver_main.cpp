// vardello-devserver: the front end in a plain browser, for development. Serves the stored page
// and POST /call on 127.0.0.1 only; never installed with the application. It ends with the
// process that started it (a terminal, a test harness), so none is ever left running alone.
//
//   vardello-devserver [--port N]     (1430 when not given; 0 takes any free port)

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <glib-unix.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "api/dispatch/command_boundary.hpp"
#include "devserver.hpp"
#include "ui_files.hpp"

namespace {

bool parse_port(std::string_view text, unsigned& port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
    port = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vardello;
    // The parent's end sends SIGTERM, which ends the server as Ctrl+C does; a parent that ended
    // before the request took hold has handed the server to another process already.
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) return 1;
    unsigned port = 1430;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--port" && i + 1 < argc && parse_port(argv[i + 1], port)) {
            ++i;
        } else if (arg.starts_with("--port=") && parse_port(arg.substr(7), port)) {
        } else {
            std::fprintf(stderr, "usage: vardello-devserver [--port N]\n");
            return 2;
        }
    }

    std::unique_ptr<App> app = app_new();
    DevServer server(ui_files(), [&app](std::span<const RequestHeader> headers,
                                        std::span<const std::uint8_t> body) {
        return handle_request(*app, headers, body);
    });
    if (std::optional<std::string> error = server.listen(port)) {
        std::fprintf(stderr, "vardello-devserver: can't listen on 127.0.0.1:%u: %s\n", port,
                     error->c_str());
        return 1;
    }
    std::printf("http://127.0.0.1:%u/index.html?api=%u\n", server.port(), server.port());
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);
    server.stop();
    g_main_loop_unref(loop);
    return 0;
}
