#include "quantize/nearest.hpp"

#include "lab.hpp"
#include "parallel.hpp"

namespace vardello {

std::uint8_t nearest_allowed_colour(const Lab& p, ColourSet set, const LabPalette& palette) {
    std::uint8_t best = 0;
    float best_d = 0.0f;
    bool found = false;
    for (unsigned n = 0; n < 16; ++n) {
        if (!(set & (1u << n))) continue;
        const float d = lab_distance2(p, palette[n]);
        if (!found || d < best_d) {
            best = static_cast<std::uint8_t>(n);
            best_d = d;
            found = true;
        }
    }
    return best;
}

void check_pixel_inputs(const RgbImage& pixels, std::span<const ColourSet> allowed,
                        std::span<const std::uint8_t> protect) {
    ensure(pixels.pixels.size() == pixels.w * pixels.h, "picture size does not match its pixels");
    ensure(allowed.empty() || allowed.size() == pixels.pixels.size(),
           "allowed colour sets do not match the picture");
    ensure(protect.empty() || protect.size() == pixels.pixels.size(),
           "protect mask does not match the picture");
}

void check_threshold_matrix(const ThresholdMatrix& matrix) {
    ensure(matrix.width > 0 && matrix.height > 0 && matrix.levels > 0 &&
               matrix.values.size() == static_cast<std::size_t>(matrix.width) * matrix.height,
           "threshold map without thresholds");
}

std::vector<std::uint8_t> quantize_nearest(const RgbImage& pixels, const LabPalette& palette,
                                           std::span<const ColourSet> allowed) {
    check_pixel_inputs(pixels, allowed, {});
    std::vector<std::uint8_t> out(pixels.pixels.size(), 0);
    parallel::for_each_chunk(out.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            out[i] = nearest_allowed_colour(srgb_to_lab(pixels.pixels[i]), pixel_set(allowed, i), palette);
    });
    return out;
}

} // namespace vardello
