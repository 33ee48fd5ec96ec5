#include "optimize/model.hpp"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>

#include "base/error.hpp"
#include "base/parallel.hpp"

#include "colour/lab_lanes.hpp"


namespace vardello {

namespace {

float channel_of(const Opponent& o, std::size_t k) {
    return k == 0 ? o.o1 : k == 1 ? o.o2 : o.o3;
}

MetricComponent make_component(float weight, float sigma, std::uint32_t scale_x, std::uint32_t scale_y,
                               std::size_t width, std::size_t height) {
    MetricComponent c;
    c.kernel_x = gaussian_kernel(sigma, static_cast<float>(scale_x));
    c.kernel_x_reversed.assign(c.kernel_x.rbegin(), c.kernel_x.rend());
    c.kernel_y = gaussian_kernel(sigma, static_cast<float>(scale_y));
    c.norm_x = border_weights(c.kernel_x, width);
    c.norm_y = border_weights(c.kernel_y, height);
    c.weight = weight;
    return c;
}

// The Lab transfer's slope (lab_f's, 1 / 7.787 below its knee and a cube root's above) never
// exceeds this.
constexpr float kSteepest = 7.8f;
// Far more than the rounding of one pixel's distance, worked out twice, can differ from the
// exact value (a few units in the last place of numbers of a few hundred).
constexpr float kDistanceSlack = 0.01f;
// What the first-order floor of a pixel's change leaves for the rounding of both distances (as
// kDistanceSlack), the step of the Lab transfer at its knee and a direction too short to use.
constexpr float kFirstOrderSlack = 0.012f;
// Opponent values beyond this are left unbounded (no pruning near them).
constexpr float kLargestOpponent = 8.0f;

constexpr std::array<float, 3> kWhite = {0.9505f, 1.0f, 1.089f};

// Pixel i's first-order floor for the model's current planes. With v the pixel's Lab colour
// less its source's and u = v / |v|, the distance |v + dLab| is at least |v| + u . dLab (the
// distance is convex), and u . dLab is h . df for the changes df of the Lab transfer f of the
// three channels (h is u through the Lab matrix). Each df_c is f's slope at t_c times the
// channel's move plus a rest of at most half the largest |f''| over the move times the move
// squared, plus the tiny difference of f's two pieces' slopes at the knee (under 1e-4) times the
// move, which the caller bounds with h's largest sizes (500, 816, 200). Moving
// by at most 0.45 max(t, knee), t stays above max(0.55 t, knee) wherever f is the cube root, so
// |f''| stays under (2/9) max(0.55 t, knee)^(-5/3). The constant the caller subtracts covers the
// knee's step, the rounding and a v too short for its direction to be used.
void refresh_transfer_bounds(MetricModel& model, std::size_t i) {
    const float o[3] = {model.planes[0][i], model.planes[1][i], model.planes[2][i]};
    bool usable = true;
    for (const float v : o) usable = usable && std::fabs(v) <= kLargestOpponent;
    TransferBounds& b = model.transfer;
    if (!usable) {
        // A span below every move leaves only the steepest slope.
        for (std::size_t c = 0; c < 3; ++c) {
            b.gradient[c][i] = 0.0f;
            b.span[c][i] = -1.0f;
            b.curvature[c][i] = 0.0f;
        }
        return;
    }
    const auto& m = model.inverse;
    constexpr double kKnee = static_cast<double>(0.008856f);
    constexpr double kLinearSlope = static_cast<double>(7.787f);
    constexpr double kLinearOffset = static_cast<double>(0.13793103f);
    std::array<double, 3> f{}, slope{}, curvature{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double t = ((static_cast<double>(m[3 * c]) * static_cast<double>(o[0]) +
                           static_cast<double>(m[3 * c + 1]) * static_cast<double>(o[1])) +
                          static_cast<double>(m[3 * c + 2]) * static_cast<double>(o[2])) /
                         static_cast<double>(kWhite[c]);
        const double root = t > kKnee ? std::cbrt(t) : 0.0;
        f[c] = t > kKnee ? root : kLinearSlope * t + kLinearOffset;
        slope[c] = t > kKnee ? 1.0 / (3.0 * root * root) : kLinearSlope;
        // max(0.55 t, knee)^(1/3), then its -5th power.
        const double low = std::max(t > kKnee ? std::cbrt(0.55) * root : 0.0, std::cbrt(kKnee));
        curvature[c] = (2.0 / 9.0) / (low * low * low * low * low);
        b.span[c][i] = static_cast<float>(0.45 * std::max(t, kKnee) * (1.0 - 1e-5));
    }
    const Lab& s = model.source_lab[i];
    const double v[3] = {116.0 * f[1] - 16.0 - static_cast<double>(s.l), 500.0 * (f[0] - f[1]) - static_cast<double>(s.a),
                         200.0 * (f[1] - f[2]) - static_cast<double>(s.b)};
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    std::array<double, 3> u{};
    if (length >= 0.001)
        for (std::size_t k = 0; k < 3; ++k) u[k] = v[k] / length * (1.0 - 1e-12);  // |u| <= 1 after rounding
    const std::array<double, 3> h = {500.0 * u[1], 116.0 * u[0] - 500.0 * u[1] + 200.0 * u[2], -200.0 * u[2]};
    for (std::size_t k = 0; k < 3; ++k) {
        double g = 0.0;
        for (std::size_t c = 0; c < 3; ++c)
            g += h[c] * slope[c] * static_cast<double>(m[3 * c + k]) / static_cast<double>(kWhite[c]);
        b.gradient[k][i] = static_cast<float>(g);
    }
    for (std::size_t c = 0; c < 3; ++c) {
        b.curvature[c][i] = static_cast<float>(std::fabs(h[c]) * curvature[c] * 0.5 * 1.01);
    }
}

// Four floats worked on side by side, each lane with the same operations as scalar code.
using Lanes = float __attribute__((vector_size(16)));
using LaneBits = std::uint32_t __attribute__((vector_size(16)));
// The same in memory, at any float's address.
using LanesInMemory = float __attribute__((vector_size(16), aligned(4), may_alias));

Lanes lanes_of(float v) { return Lanes{v, v, v, v}; }
Lanes load(const float* p) { return *reinterpret_cast<const LanesInMemory*>(p); }
void store(float* p, Lanes v) { *reinterpret_cast<LanesInMemory*>(p) = v; }

Lanes absolute(Lanes v) {
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & LaneBits{0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu});
}

// Per pixel of a row of n, from the deltas d0, d1, d2 added to the filtered opponent values:
// `bound`, an upper bound of how far its distance can move (rounding of both distances
// included), and `lower`, a floor of its change, the first-order floor where each channel stays
// within its span, otherwise (or where that is lower) -bound; both 0 where all three deltas are
// 0 (the distance is then not worked out at all). `first` is the row's first pixel.
void distance_move_bounds(const MetricModel& model, std::size_t first, const float* d0, const float* d1,
                          const float* d2, float* bound_out, float* lower_out, std::size_t n) {
    const std::array<float, 9>& m = model.inverse;
    const TransferBounds& tb = model.transfer;
    // weight[c][k]: how far channel c can move per unit of opponent channel k (the white's
    // division and its rounding included); steep[k]: the Lab distance per unit of opponent
    // channel k at the steepest slope, from |dL| + |da| + |db| <= 500 |dfx| + 816 |dfy| + 200 |dfz|.
    std::array<std::array<Lanes, 3>, 3> weight;
    std::array<Lanes, 3> steep;
    for (std::size_t k = 0; k < 3; ++k) {
        double lab = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            const double w = std::fabs(static_cast<double>(m[3 * c + k])) / static_cast<double>(kWhite[c]) * 1.0002;
            weight[c][k] = lanes_of(static_cast<float>(w));
            lab += (c == 0 ? 500.0 : c == 1 ? 816.0 : 200.0) * w;
        }
        steep[k] = lanes_of(static_cast<float>(lab * static_cast<double>(kSteepest) * 1.0002));
    }
    const std::array<Lanes, 3> kink = {lanes_of(500e-4f), lanes_of(816e-4f), lanes_of(200e-4f)};
    const auto at = [&](const std::array<std::vector<float>, 3>& planes, std::size_t i, bool one) {
        return one ? std::array<Lanes, 3>{lanes_of(planes[0][i]), lanes_of(planes[1][i]), lanes_of(planes[2][i])}
                   : std::array<Lanes, 3>{load(planes[0].data() + i), load(planes[1].data() + i),
                                          load(planes[2].data() + i)};
    };
    const auto bound = [&](Lanes v0, Lanes v1, Lanes v2, std::size_t i, bool one, Lanes& lower) {
        // The change each plane really takes: the delta and the rounding of adding it.
        const Lanes e0 = absolute(v0), e1 = absolute(v1), e2 = absolute(v2);
        const Lanes a0 = e0 * lanes_of(1.0001f) + lanes_of(1e-6f);
        const Lanes a1 = e1 * lanes_of(1.0001f) + lanes_of(1e-6f);
        const Lanes a2 = e2 * lanes_of(1.0001f) + lanes_of(1e-6f);
        const Lanes b = ((steep[0] * a0 + steep[1] * a1) + steep[2] * a2) + lanes_of(kDistanceSlack);
        const std::array<Lanes, 3> g = at(tb.gradient, i, one);
        const std::array<Lanes, 3> span = at(tb.span, i, one);
        const std::array<Lanes, 3> curve = at(tb.curvature, i, one);
        // The first-order floor, less the rounding of the deltas and of the gradient.
        const Lanes linear = (g[0] * v0 + g[1] * v1) + g[2] * v2;
        Lanes rest = ((absolute(g[0]) * (e0 * lanes_of(1.1e-3f) + lanes_of(1e-6f)) +
                       absolute(g[1]) * (e1 * lanes_of(1.1e-3f) + lanes_of(1e-6f))) +
                      absolute(g[2]) * (e2 * lanes_of(1.1e-3f) + lanes_of(1e-6f))) +
                     lanes_of(kFirstOrderSlack);
        auto within = v0 == v0;
        for (std::size_t c = 0; c < 3; ++c) {
            const Lanes move = (weight[c][0] * a0 + weight[c][1] * a1) + weight[c][2] * a2;
            rest = rest + move * (kink[c] + curve[c] * move);
            within = within & (move <= span[c]);
        }
        const Lanes first_order = linear - rest;
        const Lanes zero = lanes_of(0.0f);
        const auto moving = (v0 != zero) | (v1 != zero) | (v2 != zero);
        lower = moving ? (within & (first_order > -b) ? first_order : -b) : zero;
        return moving ? b : zero;
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes lower;
        store(bound_out + i, bound(load(d0 + i), load(d1 + i), load(d2 + i), first + i, false, lower));
        store(lower_out + i, lower);
    }
    for (; i < n; ++i) {
        Lanes lower;
        bound_out[i] = bound(lanes_of(d0[i]), lanes_of(d1[i]), lanes_of(d2[i]), first + i, true, lower)[0];
        lower_out[i] = lower[0];
    }
}

