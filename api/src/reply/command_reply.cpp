/*
 * Turns a command's outcome into one byte frame: pack_reply picks the JSON, pack_response writes
 * it out, and pack_json_text lays length, text and payload end to end.
 */
#include "api/reply/command_reply.hpp"

#include <algorithm>
#include <limits>

#include "base/error.hpp"
#include "json/writer.hpp"

namespace vardello::api {

std::vector<std::uint8_t> pack_response(const json::Json& value, std::span<const std::uint8_t> payload) {
    json::Writer writer(json::Layout::compact);
    writer.value(value);
    return pack_json_text(writer.text(), payload);
}

std::vector<std::uint8_t> pack_json_text(std::string_view text, std::span<const std::uint8_t> payload) {
    // Checked before the cast below, which would silently drop the high bits of a longer length.
    ensure(text.size() <= std::numeric_limits<std::uint32_t>::max(), "a reply's JSON text fits its 32-bit length");
    std::vector<std::uint8_t> frame(4 + text.size() + payload.size());
    const auto n = static_cast<std::uint32_t>(text.size());
    // Shifting gives the lowest byte first whatever the host's byte order: 300 bytes of text
    // (0x12C) start the frame with 2C 01 00 00.
    for (std::size_t i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::copy(text.begin(), text.end(), frame.begin() + 4);
    std::copy(payload.begin(), payload.end(), frame.begin() + 4 + static_cast<std::ptrdiff_t>(text.size()));
    return frame;
}

std::vector<std::uint8_t> pack_reply(const CommandReply& reply) {
    if (!reply) return pack_response(json::Json{{"error", reply.error()}}, {});
    return pack_response(reply->value, reply->payload);
}

} // namespace vardello::api
