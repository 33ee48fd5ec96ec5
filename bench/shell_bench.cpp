// vardello-shell-bench: the real window against Chromium, in one run. The same settings-to-picture
// sequence (settings_driver.js: koala and hires at quality fast on a 1024 × 1024 JPEG, N
// Brightness changes each, every one timed from the call that sends "set_settings" to the picture
// drawn) runs first in the window (WebKitGTK, the application's stored page and command layer, a
// 1440 × 900 window), then in headless Chromium on vardello-devserver (settings_to_picture.mjs, a
// 1440 × 900 page), both with all threads; it prints both, their ratio, the CPU time of the page's
// process a change and the machine's load. With --channel it times the window's channel alone
// instead: 200 round trips of an empty call and of a 192,000-byte reply, on a page of its own.
// With --crt, the CRT view (crt_screen_driver.js) in both at the view's own size in a 1440 × 900
// page: Beam steps each to the frame after the tube's drawing (and, in the window, to the web
// view's next drawing on the screen after it, by the window's own clock), and the animated crawl's
// redraws on the 6567R8's two frames; --unpreserved makes the tube's context without a kept
// drawing buffer, to weigh what keeping it costs.
//
//   vardello-shell-bench [--changes N] [--picture FILE] [--window-only]
//   vardello-shell-bench --channel
//   vardello-shell-bench --crt [--steps N] [--crawl-ms N] [--picture FILE] [--window-only] [--unpreserved]
// Needs a display (app/tests/with_display.sh gives it one), Node, ImageMagick's convert, and the
// front end's packages (ui/node_modules) for Chromium. It runs in a temporary home of its own.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "api/dispatch/command_boundary.hpp"
#include "call_request.hpp"
#include "reply_frame.hpp"
#include "shell.hpp"
#include "ui_files.hpp"

namespace vardello {
const StoredFileTable& shell_bench_files();
}

namespace {

using namespace vardello;
namespace fs = std::filesystem;

constexpr double no_figure = std::numeric_limits<double>::quiet_NaN();

const char* const usage =
    "usage: vardello-shell-bench [--changes N] [--picture FILE] [--window-only]\n"
    "       vardello-shell-bench --channel\n"
    "       vardello-shell-bench --crt [--steps N] [--crawl-ms N] [--picture FILE] [--window-only] [--unpreserved]\n";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string load_average() {
    std::string text = read_text("/proc/loadavg");
    std::size_t end = 0;
    for (int i = 0; i < 3 && end != std::string::npos; ++i) end = text.find(' ', end + 1);
    return text.substr(0, end);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return no_figure;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// CPU seconds of the WebKit web processes below this one (the page's; a sandbox may stand between),
// from /proc.
double web_process_cpu() {
    struct Proc {
        long ppid = 0;
        double cpu = 0;
        bool web = false;
    };
    const double ticks = double(sysconf(_SC_CLK_TCK));
    std::map<long, Proc> procs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_text(entry.path() / "stat");
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::vector<std::string> fields;
        for (std::size_t at = close + 2; at < stat.size() && fields.size() < 13;) {
            const std::size_t space = stat.find(' ', at);
            fields.push_back(stat.substr(at, space - at));
            if (space == std::string::npos) break;
            at = space + 1;
        }
        if (fields.size() < 13) continue;
        procs[std::atol(stat.c_str())] = {std::atol(fields[1].c_str()),
                                          double(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) / ticks,
                                          stat.compare(open + 1, 15, "WebKitWebProces") == 0};
    }
    const long self = long(getpid());
    double sum = 0;
    for (const auto& [pid, proc] : procs) {
        if (!proc.web) continue;
        long up = proc.ppid;
        for (int hops = 0; up > 1 && up != self && hops < 16; ++hops) up = procs.contains(up) ? procs[up].ppid : 0;
        if (up == self) sum += proc.cpu;
    }
    return sum;
}

// A temporary home (HOME and the XDG folders) for the run, removed at the end: the window's local
// storage and the application's data stay out of the user's own.
struct TemporaryHome {
    fs::path root;
    TemporaryHome() {
        std::string pattern = (fs::temp_directory_path() / "vardello-shell-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        root = pattern;
        setenv("HOME", (root / "home").c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            fs::path dir = root / name;
            setenv(name, dir.c_str(), 1);
            fs::create_directories(dir);
        }
        fs::create_directories(root / "home");
    }
    ~TemporaryHome() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<std::string> run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = -1;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
                      &status, &error)) {
        std::fprintf(stderr, "vardello-shell-bench: %s: %s\n", argv[0].c_str(), error->message);
        g_error_free(error);
        return std::nullopt;
    }
    std::string text = out ? out : "";
    g_free(out);
    if (!g_spawn_check_wait_status(status, nullptr)) {
        std::fprintf(stderr, "vardello-shell-bench: %s failed\n", argv[0].c_str());
        return std::nullopt;
    }
    return text;
}

