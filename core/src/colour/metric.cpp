/*
 * Scores how different two pictures look once fine detail has blended. A picture goes from sRGB
 * through linear light and XYZ to three opponent channels; each channel is filtered separately by
 * two weighted blurs, and only then do the three meet again as one Lab value per pixel.
 * metric_distance_map sends both pictures down this path, while palette_error looks up the shown
 * picture's opponent values per colour and joins the path at filtered_lab. No state is kept
 * between calls, and each parallel loop body writes only its own row, channel or element.
 */
#include "colour/metric.hpp"

#include <cmath>
#include <numbers>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "base/saturate.hpp"
#include "colour/srgb.hpp"

namespace vardello {

namespace {

// Kernels wider than this would only come from a broken caller (sigmas are a few pixels).
constexpr std::int32_t kMaxKernelRadius = 4096;

// Abramowitz and Stegun 7.1.26.
double erf_approx(double x) {
    // The polynomial serves arguments from 0 up, so it runs on |x| and the sign is put back at the
    // end, erf being odd. At x = 0, t is 1 and the coefficients add up to almost exactly 1, so the
    // result is within about 1e-9 of 0.
    const double z = std::fabs(x);
    const double t = 1.0 / (1.0 + 0.3275911 * z);
    const double poly =
        0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)));
    const double e = 1.0 - t * poly * std::exp(-(z * z));
    return x < 0.0 ? -e : e;
}

// The standard normal distribution function, rounded to single precision.
float normal_cdf(float x) {
    // Uses cdf(x) = (erf(x / sqrt 2) + 1) / 2. The work stays in double and narrows once, because
    // gaussian_kernel subtracts neighbouring values and early rounding would show in the small
    // taps.
    return static_cast<float>((erf_approx(static_cast<double>(x) / std::numbers::sqrt2) + 1.0) * 0.5);
}

// Channel k of every pixel's opponent value, as a plane.
std::vector<float> channel_plane(const std::vector<Opponent>& opp, int k) {
    std::vector<float> plane(opp.size());
    for (std::size_t i = 0; i < opp.size(); ++i) plane[i] = k == 0 ? opp[i].o1 : k == 1 ? opp[i].o2 : opp[i].o3;
    return plane;
}

// weight1 * blur(sigma1) + weight2 * blur(sigma2), accumulated into a zeroed plane.
std::vector<float> band_filter(const std::vector<float>& plane, std::size_t w, std::size_t h,
                               const MetricBand& band, std::uint32_t scale_x, std::uint32_t scale_y) {
    // Must start at zero, since both Gaussians add into it. Every kernel sums to 1, so a band
    // whose weights sum to 1 leaves a flat plane at its value, up to rounding.
    std::vector<float> out(plane.size(), 0.0f);
    const float sx = static_cast<float>(scale_x);
    const float sy = static_cast<float>(scale_y);
    for (const auto& [weight, sigma] : {std::pair{band.weight1, band.sigma1}, std::pair{band.weight2, band.sigma2}}) {
        // One sigma gives two kernels when the scales differ: sigma 3 with scales 2 and 1 blurs
        // with deviation 1.5 along x and 3 along y.
        const std::vector<float> b =
            blur_separable(plane, w, h, gaussian_kernel(sigma, sx), gaussian_kernel(sigma, sy));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] += b[i] * weight;
    }
    return out;
}

} // namespace