// Scratch of one worker's trials, reused from trial to trial.
struct TrialScratch {
    std::array<std::vector<float>, 3> delta;
    std::vector<float> temp;
    std::vector<float> diff;
    std::vector<float> term;
    std::vector<float> bound;
    std::vector<float> lower;
    // A batch of pixels whose terms are worked out together: rectangle places, picture
    // indexes, deltas and terms.
    std::vector<std::size_t> batch_at;
    std::vector<std::size_t> batch_pixel;
    std::array<std::vector<float>, 3> batch_delta;
    std::vector<float> batch_term;
};

TrialScratch& trial_scratch() {
    thread_local TrialScratch scratch;
    return scratch;
}

// out[i] += (a[i] * f) * b[i] for i < n, lane by lane the same operations as the scalar loop.
void add_weighted(float* __restrict out, const float* __restrict a, float f, const float* __restrict b,
                  std::size_t n) {
    std::size_t i = 0;
    const Lanes fv = lanes_of(f);
    for (; i + 4 <= n; i += 4) {
        store(out + i, load(out + i) + (load(a + i) * fv) * load(b + i));
    }
    for (; i < n; ++i) out[i] += (a[i] * f) * b[i];
}

// out[i] += a[i] * f for i < n.
void add_scaled(float* __restrict out, const float* __restrict a, float f, std::size_t n) {
    std::size_t i = 0;
    const Lanes fv = lanes_of(f);
    for (; i + 4 <= n; i += 4) {
        store(out + i, load(out + i) + load(a + i) * fv);
    }
    for (; i < n; ++i) out[i] += a[i] * f;
}

