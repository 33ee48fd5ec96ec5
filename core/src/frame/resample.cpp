#include "frame/resample.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "base/saturate.hpp"
#include "base/scratch.hpp"
#include "colour/srgb.hpp"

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

// The source indexes some contribution reads: the span [first, end) and, within it, which ones.
// Pass 1 skips rows nobody reads and converts only columns somebody reads (a picking filter
// reads one source pixel in a dozen when it shrinks a large source).
struct UsedIndexes {
    std::size_t first = 0;
    std::size_t end = 0;
    std::vector<char> used;

    bool contains(std::size_t i) const { return used[i - first] != 0; }
};

UsedIndexes used_indexes(const std::vector<Contribution>& contributions) {
    UsedIndexes span{std::numeric_limits<std::size_t>::max(), 0, {}};
    for (const Contribution& c : contributions) {
        if (c.weights.empty()) continue;
        span.first = std::min<std::size_t>(span.first, c.start);
        span.end = std::max<std::size_t>(span.end, c.start + c.weights.size());
    }
    if (span.end <= span.first) return UsedIndexes{};
    span.used.assign(span.end - span.first, 0);
    for (const Contribution& c : contributions) {
        if (c.weights.empty()) continue;
        std::fill_n(span.used.begin() + static_cast<std::ptrdiff_t>(c.start - span.first), c.weights.size(), 1);
    }
    return span;
}

// One source row: a pointer into a picture held as floats, or the columns the contributions read
// made into `buffer`.
const Rgb* source_row(const PictureView& source, std::size_t y, const UsedIndexes& columns,
                      std::vector<Rgb>& buffer) {
    if (const RgbImage* floats = source.floats()) return floats->pixels.data() + y * source.w;
    buffer.resize(source.w);
    if (columns.end > columns.first) source.row(y, columns.first, columns.end, buffer.data());
    return buffer.data();
}

// The columns of a source row the contributions read, in linear light.
void linear_values(const Rgb* row, std::size_t w, const UsedIndexes& columns, std::vector<Rgb>& out) {
    out.resize(w);
    const SrgbToLinear& table = build_srgb_to_linear();
    for (std::size_t x = columns.first; x < columns.end; ++x) {
        if (!columns.contains(x)) continue;
        for (std::size_t ch = 0; ch < 3; ++ch) out[x][ch] = srgb_to_linear(table, row[x][ch]);
    }
}

// One source row as the contributions read it: linear light when asked, else the values.
void row_values(const PictureView& source, std::size_t y, const UsedIndexes& columns, bool linear,
                std::vector<Rgb>& out, std::vector<Rgb>& buffer) {
    if (linear) return linear_values(source_row(source, y, columns, buffer), source.w, columns, out);
    out.resize(source.w);
    if (columns.end > columns.first) source.row(y, columns.first, columns.end, out.data());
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

// Two weighted sums over the same contribution at once (linear and gamma-encoded values): the
// two independent chains keep the processor busy, each sum still runs in order.
std::pair<Rgb, Rgb> weighted_sums(const Contribution& c, const Rgb* a, const Rgb* b) {
    Rgb acc_a = {0.0f, 0.0f, 0.0f};
    Rgb acc_b = {0.0f, 0.0f, 0.0f};
    const Rgb* pa = a + c.start;
    const Rgb* pb = b + c.start;
    for (float weight : c.weights) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            acc_a[ch] += weight * (*pa)[ch];
            acc_b[ch] += weight * (*pb)[ch];
        }
        ++pa;
        ++pb;
    }
    return {acc_a, acc_b};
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

// A row of pixels as its 3 × w channel values, for loops that treat every channel alike.
static_assert(sizeof(Rgb) == 3 * sizeof(float));
float* channels(Rgb* row) { return row->data(); }
const float* channels(const Rgb* row) { return row->data(); }

// Four channel values at a time (GCC's vector extension, one SSE register); each lane does the
// same IEEE single operations as the one-at-a-time loop, which takes the rest.
using Quad = float __attribute__((vector_size(16)));