std::vector<float> gaussian_kernel(float sigma, float scale) {
    // Written as a negated test so that a NaN sigma also ends here, with the kernel that changes
    // nothing.
    if (!(sigma > 0.0f)) return {1.0f};
    const float s = sigma / scale;
    // Three deviations to each side, rounded up: sigma 2.5 at scale 1 gives ceil(7.5) = 8, so 17
    // taps; sigma 0.6 at scale 2 gives ceil(0.9) = 1, so 3 taps.
    std::int32_t radius = saturate_cast<std::int32_t>(std::ceil(3.0f * s));
    if (radius < 1) radius = 1;
    // Checked before the reserve, so an excessive width fails here instead of asking for a huge
    // buffer.
    ensure(radius <= kMaxKernelRadius, "Gaussian kernel too wide");
    std::vector<float> taps;
    taps.reserve(static_cast<std::size_t>(2 * radius + 1));
    for (std::int32_t i = -radius; i <= radius; ++i) {
        // The tap covers the pixel from i - 0.5 to i + 0.5. Sampling the curve at the centre
        // instead would misjudge narrow Gaussians, whose height changes a lot within one pixel.
        const float hi = normal_cdf((static_cast<float>(i) + 0.5f) / s);
        const float lo = normal_cdf((static_cast<float>(i) - 0.5f) / s);
        taps.push_back(hi - lo);
    }
    // The tails beyond the outer taps are cut off, so the raw sum falls slightly short of 1;
    // dividing by it keeps the blur from darkening the plane.
    float sum = 0.0f;
    for (float t : taps) sum += t;
    for (float& t : taps) t /= sum;
    return taps;
}

std::vector<float> border_weights(std::span<const float> kernel, std::size_t n) {
    const std::ptrdiff_t r = static_cast<std::ptrdiff_t>(kernel.size() / 2);
    const std::ptrdiff_t len = static_cast<std::ptrdiff_t>(n);
    std::vector<float> norm(n);
    for (std::ptrdiff_t x = 0; x < len; ++x) {
        float sum = 0.0f;
        for (std::ptrdiff_t j = 0; j < static_cast<std::ptrdiff_t>(kernel.size()); ++j) {
            // Tap j reads position x + j - r, r being the centre tap. With taps 0.25, 0.5, 0.25
            // the first position loses its left tap, so the sum is 0.75 and the weight 1.333. The
            // centre tap always lands on x itself, so even a line shorter than the kernel keeps
            // one tap.
            const std::ptrdiff_t src = x + j - r;
            if (src >= 0 && src < len) sum += kernel[static_cast<std::size_t>(j)];
        }
        norm[static_cast<std::size_t>(x)] = 1.0f / sum;
    }
    return norm;
}

std::vector<float> blur_separable(std::span<const float> plane, std::size_t w, std::size_t h,
                                  std::span<const float> kernel_x, std::span<const float> kernel_y) {
    // The row pointers below are computed from w and h alone, so a shorter plane would be read
    // past its end.
    ensure(plane.size() == w * h, "blur: plane size does not match its width and height");
    const std::vector<float> norm_x = border_weights(kernel_x, w);
    const std::vector<float> norm_y = border_weights(kernel_y, h);
    const std::ptrdiff_t rx = static_cast<std::ptrdiff_t>(kernel_x.size() / 2);
    const std::ptrdiff_t ry = static_cast<std::ptrdiff_t>(kernel_y.size() / 2);
    const std::ptrdiff_t iw = static_cast<std::ptrdiff_t>(w);
    const std::ptrdiff_t ih = static_cast<std::ptrdiff_t>(h);
    const std::ptrdiff_t kx_len = static_cast<std::ptrdiff_t>(kernel_x.size());
    const std::ptrdiff_t ky_len = static_cast<std::ptrdiff_t>(kernel_y.size());

    std::vector<float> tmp(plane.size(), 0.0f);
    parallel::for_each_index(h, [&](std::size_t y) {
        const float* row = plane.data() + y * w;
        float* out = tmp.data() + y * w;
        // Tap by tap over the columns it reaches: every column still adds its valid taps in
        // tap order, starting from 0, and the inner loop runs along the row.
        for (std::ptrdiff_t j = 0; j < kx_len; ++j) {
            const float tap = kernel_x[static_cast<std::size_t>(j)];
            // Limits x so that x + j - rx stays inside the row. For 5 taps (rx = 2) and a width of
            // 10, tap 0 covers columns 2 to 9 and tap 4 covers 0 to 7. In a row narrower than the
            // kernel's reach the range can be empty, and the tap is skipped.
            const std::ptrdiff_t x0 = rx - j > 0 ? rx - j : 0;
            const std::ptrdiff_t x1 = iw + rx - j < iw ? iw + rx - j : iw;
            const std::ptrdiff_t shift = j - rx;
            for (std::ptrdiff_t x = x0; x < x1; ++x) out[x] += tap * row[x + shift];
        }
        for (std::size_t x = 0; x < w; ++x) out[x] *= norm_x[x];
    });

    std::vector<float> result(plane.size(), 0.0f);
    // Needs the whole horizontal pass finished, because each result row gathers several rows of
    // tmp.
    parallel::for_each_index(h, [&](std::size_t y) {
        const std::ptrdiff_t iy = static_cast<std::ptrdiff_t>(y);
        float* out = result.data() + y * w;
        for (std::ptrdiff_t j = 0; j < ky_len; ++j) {
            const std::ptrdiff_t t = iy + j - ry;
            if (t < 0 || t >= ih) continue;
            // The border weight is the same for the whole row, so it is folded into the tap here,
            // whereas the horizontal pass scales each column after summing. Moving either
            // multiplication changes the rounding, and with it the last bits of the result.
            const float factor = norm_y[y] * kernel_y[static_cast<std::size_t>(j)];
            const float* src = tmp.data() + static_cast<std::size_t>(t) * w;
            for (std::size_t x = 0; x < w; ++x) out[x] += factor * src[x];
        }
    });
    return result;
}

