#pragma once
// The minimal HTTP/1.1 client that talks to an Ultimate: one request per connection,
// "Connection: close", no TLS, redirects, keep-alive or proxy. Its messages speak of the Ultimate,
// its only peer.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/base/run_error.hpp"

namespace vardello::run {

// An answer longer than this isn't the Ultimate's (its answers are small JSON texts).
inline constexpr std::size_t kHttpAnswerLimit = 1024 * 1024;
inline constexpr std::chrono::milliseconds kHttpConnectTimeout{4000};

struct HostPort {
    std::string host;
    std::uint16_t port = 80;
    bool operator==(const HostPort&) const = default;
};

// The address as typed: white space around it, any leading "http://" and trailing "/" dropped;
// a valid port after the last ":" (an optional "+", digits, at most 65535) is taken, else the
// whole text is the host and the port is 80.
HostPort http_host_port(std::string_view address);

struct HttpAnswer {
    std::uint16_t status = 0; // 0 when the status line can't be read
    std::vector<std::uint8_t> body;
};

// One request. Reading ends once a Content-Length's bytes are in, at the end of the stream, or
// at the I/O time-out from the end of sending. Result: the body of a status-200 answer.
RunResult<std::vector<std::uint8_t>> http_request(std::string_view address, std::string_view method,
                                                  std::string_view path, std::span<const std::uint8_t> body,
                                                  std::chrono::milliseconds io_timeout,
                                                  std::chrono::milliseconds connect_timeout = kHttpConnectTimeout);

// Status and body of the received bytes (plain, length-delimited or chunked). `host` names the
// peer in the message.
RunResult<HttpAnswer> parse_http_response(std::span<const std::uint8_t> bytes, std::string_view host);

// The rest of the lower-cased head's first line that begins with "content-length:", or none.
std::optional<std::string_view> find_content_length(std::string_view lower_head);

} // namespace vardello::run