template <class V, class S>
[[gnu::always_inline]] inline void each_value(std::size_t n, V&& vector_step, S&& scalar_step) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) vector_step(i);
    for (; i < n; ++i) scalar_step(i);
}

[[gnu::always_inline]] inline Quad quad_at(const float* p) {
    Quad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

// Pass 2 of one output row: the weighted sum of the contribution's intermediate rows for every
// column, read row by row (in memory order); each pixel's sum still runs in the contribution's
// order, as a sum down its column would.
void sum_down(const Contribution& c, std::size_t first_row, const Rgb* mid, std::size_t w,
              std::vector<Rgb>& acc) {
    acc.assign(w, Rgb{0.0f, 0.0f, 0.0f});
    float* __restrict to = channels(acc.data());
    for (std::size_t k = 0; k < c.weights.size(); ++k) {
        const float weight = c.weights[k];
        const float* __restrict src = channels(mid + (c.start - first_row + k) * w);
        const auto step = [&](std::size_t i) { to[i] += weight * src[i]; };
        each_value(
            3 * w,
            [&](std::size_t i) {
                const Quad sum = quad_at(to + i) + weight * quad_at(src + i);
                std::memcpy(to + i, &sum, sizeof sum);
            },
            step);
    }
}

// Limits every column of `acc` to the range of the contribution's core intermediate rows.
void clamp_down_to_core(const Contribution& c, std::size_t first_row, const Rgb* mid, std::size_t w,
                        std::vector<Rgb>& acc, std::vector<Rgb>& lo, std::vector<Rgb>& hi) {
    if (c.core_end <= c.core_start) return;
    const Rgb* first = mid + (c.start - first_row + c.core_start) * w;
    lo.assign(first, first + w);
    hi.assign(first, first + w);
    float* __restrict low = channels(lo.data());
    float* __restrict high = channels(hi.data());
    for (std::uint64_t k = c.core_start + 1; k < c.core_end; ++k) {
        const float* __restrict src = channels(mid + (c.start - first_row + k) * w);
        each_value(
            3 * w,
            [&](std::size_t i) {
                // std::min and std::max as they pick: the earlier on ties.
                const Quad v = quad_at(src + i), lo_i = quad_at(low + i), hi_i = quad_at(high + i);
                const Quad l = v < lo_i ? v : lo_i;
                const Quad h = hi_i < v ? v : hi_i;
                std::memcpy(low + i, &l, sizeof l);
                std::memcpy(high + i, &h, sizeof h);
            },
            [&](std::size_t i) {
                low[i] = std::min(low[i], src[i]);
                high[i] = std::max(high[i], src[i]);
            });
    }
    float* __restrict to = channels(acc.data());
    each_value(
        3 * w,
        [&](std::size_t i) {
            // std::clamp as it picks: std::min(std::max(v, lo), hi).
            const Quad v = quad_at(to + i), lo_i = quad_at(low + i), hi_i = quad_at(high + i);
            const Quad raised = v < lo_i ? lo_i : v;
            const Quad clamped = hi_i < raised ? hi_i : raised;
            std::memcpy(to + i, &clamped, sizeof clamped);
        },
        [&](std::size_t i) { to[i] = std::clamp(to[i], low[i], high[i]); });
}

constexpr std::size_t kRowChunk = 8;

// Planes of intermediate rows in scratch memory, left uninitialised: pass 1 writes every slot of
// the rows pass 2 reads. Scratch memory because first touching a fresh plane costs more than the
// resampling itself, and a conversion's planes are gone when it ends.
class Planes {
public:
    Planes(std::size_t count, std::size_t rows, std::size_t w)
        : size_(rows * w), scratch_(count * size_ * sizeof(Rgb)) {
        std::uninitialized_default_construct_n(reinterpret_cast<Rgb*>(scratch_.data()), count * size_);
    }
    Rgb* operator[](std::size_t plane) const { return reinterpret_cast<Rgb*>(scratch_.data()) + plane * size_; }

private:
    std::size_t size_;
    ScratchLease scratch_;
};

constexpr Rgb kZero = {0.0f, 0.0f, 0.0f};

} // namespace

