#include "quantize/nearest.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/parallel.hpp"
#include "colour/lab.hpp"
#include "colour/lab_lanes.hpp"
#include "colour/srgb.hpp"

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

PaletteChannels palette_channels(const LabPalette& palette) {
    PaletteChannels out;
    for (std::size_t n = 0; n < 16; ++n) {
        out.l[n] = palette[n].l;
        out.a[n] = palette[n].a;
        out.b[n] = palette[n].b;
    }
    return out;
}

std::uint8_t nearest_allowed_colour(const Lab& p, ColourSet set, const PaletteChannels& palette) {
    if (set == 0) return 0;
    // Plain arrays that the compiler turns into vector arithmetic: each distance is the same
    // sum, in the same order, as lab_distance2.
    std::array<float, 16> d;
    for (std::size_t n = 0; n < 16; ++n) {
        const float dl = p.l - palette.l[n];
        const float da = p.a - palette.a[n];
        const float db = p.b - palette.b[n];
        d[n] = (dl * dl + da * da) + db * db;
    }
    // The scan keeps the first allowed colour whatever its distance and then replaces it only
    // on a strictly smaller one, so the lowest number wins ties and a NaN first distance holds.
    const unsigned first = static_cast<unsigned>(std::countr_zero(set));
    unsigned best = first;
    float best_d = d[first];
    for (unsigned n = first + 1; n < 16; ++n) {
        const bool smaller = ((set >> n) & 1u) != 0 && d[n] < best_d;
        best = smaller ? n : best;
        best_d = smaller ? d[n] : best_d;
    }
    return static_cast<std::uint8_t>(best);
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

namespace {

using Quad = float __attribute__((vector_size(16)));
using QuadIndex = std::int32_t __attribute__((vector_size(16)));

// nearest_allowed_colour for four colours at once, one lane each (channel planes l, a, b): every
// lane does the same IEEE single operations in the same order as the one-colour search (set not
// empty).
std::array<std::uint8_t, 4> nearest_allowed_colours(Quad l, Quad a, Quad b, ColourSet set,
                                                   const PaletteChannels& palette) {
    const auto distance = [&](unsigned n) {
        const Quad dl = l - palette.l[n];
        const Quad da = a - palette.a[n];
        const Quad db = b - palette.b[n];
        return (dl * dl + da * da) + db * db;
    };
    const unsigned first = static_cast<unsigned>(std::countr_zero(set));
    QuadIndex best = QuadIndex{} + static_cast<std::int32_t>(first);
    Quad best_d = distance(first);
    for (unsigned n = first + 1; n < 16; ++n) {
        if (((set >> n) & 1u) == 0) continue;
        const Quad d = distance(n);
        const QuadIndex smaller = d < best_d;
        best = smaller ? QuadIndex{} + static_cast<std::int32_t>(n) : best;
        best_d = smaller ? d : best_d;
    }
    return {static_cast<std::uint8_t>(best[0]), static_cast<std::uint8_t>(best[1]), static_cast<std::uint8_t>(best[2]),
            static_cast<std::uint8_t>(best[3])};
}

// srgb_to_lab of four colours given as their linear channels (`linear[c][k]`: channel c of
// colour k) and their values, one a lane.
void lab_of_four(const std::array<Quad, 3>& linear, const std::array<Rgb, 4>& colours, Quad& l, Quad& a, Quad& b) {
#if defined(__SSE2__)
    if (linear_rgb_to_lab_lanes(linear[0], linear[1], linear[2], l, a, b)) return;
#else
    (void)linear;
#endif
    for (int k = 0; k < 4; ++k) {
        const Lab lab = srgb_to_lab(colours[static_cast<std::size_t>(k)]);
        l[k] = lab.l;
        a[k] = lab.a;
        b[k] = lab.b;
    }
}

// Marks in the first pass of quantize_nearest_rows: the pixel takes its left or upper neighbour's
// colour (never a colour number).
constexpr std::uint8_t kAsLeft = 0xFF;
constexpr std::uint8_t kAsAbove = 0xFE;

} // namespace

void quantize_nearest_rows(std::span<const Rgb> rows, std::size_t w, const PaletteChannels& channels, ColourSet set,
                           std::span<std::uint8_t> out) {
    ensure(out.size() == rows.size() && (w == 0 ? rows.empty() : rows.size() % w == 0),
           "quantised rows do not match their pixels");
    if (set == 0) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        return;
    }
    // As quantize_nearest: a pixel equal to its left or upper neighbour takes its colour. The
    // others are searched four at a time; the neighbours' colours are copied in a second pass.
    const auto same = [&](std::size_t i, std::size_t j) { return std::memcmp(&rows[i], &rows[j], sizeof(Rgb)) == 0; };
    const SrgbToLinear& table = build_srgb_to_linear();
    std::array<std::size_t, 4> at{};
    std::array<Rgb, 4> colours{};
    std::array<Quad, 3> linear{};
    std::size_t pending = 0;
    const auto search = [&] {
        // Lanes left over take the first colour again.
        for (std::size_t k = pending; k < 4; ++k) {
            colours[k] = colours[0];
            for (std::size_t c = 0; c < 3; ++c) linear[c][k] = linear[c][0];
        }
        Quad l, a, b;
        lab_of_four(linear, colours, l, a, b);
        const std::array<std::uint8_t, 4> found = nearest_allowed_colours(l, a, b, set, channels);
        for (std::size_t k = 0; k < pending; ++k) out[at[k]] = found[k];
        pending = 0;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i % w > 0 && same(i, i - 1)) {
            out[i] = kAsLeft;
        } else if (i >= w && same(i, i - w)) {
            out[i] = kAsAbove;
        } else {
            at[pending] = i;
            colours[pending] = rows[i];
            for (std::size_t c = 0; c < 3; ++c) linear[c][pending] = srgb_to_linear(table, rows[i][c]);
            if (++pending == 4) search();
        }
    }
    if (pending > 0) search();
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == kAsLeft) {
            out[i] = out[i - 1];
        } else if (out[i] == kAsAbove) {
            out[i] = out[i - w];
        }
    }
}

std::vector<std::uint8_t> quantize_nearest(const RgbImage& pixels, const LabPalette& palette,
                                           std::span<const ColourSet> allowed) {
    check_pixel_inputs(pixels, allowed, {});
    std::vector<std::uint8_t> out(pixels.pixels.size(), 0);
    const PaletteChannels channels = palette_channels(palette);
    const std::size_t w = pixels.w;
    if (w == 0) return out;
    // An enlarged picture repeats its pixels: one that equals, bit for bit and under the same
    // set, its left or upper neighbour takes that neighbour's colour without a search. A task
    // takes several rows, so that most rows have the one above them at hand.
    const auto same = [&](std::size_t i, std::size_t j) {
        return std::memcmp(&pixels.pixels[i], &pixels.pixels[j], sizeof(Rgb)) == 0 &&
               pixel_set(allowed, i) == pixel_set(allowed, j);
    };
    parallel::for_each_chunk(pixels.h, std::max<std::size_t>(8, kPixelChunk / w), [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y)
            for (std::size_t x = 0, i = y * w; x < w; ++x, ++i) {
                if (x > 0 && same(i, i - 1)) {
                    out[i] = out[i - 1];
                } else if (y > begin && same(i, i - w)) {
                    out[i] = out[i - w];
                } else {
                    out[i] = nearest_allowed_colour(srgb_to_lab(pixels.pixels[i]), pixel_set(allowed, i), channels);
                }
            }
    });
    return out;
}

} // namespace vardello
