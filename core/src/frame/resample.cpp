#include "frame/resample.hpp"

#include <algorithm>
#include <array>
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

// A contribution reads at most this many pixels with a weight each. A wider one (a shrink by
// hundreds, far beyond any real picture's) gives one weight to each run of pixels instead, so
// that its weights stay this many however wide the source.
constexpr std::uint64_t kMostWeights = 2048;

// Runs of `run` pixels from `first` on, the last one up to `last`.
std::uint64_t run_for(std::uint64_t first, std::uint64_t last) { return (last - first + kMostWeights - 1) / kMostWeights; }

Contribution in_runs(std::vector<double> raw, double sum, std::uint64_t first, std::uint64_t last, std::uint64_t run) {
    Contribution out;
    out.start = first;
    out.run = run;
    out.pixels = last - first;
    out.weights.reserve(raw.size());
    for (double weight : raw) out.weights.push_back(static_cast<float>(sum != 0.0 ? weight / sum : weight));
    out.core_start = 0;
    out.core_end = out.pixels;
    return out;
}

// The box's pixels [first, last) of the area [lo, hi) in runs: each run's weight is its pixels'
// mean share of the area.
Contribution box_contribution_in_runs(double lo, double hi, std::uint64_t first, std::uint64_t last) {
    const std::uint64_t run = run_for(first, last);
    std::vector<double> raw;
    double sum = 0.0;
    for (std::uint64_t from = first; from < last; from += run) {
        const std::uint64_t to = std::min(last, from + run);
        const double share = std::fmax(std::fmin(hi, static_cast<double>(to)) - std::fmax(lo, static_cast<double>(from)), 0.0);
        raw.push_back(share / static_cast<double>(to - from));
        sum += share;
    }
    return in_runs(std::move(raw), sum, first, last, run);
}

// The kernel's pixels [left, right) in runs: each run takes the kernel at its middle; the core is
// the pixels within one scale unit of the centre, as for single pixels.
Contribution kernel_contribution_in_runs(double c, double scale, std::uint64_t left, std::uint64_t right,
                                         double (*kernel)(double)) {
    const std::uint64_t run = run_for(left, right);
    std::vector<double> raw;
    double sum = 0.0;
    for (std::uint64_t from = left; from < right; from += run) {
        const std::uint64_t to = std::min(right, from + run);
        const double middle = (static_cast<double>(from) + static_cast<double>(to)) / 2.0;
        const double weight = kernel((middle - c) / scale);
        raw.push_back(weight);
        sum += weight * static_cast<double>(to - from);
    }
    Contribution out = in_runs(std::move(raw), sum, left, right, run);
    // Pixel k is in the core when |k + 0.5 - c| < scale.
    const double core_lo = std::fmax(std::floor(c - scale - 0.5) + 1.0, static_cast<double>(left));
    const double core_hi = std::fmin(std::ceil(c + scale - 0.5), static_cast<double>(right));
    if (core_lo < core_hi) {
        out.core_start = saturate_cast<std::uint64_t>(core_lo) - left;
        out.core_end = saturate_cast<std::uint64_t>(core_hi) - left;
    }
    return out;
}