void resample_rgb_rows(const PictureView& source, const FrameWindow& window, std::size_t w, std::size_t h,
                       Filter filter, Rgb fill, bool linear,
                       const std::function<void(std::size_t, std::size_t, std::span<const Rgb>)>& take) {
    check_size(w, h);
    const bool clean = filter == Filter::lanczosclean;
    const Filter kind = clean ? Filter::lanczos : (filter == Filter::majority ? Filter::box : filter);
    resample_rgb_rows_by(source, resample_contributions(source.w, w, kind, window.x0, window.x1),
                         resample_contributions(source.h, h, kind, window.y0, window.y1), clean, fill, linear, take);
}

void resample_rgb_rows_by(const PictureView& source, const std::vector<Contribution>& across,
                          const std::vector<Contribution>& down, bool clean, Rgb fill, bool linear,
                          const std::function<void(std::size_t, std::size_t, std::span<const Rgb>)>& take) {
    const std::size_t w = across.size();
    const std::size_t h = down.size();
    check_size(w, h);
    ensure(source.floats() == nullptr || source.floats()->pixels.size() == source.w * source.h,
           "resample source buffer does not match its size");
    for (const auto* axis : {&across, &down}) {
        const std::uint64_t length = axis == &across ? source.w : source.h;
        for (const Contribution& c : *axis) {
            ensure(c.weights.empty() || (c.start <= length && c.weights.size() <= length - c.start),
                   "resample contribution reaches outside the source");
        }
    }
    const UsedIndexes rows = used_indexes(down);
    const UsedIndexes columns = used_indexes(across);

    // Pass 1: every used source row resampled across.
    const std::size_t rows_used = rows.end - rows.first;
    const Planes planes(1, rows_used, w);
    Rgb* const mid = planes[0];
    parallel::for_each_chunk(rows_used, kRowChunk, [&](std::size_t begin, std::size_t end) {
        std::vector<Rgb> values, buffer;
        for (std::size_t r = begin; r < end; ++r) {
            if (!rows.contains(rows.first + r)) continue;
            row_values(source, rows.first + r, columns, linear, values, buffer);
            Rgb* out = mid + r * w;
            for (std::size_t i = 0; i < w; ++i) {
                const Contribution& c = across[i];
                if (c.weights.empty()) {
                    out[i] = kZero;
                    continue;
                }
                Rgb v = weighted_sum(c, values.data(), 1);
                if (clean) v = clamp_to_core(v, c, values.data(), 1);
                out[i] = v;
            }
        }
    });

    // Pass 2: down the columns of the intermediate rows.
    parallel::for_each_chunk(h, kRowChunk, [&](std::size_t begin, std::size_t end) {
        std::vector<Rgb> acc, lo, hi;
        std::vector<Rgb> block((end - begin) * w, fill);
        for (std::size_t j = begin; j < end; ++j) {
            const Contribution& c = down[j];
            if (c.weights.empty()) continue;
            sum_down(c, rows.first, mid, w, acc);
            if (clean) clamp_down_to_core(c, rows.first, mid, w, acc, lo, hi);
            Rgb* row = block.data() + (j - begin) * w;
            for (std::size_t i = 0; i < w; ++i) {
                if (across[i].weights.empty()) continue;
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    row[i][ch] = linear ? linear_to_srgb(acc[i][ch]) : std::clamp(acc[i][ch], 0.0f, 255.0f);
                }
            }
        }
        take(begin, end, block);
    });
}

