#include "frame/resample.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "error.hpp"
#include "frame/srgb_linear.hpp"
#include "parallel.hpp"
#include "saturate.hpp"

namespace vardello {

double lanczos3_kernel(double x) {
    if (!(std::fabs(x) < 3.0)) return 0.0;
    auto sinc = [](double t) {
        if (t == 0.0) return 1.0;
        const double a = std::numbers::pi * t;
        return std::sin(a) / a;
    };
    return sinc(x) * sinc(x / 3.0);
}

double triangle_kernel(double x) { return std::fmax(1.0 - std::fabs(x), 0.0); }

double box_kernel(double x) { return (x >= -0.5 && x < 0.5) ? 1.0 : 0.0; }

namespace {

Contribution single(std::uint64_t at) { return Contribution{{1.0f}, at, 0, 1}; }

Contribution box_contribution(double c, double d, double length) {
    const double lo = c - d / 2.0;
    const double hi = c + d / 2.0;
    std::uint64_t first = saturate_cast<std::uint64_t>(std::fmax(std::floor(lo), 0.0));
    std::uint64_t last = saturate_cast<std::uint64_t>(std::fmin(std::ceil(hi), length));
    if (last < first) last = first;
    // Pixels touched only by rounding noise at either end are not part of the area.
    while (last - first >= 2 && hi - static_cast<double>(last - 1) <= 1e-9) --last;
    while (last - first >= 2 && static_cast<double>(first) + 1.0 - lo <= 1e-9) ++first;
    std::vector<double> raw;
    raw.reserve(last - first);
    double sum = 0.0;
    for (std::uint64_t k = first; k < last; ++k) {
        const double kd = static_cast<double>(k);
        const double weight = std::fmax(std::fmin(hi, kd + 1.0) - std::fmax(lo, kd), 0.0);
        raw.push_back(weight);
        sum += weight;
    }
    if (!(sum > 0.0)) return single(saturate_cast<std::uint64_t>(std::floor(c)));
    Contribution out;
    out.start = first;
    out.weights.reserve(raw.size());
    for (double weight : raw) out.weights.push_back(static_cast<float>(weight / sum));
    out.core_start = 0;
    out.core_end = out.weights.size();
    return out;
}

Contribution kernel_contribution(double c, double d, double length, double (*kernel)(double), double support) {
    const double scale = std::fmax(d, 1.0);
    const double radius = support * scale;
    const std::uint64_t left = saturate_cast<std::uint64_t>(std::fmax(std::floor(c - radius + 0.5), 0.0));
    std::uint64_t right = saturate_cast<std::uint64_t>(std::fmin(std::floor(c + radius + 0.5), length));
    if (right < left) right = left;
    std::vector<double> raw;
    raw.reserve(right - left);
    double sum = 0.0;
    bool core_found = false;
    std::uint64_t core_start = 0;
    std::uint64_t core_end = 0;
    for (std::uint64_t k = left; k < right; ++k) {
        const double offset = static_cast<double>(k) + 0.5 - c;
        const double weight = kernel(offset / scale);
        raw.push_back(weight);
        sum += weight;
        if (std::fabs(offset) < scale) {
            if (!core_found) core_start = k - left;
            core_found = true;
            core_end = k - left + 1;
        }
    }
    Contribution out;
    out.start = left;
    out.weights.reserve(raw.size());
    for (double weight : raw) out.weights.push_back(static_cast<float>(sum != 0.0 ? weight / sum : weight));
    if (core_found) {
        out.core_start = core_start;
        out.core_end = core_end;
    } else {
        out.core_start = 0;
        out.core_end = out.weights.size();
    }
    return out;
}

} // namespace

std::vector<Contribution> resample_contributions(std::uint64_t length, std::size_t n, Filter kind, double s0,
                                                 double s1) {
    std::vector<Contribution> out(n);
    if (n == 0) return out;
    const double len = static_cast<double>(length);
    const double d = (s1 - s0) / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double c = s0 + (static_cast<double>(i) + 0.5) * d;
        // A NaN centre lies nowhere in the source.
        if (!(c >= 0.0 && c < len)) continue;
        switch (kind) {
        case Filter::nearest:
            out[i] = single(saturate_cast<std::uint64_t>(std::floor(c)));
            break;
        case Filter::box:
        case Filter::majority:
            out[i] = box_contribution(c, d, len);
            break;
        case Filter::bilinear:
            out[i] = kernel_contribution(c, d, len, triangle_kernel, 1.0);
            break;
        case Filter::lanczos:
        case Filter::lanczosclean:
            out[i] = kernel_contribution(c, d, len, lanczos3_kernel, 3.0);
            break;
        }
    }
    return out;
}

