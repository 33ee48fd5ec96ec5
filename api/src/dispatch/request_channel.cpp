/*
 * Turns one request, given as headers and a body, into a framed reply. The command name and the
 * argument text are found by the same strict header lookup; the arguments then go through percent
 * decoding and JSON parsing before the command runs under the guard. A missing or unreadable name
 * goes on as an empty command, which the command table answers as unknown. What lasts between
 * requests lives in the App that is handed through.
 */
#include "api/dispatch/request_channel.hpp"

#include <exception>
#include <optional>

#include "api/dispatch/command_table.hpp"
#include "base/hex_text.hpp"
#include "base/lossy_utf8.hpp"
#include "base/quoted_text.hpp"

namespace vardello::api {
namespace {

// Independent of the locale: bytes outside A-Z, those of UTF-8 sequences included, come back
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// An empty value counts as readable, so a header that is present but empty is told apart from a
// missing one.
bool readable_header_value(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != 9 && (byte < 32 || byte > 126)) return false;
    }
    return true;
}

// The first header of the name, when its value is readable; the value itself, not a copy.
const std::string* header_value(std::span<const RequestHeader> headers, std::string_view name) {
    for (const RequestHeader& header : headers) {
        if (!same_name(header.name, name)) continue;
        // The first match decides: when its value is unreadable the answer is null, even if a
        // later header of that name would do.
        return readable_header_value(header.value) ? &header.value : nullptr;
    }
    return nullptr;
}

} // namespace

std::optional<std::string> request_header(std::span<const RequestHeader> headers, std::string_view name) {
    const std::string* value = header_value(headers, name);
    return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" has size 3, so i = 0 passes and gives 'A',
        // while a "%4" at the end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            if (const auto byte = hex_byte(text[i + 1], text[i + 2])) {
                bytes.push_back(static_cast<char>(*byte));
                // Skips the two digits; the loop's own step passes the '%'.
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Read as UTF-8 only once all bytes are together, since one character may span several
    // escapes, as "%C3%A9" does.
    return lossy_utf8(bytes);
}

std::string percent_encode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that the shift below gives 0 to 15 for bytes from 128 up too; a negative
        // char would index outside the digits.
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                          std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
        if (kept) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // High half first: 0xE9 gives 14 and 9, so "%E9".
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 15]);
        }
    }
    return out;
}

json::Json request_arguments(std::span<const RequestHeader> headers) {
    const std::optional<std::string> text = request_header(headers, "x-args");
    if (!text || text->empty()) return nullptr;
    auto parsed = json::parse_json(percent_decode(*text));
    if (!parsed) return nullptr;
    return std::move(*parsed);
}

CommandReply dispatch_guarded(std::string_view command, const std::function<CommandReply()>& run) {
    try {
        return run();
    } catch (const std::exception& failure) {
        return reply_error("internal error in " + quoted_text(command) + ": " + failure.what());
    } catch (...) {
        return reply_error("internal error in " + quoted_text(command) + ": a panic");
    }
}

CommandReply dispatch_guarded(App& app, std::string_view command, const json::Json& args,
                              std::span<const std::uint8_t> body) {
    // Capturing by reference is sound because the guard calls the lambda before it returns.
    return dispatch_guarded(command, [&] { return dispatch_command(app, command, args, body); });
}

std::vector<std::uint8_t> handle_request(App& app, std::span<const RequestHeader> headers,
                                         std::span<const std::uint8_t> body) {
    const std::string* name = header_value(headers, "x-cmd");
    const std::string_view command = name != nullptr ? std::string_view(*name) : std::string_view();
    // Refused before they are decoded and parsed, which would take seconds and a few copies.
    const std::string* args_text = header_value(headers, "x-args");
    // The limit counts the bytes still encoded, and exactly 16 MiB passes. Only the chosen side of
    // the conditional is evaluated, so oversized text never reaches request_arguments.
    const CommandReply reply = args_text != nullptr && args_text->size() > kLargestArguments
                                   ? reply_error(std::string(kArgumentsTooLarge))
                                   : dispatch_guarded(app, command, request_arguments(headers), body);
    try {
        return pack_reply(reply);
    } catch (...) {
        // Framing can only fail for want of memory or a reply beyond 4 GiB of JSON.
        return pack_reply(reply_error("internal error in " + quoted_text(command) + ": the reply couldn't be framed"));
    }
}

} // namespace vardello::api
