// vardello-shelltest: the real shell with a test page and a recording dispatcher in place of the
// command layer. The page runs its checks in the web view and reports them through the channel;
// this program judges them and exits 0 only if all passed.
//
//   vardello-shelltest [--expect-stored-runs N|none]
//   vardello-shelltest --mode services|close-unacked|close-dead|dialogs|drops
//
// The modes load services.html: the shell's services, judged from the page's report and, for the
// closes, from the window's fate. Environment: VARDELLO_TEST_DIR (fixture folder for dialogs and
// drops), VARDELLO_TEST_TOOLS (the folder of the drag helper).

#include <chrono>
#include <cstdio>
#include <thread>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "call_request.hpp"
#include "reply_frame.hpp"
#include "run_within.hpp"
#include "shell.hpp"

namespace vardello {
const StoredFileTable& shell_test_files();
}

namespace {

using namespace vardello;
using Bytes = std::vector<std::uint8_t>;

// Turns "%7B" into "{" and copies other characters unchanged. A "%" with fewer than two characters
// after it is copied too: in "a%4" the test is 1 + 2 < 3, which is false.
std::string percent_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step then passes the "%".
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

Bytes json_frame(const nlohmann::json& value, std::span<const std::uint8_t> payload = {}) {
    return pack_frame(value.dump(), payload);
}

// Runs `f` on the main thread.
void on_main(std::function<void()> f) {
    // GTK and WebKit calls belong on the main thread, while commands are handled on another. The
    // function is copied to the heap because the caller may have returned before it runs; the
    // callback takes ownership, so it is freed after its single run.
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer p) -> gboolean {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
        (*fn)();
        return G_SOURCE_REMOVE;
    }, new std::function<void()>(std::move(f)), nullptr);
}

// Runs a desktop tool for the page (xprop, xdotool, wmctrl…): its status and standard output.
nlohmann::json run_tool(const nlohmann::json& argv_json) {
    std::vector<std::string> argv;
    for (const auto& a : argv_json) argv.push_back(a.get<std::string>());
    std::vector<char*> args;
    // The pointers lead into the strings of `argv`, which must not change or go away until the
    // spawn returns.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = -1;
    GError* error = nullptr;
    // Blocks until the tool ends. A tool that can't be started gives status -1 with the error text
    // as its output; one that ran gives 0 for success and 1 for any other end.
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
                      &status, &error)) {
        std::string text = error->message;
        g_error_free(error);
        return {{"status", -1}, {"out", text}};
    }
    nlohmann::json result = {{"status", g_spawn_check_wait_status(status, nullptr) ? 0 : 1},
                             {"out", out ? out : ""}};
    g_free(out);
    return result;
}

const char* env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// Stands in for the command layer. The shell passes each call to `handle`, which answers it and
// notes what happened; once the run is over, main turns these notes into verdicts. Work on the
// window or the web view is handed to the main thread with `on_main`.
struct Recorder {
    Shell* shell = nullptr;
    std::string mode;
    std::thread closer;  // close-unacked: the closes from outside, beside the page
    // Written by the `closer` thread without the mutex, so it has to be atomic.
    std::atomic<bool> stayed_after_first{false};
    std::atomic<int> closes_seen{0};
    bool ready_done = false;
    std::mutex mutex;  // the command thread writes, the main thread reads at the end
    int loads = 0;
    int seen = 0;
    nlohmann::json report;
    std::string still_here;
    // The load number the page sends with "done"; 2 means the page came back once after its web
    // process ended.
    int done_load = 0;
    bool save_completed = false;

