/*
 * Routes a picture to nearest-colour search, threshold dithering, pair mixing or error diffusion
 * according to the dither method. The general path fits maps and kernels to the pixel step and
 * diffuses in linear light; the square path asks for 1 x 1 maps and kernels and diffuses in Lab,
 * so results can differ even at step 1 x 1. The two square pattern dithers work pixel by pixel in
 * parallel chunks, sharing read-only inputs and writing separate output elements. The dither state
 * makes the same choice by method but keeps the prepared tables for per-pixel use.
 */
#include "quantize/dispatch.hpp"

#include <algorithm>
#include <cmath>

#include "base/parallel.hpp"
#include "colour/lab.hpp"
#include "quantize/diffuse.hpp"
#include "quantize/threshold.hpp"

namespace vardello {

namespace {

// Relies on the order of the enumerators: floyd and whatever has a higher value count as
// diffusion, so a pattern method must be numbered below floyd.
bool is_diffusion(DitherMethod method) {
    return static_cast<unsigned>(method) >= static_cast<unsigned>(DitherMethod::floyd);
}

unsigned pattern_length(DitherMethod method) {
    switch (method) {
    case DitherMethod::bayer2: return 4;
    case DitherMethod::bayer8: return 32;
    default: return 16;
    }
}

} // namespace

std::vector<std::uint8_t> dither_indexes(const RgbImage& pixels, const LabPalette& palette,
                                         const Dither& dither, std::span<const ColourSet> allowed,
                                         std::span<const std::uint8_t> protect, unsigned step_x,
                                         unsigned step_y, std::span<const Lab> lab) {
    ensure(step_x >= 1 && step_y >= 1, "a pixel step is at least 1");
    switch (dither.method) {
    case DitherMethod::none:
        // Without dithering the step has no influence on the nearest colour, so both paths share
        // one branch.
        return dither_indexes_square(pixels, palette, dither, allowed, protect);
    case DitherMethod::bayer2:
    case DitherMethod::bayer4:
    case DitherMethod::bayer8:
    case DitherMethod::blue: {
        const ThresholdMatrix matrix = threshold_matrix(dither.method, step_x, step_y, dither.wide);
        return pattern_dither(pixels, palette, allowed, protect, dither.strength, dither.spread, matrix,
                              pattern_length(dither.method));
    }
    case DitherMethod::pair2:
    case DitherMethod::pair4: {
        const ThresholdMatrix matrix = threshold_matrix(dither.method, step_x, step_y, dither.wide);
        return pair_dither(pixels, palette, allowed, protect, dither.spread, matrix, step_x, step_y, lab);
    }
    default: {
        const DiffusionKernel kernel = diffusion_kernel_cached(dither.method, step_x, step_y);
        // `true` selects linear light. The error-laden values that come with the result are
        // dropped here.
        return diffuse_dither(pixels, palette, allowed, protect, kernel, dither.serpentine, true,
                              dither.strength)
            .indexes;
    }
    }
}

std::vector<std::uint8_t> dither_indexes_square(const RgbImage& pixels, const LabPalette& palette,
                                                const Dither& dither, std::span<const ColourSet> allowed,
                                                std::span<const std::uint8_t> protect) {
    switch (dither.method) {
    case DitherMethod::none:
        // quantize_nearest checks its inputs with an empty mask, so a `protect` of the wrong size
        // would go unnoticed without this call.
        check_pixel_inputs(pixels, allowed, protect);
        return quantize_nearest(pixels, palette, allowed);
    case DitherMethod::bayer2:
    case DitherMethod::bayer4:
    case DitherMethod::bayer8:
    case DitherMethod::blue:
        return ordered_dither_square(pixels, palette, allowed, protect, dither.strength,
                                     threshold_matrix(dither.method, 1, 1, dither.wide));
    case DitherMethod::pair2:
    case DitherMethod::pair4:
        return pair_dither_square(pixels, palette, allowed, protect, dither.spread,
                                  threshold_matrix(dither.method, 1, 1, dither.wide));
    default: {
        const DiffusionKernel kernel = diffusion_kernel_cached(dither.method, 1, 1);
        return diffuse_dither(pixels, palette, allowed, protect, kernel, dither.serpentine, false,
                              dither.strength)
            .indexes;
    }
    }
}

std::vector<std::uint8_t> ordered_dither_square(const RgbImage& pixels, const LabPalette& palette,
                                                std::span<const ColourSet> allowed,
                                                std::span<const std::uint8_t> protect, float strength,
                                                const ThresholdMatrix& matrix) {
    check_pixel_inputs(pixels, allowed, protect);
    check_threshold_matrix(matrix);
    std::vector<std::uint8_t> out(pixels.pixels.size(), 0);
    const std::size_t w = pixels.w;
    const PaletteChannels channels = palette_channels(palette);
    parallel::for_each_chunk(out.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const bool protected_pixel = !protect.empty() && protect[i] != 0;
            const float t = matrix.at(i % w, i / w);
            // One offset serves all three channels. At strength 1 a threshold of 0.75 adds 12 and
            // a threshold of 0 subtracts 24; a protected pixel gets 0 and so its plain nearest
            // colour.
            const float offset = protected_pixel ? 0.0f : (t - 0.5f) * 48.0f * strength;
            Rgb shifted = pixels.pixels[i];
            // Keeps the shifted channel within 0-255 before the Lab conversion: 250 + 12 becomes
            // 255.
            for (float& c : shifted) c = std::min(std::max(c + offset, 0.0f), 255.0f);
            out[i] = nearest_allowed_colour(srgb_to_lab(shifted), pixel_set(allowed, i), channels);
        }
    });
    return out;
}