// The changes of distance of n pixels (`pixels`, with their deltas): metric_lab_with_delta less
// pixel_error, to the bit, four at a time: the same float operations lane by lane, and lab_f_lanes. Groups holding an infinite
// channel go through metric_lab_with_delta itself.
void distance_changes(const MetricModel& model, const std::size_t* pixels, const float* d0, const float* d1,
                           const float* d2, float* out, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const auto& m = model.inverse;
    const auto row = [&](std::size_t r, __m128 o1, __m128 o2, __m128 o3) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[3 * r]), o1), _mm_mul_ps(_mm_set1_ps(m[3 * r + 1]), o2)),
                          _mm_mul_ps(_mm_set1_ps(m[3 * r + 2]), o3));
    };
    for (; i + 4 <= n; i += 4) {
        alignas(16) float o[3][4];
        alignas(16) float src[3][4];
        alignas(16) float err[4];
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t p = pixels[i + k];
            o[0][k] = model.planes[0][p] + d0[i + k];
            o[1][k] = model.planes[1][p] + d1[i + k];
            o[2][k] = model.planes[2][p] + d2[i + k];
            const Lab& q = model.source_lab[p];
            src[0][k] = q.l;
            src[1][k] = q.a;
            src[2][k] = q.b;
            err[k] = model.pixel_error[p];
        }
        const __m128 o1 = _mm_load_ps(o[0]), o2 = _mm_load_ps(o[1]), o3 = _mm_load_ps(o[2]);
        const __m128 x = _mm_div_ps(row(0, o1, o2, o3), _mm_set1_ps(0.9505f));
        const __m128 y = row(1, o1, o2, o3);
        const __m128 z = _mm_div_ps(row(2, o1, o2, o3), _mm_set1_ps(1.089f));
        __m128 fx, fy, fz;
        if (!lab_f_lanes(x, fx) || !lab_f_lanes(y, fy) || !lab_f_lanes(z, fz)) {
            for (std::size_t k = 0; k < 4; ++k)
                out[i + k] = metric_lab_with_delta(model, pixels[i + k], {d0[i + k], d1[i + k], d2[i + k]}) -
                             model.pixel_error[pixels[i + k]];
            continue;
        }
        const __m128 l = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(116.0f), fy), _mm_set1_ps(16.0f));
        const __m128 a = _mm_mul_ps(_mm_set1_ps(500.0f), _mm_sub_ps(fx, fy));
        const __m128 b = _mm_mul_ps(_mm_set1_ps(200.0f), _mm_sub_ps(fy, fz));
        const __m128 dl = _mm_sub_ps(l, _mm_load_ps(src[0]));
        const __m128 da = _mm_sub_ps(a, _mm_load_ps(src[1]));
        const __m128 db = _mm_sub_ps(b, _mm_load_ps(src[2]));
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dl, dl), _mm_mul_ps(da, da)), _mm_mul_ps(db, db));
        _mm_storeu_ps(out + i, _mm_sub_ps(_mm_sqrt_ps(sum), _mm_load_ps(err)));
    }