namespace {

// Pictures this stage makes are bounded by the callers (working sizes times six at most); a
// product beyond this is a broken contract, not a picture.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 31;

void check_size(std::size_t w, std::size_t h) {
    ensure(w == 0 || h <= kMaxPixels / w, "resampled picture too large");
}

// The source rows the down contributions read: [first, end).
struct RowSpan {
    std::size_t first = 0;
    std::size_t end = 0;
};

RowSpan used_span(const std::vector<Contribution>& contributions) {
    RowSpan span{std::numeric_limits<std::size_t>::max(), 0};
    for (const Contribution& c : contributions) {
        if (c.weights.empty()) continue;
        span.first = std::min<std::size_t>(span.first, c.start);
        span.end = std::max<std::size_t>(span.end, c.start + c.weights.size());
    }
    if (span.end <= span.first) return RowSpan{};
    return span;
}

// One source row as the contributions read it: linear light when asked, else the values.
void row_values(const RgbImage& source, std::size_t y, RowSpan columns, bool linear, std::vector<Rgb>& out) {
    out.resize(source.w);
    const Rgb* row = source.pixels.data() + y * source.w;
    for (std::size_t x = columns.first; x < columns.end; ++x) {
        if (linear) {
            for (std::size_t ch = 0; ch < 3; ++ch) out[x][ch] = srgb_to_linear(row[x][ch]);
        } else {
            out[x] = row[x];
        }
    }
}

Rgb weighted_sum(const Contribution& c, const Rgb* values, std::size_t stride) {
    Rgb acc = {0.0f, 0.0f, 0.0f};
    const Rgb* p = values + c.start * stride;
    for (float weight : c.weights) {
        for (std::size_t ch = 0; ch < 3; ++ch) acc[ch] += weight * (*p)[ch];
        p += stride;
    }
    return acc;
}

// Limits each channel of `value` to the range of the core values of the contribution.
Rgb clamp_to_core(Rgb value, const Contribution& c, const Rgb* values, std::size_t stride) {
    if (c.core_end <= c.core_start) return value;
    Rgb lo = values[(c.start + c.core_start) * stride];
    Rgb hi = lo;
    for (std::uint64_t k = c.core_start + 1; k < c.core_end; ++k) {
        const Rgb& v = values[(c.start + k) * stride];
        for (std::size_t ch = 0; ch < 3; ++ch) {
            lo[ch] = std::min(lo[ch], v[ch]);
            hi[ch] = std::max(hi[ch], v[ch]);
        }
    }
    for (std::size_t ch = 0; ch < 3; ++ch) value[ch] = std::clamp(value[ch], lo[ch], hi[ch]);
    return value;
}

constexpr std::size_t kRowChunk = 8;

} // namespace