// The page's last word: its report, kept; the window closes once the reply is on its way.
std::string finish_with(std::span<const std::uint8_t> report, Shell* shell) {
    g_idle_add(+[](gpointer s) -> gboolean {
        static_cast<Shell*>(s)->destroy_main_window();
        return G_SOURCE_REMOVE;
    }, shell);
    return {report.begin(), report.end()};
}

// The page's part in the window: wait for the document, keep the automatic refine off, open the
// picture, run the sequence with a mark before and after each format, report.
std::string page_script(const std::string& driver, const std::string& picture, int changes) {
    return driver + "\n(async () => {\n"
                    "  localStorage.setItem('vardello.autoRefine', '0');\n"
                    "  const post = (cmd, body) => fetch('/call', { method: 'POST', headers: { 'x-cmd': cmd, 'x-args': '%7B%7D' },\n"
                    "    body: JSON.stringify(body) });\n"
                    "  try {\n"
                    "    while (!(globalThis.__vardello && globalThis.__vardello.getState().pic))\n"
                    "      await new Promise((r) => setTimeout(r, 50));\n"
                    "    await vardelloBenchOpen(" +
           nlohmann::json(picture).dump() +
           ");\n"
           "    const results = await vardelloSettingsBench(" +
           std::to_string(changes) +
           ", ['koala', 'hires'], (format, when) => post('bench_mark', { format, when }));\n"
           "    await post('bench_result', { results });\n"
           "  } catch (e) { await post('bench_result', { error: String(e) }); }\n"
           "})();\n";
}

struct Figures {
    double median = no_figure, p95 = no_figure, backend = no_figure, cpu = no_figure;
};

Figures figures_of(const nlohmann::json& rows, double cpu_per_change) {
    std::vector<double> total, ms;
    for (const auto& row : rows) {
        if (row["total"].is_number()) total.push_back(row["total"].get<double>());
        if (row["ms"].is_number()) ms.push_back(row["ms"].get<double>());
    }
    return {percentile(total, 50), percentile(total, 95), percentile(ms, 50), cpu_per_change};
}

// A page script run in the window (its stored page and command layer, with all threads): the
// body of its "bench_result", or nothing when the toolkit can't start. "bench_mark" calls go to
// `mark`; `opened` sees the shell once its main window is there.
std::optional<std::string> window_page(int* argc, char*** argv, const std::string& script,
                                       const std::function<void(const nlohmann::json&)>& mark,
                                       const std::function<void(Shell&)>& opened, bool& on_gpu) {
    std::unique_ptr<App> app = app_new();
    Shell* shell_ptr = nullptr;
    std::string result;
    ShellConfig config;
    config.files = &ui_files();
    config.handler = [&](std::span<const RequestHeader> headers, std::span<const std::uint8_t> body) {
        const std::string command = command_name_of(headers);
        if (command == "bench_mark") {
            mark(nlohmann::json::parse(body.begin(), body.end(), nullptr, false));
            return pack_frame("{}", {});
        }
        if (command == "bench_result") {
            result = finish_with(body, shell_ptr);
            return pack_frame("{}", {});
        }
        return handle_request(*app, headers, body);
    };
    config.before_load = [&script](WebKitWebView* view) { add_page_script(view, script); };
    if (auto reason = init_toolkit(argc, argv)) {
        std::fprintf(stderr, "vardello-shell-bench: %s\n", reason->c_str());
        return std::nullopt;
    }
    Shell shell(std::move(config));
    shell_ptr = &shell;
    on_gpu = shell.composites_on_gpu();
    shell.open_main_window();
    opened(shell);
    shell.run();
    return result;
}