    Bytes handle(std::span<const RequestHeader> headers, std::span<const std::uint8_t> body) {
        std::string cmd = command_name_of(headers), args_text;
        for (const auto& h : headers)
            if (h.name == "x-args" || h.name == "X-Args") args_text = percent_decode(h.value);
        // With exceptions turned off, arguments that aren't JSON give a discarded value instead of
        // a throw, so commands that take no arguments still work.
        nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
        // Held for the whole command, sleeps and tools included, so commands run one at a time and
        // main can't read the notes halfway through one.
        std::lock_guard lock(mutex);
        // Each load of the page that sends "start" gets the next number, 1 for the first and 2
        // after a reload.
        if (cmd == "start")
            return json_frame({{"load", ++loads}, {"dir", env_or("VARDELLO_TEST_DIR", "")},
                               {"tools", env_or("VARDELLO_TEST_TOOLS", "")}});
        if (cmd == "sh") return json_frame(run_tool(args["argv"]));
        if (cmd == "close_seen") {
            ++closes_seen;
            return json_frame(nlohmann::json::object());
        }
        // Acts once per run. Starting a second closer would assign to a thread that is still
        // joinable, which ends the process.
        if (cmd == "ready" && !ready_done) {
            ready_done = true;
            if (mode == "close-unacked") {
                // A page that never acknowledges: the first close is held, one 10 s later is not.
                closer = std::thread([this] {
                    run_tool({"wmctrl", "-F", "-c", "Vardello"});
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    // xdotool exits with 0 when it finds a window of exactly this title, so status
                    // 0 means the first close didn't take the window away.
                    stayed_after_first = run_tool({"xdotool", "search", "--name", "^Vardello$"})["status"] == 0;
                    // Together with the 1.5 s above, the second close comes at least 10.5 s after
                    // the first, just past the 10 s.
                    std::this_thread::sleep_for(std::chrono::milliseconds(9000));
                    run_tool({"wmctrl", "-F", "-c", "Vardello"});
                });
            } else if (mode == "close-dead") {
                on_main([this] { webkit_web_view_terminate_web_process(shell->main_view()); });
            }
            return json_frame(nlohmann::json::object());
        }
        if (cmd == "echo") return json_frame(nlohmann::json::object(), body);
        // `seen` counts these calls in the order they are handled, so the page can compare it with
        // the `i` it sent and notice calls out of order.
        if (cmd == "seq") return json_frame({{"i", args["i"]}, {"seen", seen++}});
        // Leaves `handle` as an exception, for the shell to deal with; the lock is released on the
        // way out.
        if (cmd == "throw") throw std::runtime_error("boom");
        if (cmd == "evaluate") {
            // The answer doesn't wait for the script, so the page may get it before the value is
            // set.
            on_main([this] {
                webkit_web_view_evaluate_javascript(shell->main_view(), "window.__evaluated = 42;", -1,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
            });
            return json_frame(nlohmann::json::object());
        }
        if (cmd == "report") {
            report = args;
            return json_frame(nlohmann::json::object());
        }
        if (cmd == "still_here") {
            still_here = args.value("href", "");
            return json_frame(nlohmann::json::object());
        }
        if (cmd == "terminate") {
            on_main([this] { webkit_web_view_terminate_web_process(shell->main_view()); });
            return json_frame(nlohmann::json::object());
        }
        if (cmd == "done") {
            // Like a save in flight when the user closes the window: the window goes while the
            // command runs; the command must still complete before the process ends.
            done_load = args.value("load", 0);
            // Only queued here: the main thread destroys the window while this thread sleeps. The
            // flag is set after the sleep, so it stays false if the process ends without waiting
            // for the command.
            on_main([this] { shell->destroy_main_window(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            save_completed = true;
            return json_frame(nlohmann::json::object());
        }
        return error_frame("unknown command " + cmd);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::optional<std::string> expect_stored;
    std::string mode;
    // Options come in pairs of name and value. A last name without a value is ignored, and so is a
    // pair with an unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--expect-stored-runs") expect_stored = argv[i + 1];
        if (std::string(argv[i]) == "--mode") mode = argv[i + 1];
    }

    // Declared before the shell and so destroyed after it, as the handler keeps a reference to it.
    Recorder recorder;
    recorder.mode = mode;
    ShellConfig config;
    config.files = &shell_test_files();
    config.handler = [&recorder](auto headers, auto body) { return recorder.handle(headers, body); };
    config.console_to_stdout = true;
    // 3 << 20 is 3,145,728 bytes, or 3 MiB.
    config.call_body_limit = 3 << 20;
    config.before_load = [](WebKitWebView* view) {
        WebKitUserScript* script = webkit_user_script_new(
            "window.__shellUserScript = 1;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
        // The content manager holds its own reference to the script, so this one can be dropped.
        webkit_user_script_unref(script);
    };
    // The mode goes into the page's address, where the page can read which checks to run.
    if (!mode.empty()) config.page = "services.html?mode=" + mode;
    if (mode == "close-dead") {
        // Right after the shell's own handling of the ended process, before any reload could
        // listen again: the close must go through.
        config.before_load = [](WebKitWebView* view) {
            // Closes the window the way a user would, by a request that can be held, and not by
            // destroying it. This setup replaces the one above, so in this mode the user script
            // isn't added.
            g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView* v, int, gpointer) {
                                 gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(v))));
                             }),
                             nullptr);
        };
    }

    if (auto reason = init_toolkit(&argc, &argv)) {
        std::fprintf(stderr, "vardello-shelltest: %s\n", reason->c_str());
        return 1;
    }
    Shell shell(std::move(config));
    recorder.shell = &shell;
    // The close-dead run has little to wait for, so a window that stays open is given up after 20
    // s instead of 60.
    const TimedRun ran = run_within(shell, mode == "close-dead" ? 20 : 60);
    const int status = ran.status;
    const bool timed_out = ran.timed_out;
    // Waits for the closer's last tool before its result is read. A thread still joinable when the
    // recorder is destroyed would end the process.
    if (recorder.closer.joinable()) recorder.closer.join();

    int passed = 0, failed = 0;
    auto verdict = [&](const std::string& name, bool ok, const std::string& detail) {
        std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", name.c_str(), detail.empty() ? "" : ": ",
                    detail.c_str());
        // The conditional picks the counter itself, so the increment lands in `passed` or
        // `failed`.
        ++(ok ? passed : failed);
    };
    std::lock_guard lock(recorder.mutex);
    verdict("the page finished in time", !timed_out, "");
    verdict("the run ends with status 0", status == 0, std::to_string(status));
    // The second close is judged by the first two verdicts: had it been held as well, the run
    // would have timed out.
    if (mode == "close-unacked") {
        verdict("an unacknowledged close request holds the window at first", recorder.stayed_after_first, "");
        verdict("the page heard it", recorder.closes_seen >= 1, std::to_string(recorder.closes_seen));
    } else if (mode == "close-dead") {
        // `ready_done` shows that the page was up first; a window that went away before that
        // proves nothing.
        verdict("with its web process ended the window closes", !timed_out && recorder.ready_done, "");
    } else if (!mode.empty()) {
        // An empty report counts as a failure, or a page that ran no checks would pass.
        if (recorder.report.is_object() && !recorder.report.empty()) {
            for (const auto& [name, result] : recorder.report.items())
                verdict(name, result.value("ok", false), result.value("detail", ""));
        } else {
            verdict("the page reported its checks", false, "");
        }
    } else {
        if (recorder.report.is_object()) {
            for (const auto& [name, result] : recorder.report.items()) {
                // A value the page hands over, not a check with "ok" and "detail"; it is compared
                // further down.
                if (name == "storedRuns") continue;
                verdict(name, result.value("ok", false), result.value("detail", ""));
            }
        } else {
            verdict("the page reported its checks", false, "");
        }
        verdict("a navigation off the scheme leaves the page", recorder.still_here.starts_with("vardello://localhost/"),
                recorder.still_here);
        // Takes a full round: the first load has its web process ended, and the second one sends
        // "done" with its number.
        verdict("the page reloads after its web process ends", recorder.done_load == 2,
                "load " + std::to_string(recorder.done_load));
        verdict("a command running when the window goes completes before the exit",
                recorder.save_completed, "");
        if (expect_stored) {
            nlohmann::json stored;
            if (recorder.report.is_object() && recorder.report.contains("storedRuns"))
                stored = recorder.report["storedRuns"];
            // Without a stored string the value is "none", which is what `--expect-stored-runs
            // none` asks for on a first run with empty storage.
            std::string got = stored.is_string() ? stored.get<std::string>() : "none";
            verdict("local storage kept from the last run", got == *expect_stored, got);
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
