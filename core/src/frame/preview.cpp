/*
 * Builds the preview by framing the source, shrinking it if its longer side is over the limit, and
 * packing the result as RGBA bytes.
 */
#include "frame/preview.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/saturate.hpp"
#include "frame/orient.hpp"
#include "frame/resample.hpp"

namespace vardello {
namespace {

std::uint64_t scaled_side(std::uint64_t side, double scale) {
    // A very thin picture keeps at least one pixel: a side of 1 at scale 0.25 rounds to 0 and is
    // raised to 1.
    return std::max<std::uint64_t>(saturate_cast<std::uint64_t>(std::round(static_cast<double>(side) * scale)), 1);
}

} // namespace

std::vector<std::uint8_t> opaque_rgba_bytes(const RgbImage& picture) {
    std::vector<std::uint8_t> out;
    out.reserve(picture.pixels.size() * 4);
    for (const Rgb& p : picture.pixels) {
        for (float c : p) out.push_back(saturate_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f)));
        out.push_back(255);
    }
    return out;
}

SourcePreview framed_source_preview(RgbImage composited, const NormalizedSettings& settings, std::uint64_t max_side) {
    const FrameSettings& frame = settings->frame;
    RgbImage framed =
        frame_picture(std::move(composited), frame.flip_h, frame.flip_v, settings.matte_rgb(), frame.rotate);
    SourcePreview out;
    // Taken before the shrink below replaces the picture.
    out.full_w = framed.w;
    out.full_h = framed.h;
    const std::uint64_t longer = std::max(framed.w, framed.h);
    if (longer > max_side) {
        // One scale serves both sides to keep the shape: 3000 × 2000 with a limit of 600 gives 0.2
        // and 600 × 400.
        const double scale = static_cast<double>(max_side) / static_cast<double>(longer);
        const std::uint64_t w = scaled_side(framed.w, scale);
        const std::uint64_t h = scaled_side(framed.h, scale);
        // The window spans the whole picture, so resampling scales without cropping.
        const FrameWindow whole{0.0, 0.0, static_cast<double>(framed.w), static_cast<double>(framed.h)};
        framed = resample_rgb(framed, whole, w, h, Filter::lanczos, Rgb{0.0f, 0.0f, 0.0f}, false);
    }
    out.w = framed.w;
    out.h = framed.h;
    out.rgba = opaque_rgba_bytes(framed);
    return out;
}

} // namespace vardello