Contribution box_contribution(double c, double d, double length) {
    const double lo = c - d / 2.0;
    const double hi = c + d / 2.0;
    std::uint64_t first = saturate_cast<std::uint64_t>(std::fmax(std::floor(lo), 0.0));
    std::uint64_t last = saturate_cast<std::uint64_t>(std::fmin(std::ceil(hi), length));
    if (last < first) last = first;
    // Pixels touched only by rounding noise at either end are not part of the area.
    while (last - first >= 2 && hi - static_cast<double>(last - 1) <= 1e-9) --last;
    while (last - first >= 2 && static_cast<double>(first) + 1.0 - lo <= 1e-9) ++first;
    if (last - first > kMostWeights) return box_contribution_in_runs(lo, hi, first, last);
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
    if (right - left > kMostWeights) return kernel_contribution_in_runs(c, scale, left, right, kernel);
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

// The source indexes some contribution reads, as ascending runs [begin, end) that neither touch
// nor overlap: at most one a contribution, however large the source. Pass 1 skips rows nobody
// reads and converts only columns somebody reads (a picking filter reads one source pixel in a
// dozen when it shrinks a large source).
class UsedIndexes {
public:
    explicit UsedIndexes(const std::vector<Contribution>& contributions) {
        for (const Contribution& c : contributions)
            if (!c.weights.empty()) runs_.emplace_back(c.start, c.start + c.size());
        if (!std::is_sorted(runs_.begin(), runs_.end())) std::sort(runs_.begin(), runs_.end());
        std::size_t kept = 0;
        for (const Run& run : runs_) {
            if (kept > 0 && run.first <= runs_[kept - 1].second) {
                runs_[kept - 1].second = std::max(runs_[kept - 1].second, run.second);
            } else {
                runs_[kept++] = run;
            }
        }
        runs_.resize(kept);
    }

    std::size_t first() const { return runs_.empty() ? 0 : runs_.front().first; }
    std::size_t end() const { return runs_.empty() ? 0 : runs_.back().second; }

    bool contains(std::size_t i) const {
        const auto after = std::upper_bound(runs_.begin(), runs_.end(), i, [](std::size_t v, const Run& run) { return v < run.first; });
        return after != runs_.begin() && i < std::prev(after)->second;
    }

    // Calls f(begin, end) for the used parts of [from, to), in order.
    template <class F>
    void each_run(std::size_t from, std::size_t to, F&& f) const {
        auto run = std::upper_bound(runs_.begin(), runs_.end(), from, [](std::size_t v, const Run& r) { return v < r.second; });
        for (; run != runs_.end() && run->first < to; ++run) f(std::max(run->first, from), std::min(run->second, to));
    }

private:
    using Run = std::pair<std::size_t, std::size_t>;
    std::vector<Run> runs_;
};

// The most source columns a worker holds converted at once. A row whose used columns span no
// more is held whole; a wider one (only a hostile picture's) is read through a window that slides
// along it, and a contribution wider than the window is summed a window at a time, so a worker's
// memory never follows the source's width.
constexpr std::size_t kHeldColumns = std::size_t{1} << 16;

// One source row's values at the columns the contributions read, for the columns [begin, end)
// held: the gamma-encoded values (read in place when the picture is held as floats) and, when
// asked, their linear-light values.
class SourceRow {
public:
    SourceRow(const PictureView& source, const UsedIndexes& columns, bool linear)
        : source_(source), columns_(columns), linear_(linear), floats_(source.floats()),
          capacity_(std::min(columns.end() - columns.first(), kHeldColumns)) {
        if (floats_ == nullptr) encoded_.resize(capacity_);
        if (linear_) linear_values_.resize(capacity_);
    }

    // Starts row y with nothing held; a row whose used columns fit is held whole at once.
    void start(std::size_t y) {
        y_ = y;
        begin_ = end_ = 0;
        if (floats_ != nullptr) row_ = floats_->pixels.data() + y * source_.w;
        if (columns_.end() - columns_.first() <= capacity_) hold(columns_.first(), columns_.end());
    }

    std::size_t capacity() const { return capacity_; }

    // Makes the columns [from, to) held (at most the capacity): the part held already stays, and
    // the columns after them are converted too as far as the capacity reaches.
    void hold(std::size_t from, std::size_t to) {
        if (from >= begin_ && to <= end_) return;
        ensure(to - from <= capacity_, "resample window too narrow");
        const std::size_t until = std::min(from + capacity_, columns_.end());
        std::size_t converted = from;
        if (from >= begin_ && from < end_) {
            const std::size_t shift = from - begin_;
            const std::size_t kept = end_ - from;
            if (floats_ == nullptr) std::copy_n(encoded_.begin() + static_cast<std::ptrdiff_t>(shift), kept, encoded_.begin());
            if (linear_) std::copy_n(linear_values_.begin() + static_cast<std::ptrdiff_t>(shift), kept, linear_values_.begin());
            converted = end_;
        }
        begin_ = from;
        end_ = until;
        const SrgbToLinear* table = linear_ ? &build_srgb_to_linear() : nullptr;
        columns_.each_run(converted, until, [&](std::size_t a, std::size_t b) {
            if (floats_ == nullptr) source_.row_from(y_, a, b, encoded_.data() + (a - begin_));
            if (!linear_) return;
            for (std::size_t x = a; x < b; ++x) {
                const Rgb& v = *encoded(x);
                Rgb& l = linear_values_[x - begin_];
                for (std::size_t ch = 0; ch < 3; ++ch) l[ch] = srgb_to_linear(*table, v[ch]);
            }
        });
    }

    // The values of column x and the ones after it (held).
    const Rgb* encoded(std::size_t x) const { return floats_ != nullptr ? row_ + x : encoded_.data() + (x - begin_); }
    const Rgb* linear(std::size_t x) const { return linear_values_.data() + (x - begin_); }

private:
    const PictureView& source_;
    const UsedIndexes& columns_;
    bool linear_;
    const RgbImage* floats_;
    const Rgb* row_ = nullptr;
    std::size_t capacity_;
    std::size_t y_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::vector<Rgb> encoded_;
    std::vector<Rgb> linear_values_;
};

// Calls f(k0, k1) for consecutive blocks of a contribution's positions [from, to), each block held
// in the row when f runs (position k's value at column c.start + k).
template <class F>
void each_held_block(SourceRow& row, const Contribution& c, std::size_t from, std::size_t to, F&& f) {
    for (std::size_t k0 = from; k0 < to;) {
        const std::size_t k1 = std::min(to, k0 + row.capacity());
        row.hold(c.start + k0, c.start + k1);
        f(k0, k1);
        k0 = k1;
    }
}

// acc plus the weights of the contribution's pixels [k0, k1) times their values (pixel k0's
// first), in order.
void add_weighted(Rgb& acc, const Contribution& c, std::size_t k0, std::size_t k1, const Rgb* values) {
    if (c.run == 1) {
        const float* weights = c.weights.data() + k0;
        for (std::size_t k = 0; k < k1 - k0; ++k) {
            for (std::size_t ch = 0; ch < 3; ++ch) acc[ch] += weights[k] * values[k][ch];
        }
        return;
    }
    for (std::size_t k = k0; k < k1; ++k) {
        const float weight = c.weight(k);
        for (std::size_t ch = 0; ch < 3; ++ch) acc[ch] += weight * values[k - k0][ch];
    }
}

// The same over two rows of values at once (linear and gamma-encoded): the two independent chains
// keep the processor busy, each sum still runs in order.
void add_weighted_pair(Rgb& acc_a, Rgb& acc_b, const Contribution& c, std::size_t k0, std::size_t k1, const Rgb* a,
                       const Rgb* b) {
    if (c.run == 1) {
        const float* weights = c.weights.data() + k0;
        for (std::size_t k = 0; k < k1 - k0; ++k) {
            for (std::size_t ch = 0; ch < 3; ++ch) {
                acc_a[ch] += weights[k] * a[k][ch];
                acc_b[ch] += weights[k] * b[k][ch];
            }
        }
        return;
    }
    for (std::size_t k = k0; k < k1; ++k) {
        const float weight = c.weight(k);
        for (std::size_t ch = 0; ch < 3; ++ch) {
            acc_a[ch] += weight * a[k - k0][ch];
            acc_b[ch] += weight * b[k - k0][ch];
        }
    }
}

// Widens [lo, hi) channel by channel to take in the values (std::min and std::max as they pick).
void widen_range(Rgb& lo, Rgb& hi, const Rgb* values, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            lo[ch] = std::min(lo[ch], values[k][ch]);
            hi[ch] = std::max(hi[ch], values[k][ch]);
        }
    }
}