std::vector<std::uint8_t> pair_dither_square(const RgbImage& pixels, const LabPalette& palette,
                                             std::span<const ColourSet> allowed,
                                             std::span<const std::uint8_t> protect, float spread,
                                             const ThresholdMatrix& matrix) {
    check_pixel_inputs(pixels, allowed, protect);
    check_threshold_matrix(matrix);
    std::vector<std::uint8_t> out(pixels.pixels.size(), 0);
    const std::size_t w = pixels.w;
    const float n = static_cast<float>(matrix.levels);
    parallel::for_each_chunk(out.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Lab p = srgb_to_lab(pixels.pixels[i]);
            const ColourSet set = pixel_set(allowed, i);
            if (!protect.empty() && protect[i] != 0) {
                out[i] = nearest_allowed_colour(p, set, palette);
                continue;
            }
            std::uint8_t best_a = 0;
            std::uint8_t best_b = 0;
            float best_h = 0.0f;
            float best_cost = 0.0f;
            bool found = false;
            for (unsigned a = 0; a < 16; ++a) {
                if (!(set & (1u << a))) continue;
                const Lab& la = palette[a];
                // Starting at `a` visits each unordered pair once and includes a colour paired
                // with itself. That pair has v = 0 and h = 0, so its cost is the plain distance,
                // and a set of one colour still finds a result.
                for (unsigned b = a; b < 16; ++b) {
                    if (!(set & (1u << b))) continue;
                    const Lab& lb = palette[b];
                    const float dl = lb.l - la.l, da = lb.a - la.a, db = lb.b - la.b;
                    const float v = dl * dl + da * da + db * db;
                    float h = 0.0f;
                    // Identical colours have no line to project on; h stays 0 and the division by
                    // zero is avoided.
                    if (v > 0.0f) {
                        const float dot = (p.l - la.l) * dl + (p.a - la.a) * da + (p.b - la.b) * db;
                        // Projects the pixel onto the line from a to b and clamps to the segment:
                        // 0 is pure a, 1 is pure b.
                        const float s = std::min(std::max(dot / v, 0.0f), 1.0f);
                        // Rounds the share of b to a multiple of 1 / levels. With 16 levels, 0.30
                        // becomes 5 / 16 = 0.3125.
                        h = std::round(s * n) / n;
                    }
                    const Lab mix{la.l + h * dl, la.a + h * da, la.b + h * db};
                    // The penalty v x spread x h x (1 - h) is zero for a pure colour and largest
                    // at an even mix, so distant colours are mixed only when that brings the
                    // result close enough. With v = 400, spread 0.1 and h = 0.5 it adds 10.
                    const float cost = lab_distance2(p, mix) + (1.0f - h) * (v * spread * h);
                    // The strict comparison lets the first pair found win a tie, so the choice
                    // does not depend on chunking.
                    if (!found || cost < best_cost) {
                        best_a = static_cast<std::uint8_t>(a);
                        best_b = static_cast<std::uint8_t>(b);
                        best_h = h;
                        best_cost = cost;
                        found = true;
                    }
                }
            }
            // A higher share lets b win against more thresholds. The strict comparison keeps a at
            // h = 0 even where the threshold is 0. For an empty set both colours are still 0, so
            // the threshold does not matter.
            out[i] = best_h > matrix.at(i % w, i / w) ? best_b : best_a;
        }
    });
    return out;
}

