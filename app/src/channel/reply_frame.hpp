#pragma once
// The reply frame of the channel `call`: N as 4 bytes little-endian, N bytes of compact JSON, then
// the raw payload. The shell builds frames itself only for failures that never reach a command.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vardello {

std::vector<std::uint8_t> pack_frame(std::string_view json, std::span<const std::uint8_t> payload);

// The frame of {"error": text} with no payload; bytes of the text that aren't UTF-8 become U+FFFD.
std::vector<std::uint8_t> error_frame(std::string_view text);

}  // namespace vardello
