// Vardello: the application's entry point.

#include <cstdio>

#include "api/dispatch/command_boundary.hpp"
#include "shell.hpp"
#include "ui_files.hpp"

int main(int argc, char** argv) {
    using namespace vardello;
    // The application state, for the life of the process, and the one command handler behind the
    // channel `call`.
    std::unique_ptr<App> app = app_new();
    CommandHandler handler = [&app](std::span<const RequestHeader> headers,
                                    std::span<const std::uint8_t> body) {
        return handle_request(*app, headers, body);
    };
    // The configuration: the main window's page, the stored front end and its policy; fixed at
    // build time, so there is nothing to build here.
    ShellConfig config{.files = &ui_files(), .handler = std::move(handler)};

    if (std::optional<std::string> reason = init_toolkit(&argc, &argv)) {
        std::fprintf(stderr, "error while running Vardello: %s\n", reason->c_str());
        return 1;
    }
    Shell shell(std::move(config));
    shell.open_main_window();
    // Ends when the main window is destroyed: exit status 0.
    return shell.run();
}