RgbImage resample_rgb(const RgbImage& source, const FrameWindow& window, std::size_t w, std::size_t h,
                      Filter filter, Rgb fill, bool linear) {
    check_size(w, h);
    ensure(source.pixels.size() == source.w * source.h, "resample source buffer does not match its size");
    const bool clean = filter == Filter::lanczosclean;
    const Filter kind = clean ? Filter::lanczos : (filter == Filter::majority ? Filter::box : filter);
    const auto across = resample_contributions(source.w, w, kind, window.x0, window.x1);
    const auto down = resample_contributions(source.h, h, kind, window.y0, window.y1);
    const RowSpan rows = used_span(down);
    const RowSpan columns = used_span(across);

    // Pass 1: every used source row resampled across.
    const std::size_t rows_used = rows.end - rows.first;
    std::vector<Rgb> mid(rows_used * w, Rgb{0.0f, 0.0f, 0.0f});
    parallel::for_each_chunk(rows_used, kRowChunk, [&](std::size_t begin, std::size_t end) {
        std::vector<Rgb> values;
        for (std::size_t r = begin; r < end; ++r) {
            row_values(source, rows.first + r, columns, linear, values);
            Rgb* out = mid.data() + r * w;
            for (std::size_t i = 0; i < w; ++i) {
                const Contribution& c = across[i];
                if (c.weights.empty()) continue;
                Rgb v = weighted_sum(c, values.data(), 1);
                if (clean) v = clamp_to_core(v, c, values.data(), 1);
                out[i] = v;
            }
        }
    });

    // Pass 2: down the columns of the intermediate rows.
    RgbImage out(w, h, fill);
    parallel::for_each_index(h, [&](std::size_t j) {
        const Contribution& c = down[j];
        if (c.weights.empty()) return;
        Contribution local = c;
        local.start -= rows.first;
        Rgb* row = out.pixels.data() + j * w;
        for (std::size_t i = 0; i < w; ++i) {
            if (across[i].weights.empty()) continue;
            const Rgb* column = mid.data() + i;
            Rgb v = weighted_sum(local, column, w);
            if (clean) v = clamp_to_core(v, local, column, w);
            for (std::size_t ch = 0; ch < 3; ++ch) {
                v[ch] = linear ? linear_to_srgb(v[ch]) : std::clamp(v[ch], 0.0f, 255.0f);
            }
            row[i] = v;
        }
    });
    return out;
}

RgbImage resample_picture(const RgbImage& source, const FrameWindow& window, std::size_t w, std::size_t h,
                          Filter filter, Rgb fill) {
    if (filter != Filter::lanczos) return resample_rgb(source, window, w, h, filter, fill, true);
    check_size(w, h);
    ensure(source.pixels.size() == source.w * source.h, "resample source buffer does not match its size");
    const auto across = resample_contributions(source.w, w, Filter::lanczos, window.x0, window.x1);
    const auto down = resample_contributions(source.h, h, Filter::lanczos, window.y0, window.y1);
    const RowSpan rows = used_span(down);
    const RowSpan columns = used_span(across);

    // Pass 1 keeps three results per column: linear, linear clamped to the core, and gamma space.
    const std::size_t rows_used = rows.end - rows.first;
    std::vector<Rgb> lin(rows_used * w, Rgb{0.0f, 0.0f, 0.0f});
    std::vector<Rgb> cln(rows_used * w, Rgb{0.0f, 0.0f, 0.0f});
    std::vector<Rgb> raw(rows_used * w, Rgb{0.0f, 0.0f, 0.0f});
    parallel::for_each_chunk(rows_used, kRowChunk, [&](std::size_t begin, std::size_t end) {
        std::vector<Rgb> values;
        for (std::size_t r = begin; r < end; ++r) {
            const std::size_t y = rows.first + r;
            row_values(source, y, columns, true, values);
            const Rgb* source_row = source.pixels.data() + y * source.w;
            for (std::size_t i = 0; i < w; ++i) {
                const Contribution& c = across[i];
                if (c.weights.empty()) continue;
                const Rgb l = weighted_sum(c, values.data(), 1);
                lin[r * w + i] = l;
                cln[r * w + i] = clamp_to_core(l, c, values.data(), 1);
                raw[r * w + i] = weighted_sum(c, source_row, 1);
            }
        }
    });

    RgbImage out(w, h, fill);
    parallel::for_each_index(h, [&](std::size_t j) {
        const Contribution& c = down[j];
        if (c.weights.empty()) return;
        Contribution local = c;
        local.start -= rows.first;
        Rgb* row = out.pixels.data() + j * w;
        for (std::size_t i = 0; i < w; ++i) {
            if (across[i].weights.empty()) continue;
            const Rgb l = weighted_sum(local, lin.data() + i, w);
            const Rgb cl = clamp_to_core(weighted_sum(local, cln.data() + i, w), local, cln.data() + i, w);
            const Rgb s = weighted_sum(local, raw.data() + i, w);
            Rgb v;
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const float linear_light = linear_to_srgb(l[ch]);
                const float clamped = linear_to_srgb(cl[ch]);
                const float gamma_space = std::clamp(s[ch], 0.0f, 255.0f);
                v[ch] = std::clamp(linear_light, std::min(gamma_space, clamped), std::max(gamma_space, clamped));
            }
            row[i] = v;
        }
    });
    return out;
}

} // namespace vardello
