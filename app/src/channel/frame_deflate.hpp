#pragma once
// A large reply frame squeezed for the window's channel. WebKit hands a custom-scheme response to
// the page in 8 KiB pieces, each through a shared-memory buffer of its own (created, mapped,
// passed, unmapped); a render's colour planes took 12 to 24 of them. The planes hold few distinct
// values in long runs, so zlib's fastest level makes them about a tenth as long, and the page
// inflates them with its own DecompressionStream.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vardello {

// Frames shorter than this go as they are: they fit in a piece or two already.
inline constexpr std::size_t deflate_from_bytes = 16 * 1024;

// The frame in zlib's format (RFC 1950) when it is long enough and the result shorter, else none.
std::optional<std::vector<std::uint8_t>> deflated_frame(std::span<const std::uint8_t> frame);

}  // namespace vardello