RgbImage resample_rgb(const PictureView& source, const FrameWindow& window, std::size_t w, std::size_t h,
                      Filter filter, Rgb fill, bool linear) {
    check_size(w, h);
    RgbImage out(w, h, fill);
    resample_rgb_rows(source, window, w, h, filter, fill, linear,
                      [&](std::size_t begin, std::size_t, std::span<const Rgb> rows) {
                          std::copy(rows.begin(), rows.end(), out.pixels.begin() + static_cast<std::ptrdiff_t>(begin * w));
                      });
    return out;
}

RgbImage resample_picture(const PictureView& source, const FrameWindow& window, std::size_t w, std::size_t h,
                          Filter filter, Rgb fill) {
    if (filter != Filter::lanczos) return resample_rgb(source, window, w, h, filter, fill, true);
    check_size(w, h);
    ensure(source.floats() == nullptr || source.floats()->pixels.size() == source.w * source.h,
           "resample source buffer does not match its size");
    const auto across = resample_contributions(source.w, w, Filter::lanczos, window.x0, window.x1);
    const auto down = resample_contributions(source.h, h, Filter::lanczos, window.y0, window.y1);
    const UsedIndexes rows = used_indexes(down);
    const UsedIndexes columns = used_indexes(across);

    // Pass 1 keeps three results per column: linear, linear clamped to the core, and gamma space.
    const std::size_t rows_used = rows.end - rows.first;
    const Planes planes(3, rows_used, w);
    Rgb* const lin = planes[0];
    Rgb* const cln = planes[1];
    Rgb* const raw = planes[2];
    // The output is made while pass 1 runs: filling it is the first touch of its memory, on one
    // thread, which costs far more than the fill itself the first time a process gets that memory.
    RgbImage out;
    const auto pass_1 = [&] {
        parallel::for_each_chunk(rows_used, kRowChunk, [&](std::size_t begin, std::size_t end) {
            std::vector<Rgb> values, buffer;
            for (std::size_t r = begin; r < end; ++r) {
                const std::size_t y = rows.first + r;
                if (!rows.contains(y)) continue;
                const Rgb* row = source_row(source, y, columns, buffer);
                linear_values(row, source.w, columns, values);
                for (std::size_t i = 0; i < w; ++i) {
                    const Contribution& c = across[i];
                    if (c.weights.empty()) {
                        lin[r * w + i] = cln[r * w + i] = raw[r * w + i] = kZero;
                        continue;
                    }
                    const auto [l, s] = weighted_sums(c, values.data(), row);
                    lin[r * w + i] = l;
                    cln[r * w + i] = clamp_to_core(l, c, values.data(), 1);
                    raw[r * w + i] = s;
                }
            }
        });
    };
    parallel::fork_join(pass_1, [&] { out = RgbImage(w, h, fill); });

    parallel::for_each_chunk(h, kRowChunk, [&](std::size_t begin, std::size_t end) {
        std::vector<Rgb> l, cl, sr, lo, hi;
        for (std::size_t j = begin; j < end; ++j) {
            const Contribution& c = down[j];
            if (c.weights.empty()) continue;
            sum_down(c, rows.first, lin, w, l);
            sum_down(c, rows.first, cln, w, cl);
            clamp_down_to_core(c, rows.first, cln, w, cl, lo, hi);
            sum_down(c, rows.first, raw, w, sr);
            Rgb* row = out.pixels.data() + j * w;
            for (std::size_t i = 0; i < w; ++i) {
                if (across[i].weights.empty()) continue;
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    // Where the clamp changed nothing (most pixels: the same bits) the encoding
                    // is the same one.
                    const float linear_light = linear_to_srgb(l[i][ch]);
                    const float clamped = std::bit_cast<std::uint32_t>(cl[i][ch]) == std::bit_cast<std::uint32_t>(l[i][ch])
                                              ? linear_light
                                              : linear_to_srgb(cl[i][ch]);
                    const float gamma_space = std::clamp(sr[i][ch], 0.0f, 255.0f);
                    row[i][ch] =
                        std::clamp(linear_light, std::min(gamma_space, clamped), std::max(gamma_space, clamped));
                }
            }
        }
    });
    return out;
}

} // namespace vardello