#endif
    for (; i < n; ++i)
        out[i] = metric_lab_with_delta(model, pixels[i], {d0[i], d1[i], d2[i]}) - model.pixel_error[pixels[i]];
}

} // namespace

MetricModel build_metric_model(const RgbImage& source, const IndexImage& indexes, const Rgb16& palette,
                               std::uint32_t scale_x, std::uint32_t scale_y) {
    ensure(source.pixels.size() == source.w * source.h, "metric model: source size does not match");
    MetricModel model;
    model.width = source.w;
    model.height = source.h;
    for (std::size_t k = 0; k < 3; ++k) {
        const MetricBand& band = METRIC_BANDS[k];
        model.bands[k][0] = make_component(band.weight1, band.sigma1, scale_x, scale_y, model.width, model.height);
        model.bands[k][1] = make_component(band.weight2, band.sigma2, scale_x, scale_y, model.width, model.height);
        for (const MetricComponent& c : model.bands[k]) {
            model.radius_x = std::max(model.radius_x, c.kernel_x.size() / 2);
            model.radius_y = std::max(model.radius_y, c.kernel_y.size() / 2);
        }
    }
    const std::array<Rgb, 16> colours = palette_to_rgb(palette);
    for (std::size_t c = 0; c < 16; ++c) model.palette_opponent[c] = srgb_to_opponent(colours[c]);
    model.inverse = kOpponentInverse;
    model.source_lab = metric_bands(source, scale_x, scale_y, METRIC_BANDS);
    metric_model_error(model, indexes);
    return model;
}

