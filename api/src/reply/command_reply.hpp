#pragma once
// What a command produces: a JSON value with a byte payload, or the error text for the user;
// and the reply frame both travel back in.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace vardello::api {

struct Reply {
    json::Json value;
    std::vector<std::uint8_t> payload;
};

using CommandReply = std::expected<Reply, std::string>;

inline CommandReply reply_value(json::Json value, std::vector<std::uint8_t> payload = {}) {
    return Reply{std::move(value), std::move(payload)};
}

inline CommandReply reply_error(std::string text) { return std::unexpected(std::move(text)); }

// The frame: the JSON text's length N as 4 bytes little-endian, N bytes of compact JSON (object
// members in bytewise order, non-finite numbers as null, ill-formed UTF-8 as U+FFFD), then the
// payload. Built in one buffer of its final size.
std::vector<std::uint8_t> pack_response(const json::Json& value, std::span<const std::uint8_t> payload);

// The frame of a JSON text already written compactly.
std::vector<std::uint8_t> pack_json_text(std::string_view json_text, std::span<const std::uint8_t> payload);

// A reply as its frame; an error is {"error": text} with no payload.
std::vector<std::uint8_t> pack_reply(const CommandReply& reply);

} // namespace vardello::api