Rgb clamp_to(Rgb value, const Rgb& lo, const Rgb& hi) {
    for (std::size_t ch = 0; ch < 3; ++ch) value[ch] = std::clamp(value[ch], lo[ch], hi[ch]);
    return value;
}

// The sum of one contribution over a source row: its linear-light values or its encoded ones.
Rgb row_sum(SourceRow& row, const Contribution& c, bool linear) {
    const std::size_t n = c.size();
    Rgb acc = {0.0f, 0.0f, 0.0f};
    if (n <= row.capacity()) {
        row.hold(c.start, c.start + n);
        add_weighted(acc, c, 0, n, linear ? row.linear(c.start) : row.encoded(c.start));
        return acc;
    }
    each_held_block(row, c, 0, n, [&](std::size_t k0, std::size_t k1) {
        add_weighted(acc, c, k0, k1, linear ? row.linear(c.start + k0) : row.encoded(c.start + k0));
    });
    return acc;
}

// The sums over the linear-light values and the encoded ones together.
std::pair<Rgb, Rgb> row_sums(SourceRow& row, const Contribution& c) {
    const std::size_t n = c.size();
    Rgb linear = {0.0f, 0.0f, 0.0f};
    Rgb encoded = {0.0f, 0.0f, 0.0f};
    if (n <= row.capacity()) {
        row.hold(c.start, c.start + n);
        add_weighted_pair(linear, encoded, c, 0, n, row.linear(c.start), row.encoded(c.start));
        return {linear, encoded};
    }
    each_held_block(row, c, 0, n, [&](std::size_t k0, std::size_t k1) {
        add_weighted_pair(linear, encoded, c, k0, k1, row.linear(c.start + k0), row.encoded(c.start + k0));
    });
    return {linear, encoded};
}