void metric_model_error(MetricModel& model, const IndexImage& indexes) {
    ensure(indexes.w == model.width && indexes.h == model.height &&
               indexes.pixels.size() == model.width * model.height,
           "metric model: the index picture's size differs from the model's");
    for (std::uint8_t c : indexes.pixels) ensure(c < 16, "metric model: colour index 16 or more");
    const std::size_t n = indexes.pixels.size();
    parallel::for_each_index(3, [&](std::size_t k) {
        std::vector<float> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = channel_of(model.palette_opponent[indexes.pixels[i]], k);
        std::vector<float> plane(n, 0.0f);
        for (const MetricComponent& c : model.bands[k]) {
            const std::vector<float> b = blur_separable(values, model.width, model.height, c.kernel_x, c.kernel_y);
            for (std::size_t i = 0; i < n; ++i) plane[i] += c.weight * b[i];
        }
        model.planes[k] = std::move(plane);
    });
    model.pixel_error.assign(n, 0.0f);
    for (std::size_t c = 0; c < 3; ++c)
        for (auto* plane : {&model.transfer.gradient, &model.transfer.span, &model.transfer.curvature})
            (*plane)[c].resize(n);
    parallel::for_each_chunk(n, 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            model.pixel_error[i] = metric_lab_with_delta(model, i, {0.0f, 0.0f, 0.0f});
            refresh_transfer_bounds(model, i);
        }
    });
}

float metric_model_mean(const MetricModel& model) {
    double sum = 0.0;
    for (float e : model.pixel_error) sum += static_cast<double>(e);
    const std::size_t n = model.pixel_error.size();
    return static_cast<float>(sum / static_cast<double>(n > 0 ? n : 1));
}

float metric_lab_with_delta(const MetricModel& model, std::size_t pixel, const std::array<float, 3>& delta) {
    const Lab lab = opponent_to_lab(model.inverse, model.planes[0][pixel] + delta[0],
                                    model.planes[1][pixel] + delta[1], model.planes[2][pixel] + delta[2]);
    return lab_distance(lab, model.source_lab[pixel]);
}

std::optional<CellChange> metric_cell_change_delta(const MetricModel& model, std::size_t x, std::size_t y,
                                                   std::size_t cw, std::size_t ch,
                                                   std::span<const std::uint8_t> old_colours,
                                                   std::span<const std::uint8_t> new_colours) {
    return metric_cell_change_below(model, x, y, cw, ch, old_colours, new_colours,
                                    std::numeric_limits<float>::infinity());
}

