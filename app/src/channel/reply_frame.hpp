#pragma once
// The reply frame of the channel `call` (the command layer's: N as 4 bytes little-endian, N bytes
// of compact JSON, then the raw payload), for the failures the shell answers itself, before a
// request reaches a command.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vardello {

// The frame of a compact JSON text and a payload.
std::vector<std::uint8_t> pack_frame(std::string_view json, std::span<const std::uint8_t> payload);

// The frame of {"error": text} with no payload; bytes of the text that aren't UTF-8 become U+FFFD.
std::vector<std::uint8_t> error_frame(std::string_view text);

}  // namespace vardello
