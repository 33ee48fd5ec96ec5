/*
 * Marks strong colour edges by adding the squared gradients of the three Lab channels, comparing
 * the root with a threshold set by `protect`, and then widening the marks. The gradient buffers
 * are reused from channel to channel, so each channel must be added to the sum before the next
 * overwrites them.
 */
#include "quantize/edges.hpp"

#include <cmath>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/lab.hpp"
#include "quantize/dispatch.hpp"

namespace vardello {

std::optional<std::vector<std::uint8_t>> edge_mask(const RgbImage& picture, std::uint32_t grow, float protect) {
    if (protect <= 0.0f || picture.pixels.empty()) return std::nullopt;
    ensure(picture.pixels.size() == picture.w * picture.h, "picture size does not match its pixels");
    const std::size_t w = picture.w;
    const std::size_t h = picture.h;
    const std::size_t n = picture.pixels.size();
    const std::vector<Lab> lab = picture_to_lab(picture);

    std::vector<float> plane(n);
    std::vector<float> sum(n, 0.0f);
    std::vector<float> gradient(n);
    for (int channel = 0; channel < 3; ++channel) {
        for (std::size_t i = 0; i < n; ++i)
            plane[i] = channel == 0 ? lab[i].l : channel == 1 ? lab[i].a : lab[i].b;
        parallel::for_each_chunk(n, kPixelChunk, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) gradient[i] = edge_gradient(plane, w, h, i);
        });
        for (std::size_t i = 0; i < n; ++i) sum[i] += gradient[i];
    }

    // The Sobel gain is 4, so sqrt(sum) / 4 is the colour difference across the edge.
    const float threshold = (1.0f - protect) * 52.0f + 8.0f;
    std::vector<std::uint8_t> mask(n, 0);
    // A straight step of 30 in L and 40 in a sums to 14400 + 25600; the root 200 x 0.25 gives 50,
    // an edge at protect 0.5.
    for (std::size_t i = 0; i < n; ++i) mask[i] = std::sqrt(sum[i]) * 0.25f > threshold ? 1 : 0;
    grow_edge_mask(mask, w, h, grow);
    return mask;
}

void grow_edge_mask(std::vector<std::uint8_t>& mask, std::size_t w, std::size_t h, std::uint32_t steps) {
    ensure(mask.size() == w * h, "edge mask does not match the picture");
    if (w == 0 || h == 0) return;
    std::vector<std::uint8_t> before;
    for (std::uint32_t step = 0; step < steps; ++step) {
        // Neighbours are read from this copy; reading the mask being written would let one mark
        // run right and down across the picture in a single step.
        before = mask;
        bool changed = false;
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                if (before[i] != 0) continue;
                // The x tests also stop marks from wrapping between the end of one row and the
                // start of the next.
                if ((x > 0 && before[i - 1] != 0) || (x + 1 < w && before[i + 1] != 0) ||
                    (y > 0 && before[i - w] != 0) || (y + 1 < h && before[i + w] != 0)) {
                    mask[i] = 1;
                    changed = true;
                }
            }
        }
        // A step that adds nothing ends the growth: every later step would add nothing too, and
        // a huge grow from the settings must not cost a pass per step.
        if (!changed) break;
    }
}

} // namespace vardello
