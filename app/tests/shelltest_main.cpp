// vardello-shelltest: the real shell with a test page and a recording dispatcher in place of the
// command layer. The page runs its checks in the web view and reports them through the channel;
// this program judges them and exits 0 only if all passed.
//
//   vardello-shelltest [--expect-stored-runs N|none]

#include <chrono>
#include <cstdio>
#include <thread>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "call_request.hpp"
#include "reply_frame.hpp"
#include "shell.hpp"

namespace vardello {
const StoredFileTable& shell_test_files();
}

namespace {

using namespace vardello;
using Bytes = std::vector<std::uint8_t>;

std::string percent_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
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
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer p) -> gboolean {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
        (*fn)();
        return G_SOURCE_REMOVE;
    }, new std::function<void()>(std::move(f)), nullptr);
}

struct Recorder {
    Shell* shell = nullptr;
    std::mutex mutex;  // the command thread writes, the main thread reads at the end
    int loads = 0;
    int seen = 0;
    nlohmann::json report;
    std::string still_here;
    int done_load = 0;
    bool save_completed = false;

    Bytes handle(std::span<const RequestHeader> headers, std::span<const std::uint8_t> body) {
        std::string cmd = command_name_of(headers), args_text;
        for (const auto& h : headers)
            if (h.name == "x-args" || h.name == "X-Args") args_text = percent_decode(h.value);
        nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
        std::lock_guard lock(mutex);
        if (cmd == "start") return json_frame({{"load", ++loads}});
        if (cmd == "echo") return json_frame(nlohmann::json::object(), body);
        if (cmd == "seq") return json_frame({{"i", args["i"]}, {"seen", seen++}});
        if (cmd == "throw") throw std::runtime_error("boom");
        if (cmd == "evaluate") {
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
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--expect-stored-runs") expect_stored = argv[i + 1];

    Recorder recorder;
    ShellConfig config;
    config.files = &shell_test_files();
    config.handler = [&recorder](auto headers, auto body) { return recorder.handle(headers, body); };
    config.console_to_stdout = true;
    config.call_body_limit = 3 << 20;
    config.before_load = [](WebKitWebView* view) {
        WebKitUserScript* script = webkit_user_script_new(
            "window.__shellUserScript = 1;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
        webkit_user_script_unref(script);
    };

    if (auto reason = init_toolkit(&argc, &argv)) {
        std::fprintf(stderr, "vardello-shelltest: %s\n", reason->c_str());
        return 1;
    }
    Shell shell(std::move(config));
    recorder.shell = &shell;
    bool timed_out = false;
    g_timeout_add_seconds(60, +[](gpointer p) -> gboolean {
        auto* state = static_cast<std::pair<Shell*, bool*>*>(p);
        *state->second = true;
        state->first->destroy_main_window();
        return G_SOURCE_REMOVE;
    }, new std::pair<Shell*, bool*>(&shell, &timed_out));
    shell.open_main_window();
    shell.run();

    int passed = 0, failed = 0;
    auto verdict = [&](const std::string& name, bool ok, const std::string& detail) {
        std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", name.c_str(), detail.empty() ? "" : ": ",
                    detail.c_str());
        ++(ok ? passed : failed);
    };
    std::lock_guard lock(recorder.mutex);
    verdict("the page finished in time", !timed_out, "");
    if (recorder.report.is_object()) {
        for (const auto& [name, result] : recorder.report.items()) {
            if (name == "storedRuns") continue;
            verdict(name, result.value("ok", false), result.value("detail", ""));
        }
    } else {
        verdict("the page reported its checks", false, "");
    }
    verdict("a navigation off the scheme leaves the page", recorder.still_here.starts_with("vardello://localhost/"),
            recorder.still_here);
    verdict("the page reloads after its web process ends", recorder.done_load == 2,
            "load " + std::to_string(recorder.done_load));
    verdict("a command running when the window goes completes before the exit",
            recorder.save_completed, "");
    if (expect_stored) {
        nlohmann::json stored;
        if (recorder.report.is_object() && recorder.report.contains("storedRuns"))
            stored = recorder.report["storedRuns"];
        std::string got = stored.is_string() ? stored.get<std::string>() : "none";
        verdict("local storage kept from the last run", got == *expect_stored, got);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
