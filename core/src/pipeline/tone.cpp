/*
 * Adjusts a picture's tone in Lab and converts it back to RGB. Lightness is lifted out into a
 * plane of its own, sharpened there against a blurred copy, and then joined with a and b again in
 * a single pass over the pixels. That pass runs in a fixed order: gamma, contrast and brightness,
 * black point, hue, saturation. Rows and pixels are worked in parallel chunks, each writing only
 * its own part of the output.
 */
#include "pipeline/tone.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/lab.hpp"

namespace vardello {
namespace {

constexpr std::size_t kBlurRowChunk = 16;
constexpr std::size_t kTonePixelChunk = 4096;

// Weights for offsets -radius to +radius, with the centre at index radius. Sigma 1 gives radius 4
// and 9 taps. Sigma must be above zero, since it divides the exponent.
std::vector<float> gaussian_taps(float sigma, std::size_t& radius) {
    radius = static_cast<std::size_t>(std::ceil(4.0f * sigma));
    std::vector<float> taps(2 * radius + 1);
    float sum = 0.0f;
    for (std::size_t k = 0; k < taps.size(); ++k) {
        const float i = static_cast<float>(static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(radius));
        taps[k] = std::exp(-(i * i) / (2.0f * sigma * sigma));
        sum += taps[k];
    }
    // Scaled to a sum of 1, so that blurring a flat area leaves its level as it was, up to
    // rounding.
    for (float& t : taps) t /= sum;
    return taps;
}

} // namespace

bool tone_is_neutral(const Tone& tone) {
    return tone.brightness == 0.0f && tone.contrast == 1.0f && tone.gamma == 1.0f && tone.saturation == 1.0f &&
           tone.hue == 0.0f && tone.sharpen == 0.0f && tone.black == 0.0f;
}

std::vector<float> gaussian_blur_plane(const std::vector<float>& plane, std::size_t w, std::size_t h, float sigma) {
    ensure(plane.size() == w * h, "blur plane size does not match its dimensions");
    // An empty plane has to leave here: clamp_index would otherwise get an upper bound of -1,
    // below its lower bound.
    if (plane.empty()) return {};
    std::size_t r = 0;
    const std::vector<float> taps = gaussian_taps(sigma, r);
    // Repeats the border sample for positions beyond the plane: -3 becomes 0, and n + 2 becomes n
    // - 1.
    const auto clamp_index = [](std::ptrdiff_t i, std::size_t n) {
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1));
    };
    std::vector<float> across(plane.size());
    parallel::for_each_chunk(h, kBlurRowChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const float* row = plane.data() + y * w;
            for (std::size_t x = 0; x < w; ++x) {
                float sum = 0.0f;
                for (std::size_t k = 0; k < taps.size(); ++k) {
                    const std::ptrdiff_t sx =
                        static_cast<std::ptrdiff_t>(x + k) - static_cast<std::ptrdiff_t>(r);
                    sum += taps[k] * row[clamp_index(sx, w)];
                }
                across[y * w + x] = sum;
            }
        }
    });
    // The vertical pass reads rows of `across` that other chunks wrote, so it can't be merged with
    // the horizontal pass above.
    std::vector<float> out(plane.size());
    parallel::for_each_chunk(h, kBlurRowChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                float sum = 0.0f;
                for (std::size_t k = 0; k < taps.size(); ++k) {
                    const std::ptrdiff_t sy =
                        static_cast<std::ptrdiff_t>(y + k) - static_cast<std::ptrdiff_t>(r);
                    sum += taps[k] * across[clamp_index(sy, h) * w + x];
                }
                out[y * w + x] = sum;
            }
        }
    });
    return out;
}

RgbImage apply_tone(const RgbImage& picture, const Tone& tone) {
    // Leaving early also spares a neutral picture the rounding of a trip to Lab and back.
    if (tone_is_neutral(tone)) return picture;
    const std::vector<Lab> lab = picture_to_lab(picture);
    std::vector<float> lightness(lab.size());
    for (std::size_t i = 0; i < lab.size(); ++i) lightness[i] = lab[i].l;
    if (tone.sharpen != 0.0f) {
        const std::vector<float> blurred = gaussian_blur_plane(lightness, picture.w, picture.h, 1.0f);
        for (std::size_t i = 0; i < lightness.size(); ++i) {
            // Pushes lightness away from its local mean: 60 over a blurred 50 with sharpen 0.5
            // becomes 65. Updating in place is fine because `blurred` was finished from the old
            // values.
            lightness[i] = lightness[i] + tone.sharpen * (lightness[i] - blurred[i]);
        }
    }
    const float radians = tone.hue * (std::numbers::pi_v<float> / 180.0f);
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    RgbImage out(picture.w, picture.h);
    parallel::for_each_chunk(lab.size(), kTonePixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            float l = lightness[i];
            float a = lab[i].a;
            float b = lab[i].b;
            // Clamped first, because a negative base with a fractional exponent gives NaN. Gamma 2
            // lifts 25 to 100 * sqrt(0.25) = 50.
            if (tone.gamma != 1.0f) l = 100.0f * std::pow(std::min(100.0f, std::max(0.0f, l)) / 100.0f, 1.0f / tone.gamma);
            // Contrast turns about mid lightness 50: l = 60, contrast 1.5 and brightness 0.2 give
            // 15 + 50 + 10 = 75. The result may leave 0-100 and is bounded further down.
            float x = (l - 50.0f) * tone.contrast + 50.0f + tone.brightness * 50.0f;
            if (tone.black > 0.0f) {
                const float cut = 100.0f * tone.black;
                // Stretches what lies above the cut back over the full range: black 0.1 cuts at
                // 10, so 55 becomes 45 * 100 / 90 = 50 and 100 stays 100.
                x = x < cut ? 0.0f : (x - cut) * 100.0f / (100.0f - cut);
            }
            if (tone.hue != 0.0f) {
                const float turned_a = a * c - b * s;
                const float turned_b = a * s + b * c;
                a = turned_a;
                b = turned_b;
            }
            // Written as pure black, since a and b left over at zero lightness could still tint
            // the pixel.
            if (x <= 0.0f) {
                out.pixels[i] = Rgb{0.0f, 0.0f, 0.0f};
                continue;
            }
            out.pixels[i] = lab_to_srgb(Lab{std::min(x, 100.0f), a * tone.saturation, b * tone.saturation});
        }
    });
    return out;
}

} // namespace vardello
