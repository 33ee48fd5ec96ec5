#pragma once
// The driver of every command test: a request made as the front end makes it (arguments as JSON
// text, percent-encoded like encodeURIComponent) goes through `handle_request`, and the reply
// frame is taken apart with nlohmann's own parser, not the engine's reader.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/dispatch/request_channel.hpp"

namespace vardello::api::testing {

// encodeURIComponent of the UTF-8 text: A-Z a-z 0-9 - _ . ! ~ * ' ( ) stay, every other byte
// becomes %XX with upper-case digits.
std::string encode_uri_component(std::string_view text);

// JSON.stringify of the value as the front end sends it: compact, non-ASCII as it is.
std::string front_end_json(const nlohmann::json& value);

struct CallResult {
    std::vector<std::uint8_t> frame;
    nlohmann::json json;
    std::vector<std::uint8_t> payload;

    bool failed() const { return json.is_object() && json.contains("error"); }
    std::string error() const { return failed() ? json["error"].get<std::string>() : std::string(); }
};

// The frame split and its JSON parsed; a malformed frame fails the calling test.
CallResult read_frame(std::vector<std::uint8_t> frame);

// A request with the header "x-cmd" and, when arguments are given, "x-args".
CallResult call(App& app, std::string_view cmd, const std::optional<nlohmann::json>& args = std::nullopt,
                std::span<const std::uint8_t> body = {});
// A request with exactly these headers.
CallResult call_with_headers(App& app, const std::vector<RequestHeader>& headers,
                             std::span<const std::uint8_t> body = {});

} // namespace vardello::api::testing