std::optional<DitherState> make_dither_state(const Dither& dither, const LabPalette& palette,
                                             unsigned step_x, unsigned step_y) {
    ensure(step_x >= 1 && step_y >= 1, "a pixel step is at least 1");
    // Only diffusion returns an empty optional; `none` returns a state holding monostate, so a
    // caller can tell them apart.
    if (is_diffusion(dither.method)) return std::nullopt;
    ThresholdMatrix matrix = threshold_matrix(dither.method, step_x, step_y, dither.wide);
    switch (dither.method) {
    case DitherMethod::none:
        return DitherState{std::monostate{}};
    case DitherMethod::pair2:
    case DitherMethod::pair4: {
        // Reads the levels before the matrix is moved into the state. The last argument is 0.3
        // only for pixels wider than high, such as step 2 x 1.
        PairMixTable table = pair_mix_table(palette, matrix.levels, step_x > step_y ? 0.3f : 0.0f);
        return DitherState{PairDitherState{std::move(matrix), std::move(table), dither.spread}};
    }
    default:
        return DitherState{OrderedDitherState{std::move(matrix), pattern_length(dither.method),
                                              linear_palette(palette), dither.strength * 0.5f, dither.spread}};
    }
}

float edge_gradient(std::span<const float> plane, std::size_t w, std::size_t h, std::size_t index) {
    ensure(w > 0 && h > 0 && plane.size() == w * h && index < plane.size(), "gradient outside the plane");
    const std::size_t x = index % w;
    const std::size_t y = index / w;
    // Clamped neighbours repeat the border. In a plane one pixel wide, xl and xr coincide and gx
    // is 0.
    const std::size_t xl = x > 0 ? x - 1 : 0;
    const std::size_t xr = std::min(x + 1, w - 1);
    const std::size_t yt = y > 0 ? y - 1 : 0;
    const std::size_t yb = std::min(y + 1, h - 1);
    auto v = [&](std::size_t px, std::size_t py) { return plane[py * w + px]; };
    const float gx = (v(xr, yt) + 2.0f * v(xr, y) + v(xr, yb)) - (v(xl, yt) + 2.0f * v(xl, y) + v(xl, yb));
    const float gy = (v(xl, yb) + 2.0f * v(x, yb) + v(xr, yb)) - (v(xl, yt) + 2.0f * v(x, yt) + v(xr, yt));
    // Left squared so that a caller can add several channels before taking one root. A vertical
    // step from 0 to 10 gives gx = 40 and returns 1600.
    return gx * gx + gy * gy;
}

} // namespace vardello
