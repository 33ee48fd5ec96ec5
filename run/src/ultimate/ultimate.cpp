/*
 * Turns the Ultimate's web calls into functions that give JSON or an error. Each call goes through
 * http_request, whose errors are passed on unchanged, and a body that came with status 200 then
 * goes to ultimate_reply. That second step is needed because such an answer can still list errors
 * in its JSON.
 */
#include "run/ultimate/ultimate.hpp"

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/quoted_text.hpp"
#include "json/writer.hpp"
#include "base/white_space.hpp"
#include "run/base/utf8_text.hpp"

namespace vardello::run {

// An address of nothing but white space counts as missing too.
bool ultimate_address_missing(const std::optional<std::string>& address) {
    return !address || trim_white_space(lossy_utf8(*address)).empty();
}

// "Drive A Settings" becomes "Drive%20A%20Settings"; a bare space would end the path in the
// request line.
std::string escape_path_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ') out += "%20";
        else out += c;
    }
    return out;
}

// Fails when the body isn't JSON or is an object with a non-empty "errors" array. An empty array,
// or a value that isn't an object, is returned as it is.
RunResult<json::Json> ultimate_reply(std::span<const std::uint8_t> body, std::string_view address) {
    auto value = json::parse_json_bytes(body);
    if (!value)
        return std::unexpected(RunError::message(fmt::format("{} didn't answer as an Ultimate does (not JSON: {})",
                                                             quoted_text(address),
                                                             engine_error_display(value.error()))));
    if (value->is_object()) {
        const auto errors = value->find("errors");
        if (errors != value->end() && errors->is_array() && !errors->empty()) {
            std::string listed;
            for (const json::Json& element : *errors) {
                if (!listed.empty()) listed += "; ";
                // A new writer for each element, so its text holds that element alone. The errors
                // "a" and "b" are listed as "a"; "b", with their JSON quotes.
                json::Writer writer(json::Layout::compact);
                writer.value(element);
                listed += writer.text();
            }
            return std::unexpected(
                RunError::message(fmt::format("the Ultimate at {}: {}", quoted_text(address), quoted_text(listed))));
        }
    }
    return std::move(*value);
}

RunResult<json::Json> ultimate_get_info(std::string_view address, const UltimateTimeouts& timeouts) {
    auto body = http_request(address, "GET", "/v1/info", {}, timeouts.query, timeouts.connect);
    if (!body) return std::unexpected(std::move(body.error()));
    return ultimate_reply(*body, address);
}

RunResult<json::Json> ultimate_config_item(std::string_view address, std::string_view category,
                                           std::string_view item, const UltimateTimeouts& timeouts) {
    const std::string path =
        fmt::format("/v1/configs/{}/{}", escape_path_spaces(category), escape_path_spaces(item));
    auto body = http_request(address, "GET", path, {}, timeouts.query, timeouts.connect);
    if (!body) return std::unexpected(std::move(body.error()));
    return ultimate_reply(*body, address);
}

RunResult<void> ultimate_run_prg(std::string_view address, std::span<const std::uint8_t> program,
                                 const UltimateTimeouts& timeouts) {
    // Sizes 0 to 2 are turned away before a connection is made.
    if (program.size() <= 2)
        return std::unexpected(RunError::message("a .prg is its load address and at least a byte"));
    // The upload time-out applies to each blocking send and then, afresh, to the wait for the
    // whole answer.
    auto body = http_request(address, "POST", "/v1/runners:run_prg", program, timeouts.upload, timeouts.connect);
    if (!body) return std::unexpected(std::move(body.error()));
    // An empty body with status 200 is a success and isn't parsed. Otherwise the reply is checked
    // for errors and its JSON dropped.
    if (body->empty()) return {};
    auto reply = ultimate_reply(*body, address);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

} // namespace vardello::run
