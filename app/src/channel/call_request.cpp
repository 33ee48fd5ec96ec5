/*
 * Looks up request headers and turns one call into one reply frame, whether the handler returns,
 * throws or is skipped for an oversized body.
 */
#include "call_request.hpp"

#include <exception>

#include "reply_frame.hpp"

namespace vardello {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A-Z, whatever the locale: "X-Cmd" matches "x-cmd", while other bytes must be
        // equal.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string header_of(std::span<const RequestHeader> headers, std::string_view name) {
    // The first match wins when a name repeats; an empty value looks the same as a missing header.
    for (const RequestHeader& h : headers)
        if (equals_ignoring_case(h.name, name)) return h.value;
    return {};
}

std::string command_name_of(std::span<const RequestHeader> headers) { return header_of(headers, "x-cmd"); }

std::vector<std::uint8_t> answer_call(const CommandHandler& handler, const CallRequest& request) {
    if (request.body_too_large) return error_frame(call_body_too_large_text);
    try {
        return handler(request.headers, request.body);
    } catch (const std::exception& e) {
        return error_frame("internal error in " + command_name_of(request.headers) + ": " + e.what());
    } catch (...) {
        // Catches what isn't a std::exception too: escaping the command thread's function, it
        // would end the process.
        return error_frame("internal error in " + command_name_of(request.headers) + ": a panic");
    }
}

}  // namespace vardello
