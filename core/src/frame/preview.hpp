#pragma once
// The source preview: the source turned and mirrored as the framing sees it, before any crop or
// scaling to the working picture, shrunk to fit a requested size.

#include <cstdint>
#include <vector>

#include "image/image.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct SourcePreview {
    // The preview's size.
    std::uint64_t w = 0;
    std::uint64_t h = 0;
    // The framed picture's full size.
    std::uint64_t full_w = 0;
    std::uint64_t full_h = 0;
    // w × h RGBA pixels, alpha 255.
    std::vector<std::uint8_t> rgba;

    bool operator==(const SourcePreview&) const = default;
};

// The picture as RGBA bytes, alpha 255: each component limited to 0-255, its fraction dropped
// (254.9 gives 254, NaN 0).
std::vector<std::uint8_t> opaque_rgba_bytes(const RgbImage& picture);

// `composited` is the source over the matte. It is framed by the flips and rotation of the
// settings' frame with the matte where the turn uncovers the box, then, when its longer side
// exceeds `max_side`, shrunk with Lanczos to fit it.
SourcePreview framed_source_preview(RgbImage composited, const NormalizedSettings& settings, std::uint64_t max_side);

} // namespace vardello
