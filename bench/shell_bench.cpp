// vardello-shell-bench: the real window's channel, timed from its page (needs a display; on a
// machine without one: app/tests/with_display.sh build/bench/vardello-shell-bench).
// 200 round trips of an empty call and of a call answered with 192,000 bytes.

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "call_request.hpp"
#include "reply_frame.hpp"
#include "shell.hpp"

namespace vardello {
const StoredFileTable& shell_bench_files();
}

int main(int argc, char** argv) {
    using namespace vardello;
    Shell* shell_ptr = nullptr;
    std::string result;
    const std::vector<std::uint8_t> render(192000, 7);
    ShellConfig config;
    config.files = &shell_bench_files();
    config.handler = [&](std::span<const RequestHeader> headers, std::span<const std::uint8_t> body) {
        std::string cmd = command_name_of(headers);
        if (cmd == "render") return pack_frame(R"({"w":320,"h":200})", render);
        if (cmd == "result") {
            result.assign(body.begin(), body.end());
            g_idle_add(+[](gpointer s) -> gboolean {
                static_cast<Shell*>(s)->destroy_main_window();
                return G_SOURCE_REMOVE;
            }, shell_ptr);
        }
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
    std::printf("%-22s %8s %8s %8s %8s %8s %8s\n", "round trip (ms)", "median", "mean", "p10", "p90",
                "min", "max");
    for (const char* kind : {"empty", "render"}) {
        const auto& k = r[kind];
        std::printf("%-22s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n",
                    kind == std::string("empty") ? "empty call" : "192,000-byte reply",
                    k["median"].get<double>(), k["mean"].get<double>(), k["p10"].get<double>(),
                    k["p90"].get<double>(), k["min"].get<double>(), k["max"].get<double>());
    }
    return 0;
}
