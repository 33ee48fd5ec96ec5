/*
 * Turns a command and its arguments into request headers, hands them to `handle_request` and
 * splits the returned frame into JSON and payload. `call` builds the headers and goes on to
 * `call_with_headers`, where the reply is also checked against the schema, so a test that reads
 * just one member still fails when another part of the reply is wrong.
 */
#include "call_driver.hpp"

#include <gtest/gtest.h>

#include "reply_schema.hpp"

namespace vardello::api::testing {

std::string encode_uri_component(std::string_view text) { return percent_encode(text); }

std::string front_end_json(const nlohmann::json& value) { return value.dump(-1, ' ', false); }

CallResult read_frame(std::vector<std::uint8_t> frame) {
    CallResult result;
    result.frame = std::move(frame);
    const std::vector<std::uint8_t>& f = result.frame;
    EXPECT_GE(f.size(), 4u) << "a frame starts with its JSON length";
    // The EXPECT records the failure but goes on, so this return is what keeps the length bytes
    // from being read past the end; `json` stays null.
    if (f.size() < 4) return result;
    // Little-endian: 2C 01 00 00 is 300. The cast keeps a high last byte from overflowing a signed
    // shift.
    const std::uint32_t n = f[0] | (f[1] << 8) | (f[2] << 16) | (std::uint32_t(f[3]) << 24);
    EXPECT_LE(4 + std::size_t(n), f.size()) << "the JSON length fits the frame";
    if (4 + std::size_t(n) > f.size()) return result;
    result.json = nlohmann::json::parse(f.begin() + 4, f.begin() + 4 + n);
    result.payload.assign(f.begin() + 4 + n, f.end());
    return result;
}

CallResult call(App& app, std::string_view cmd, const std::optional<nlohmann::json>& args,
                std::span<const std::uint8_t> body) {
    std::vector<RequestHeader> headers{{"x-cmd", std::string(cmd)}};
    if (args) headers.push_back({"x-args", encode_uri_component(front_end_json(*args))});
    return call_with_headers(app, headers, body);
}

CallResult call_with_headers(App& app, const std::vector<RequestHeader>& headers, std::span<const std::uint8_t> body) {
    CallResult result = read_frame(handle_request(app, headers, body));
    // Every reply keeps to the commands' schema; a request without a command name can only fail.
    const std::string command = request_header(headers, "x-cmd").value_or("");
    if (const auto violation = reply_schema_violation(command, result.json))
        ADD_FAILURE() << "the reply of \"" << command << "\" breaks the commands' schema: " << *violation;
    return result;
}

} // namespace vardello::api::testing