// The XYZ here is not divided by the white point: white gives X = 0.9505, Y = 1, Z = 1.089, the
// sums of the three rows. opponent_to_lab divides by those same numbers, so the two functions must
// change together, along with kOpponentInverse.
Opponent srgb_to_opponent(const Rgb& rgb) {
    const float r = srgb_to_linear(rgb[0]);
    const float g = srgb_to_linear(rgb[1]);
    const float b = srgb_to_linear(rgb[2]);
    const float x = (0.4124f * r + 0.3576f * g) + 0.1805f * b;
    const float y = (0.2126f * r + 0.7152f * g) + 0.0722f * b;
    const float z = (0.0193f * r + 0.1192f * g) + 0.9505f * b;
    return Opponent{
        (0.279f * x + 0.72f * y) - 0.107f * z,
        (-0.449f * x + 0.29f * y) - 0.077f * z,
        (0.086f * x - 0.59f * y) + 0.501f * z,
    };
}

Lab opponent_to_lab(const std::array<float, 9>& m, float o1, float o2, float o3) {
    const float x = (m[0] * o1 + m[1] * o2) + m[2] * o3;
    const float y = (m[3] * o1 + m[4] * o2) + m[5] * o3;
    const float z = (m[6] * o1 + m[7] * o2) + m[8] * o3;
    return white_relative_xyz_to_lab(x / 0.9505f, y, z / 1.089f);
}

Lab opponent_to_lab(float o1, float o2, float o3) {
    return opponent_to_lab(kOpponentInverse, o1, o2, o3);
}

namespace {

// Steps 2 and 3 of metric_bands: filter each opponent channel by its band, then back to Lab.
std::vector<Lab> filtered_lab(const std::vector<Opponent>& opp, std::size_t w, std::size_t h,
                              std::uint32_t scale_x, std::uint32_t scale_y, const MetricBands& bands) {
    std::array<std::vector<float>, 3> filtered;
    // The blurs inside band_filter start parallel loops of their own within this one.
    parallel::for_each_index(3, [&](std::size_t k) {
        filtered[k] = band_filter(channel_plane(opp, static_cast<int>(k)), w, h, bands[k], scale_x, scale_y);
    });
    // Runs after all three channels are done, since every Lab value needs the filtered o1, o2 and
    // o3 of its pixel.
    return parallel::map(opp.size(), [&](std::size_t i) {
        return opponent_to_lab(filtered[0][i], filtered[1][i], filtered[2][i]);
    });
}

} // namespace