// The window's run: the format's figures, or an error.
std::optional<std::map<std::string, Figures>> window_run(int* argc, char*** argv, const std::string& picture,
                                                         int changes, bool& on_gpu) {
    const std::string driver = read_text(fs::path(VARDELLO_BENCH_SOURCE_DIR) / "settings_driver.js");
    if (driver.empty()) {
        std::fprintf(stderr, "vardello-shell-bench: settings_driver.js wasn't found\n");
        return std::nullopt;
    }
    std::map<std::string, double> cpu;
    const auto mark = [&cpu](const nlohmann::json& m) {
        if (m.is_object()) cpu[m.value("format", "") + ":" + m.value("when", "")] = web_process_cpu();
    };
    const auto result = window_page(argc, argv, page_script(driver, picture, changes), mark, [](Shell&) {}, on_gpu);
    if (!result) return std::nullopt;
    const auto r = nlohmann::json::parse(*result, nullptr, false);
    if (!r.is_object() || !r.contains("results")) {
        std::fprintf(stderr, "vardello-shell-bench: the window: %s\n", result->empty() ? "no result" : result->c_str());
        return std::nullopt;
    }
    std::map<std::string, Figures> out;
    for (const auto& f : r["results"]) {
        const std::string format = f["format"].get<std::string>();
        const double spent = cpu[format + ":after"] - cpu[format + ":before"];
        out[format] = figures_of(f["rows"], f["rows"].empty() ? no_figure : spent / double(f["rows"].size()));
    }
    return out;
}

// Chromium's run through settings_to_picture.mjs.
std::optional<std::map<std::string, Figures>> chromium_run(const std::string& picture, int changes) {
    const std::optional<std::string> out =
        run_program({"node", (fs::path(VARDELLO_BENCH_SOURCE_DIR) / "settings_to_picture.mjs").string(),
                     "--devserver", VARDELLO_DEVSERVER, "--changes", std::to_string(changes), "--threads", "all",
                     "--picture", picture, "--json"});
    if (!out) return std::nullopt;
    const auto r = nlohmann::json::parse(*out, nullptr, false);
    if (!r.is_array()) {
        std::fprintf(stderr, "vardello-shell-bench: Chromium: %s\n", out->c_str());
        return std::nullopt;
    }
    std::map<std::string, Figures> figures;
    for (const auto& f : r)
        figures[f["format"].get<std::string>()] =
            figures_of(f["rows"], f["cpuPerChange"].is_number() ? f["cpuPerChange"].get<double>() : no_figure);
    return figures;
}

// The picture of the run: the one given, else ImageMagick's seeded plasma at 1024 × 1024 made in
// the temporary home. 0, or the exit status.
int bench_picture(const TemporaryHome& home, std::string& picture) {
    if (home.root.empty()) {
        std::fprintf(stderr, "vardello-shell-bench: no temporary folder could be made\n");
        return 1;
    }
    if (picture.empty()) {
        picture = (home.root / "plasma.jpg").string();
        if (!run_program({"convert", "-seed", "7", "-size", "1024x1024", "plasma:", "-quality", "92", picture}))
            return 1;
    } else if (!fs::is_regular_file(picture)) {
        std::fprintf(stderr, "vardello-shell-bench: %s isn't a file\n", picture.c_str());
        return 2;
    }
    return 0;
}