std::optional<CellChange> metric_cell_change_below(const MetricModel& model, std::size_t x, std::size_t y,
                                                   std::size_t cw, std::size_t ch,
                                                   std::span<const std::uint8_t> old_colours,
                                                   std::span<const std::uint8_t> new_colours, float limit) {
    if (std::ranges::equal(old_colours, new_colours)) return std::nullopt;
    ensure(x <= model.width && cw <= model.width - x && y <= model.height && ch <= model.height - y,
           "metric model: cell outside the picture");
    const std::size_t common = std::min(old_colours.size(), new_colours.size());
    for (std::size_t p = 0; p < common; ++p) {
        ensure(old_colours[p] < 16 && new_colours[p] < 16, "metric model: colour index 16 or more");
    }

    const std::size_t x0 = x - std::min(x, model.radius_x);
    const std::size_t x1 = std::min(model.width, x + cw + model.radius_x);
    const std::size_t y0 = y - std::min(y, model.radius_y);
    const std::size_t y1 = std::min(model.height, y + ch + model.radius_y);
    const std::size_t rw = x1 - x0;
    const std::size_t rh = y1 - y0;
    const std::size_t cells = rw * rh;
    TrialScratch& scratch = trial_scratch();
    for (auto& d : scratch.delta) d.assign(cells, 0.0f);
    scratch.temp.resize(ch * rw);
    scratch.diff.assign(cw * ch, 0.0f);
    std::vector<float>& temp = scratch.temp;
    std::vector<float>& diff = scratch.diff;

    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t n = std::min(common, diff.size());
        for (std::size_t p = 0; p < n; ++p) {
            diff[p] = channel_of(model.palette_opponent[new_colours[p]], k) -
                      channel_of(model.palette_opponent[old_colours[p]], k);
        }
        std::vector<float>& delta = scratch.delta[k];
        for (const MetricComponent& comp : model.bands[k]) {
            const std::size_t rkx = comp.kernel_x.size() / 2;
            const std::size_t rky = comp.kernel_y.size() / 2;
            // The columns this component's spread reaches; every other one stays exactly 0,
            // and adding 0 changes no sum, so they are left out.
            const std::size_t c0 = std::max(x - std::min(x, rkx), x0);
            const std::size_t c1 = std::min(x1, x + cw + rkx);
            const std::size_t span = c1 - c0;
            // Horizontal: spread each changed pixel over the columns its kernel reaches.
            for (std::size_t r = 0; r < ch; ++r) {
                float* trow = temp.data() + r * rw;
                std::fill_n(trow + (c0 - x0), span, 0.0f);
                for (std::size_t c = 0; c < cw; ++c) {
                    const float dv = diff[r * cw + c];
                    if (dv == 0.0f) continue;
                    const std::size_t s = x + c;
                    const std::size_t m0 = std::max(s - std::min(s, rkx), x0);
                    const std::size_t m1 = std::min(model.width, s + rkx + 1);
                    // kernel_x[s + rkx - m] is kernel_x_reversed[m + rkx - s].
                    add_weighted(trow + (m0 - x0), comp.kernel_x_reversed.data() + (m0 + rkx - s), dv,
                                 comp.norm_x.data() + m0, m1 - m0);
                }
            }
            // Vertical: spread each cell row over the rows its kernel reaches.
            for (std::size_t r = 0; r < ch; ++r) {
                const float* trow = temp.data() + r * rw;
                const std::size_t t = y + r;
                const std::size_t l0 = std::max(t - std::min(t, rky), y0);
                const std::size_t l1 = std::min(model.height, t + rky + 1);
                for (std::size_t l = l0; l < l1; ++l) {
                    const float factor = (comp.weight * comp.kernel_y[t + rky - l]) * comp.norm_y[l];
                    add_scaled(delta.data() + (l - y0) * rw + (c0 - x0), trow + (c0 - x0), factor, span);
                }
            }
        }
    }

    // Each pixel's term is its new distance less its present one. Beyond the kernels' reach of
    // the pixels that change, the error stays as it is, and the term is exactly 0 (pixel_error
    // is this same expression with no delta).
    const std::array<std::vector<float>, 3>& dl = scratch.delta;
    std::vector<float>& term = scratch.term;
    term.resize(cells);
    const auto moves = [&](std::size_t at) { return dl[0][at] != 0.0f || dl[1][at] != 0.0f || dl[2][at] != 0.0f; };
    // The terms of the batch's pixels into term.
    const auto work_out_batch = [&] {
        const std::size_t n = scratch.batch_at.size();
        scratch.batch_pixel.resize(n);
        for (auto& d : scratch.batch_delta) d.resize(n);
        scratch.batch_term.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t at = scratch.batch_at[j];
            scratch.batch_pixel[j] = (y0 + at / rw) * model.width + x0 + at % rw;
            for (std::size_t k = 0; k < 3; ++k) scratch.batch_delta[k][j] = dl[k][at];
        }
        distance_changes(model, scratch.batch_pixel.data(), scratch.batch_delta[0].data(),
                         scratch.batch_delta[1].data(), scratch.batch_delta[2].data(), scratch.batch_term.data(), n);
        for (std::size_t j = 0; j < n; ++j) term[scratch.batch_at[j]] = scratch.batch_term[j];
    };

    if (limit < std::numeric_limits<float>::infinity()) {
        // The pixels in rings around the cell (rings by distance from it), near ones first:
        // the distances of the rings worked out so far, summed, plus a floor of how the rings
        // still out change them, less the rounding of the final sum, is a floor of the total.
        // Once the floor reaches the limit the change cannot be kept.
        std::vector<float>& bound = scratch.bound;
        std::vector<float>& lower = scratch.lower;
        bound.resize(cells);
        lower.resize(cells);
        const std::size_t first = y0 * model.width + x0;
        double all = 0.0;
        double all_lower = 0.0;
        std::size_t moving = 0;
        for (std::size_t j = 0; j < rh; ++j) {
            float* out = bound.data() + j * rw;
            float* low = lower.data() + j * rw;
            distance_move_bounds(model, first + j * model.width, dl[0].data() + j * rw, dl[1].data() + j * rw,
                                 dl[2].data() + j * rw, out, low, rw);
            for (std::size_t m = 0; m < rw; ++m) {
                all += static_cast<double>(out[m]);
                all_lower += static_cast<double>(low[m]);
                moving += out[m] != 0.0f ? 1 : 0;
            }
        }
        // Pixels whose bound is 0 don't move; a NaN bound counts as moving and stops pruning.
        constexpr std::array<std::size_t, 7> kRings = {0, 1, 2, 3, 6, 9, std::numeric_limits<std::size_t>::max()};
        // A float sum of n terms lies within n units of rounding of the sum of their sizes
        // (each term lies within its bound).
        const double rounding = static_cast<double>(moving + 1) * 1.2e-7;
        double known = 0.0;
        double known_size = 0.0;
        double inside = 0.0;        // the bounds of the pixels already worked out
        double inside_lower = 0.0;  // and their floors
        // (Non-finite bounds make the floor NaN or -inf, which never reaches the limit.)
        const auto out_of_reach = [&] {
            const double rest = all - inside;
            const double floor = known + (all_lower - inside_lower) - rounding * (known_size + std::fabs(rest)) -
                                 1e-9 * (all + std::fabs(all_lower));
            return floor >= static_cast<double>(limit);
        };
        if (out_of_reach()) return std::nullopt;
        std::size_t px0 = x, px1 = x, py0 = y, py1 = y;  // the worked-out rectangle (empty)
        for (const std::size_t ring : kRings) {
            const std::size_t rx0 = std::max(x - std::min(x, ring), x0);
            const std::size_t rx1 = std::min(x1, x + cw + std::min(ring, model.width));
            const std::size_t ry0 = std::max(y - std::min(y, ring), y0);
            const std::size_t ry1 = std::min(y1, y + ch + std::min(ring, model.height));
            scratch.batch_at.clear();
            for (std::size_t py = ry0; py < ry1; ++py)
                for (std::size_t px = rx0; px < rx1; ++px) {
                    if (py >= py0 && py < py1 && px >= px0 && px < px1) {
                        px = px1 - 1;  // skip the part already worked out
                        continue;
                    }
                    const std::size_t at = (py - y0) * rw + (px - x0);
                    if (moves(at)) scratch.batch_at.push_back(at);
                }
            work_out_batch();
            for (const std::size_t at : scratch.batch_at) {
                inside += static_cast<double>(bound[at]);
                inside_lower += static_cast<double>(lower[at]);
                known += static_cast<double>(term[at]);
                known_size += std::fabs(static_cast<double>(term[at]));
            }
            px0 = rx0;
            px1 = rx1;
            py0 = ry0;
            py1 = ry1;
            if (out_of_reach()) return std::nullopt;
        }
    } else {
        scratch.batch_at.clear();
        for (std::size_t at = 0; at < cells; ++at)
            if (moves(at)) scratch.batch_at.push_back(at);
        work_out_batch();
    }

    CellChange change;
    change.x0 = x0;
    change.y0 = y0;
    change.rect_w = rw;
    change.rect_h = rh;
    float total = 0.0f;
    for (std::size_t at = 0; at < cells; ++at)
        if (moves(at)) total += term[at];
    change.total = total;
    for (std::size_t k = 0; k < 3; ++k) change.delta[k].assign(dl[k].begin(), dl[k].end());
    return change;
}

void metric_commit_cell_change(MetricModel& model, const CellChange& change) {
    ensure(change.x0 <= model.width && change.rect_w <= model.width - change.x0 &&
               change.y0 <= model.height && change.rect_h <= model.height - change.y0,
           "metric model: change outside the picture");
    const std::size_t cells = change.rect_w * change.rect_h;
    for (const auto& d : change.delta) ensure(d.size() == cells, "metric model: change of the wrong size");
    for (std::size_t j = 0; j < change.rect_h; ++j) {
        for (std::size_t m = 0; m < change.rect_w; ++m) {
            const std::size_t at = j * change.rect_w + m;
            const std::size_t i = (change.y0 + j) * model.width + change.x0 + m;
            for (std::size_t k = 0; k < 3; ++k) model.planes[k][i] += change.delta[k][at];
            model.pixel_error[i] = metric_lab_with_delta(model, i, {0.0f, 0.0f, 0.0f});
            refresh_transfer_bounds(model, i);
        }
    }
}

} // namespace vardello
