/*
 * Compresses a frame in one zlib call and keeps the result only if it saves bytes.
 */
#include "frame_deflate.hpp"

#include <limits>

#include <zlib.h>

namespace vardello {

std::optional<std::vector<std::uint8_t>> deflated_frame(std::span<const std::uint8_t> frame) {
    if (frame.size() < deflate_from_bytes || frame.size() > std::numeric_limits<uLong>::max()) return std::nullopt;
    std::vector<std::uint8_t> out(compressBound(uLong(frame.size())));
    // Goes in as the buffer's capacity, comes back as the bytes written; hence the resize below.
    uLongf length = uLongf(out.size());
    if (compress2(out.data(), &length, frame.data(), uLong(frame.size()), Z_BEST_SPEED) != Z_OK ||
        length >= frame.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

}  // namespace vardello