int settings_to_picture(int argc, char** argv) {
    std::string picture;
    int changes = 30;
    bool window_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--changes" && i + 1 < argc) {
            changes = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--picture" && i + 1 < argc) {
            picture = fs::absolute(argv[++i]).string();
        } else if (arg == "--window-only") {
            window_only = true;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    TemporaryHome home;
    if (const int failed = bench_picture(home, picture)) return failed;
    const std::string load_before = load_average();
    bool on_gpu = false;
    const auto window = window_run(&argc, &argv, picture, changes, on_gpu);
    if (!window) return 1;
    std::optional<std::map<std::string, Figures>> chromium;
    if (!window_only && !(chromium = chromium_run(picture, changes))) return 1;
    const std::string load_after = load_average();

    std::printf("settings to picture: %d Brightness changes each at quality fast, %s, all %ld threads\n", changes,
                fs::path(picture).filename().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("the window: WebKitGTK %u.%u.%u, %s\n", webkit_get_major_version(), webkit_get_minor_version(),
                webkit_get_micro_version(), on_gpu ? "compositing on the GPU" : "no GPU: compositing off");
    std::printf("load average %s at the start, %s at the end\n\n", load_before.c_str(), load_after.c_str());
    std::printf("%-12s %10s %8s %10s %8s %12s %10s %10s %10s\n", "(ms)", "window", "p95", "Chromium", "p95",
                "window/Chr.", "back end", "CPU-s/chg", "CPU-s/chg");
    std::printf("%-12s %10s %8s %10s %8s %12s %10s %10s %10s\n", "", "median", "", "median", "", "(medians)",
                "window", "web proc.", "renderer");
    for (const auto& [format, w] : *window) {
        const Figures c = chromium ? (*chromium)[format] : Figures{};
        std::printf("%-12s %10.1f %8.1f %10.1f %8.1f %12.2f %10.1f %10.3f %10.3f\n", (format + " fast").c_str(),
                    w.median, w.p95, c.median, c.p95, w.median / c.median, w.backend, w.cpu, c.cpu);
    }
    std::printf("\ntargets: window / Chromium at most 1.5; koala under 150 ms with 8 threads on a quiet machine\n");
    return 0;
}

// ---- the CRT view ----

// An init script for --unpreserved: the tube's contexts (the ones without alpha) without a kept
// drawing buffer.
constexpr const char* drop_preserved = R"(
(() => {
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, attributes) {
    const tube = kind === 'webgl2' && attributes && attributes.alpha === false;
    return get.call(this, kind, tube ? { ...attributes, preserveDrawingBuffer: false } : attributes);
  };
})();
)";

struct CrtFigures {
    std::string renderer, canvas;
    bool preserved = true;
    std::vector<double> step;   // a Beam step to the frame after its drawing
    std::vector<double> screen; // the same to the window's drawing of the page on the screen
    std::vector<double> gaps;   // between the crawl's redraws
    std::size_t redraws = 0;
    double crawl_ms = no_figure, frame_hz = no_figure;
};

// The driver's result; with the epoch times (ms) at which the window drew the page, each step's
// time to the first of them after the tube's drawing.
std::optional<CrtFigures> crt_figures_of(const std::string& text, const std::vector<double>& window_drawn) {
    const auto r = nlohmann::json::parse(text, nullptr, false);
    if (!r.is_object() || !r.contains("rows")) {
        std::fprintf(stderr, "vardello-shell-bench: %s\n", text.empty() ? "no result" : text.c_str());
        return std::nullopt;
    }
    CrtFigures f;
    f.renderer = r.value("renderer", "");
    if (r["canvas"].is_array() && r["canvas"].size() == 2)
        f.canvas = std::to_string(r["canvas"][0].get<int>()) + " x " + std::to_string(r["canvas"][1].get<int>());
    f.preserved = r.value("preserved", true);
    for (const auto& row : r["rows"]) {
        f.step.push_back(row["total"].get<double>());
        const double drawn = row["drawn"].get<double>();
        const auto shown = std::lower_bound(window_drawn.begin(), window_drawn.end(), drawn);
        if (shown != window_drawn.end()) f.screen.push_back(*shown - row["at"].get<double>());
    }
    const auto& crawl = r["crawl"];
    const auto times = crawl["times"].get<std::vector<double>>();
    for (std::size_t i = 1; i < times.size(); ++i) f.gaps.push_back(times[i] - times[i - 1]);
    f.redraws = times.size();
    f.crawl_ms = crawl["ms"].get<double>();
    f.frame_hz = crawl["frameHz"].get<double>();
    return f;
}

