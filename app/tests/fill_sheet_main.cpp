// vardello-fillsheet: the real shell showing the fill sheet (ui/tests/fill_sheet, built by Vite
// and stored in this program only), with the command layer behind its channel. The page reads
// WORK/rose.rgb ("rose"); when it says the sheet is drawn ("drawn"), the whole screen is taken
// with ImageMagick's `import`; its piece sheet ("pieces") is written to WORK/page_pieces.json and
// .bin; it then times the fill benchmarks and reports them ("report"), which ends the run. Every
// other command goes to the command layer.
//
//   vardello-fillsheet SCREENSHOT.png FIGURES.json WORK    (on a display: see with_display.sh)
// Exit status 0 when the page drew, sent its pieces and reported, 1 otherwise.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/dispatch/command_boundary.hpp"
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

// The whole file, or nothing when it can't be read.
std::optional<Bytes> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return std::nullopt;
    return bytes;
}

struct Run {
    Shell* shell = nullptr;
    std::unique_ptr<App> app = app_new();
    std::string screenshot;
    std::string figures;
    std::string work;
    std::mutex mutex;
    bool shot = false;
    bool pieces = false;
    bool reported = false;

    Bytes handle(std::span<const RequestHeader> headers, std::span<const std::uint8_t> body) {
        const std::string cmd = command_name_of(headers);
        if (cmd != "rose" && cmd != "drawn" && cmd != "pieces" && cmd != "report")
            return handle_request(*app, headers, body);
        const nlohmann::json args = request_arguments(headers);
        std::lock_guard lock(mutex);
        if (cmd == "rose") {
            const std::optional<Bytes> rose = read_file(work + "/rose.rgb");
            if (!rose) return error_frame("can't read " + work + "/rose.rgb");
            return pack_frame("{}", *rose);
        }
        if (cmd == "pieces") {
            std::ofstream list(work + "/page_pieces.json");
            list << args.dump() << "\n";
            std::ofstream bytes(work + "/page_pieces.bin", std::ios::binary);
            bytes.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
            pieces = list.good() && bytes.good();
            std::printf("%s the page's piece sheet written (%zu bytes)\n", pieces ? "ok  " : "FAIL", body.size());
            return json_frame(nlohmann::json::object());
        }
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
    if (argc != 4) {
        std::fprintf(stderr, "usage: vardello-fillsheet SCREENSHOT.png FIGURES.json WORK\n");
        return 2;
    }
    Run run;
    run.screenshot = argv[1];
    run.figures = argv[2];
    run.work = argv[3];
    ShellConfig config;
    config.files = &fill_sheet_files();
    config.handler = [&run](auto headers, auto body) { return run.handle(headers, body); };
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
    return ran.status == 0 && !ran.timed_out && run.shot && run.pieces && run.reported ? 0 : 1;
}
