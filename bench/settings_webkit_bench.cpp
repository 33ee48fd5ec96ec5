// vardello-settings-bench: the settings-to-picture sequence in the real window (WebKitGTK) with
// the real command layer and the application's own page. A user script opens the picture by its
// path, runs settings_driver.js's sequence (koala and hires at quality fast, N settings changes
// each, timed from the call to the animation frame that draws the new picture) and reports its
// figures through the window title and the command "bench_result", which ends the run.
//
//   vardello-settings-bench PICTURE [--changes N]
// Needs a display (app/tests/with_display.sh gives it one); `taskset -c 0` in front for one thread.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// The page's part: wait for the document, keep the automatic refine off, open, run, report.
std::string page_script(const std::string& driver, const std::string& picture, int changes) {
    return driver + "\n(async () => {\n"
                    "  localStorage.setItem('vardello.autoRefine', '0');\n"
                    "  const report = (r) => { document.title = 'bench: ' + JSON.stringify(r).slice(0, 200);\n"
                    "    return fetch('/call', { method: 'POST', headers: { 'x-cmd': 'bench_result', 'x-args': '%7B%7D' },\n"
                    "      body: JSON.stringify(r) }); };\n"
                    "  try {\n"
                    "    while (!(globalThis.__vardello && globalThis.__vardello.getState().pic))\n"
                    "      await new Promise((r) => setTimeout(r, 50));\n"
                    "    await vardelloBenchOpen(" +
           nlohmann::json(picture).dump() +
           ");\n"
           "    await report({ results: await vardelloSettingsBench(" +
           std::to_string(changes) +
           ", ['koala', 'hires']) });\n"
           "  } catch (e) { await report({ error: String(e) }); }\n"
           "})();\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vardello;
    std::string picture;
    int changes = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--changes" && i + 1 < argc) {
            changes = std::max(1, std::atoi(argv[++i]));
        } else if (picture.empty() && !arg.starts_with("--")) {
            picture = std::filesystem::absolute(arg).string();
        } else {
            std::fprintf(stderr, "usage: vardello-settings-bench PICTURE [--changes N]\n");
            return 2;
        }
    }
    if (picture.empty() || !std::filesystem::is_regular_file(picture)) {
        std::fprintf(stderr, "usage: vardello-settings-bench PICTURE [--changes N]\n");
        return 2;
    }
    const std::string driver = read_text(std::filesystem::path(VARDELLO_BENCH_SOURCE_DIR) / "settings_driver.js");
    if (driver.empty()) {
        std::fprintf(stderr, "vardello-settings-bench: settings_driver.js wasn't found\n");
        return 1;
    }

    std::unique_ptr<App> app = app_new();
    Shell* shell_ptr = nullptr;
    std::string result;
    ShellConfig config;
    config.files = &ui_files();
    config.handler = [&](std::span<const RequestHeader> headers, std::span<const std::uint8_t> body) {
        if (command_name_of(headers) == "bench_result") {
            result.assign(body.begin(), body.end());
            g_idle_add(+[](gpointer s) -> gboolean {
                static_cast<Shell*>(s)->destroy_main_window();
                return G_SOURCE_REMOVE;
            }, shell_ptr);
            return pack_frame("{}", {});
        }
        return handle_request(*app, headers, body);
    };
    const std::string script = page_script(driver, picture, changes);
    config.before_load = [&script](WebKitWebView* view) { add_page_script(view, script); };
    if (auto reason = init_toolkit(&argc, &argv)) {
        std::fprintf(stderr, "vardello-settings-bench: %s\n", reason->c_str());
        return 1;
    }
    Shell shell(std::move(config));
    shell_ptr = &shell;
    shell.open_main_window();
    shell.run();

    const nlohmann::json r = nlohmann::json::parse(result, nullptr, false);
    if (!r.is_object() || !r.contains("results")) {
        std::fprintf(stderr, "vardello-settings-bench: %s\n", result.empty() ? "no result" : result.c_str());
        return 1;
    }
    std::printf("settings to picture in WebKitGTK, %d changes each (ms)   median      p95  back end  transfer\n", changes);
    for (const auto& f : r["results"]) {
        std::vector<double> total, ms, transfer;
        for (const auto& row : f["rows"]) {
            const auto num = [&](const char* key) { return row[key].is_number() ? row[key].get<double>() : std::nan(""); };
            total.push_back(num("total"));
            ms.push_back(num("ms"));
            if (!std::isnan(num("transfer"))) transfer.push_back(num("transfer"));
        }
        std::printf("%-52s %8.1f %8.1f %8.1f  %8.1f\n", (f["format"].get<std::string>() + " fast").c_str(),
                    percentile(total, 50), percentile(total, 95), percentile(ms, 50), percentile(transfer, 50));
    }
    std::printf("target: median under 100 ms with all threads\n");
    return 0;
}
