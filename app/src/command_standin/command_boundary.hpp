#pragma once
// STAND-IN for the command layer's boundary, until the command layer exists: the same names and
// signatures the shell calls, answering every command with an error. Replace this file (and the
// `vardello_command_standin` target) with the command layer's own header and library.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vardello {

// One request header as the shell received it; the boundary looks names up without regard to
// case and checks the values' bytes itself.
struct RequestHeader {
    std::string name;
    std::string value;
};

// The application state for the life of the process (nothing in the stand-in).
class App {};

inline std::unique_ptr<App> app_new() { return std::make_unique<App>(); }

// The pure function behind the channel `call`: headers ("x-cmd", "x-args") and body in, the whole
// reply frame out (4-byte little-endian JSON length, compact JSON, payload). Never throws for a
// command's failure; may be called on any one thread at a time.
inline std::vector<std::uint8_t> handle_request(App& app, std::span<const RequestHeader> headers,
                                                std::span<const std::uint8_t> body) {
    (void)app;
    (void)body;
    std::string command;
    for (const RequestHeader& h : headers) {
        std::string lower = h.name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (lower == "x-cmd") command = h.value;
    }
    nlohmann::json reply{{"error", "the command " + command + " isn't built yet"}};
    std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::vector<std::uint8_t> frame(4 + text.size());
    auto n = std::uint32_t(text.size());
    for (int i = 0; i < 4; ++i) frame[std::size_t(i)] = std::uint8_t(n >> (8 * i));
    std::copy(text.begin(), text.end(), frame.begin() + 4);
    return frame;
}

}  // namespace vardello
