#pragma once
// One request of the channel `call` as the shell hands it to the command thread: plain data,
// copied off the transport, so the command never touches the web view's objects.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/dispatch/command_boundary.hpp"

namespace vardello {

// The command boundary as the shell sees it: headers and body in, the reply frame out.
using CommandHandler = std::function<std::vector<std::uint8_t>(std::span<const RequestHeader>,
                                                               std::span<const std::uint8_t>)>;

// A body may carry a whole file of up to 512 MiB; one more MiB leaves room for what comes with it.
inline constexpr std::size_t max_call_body = std::size_t{513} << 20;

// The error a request over that size gets instead of running.
inline constexpr std::string_view call_body_too_large_text =
    "The data sent is larger than 513 MiB, so it wasn't handled: use a smaller file.";

struct CallRequest {
    std::vector<RequestHeader> headers;
    std::vector<std::uint8_t> body;
    bool body_too_large = false;
};

// The value of a header (names compare without regard to case), or "".
std::string header_of(std::span<const RequestHeader> headers, std::string_view name);

// The value of the header "x-cmd" (names compare without regard to case), or "".
std::string command_name_of(std::span<const RequestHeader> headers);

// Runs the handler on the request and always returns a frame: a body over the limit, or a
// handler that throws, gets an error frame ("internal error in {command}: {message}").
std::vector<std::uint8_t> answer_call(const CommandHandler& handler, const CallRequest& request);

}  // namespace vardello
