// vardello-fillsheet: the real shell showing the fill sheet (ui/tests/fill_sheet, built by Vite
// and stored in this program only). When the page says the sheet is drawn ("drawn"), the whole
// screen is taken with ImageMagick's `import`; the page then times the fill benchmarks and reports
// them ("report"), which ends the run.
//
//   vardello-fillsheet SCREENSHOT.png FIGURES.json    (on a display: see with_display.sh)
// Exit status 0 when the page drew and reported, 1 otherwise.

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "api/dispatch/request_channel.hpp"
#include "call_request.hpp"
#include "reply_frame.hpp"
#include "run_within.hpp"
#include "shell.hpp"

namespace vardello {
const StoredFileTable& fill_sheet_files();
}

namespace {

using namespace vardello;
using Bytes = std::vector<std::uint8_t>;

Bytes json_frame(const nlohmann::json& value) { return pack_frame(value.dump(), {}); }

// Runs a program to its end; true when it exited with status 0.
bool run_program(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gint status = -1;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                      &status, &error)) {
        std::fprintf(stderr, "vardello-fillsheet: %s\n", error->message);
        g_error_free(error);
        return false;
    }
    return g_spawn_check_wait_status(status, nullptr);
}

struct Run {
    Shell* shell = nullptr;
    std::string screenshot;
    std::string figures;
    std::mutex mutex;
    bool shot = false;
    bool reported = false;

    Bytes handle(std::span<const RequestHeader> headers) {
        const std::string cmd = command_name_of(headers);
        const nlohmann::json args = request_arguments(headers);
        std::lock_guard lock(mutex);
        if (cmd == "drawn") {
            shot = run_program({"import", "-window", "root", screenshot});
            std::printf("%s the screen taken with the sheet drawn (%s)\n", shot ? "ok  " : "FAIL", args.dump().c_str());
            return json_frame({{"shot", shot}});
        }
        if (cmd == "report") {
            std::ofstream out(figures);
            out << args.dump(2) << "\n";
            reported = out.good() && !args.contains("error");
            if (args.contains("error")) std::printf("FAIL the page: %s\n", args["error"].dump().c_str());
            g_idle_add(+[](gpointer p) -> gboolean {
                static_cast<Shell*>(p)->destroy_main_window();
                return G_SOURCE_REMOVE;
            }, shell);
            return json_frame(nlohmann::json::object());
        }
        return error_frame("unknown command " + cmd);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vardello-fillsheet SCREENSHOT.png FIGURES.json\n");
        return 2;
    }
    Run run;
    run.screenshot = argv[1];
    run.figures = argv[2];
    ShellConfig config;
    config.files = &fill_sheet_files();
    config.handler = [&run](auto headers, auto) { return run.handle(headers); };
    config.console_to_stdout = true;
    if (auto reason = init_toolkit(&argc, &argv)) {
        std::fprintf(stderr, "vardello-fillsheet: %s\n", reason->c_str());
        return 1;
    }
    Shell shell(std::move(config));
    run.shell = &shell;
    const TimedRun ran = run_within(shell, 120);
    std::lock_guard lock(run.mutex);
    if (ran.timed_out) std::printf("FAIL the page didn't finish within 120 s\n");
    return ran.status == 0 && !ran.timed_out && run.shot && run.reported ? 0 : 1;
}