std::vector<Lab> metric_bands(const RgbImage& picture, std::uint32_t scale_x, std::uint32_t scale_y,
                              const MetricBands& bands) {
    ensure(picture.pixels.size() == picture.w * picture.h, "picture size does not match its width and height");
    const std::vector<Opponent> opp = parallel::map(picture.pixels.size(), [&](std::size_t i) {
        return srgb_to_opponent(picture.pixels[i]);
    });
    return filtered_lab(opp, picture.w, picture.h, scale_x, scale_y, bands);
}

std::vector<float> metric_distance_map(const RgbImage& a, const RgbImage& b, std::uint32_t scale_x,
                                       std::uint32_t scale_y, const MetricBands& bands) {
    const std::vector<Lab> la = metric_bands(a, scale_x, scale_y, bands);
    const std::vector<Lab> lb = metric_bands(b, scale_x, scale_y, bands);
    // Values are paired by pixel index, and the shorter picture sets the length of the map.
    return parallel::map(std::min(la.size(), lb.size()), [&](std::size_t i) { return lab_distance(la[i], lb[i]); });
}

float palette_error(std::span<const Lab> source_bands, const IndexImage& indexes, const Rgb16& palette,
                    std::uint32_t scale_x, std::uint32_t scale_y) {
    ensure(indexes.pixels.size() == indexes.w * indexes.h && source_bands.size() == indexes.pixels.size(),
           "palette_error: the index picture's size differs from the source's");
    // The shown picture's opponent values come from the 16 colours' own: the same bits as
    // converting every pixel, at a sixteenth of the cost for a full picture.
    const std::array<Rgb, 16> colours = palette_to_rgb(palette);
    std::array<Opponent, 16> colour_opponent{};
    for (std::size_t c = 0; c < 16; ++c) colour_opponent[c] = srgb_to_opponent(colours[c]);
    std::vector<Opponent> shown(indexes.pixels.size());
    for (std::size_t i = 0; i < indexes.pixels.size(); ++i) {
        const std::uint8_t c = indexes.pixels[i];
        // Must come before the lookup, which has just 16 entries and no bounds check of its own.
        ensure(c < 16, "palette_error: colour index 16 or more");
        shown[i] = colour_opponent[c];
    }
    const std::vector<Lab> b = filtered_lab(shown, indexes.w, indexes.h, scale_x, scale_y, METRIC_BANDS);
    // The per-pixel distances, then their sum in pixel order on this thread.
    const std::vector<float> d =
        parallel::map(source_bands.size(), [&](std::size_t i) { return lab_distance(source_bands[i], b[i]); });
    // Float addition depends on order, so a sum split over threads could vary in its last bits;
    // double also keeps small distances from being lost in a large total.
    double sum = 0.0;
    for (float v : d) sum += static_cast<double>(v);
    // An empty picture divides 0 by 1 and scores 0 instead of NaN.
    const double n = static_cast<double>(source_bands.size() > 0 ? source_bands.size() : 1);
    return static_cast<float>(sum / n);
}

float palette_error(const RgbImage& source, const IndexImage& indexes, const Rgb16& palette,
                    std::uint32_t scale_x, std::uint32_t scale_y) {
    // Width and height are compared here because the overload below receives the source as a bare
    // run of values: a 4 x 2 and a 2 x 4 picture both have 8 pixels and would pass its size check.
    ensure(indexes.w == source.w && indexes.h == source.h && indexes.pixels.size() == source.pixels.size(),
           "palette_error: the index picture's size differs from the source's");
    ensure(source.pixels.size() == source.w * source.h, "picture size does not match its width and height");
    return palette_error(metric_bands(source, scale_x, scale_y, METRIC_BANDS), indexes, palette, scale_x, scale_y);
}

} // namespace vardello
