// vardello-pagescript: the application as it ships (the real command layer, the stored page) with
// a script of the caller's run in the main window's page before the page's own, for checks and
// measurements in the real window. The script reports through the command "script_report": each
// report's body replaces the REPORT file (written whole, then renamed over it), and the command
// answers {}. Every other command goes to the command layer. The run ends when the window closes
// or the caller ends the process.
//
//   vardello-pagescript SCRIPT.js REPORT.json
// Needs a display (app/tests/with_display.sh gives it one).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "api/dispatch/command_boundary.hpp"
#include "call_request.hpp"
#include "reply_frame.hpp"
#include "shell.hpp"
#include "ui_files.hpp"

namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_report(const std::filesystem::path& path, std::span<const std::uint8_t> body) {
    const std::filesystem::path temp = path.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(temp, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vardello;
    if (argc != 3) {
        std::fprintf(stderr, "usage: vardello-pagescript SCRIPT.js REPORT.json\n");
        return 2;
    }
    const std::string script = read_text(argv[1]);
    if (script.empty()) {
        std::fprintf(stderr, "vardello-pagescript: %s is empty or can't be read\n", argv[1]);
        return 2;
    }
    const std::filesystem::path report = std::filesystem::absolute(argv[2]);

    std::unique_ptr<App> app = app_new();
    ShellConfig config;
    config.files = &ui_files();
    config.console_to_stdout = true;
    config.handler = [&](std::span<const RequestHeader> headers, std::span<const std::uint8_t> body) {
        if (command_name_of(headers) == "script_report") {
            if (!write_report(report, body)) return pack_frame(R"({"error":"the report couldn't be written"})", {});
            return pack_frame("{}", {});
        }
        return handle_request(*app, headers, body);
    };
    config.before_load = [&script](WebKitWebView* view) { add_page_script(view, script); };
    if (auto reason = init_toolkit(&argc, &argv)) {
        std::fprintf(stderr, "vardello-pagescript: %s\n", reason->c_str());
        return 1;
    }
    Shell shell(std::move(config));
    shell.open_main_window();
    return shell.run();
}
