/*
 * Both functions hand over to the api packers, so the frame's byte layout is set there and not
 * here.
 */
#include "reply_frame.hpp"

#include <string>

#include "api/reply/command_reply.hpp"

namespace vardello {

std::vector<std::uint8_t> pack_frame(std::string_view json, std::span<const std::uint8_t> payload) {
    return api::pack_json_text(json, payload);
}

std::vector<std::uint8_t> error_frame(std::string_view text) {
    return api::pack_reply(api::reply_error(std::string(text)));
}

}  // namespace vardello