// A figure with one decimal (two for a ratio), or "-" when there is none.
std::string figure(double v, int decimals = 1) {
    if (!std::isfinite(v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The web view's drawings on the window: when (epoch ms) and how many pixels each covered.
struct WindowDrawings {
    std::vector<double> at, pixels;
    static gboolean drawn(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* self = static_cast<WindowDrawings*>(data);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        self->at.push_back(double(g_get_real_time()) / 1000.0);
        self->pixels.push_back((x1 - x0) * (y1 - y0));
        return FALSE;
    }
};

// The CRT view in the window and in Chromium: Beam steps to the screen and the animated crawl.
int crt_to_screen(int argc, char** argv) {
    std::string picture;
    int steps = 30, crawl_ms = 3000;
    bool window_only = false, unpreserved = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--steps" && i + 1 < argc) {
            steps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--crawl-ms" && i + 1 < argc) {
            crawl_ms = std::max(100, std::atoi(argv[++i]));
        } else if (arg == "--picture" && i + 1 < argc) {
            picture = fs::absolute(argv[++i]).string();
        } else if (arg == "--window-only") {
            window_only = true;
        } else if (arg == "--unpreserved") {
            unpreserved = true;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    TemporaryHome home;
    if (const int failed = bench_picture(home, picture)) return failed;
    std::string script = unpreserved ? drop_preserved : "";
    for (const char* name : {"settings_driver.js", "crt_screen_driver.js"}) {
        const std::string driver = read_text(fs::path(VARDELLO_BENCH_SOURCE_DIR) / name);
        if (driver.empty()) {
            std::fprintf(stderr, "vardello-shell-bench: %s wasn't found\n", name);
            return 1;
        }
        script += driver + "\n";
    }
    script += "(async () => {\n"
              "  if (new URLSearchParams(location.search).has('preview')) return;\n"
              "  localStorage.setItem('vardello.autoRefine', '0');\n"
              "  const post = (body) => fetch('/call', { method: 'POST', headers: { 'x-cmd': 'bench_result', 'x-args': '%7B%7D' },\n"
              "    body: JSON.stringify(body) });\n"
              "  try {\n"
              "    while (!(globalThis.__vardello && globalThis.__vardello.getState().pic))\n"
              "      await new Promise((r) => setTimeout(r, 50));\n"
              "    await vardelloBenchOpen(" + nlohmann::json(picture).dump() + ");\n"
              "    await post(await vardelloCrtScreenBench({ steps: " + std::to_string(steps) + ", crawlMs: " +
              std::to_string(crawl_ms) + " }));\n"
              "  } catch (e) { await post({ error: String(e) }); }\n"
              "})();\n";

    const std::string load_before = load_average();
    const double cpu_before = web_process_cpu();
    WindowDrawings window_drawn;
    bool on_gpu = false;
    const auto opened = [&window_drawn](Shell& shell) {
        g_signal_connect_after(shell.main_view(), "draw", G_CALLBACK(&WindowDrawings::drawn), &window_drawn);
    };
    const auto text = window_page(&argc, &argv, script, [](const nlohmann::json&) {}, opened, on_gpu);
    if (!text) return 1;
    const auto window = crt_figures_of(*text, window_drawn.at);
    if (!window) return 1;
    std::optional<CrtFigures> chromium;
    if (!window_only) {
        std::vector<std::string> cmd = {"node", (fs::path(VARDELLO_BENCH_SOURCE_DIR) / "crt_screen.mjs").string(),
                                        "--devserver", VARDELLO_DEVSERVER, "--steps", std::to_string(steps),
                                        "--crawl-ms", std::to_string(crawl_ms), "--json"};
        if (unpreserved) cmd.push_back("--unpreserved");
        const auto out = run_program(cmd);
        if (!out || !(chromium = crt_figures_of(*out, {}))) return 1;
    }
    const std::string load_after = load_average();

    std::printf("CRT view: %d Beam steps (PAL, crawl still), then the 6567R8's animated crawl for %d ms; the tube's "
                "drawing buffer %s\n",
                steps, crawl_ms, window->preserved ? "kept" : "not kept");
    std::printf("the window: WebKitGTK %u.%u.%u, %s, WebGL \"%s\", canvas %s\n", webkit_get_major_version(),
                webkit_get_minor_version(), webkit_get_micro_version(),
                on_gpu ? "compositing on the GPU" : "no GPU: compositing off", window->renderer.c_str(),
                window->canvas.c_str());
    if (chromium) std::printf("Chromium: WebGL \"%s\", canvas %s\n", chromium->renderer.c_str(), chromium->canvas.c_str());
    std::printf("load average %s at the start, %s at the end; %ld processors\n\n", load_before.c_str(),
                load_after.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    const CrtFigures none;
    const CrtFigures& c = chromium ? *chromium : none;
    std::printf("%-46s %10s %10s %12s\n", "(ms)", "window", "Chromium", "window/Chr.");
    const auto line = [](const char* what, double w, double ch) {
        std::printf("%-46s %10s %10s %12s\n", what, figure(w).c_str(), figure(ch).c_str(), figure(w / ch, 2).c_str());
    };
    line("Beam step to the frame after its drawing: median", percentile(window->step, 50), percentile(c.step, 50));
    line("  p95", percentile(window->step, 95), percentile(c.step, 95));
    line("Beam step to the window's drawing: median", percentile(window->screen, 50), no_figure);
    line("  p95", percentile(window->screen, 95), no_figure);
    line("crawl: interval between redraws, median", percentile(window->gaps, 50), percentile(c.gaps, 50));
    line("  p95", percentile(window->gaps, 95), percentile(c.gaps, 95));
    std::printf("%-46s %10zu %10s\n", "crawl: redraws", window->redraws,
                chromium ? std::to_string(c.redraws).c_str() : "-");
    std::printf("%-46s %10s %10s\n", "crawl: the parity changes every", figure(1000.0 / window->frame_hz).c_str(),
                chromium ? figure(1000.0 / c.frame_hz).c_str() : "-");
    std::printf("the window drew the page %zu times, a median of %.0f pixels each; web process CPU %.2f s over the run\n",
                window_drawn.at.size(), percentile(window_drawn.pixels, 50), web_process_cpu() - cpu_before);
    std::printf("\ntargets: window / Chromium at most 1.5 for a Beam step; the crawl redrawn at every parity change, "
                "at least 50 times a second (an interval of at most 20 ms), on 8 processors\n");
    return 0;
}

// The channel alone: round trips timed by its own page.
int channel_round_trips(int argc, char** argv) {
    Shell* shell_ptr = nullptr;
    std::string result;
    const std::vector<std::uint8_t> render(192000, 7);
    ShellConfig config;
    config.files = &shell_bench_files();
    config.handler = [&](std::span<const RequestHeader> headers, std::span<const std::uint8_t> body) {
        std::string cmd = command_name_of(headers);
        if (cmd == "render") return pack_frame(R"({"w":320,"h":200})", render);
        if (cmd == "result") result = finish_with(body, shell_ptr);
        return pack_frame("{}", {});
    };
    if (auto reason = init_toolkit(&argc, &argv)) {
        std::fprintf(stderr, "vardello-shell-bench: %s\n", reason->c_str());
        return 1;
    }
    Shell shell(std::move(config));
    shell_ptr = &shell;
    shell.open_main_window();
    shell.run();

    nlohmann::json r = nlohmann::json::parse(result, nullptr, false);
    if (!r.is_object() || r.contains("error")) {
        std::fprintf(stderr, "vardello-shell-bench: %s\n", result.c_str());
        return 1;
    }
    std::printf("load average %s\n", load_average().c_str());
    std::printf("%-22s %8s %8s %8s %8s %8s %8s\n", "round trip (ms)", "median", "mean", "p10", "p90", "min", "max");
    for (const char* kind : {"empty", "render"}) {
        const auto& k = r[kind];
        std::printf("%-22s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n",
                    kind == std::string("empty") ? "empty call" : "192,000-byte reply", k["median"].get<double>(),
                    k["mean"].get<double>(), k["p10"].get<double>(), k["p90"].get<double>(),
                    k["min"].get<double>(), k["max"].get<double>());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--channel") return channel_round_trips(argc - 1, argv);
    if (argc >= 2 && std::string(argv[1]) == "--crt") return crt_to_screen(argc, argv);
    return settings_to_picture(argc, argv);
}