// Limits each channel of `value` to the range of the contribution's core values in the row.
Rgb clamp_to_core(Rgb value, SourceRow& row, const Contribution& c, bool linear) {
    if (c.core_end <= c.core_start) return value;
    const auto values = [&](std::size_t k) { return linear ? row.linear(c.start + k) : row.encoded(c.start + k); };
    Rgb lo{};
    Rgb hi{};
    each_held_block(row, c, c.core_start, c.core_end, [&](std::size_t k0, std::size_t k1) {
        if (k0 == c.core_start) {
            lo = hi = *values(k0);
            widen_range(lo, hi, values(k0 + 1), k1 - k0 - 1);
        } else {
            widen_range(lo, hi, values(k0), k1 - k0);
        }
    });
    return clamp_to(value, lo, hi);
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

// Pass 2 of one output row over positions [k0, k1) of its contribution: each position's
// intermediate row times its weight added to every column, row by row (in memory order); each
// pixel's sum still runs in the contribution's order, as a sum down its column would. Position
// k's row is at rows + (k - k0) * w.
void add_down(const Contribution& c, std::size_t k0, std::size_t k1, const Rgb* rows, std::size_t w, Rgb* acc) {
    float* __restrict to = channels(acc);
    for (std::size_t k = k0; k < k1; ++k) {
        const float weight = c.weight(k);
        const float* __restrict src = channels(rows + (k - k0) * w);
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

// Widens every column's range [lo, hi] to take in an intermediate row.
void widen_down(const Rgb* row, std::size_t w, Rgb* lo, Rgb* hi) {
    float* __restrict low = channels(lo);
    float* __restrict high = channels(hi);
    const float* __restrict src = channels(row);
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

// Limits every column of `acc` to its range [lo, hi].
void clamp_down(Rgb* acc, std::size_t w, const Rgb* lo, const Rgb* hi) {
    float* __restrict to = channels(acc);
    const float* __restrict low = channels(lo);
    const float* __restrict high = channels(hi);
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

// The planes of intermediate rows are bounded by this: output rows are made in bands whose
// source rows fit it together, so their memory follows the output, not the source's height.
constexpr std::size_t kPlanesBudget = std::size_t{64} << 20;

// Output rows [begin, end), whose contributions read source rows [first_row, end_row).
struct RowBand {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t first_row = 0;
    std::size_t end_row = 0;
};

// The output rows in bands whose contributions read at most `most_rows` source rows together; a
// row whose contribution alone reads more (only a hostile picture's) is a band of its own.
std::vector<RowBand> row_bands(const std::vector<Contribution>& down, std::size_t most_rows) {
    std::vector<RowBand> bands;
    RowBand band;
    for (std::size_t j = 0; j < down.size(); ++j) {
        const Contribution& c = down[j];
        if (!c.weights.empty()) {
            const std::size_t first = c.start;
            const std::size_t end = c.start + c.size();
            const bool reads = band.end_row > band.first_row;
            const std::size_t joined = reads ? std::max(end, band.end_row) - std::min(first, band.first_row) : end - first;
            if (reads && joined > most_rows) {
                bands.push_back(band);
                band = RowBand{j, j, first, end};
            } else {
                band.first_row = reads ? std::min(first, band.first_row) : first;
                band.end_row = reads ? std::max(end, band.end_row) : end;
            }
        }
        band.end = j + 1;
    }
    if (band.end > band.begin) bands.push_back(band);
    return bands;
}

// The two passes over the bands of output rows, for `count` planes of intermediate rows (at
// most 3). fill.make_state() gives a worker's state for pass 1, and fill(state, y, slots) makes
// source row y's values into slots[p] for each plane p. make_pass_2(begin, end) gives the state of
// a chunk of output rows [begin, end) for pass 2: its row(j, c, k0, k1, at) takes positions
// [k0, k1) of row j's contribution c from the planes (plane p's row for position k at
// at[p] + (k - k0) * w), and makes the row when k1 is the contribution's end; its done() follows
// the chunk's rows. Rows whose contribution is empty are never given. `alongside_first` runs
// while the first pass 1 does.
template <class Fill, class MakePass2, class Alongside>
void run_bands(std::size_t count, const std::vector<Contribution>& down, const UsedIndexes& rows, std::size_t w,
               const Fill& fill, const MakePass2& make_pass_2, Alongside&& alongside_first) {
    const std::size_t row_bytes = count * w * sizeof(Rgb);
    const std::size_t most_rows =
        row_bytes == 0 ? std::numeric_limits<std::size_t>::max() : std::max<std::size_t>(1, kPlanesBudget / row_bytes);
    const std::vector<RowBand> bands = row_bands(down, most_rows);
    std::size_t held_rows = 0;
    for (const RowBand& band : bands) held_rows = std::max(held_rows, std::min(band.end_row - band.first_row, most_rows));
    const Planes planes(count, held_rows, w);
    // Pass 1 over source rows [first, end) into the planes' rows 0 onwards.
    const auto pass_1 = [&](std::size_t first, std::size_t end) {
        if (w == 0) return;
        parallel::for_each_chunk(end - first, kRowChunk, [&](std::size_t begin, std::size_t stop) {
            auto state = fill.make_state();
            for (std::size_t r = begin; r < stop; ++r) {
                if (!rows.contains(first + r)) continue;
                std::array<Rgb*, 3> slots{};
                for (std::size_t p = 0; p < count; ++p) slots[p] = planes[p] + r * w;
                fill(state, first + r, slots);
            }
        });
    };
    const auto rows_at = [&](std::size_t r) {
        std::array<const Rgb*, 3> at{};
        for (std::size_t p = 0; p < count; ++p) at[p] = planes[p] + r * w;
        return at;
    };
    bool first_band = true;
    for (const RowBand& band : bands) {
        const auto pass_1_of_band = [&](std::size_t first, std::size_t end) {
            if (!first_band) return pass_1(first, end);
            parallel::fork_join([&] { pass_1(first, end); }, alongside_first);
            first_band = false;
        };
        if (band.end_row - band.first_row <= most_rows) {
            pass_1_of_band(band.first_row, band.end_row);
            // Pass 2: down the columns of the intermediate rows.
            parallel::for_each_chunk(band.end - band.begin, kRowChunk, [&](std::size_t begin, std::size_t stop) {
                auto pass_2 = make_pass_2(band.begin + begin, band.begin + stop);
                for (std::size_t j = band.begin + begin; j < band.begin + stop; ++j) {
                    const Contribution& c = down[j];
                    if (!c.weights.empty()) pass_2.row(j, c, 0, c.size(), rows_at(c.start - band.first_row));
                }
                pass_2.done();
            });
        } else {
            // One output row that reads more source rows than the planes hold (a hostile
            // picture's): made a block of its rows at a time, its sums kept between the blocks.
            // The band's other rows are empty ones.
            std::size_t j = band.begin;
            while (down[j].weights.empty()) ++j;
            const Contribution& c = down[j];
            auto pass_2 = make_pass_2(band.begin, band.end);
            for (std::size_t k0 = 0; k0 < c.size(); k0 += most_rows) {
                const std::size_t k1 = std::min<std::size_t>(c.size(), k0 + most_rows);
                pass_1_of_band(c.start + k0, c.start + k1);
                pass_2.row(j, c, k0, k1, rows_at(0));
            }
            pass_2.done();
        }
    }
    if (first_band) alongside_first();
}

// What an output row's pass 2 keeps between blocks of its contribution: a sum for each plane and
// the range of the core rows of the one plane that is clamped.
template <std::size_t Count>
struct DownSums {
    explicit DownSums(std::size_t width) : w(width) {
        for (auto& s : sum) s.resize(w);
    }
    void start() {
        for (auto& s : sum) std::fill(s.begin(), s.end(), kZero);
    }
    // Adds positions [k0, k1) of plane p (position k's row at rows + (k - k0) * w).
    void add(std::size_t p, const Contribution& c, std::size_t k0, std::size_t k1, const Rgb* rows) {
        add_down(c, k0, k1, rows, w, sum[p].data());
    }
    // Takes the core positions among [k0, k1) into the range.
    void take_core(const Contribution& c, std::size_t k0, std::size_t k1, const Rgb* rows) {
        const std::size_t from = std::max<std::size_t>(k0, c.core_start);
        const std::size_t to = std::min<std::size_t>(k1, c.core_end);
        for (std::size_t k = from; k < to; ++k) {
            const Rgb* row = rows + (k - k0) * w;
            if (k == c.core_start) {
                lo.assign(row, row + w);
                hi.assign(row, row + w);
            } else {
                widen_down(row, w, lo.data(), hi.data());
            }
        }
    }
    // Limits plane p's sums to the range, when the contribution has a core.
    void clamp(std::size_t p, const Contribution& c) {
        if (c.core_end > c.core_start) clamp_down(sum[p].data(), w, lo.data(), hi.data());
    }

    std::size_t w;
    std::array<std::vector<Rgb>, Count> sum;
    std::vector<Rgb> lo;
    std::vector<Rgb> hi;
};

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

namespace {

void check_contributions(const PictureView& source, const std::vector<Contribution>& across,
                         const std::vector<Contribution>& down) {
    ensure(source.floats() == nullptr || source.floats()->pixels.size() == source.w * source.h,
           "resample source buffer does not match its size");
    for (const auto* axis : {&across, &down}) {
        const std::uint64_t length = axis == &across ? source.w : source.h;
        for (const Contribution& c : *axis) {
            if (c.weights.empty()) continue;
            ensure(c.run >= 1 && (c.run == 1 || (c.pixels + c.run - 1) / c.run == c.weights.size()),
                   "resample contribution's runs do not match its weights");
            ensure(c.start <= length && c.size() <= length - c.start, "resample contribution reaches outside the source");
            ensure(c.core_start <= c.core_end && c.core_end <= c.size(), "resample core outside its contribution");
        }
    }
}

// The output columns from the first to the last one a contribution makes: the only ones the
// passes work on (a picture framed far narrower than the output leaves most of them empty).
std::span<const Contribution> written_columns(const std::vector<Contribution>& across) {
    std::size_t first = 0;
    std::size_t end = across.size();
    while (first < end && across[first].weights.empty()) ++first;
    while (end > first && across[end - 1].weights.empty()) --end;
    return std::span<const Contribution>(across).subspan(first, end - first);
}

// Pass 1's source rows: each worker reads through a SourceRow of its own.
struct SourceRows {
    const PictureView& source;
    const UsedIndexes& columns;
    bool linear;
    SourceRow make_state() const { return SourceRow(source, columns, linear); }
};

} // namespace

void resample_rgb_rows_by(const PictureView& source, const std::vector<Contribution>& across,
                          const std::vector<Contribution>& down, bool clean, Rgb fill, bool linear,
                          const std::function<void(std::size_t, std::size_t, std::span<const Rgb>)>& take) {
    const std::size_t w = across.size();
    const std::size_t h = down.size();
    check_size(w, h);
    check_contributions(source, across, down);
    const UsedIndexes rows(down);
    const UsedIndexes columns(across);
    const std::span<const Contribution> written = written_columns(across);
    const std::size_t offset = static_cast<std::size_t>(written.data() - across.data());

    // Pass 1: a used source row resampled across, in the written columns.
    struct Fill : SourceRows {
        std::span<const Contribution> across;
        bool clean;
        void operator()(SourceRow& row, std::size_t y, const std::array<Rgb*, 3>& slots) const {
            row.start(y);
            Rgb* out = slots[0];
            for (std::size_t i = 0; i < across.size(); ++i) {
                const Contribution& c = across[i];
                if (c.weights.empty()) {
                    out[i] = kZero;
                    continue;
                }
                Rgb v = row_sum(row, c, linear);
                if (clean) v = clamp_to_core(v, row, c, linear);
                out[i] = v;
            }
        }
    };
    // Pass 2: a chunk of output rows made into a block of its own, handed over whole.
    struct Pass2 {
        std::span<const Contribution> across;
        std::size_t offset;
        std::size_t w;
        bool clean;
        bool linear;
        const std::function<void(std::size_t, std::size_t, std::span<const Rgb>)>& take;
        std::size_t begin;
        std::size_t end;
        DownSums<1> sums;
        std::vector<Rgb> block;

        void row(std::size_t j, const Contribution& c, std::size_t k0, std::size_t k1, const std::array<const Rgb*, 3>& at) {
            if (k0 == 0) sums.start();
            sums.add(0, c, k0, k1, at[0]);
            if (clean) sums.take_core(c, k0, k1, at[0]);
            if (k1 < c.size()) return;
            if (clean) sums.clamp(0, c);
            const std::vector<Rgb>& acc = sums.sum[0];
            Rgb* out = block.data() + (j - begin) * w + offset;
            for (std::size_t i = 0; i < across.size(); ++i) {
                if (across[i].weights.empty()) continue;
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    out[i][ch] = linear ? linear_to_srgb(acc[i][ch]) : std::clamp(acc[i][ch], 0.0f, 255.0f);
                }
            }
        }
        void done() { take(begin, end, block); }
    };
    run_bands(
        1, down, rows, written.size(), Fill{{source, columns, linear}, written, clean},
        [&](std::size_t begin, std::size_t end) {
            return Pass2{written,        offset, w, clean, linear, take, begin, end, DownSums<1>(written.size()),
                         std::vector<Rgb>((end - begin) * w, fill)};
        },
        [] {});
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
    const auto across = resample_contributions(source.w, w, Filter::lanczos, window.x0, window.x1);
    const auto down = resample_contributions(source.h, h, Filter::lanczos, window.y0, window.y1);
    check_contributions(source, across, down);
    const UsedIndexes rows(down);
    const UsedIndexes columns(across);
    const std::span<const Contribution> written = written_columns(across);
    const std::size_t offset = static_cast<std::size_t>(written.data() - across.data());

    // Pass 1 keeps three results per column: linear, linear clamped to the core, and gamma space.
    struct Fill : SourceRows {
        std::span<const Contribution> across;
        void operator()(SourceRow& row, std::size_t y, const std::array<Rgb*, 3>& slots) const {
            row.start(y);
            Rgb* const lin = slots[0];
            Rgb* const cln = slots[1];
            Rgb* const raw = slots[2];
            for (std::size_t i = 0; i < across.size(); ++i) {
                const Contribution& c = across[i];
                if (c.weights.empty()) {
                    lin[i] = cln[i] = raw[i] = kZero;
                    continue;
                }
                const auto [l, s] = row_sums(row, c);
                lin[i] = l;
                cln[i] = clamp_to_core(l, row, c, true);
                raw[i] = s;
            }
        }
    };
    // The output is made while the first pass 1 runs: filling it is the first touch of its memory,
    // on one thread, which costs far more than the fill itself the first time a process gets that
    // memory.
    RgbImage out;
    struct Pass2 {
        std::span<const Contribution> across;
        std::size_t offset;
        RgbImage& out;
        DownSums<3> sums;

        void row(std::size_t j, const Contribution& c, std::size_t k0, std::size_t k1, const std::array<const Rgb*, 3>& at) {
            if (k0 == 0) sums.start();
            sums.add(0, c, k0, k1, at[0]);
            sums.add(1, c, k0, k1, at[1]);
            sums.take_core(c, k0, k1, at[1]);
            sums.add(2, c, k0, k1, at[2]);
            if (k1 < c.size()) return;
            sums.clamp(1, c);
            const std::vector<Rgb>& l = sums.sum[0];
            const std::vector<Rgb>& cl = sums.sum[1];
            const std::vector<Rgb>& sr = sums.sum[2];
            Rgb* row = out.pixels.data() + j * out.w + offset;
            for (std::size_t i = 0; i < across.size(); ++i) {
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
        void done() {}
    };
    run_bands(
        3, down, rows, written.size(), Fill{{source, columns, true}, written},
        [&](std::size_t, std::size_t) { return Pass2{written, offset, out, DownSums<3>(written.size())}; },
        [&] { out = RgbImage(w, h, fill); });
    return out;
}

} // namespace vardello
