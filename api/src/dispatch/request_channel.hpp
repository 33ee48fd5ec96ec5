#pragma once
// The channel `call`: a request's headers taken apart ("x-cmd" the command name, "x-args" its
// percent-encoded JSON arguments), the command run under the guard, the reply framed. Pure: it
// keeps nothing between requests; the shell may run it on one serial thread, in order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

// One request header as the shell received it.
struct RequestHeader {
    std::string name;
    std::string value;
};

// The value of the named header (names compare without regard to ASCII case) when present and
// every byte is visible ASCII (32-126) or a tab; else none.
std::optional<std::string> request_header(std::span<const RequestHeader> headers, std::string_view name);

// "%XX" with two hexadecimal digits becomes that byte; any other "%" stays; the bytes are then
// read as UTF-8 with U+FFFD for ill-formed parts.
std::string percent_decode(std::string_view text);

// The front end's encoding of the arguments (encodeURIComponent): A-Z a-z 0-9 - _ . ! ~ * ' ( )
// stay, every other byte becomes %XX with upper-case digits. For tools and tests that make
// requests as the front end does.
std::string percent_encode(std::string_view text);

// The arguments of a request: the decoded "x-args" parsed by the engine's reader (nesting limit
// included); null when the header is missing, unreadable, empty or not one JSON value.
json::Json request_arguments(std::span<const RequestHeader> headers);

// Runs the command so that nothing escaping it ends the process: an exception becomes
// "internal error in {command}: {what()}", anything else "internal error in {command}: a panic".
// Locks the command held are free again after it.
CommandReply dispatch_guarded(std::string_view command, const std::function<CommandReply()>& run);
CommandReply dispatch_guarded(App& app, std::string_view command, const json::Json& args,
                              std::span<const std::uint8_t> body);

// The most bytes of "x-args" a request may have (far more than any command's arguments: files
// and pixels come in the body), and the error of a request over it.
inline constexpr std::size_t kLargestArguments = std::size_t{16} << 20;
inline constexpr std::string_view kArgumentsTooLarge =
    "The request's arguments are larger than 16 MiB, so it wasn't handled.";

// Headers and body in, the whole reply frame out. Never throws for a command's failure; a request
// whose "x-args" is over 16 MiB gets kArgumentsTooLarge.
std::vector<std::uint8_t> handle_request(App& app, std::span<const RequestHeader> headers,
                                         std::span<const std::uint8_t> body);

} // namespace vardello::api
