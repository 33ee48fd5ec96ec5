#pragma once
// The spatial perceptual metric (S-CIELAB style): both pictures go into an opponent colour space
// (luminance and two colour differences), each opponent channel is blurred by its own sum of two
// Gaussians, wider for colour than for luminance, the blurred channels go back to CIELAB, and the
// two are compared pixel by pixel. A dither pattern that the eye blends into the right colour
// thus scores well. Gaussian widths are in screen pixels; a picture whose pixels cover several
// screen pixels along an axis passes that pixel size as its scale.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"

namespace vardello {

struct Opponent {
    float o1 = 0.0f;
    float o2 = 0.0f;
    float o3 = 0.0f;

    bool operator==(const Opponent&) const = default;
};

// The filter of one opponent channel: weight1 * Gaussian(sigma1) + weight2 * Gaussian(sigma2).
struct MetricBand {
    float weight1 = 0.0f;
    float sigma1 = 0.0f;
    float weight2 = 0.0f;
    float sigma2 = 0.0f;
};

using MetricBands = std::array<MetricBand, 3>;

// The band table every caller passes, one band per opponent channel (O1, O2, O3).
inline constexpr MetricBands METRIC_BANDS = {{
    {0.9f, 0.6f, 0.1f, 2.5f},
    {0.75f, 0.8f, 0.25f, 3.0f},
    {0.7f, 1.0f, 0.3f, 3.0f},
}};

// The inverse opponent matrix (opponent to XYZ), row by row.
inline constexpr std::array<float, 9> kOpponentInverse = {
    0.6265544f, -1.8671777f, -0.15315638f,
    1.3698554f, 0.93475586f, 0.43622902f,
    1.5056506f, 1.4213238f, 2.5360212f,
};

// Normalised taps of a Gaussian of deviation sigma / scale, each the normal distribution's mass
// over its pixel; odd length 2R + 1. A sigma <= 0 gives the single tap 1.
std::vector<float> gaussian_kernel(float sigma, float scale);

// Per position of a line of n samples: 1 / (sum of the kernel's taps that stay inside the line).
std::vector<float> border_weights(std::span<const float> kernel, std::size_t n);

// Separable blur of a w x h plane; taps that would read outside are dropped and the rest
// renormalised, so a flat plane stays flat up to the border. Parallel over rows.
std::vector<float> blur_separable(std::span<const float> plane, std::size_t w, std::size_t h,
                                  std::span<const float> kernel_x, std::span<const float> kernel_y);

Opponent srgb_to_opponent(const Rgb& rgb);
Lab opponent_to_lab(float o1, float o2, float o3);
// The same with an explicit inverse matrix (row by row).
Lab opponent_to_lab(const std::array<float, 9>& inverse, float o1, float o2, float o3);

// The picture's filtered Lab form, one value per pixel.
std::vector<Lab> metric_bands(const RgbImage& picture, std::uint32_t scale_x, std::uint32_t scale_y,
                              const MetricBands& bands);

// Euclidean distance between the filtered Lab forms of a and b, for every pixel both have.
std::vector<float> metric_distance_map(const RgbImage& a, const RgbImage& b, std::uint32_t scale_x,
                                       std::uint32_t scale_y, const MetricBands& bands);

// The mean perceptual distance between the source and the index picture shown in the palette
// (0 for an empty picture). The index picture must have the source's size and indexes below 16.
float palette_error(const RgbImage& source, const IndexImage& indexes, const Rgb16& palette,
                    std::uint32_t scale_x, std::uint32_t scale_y);
// The same against a source whose metric_bands (METRIC_BANDS, the same scales) are at hand, for
// callers that measure several index pictures against one source.
float palette_error(std::span<const Lab> source_bands, const IndexImage& indexes, const Rgb16& palette,
                    std::uint32_t scale_x, std::uint32_t scale_y);

// The Lab distance used throughout the metric.
inline float lab_distance(const Lab& p, const Lab& q) {
    const float dl = p.l - q.l;
    const float da = p.a - q.a;
    const float db = p.b - q.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

} // namespace vardello
