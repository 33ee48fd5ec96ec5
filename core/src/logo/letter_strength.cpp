#include "logo/letter_strength.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "base/saturate.hpp"
#include "frame/resample.hpp"

namespace vardello {
namespace {

constexpr std::size_t kRowChunk = 8;

bool black(const Rgb& p) { return p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f; }

// The 16-bit-weighted luma of 0-255 channel values, rounded to a whole value.
float luma(float r, float g, float b) {
    return std::floor(((19595.0f * r + 38470.0f * g) + 7471.0f * b) / 65536.0f + 0.5f);
}

// The crop box in source pixels and the frame rectangle moved into it.
struct CropBox {
    std::size_t xs = 0;
    std::size_t ys = 0;
    std::size_t w = 0;
    std::size_t h = 0;
    FrameWindow rectangle;
};

CropBox crop_box(const PictureView& source, const FrameWindow& frame) {
    const double sw = static_cast<double>(source.w);
    const double sh = static_cast<double>(source.h);
    const auto whole = [](double v) { return saturate_cast<std::size_t>(v); };
    const std::size_t xs = whole(std::fmin(std::fmax(std::floor(frame.x0), 0.0), sw));
    const std::size_t xe = std::max(xs, whole(std::fmin(std::ceil(frame.x1), sw)));
    const std::size_t ys = whole(std::fmin(std::fmax(std::floor(frame.y0), 0.0), sh));
    const std::size_t ye = whole(std::fmin(std::ceil(frame.y1), sh));
    CropBox box;
    box.xs = xs;
    box.ys = ys;
    box.w = xe - xs;
    box.h = ye > ys ? ye - ys : 0;
    const double dx = static_cast<double>(xs);
    const double dy = static_cast<double>(ys);
    box.rectangle = FrameWindow{frame.x0 - dx, frame.y0 - dy, frame.x1 - dx, frame.y1 - dy};
    return box;
}

// The strengths of the crop box a row at a time, read from the source's rows.
class StrengthRows {
public:
    StrengthRows(const PictureView& source, const PictureView& alpha, const CropBox& box,
                 std::array<std::uint8_t, 3> matte, EcmShape shape, const std::vector<std::uint8_t>* outside)
        : source_(source), alpha_(alpha), box_(box), shape_(shape), outside_(outside),
          m_(luma(static_cast<float>(matte[0]), static_cast<float>(matte[1]), static_cast<float>(matte[2])) / 255.0f) {
        ensure(!alpha || (alpha.w == source.w && alpha.h == source.h), "alpha plane of another size");
        ensure(outside == nullptr || outside->size() == source.w * source.h, "outside mask of another size");
    }

    // Box row `by` into out[0] to out[box.w - 1]; `colours` and `alphas` are the caller's buffers.
    void row(std::size_t by, float* out, std::vector<Rgb>& colours, std::vector<Rgb>& alphas) const {
        const std::size_t y = box_.ys + by;
        const std::size_t xs = box_.xs;
        const std::size_t xe = xs + box_.w;
        const bool colour = shape_ != EcmShape::alpha;
        // The box's columns only: a row of a very wide source isn't held whole.
        if (colour) {
            colours.resize(box_.w);
            source_.row_from(y, xs, xe, colours.data());
        }
        if (alpha_) {
            alphas.resize(box_.w);
            alpha_.row_from(y, xs, xe, alphas.data());
        }
        const std::uint8_t* marks = outside_ != nullptr ? outside_->data() + y * source_.w : nullptr;
        for (std::size_t x = xs; x < xe; ++x) {
            float& strength = out[x - xs];
            if (marks != nullptr && marks[x] != 0) {
                strength = 0.0f;
                continue;
            }
            const float a = alpha_ ? alphas[x - xs][0] / 255.0f : 1.0f;
            float v = a;
            if (colour) {
                const Rgb& p = colours[x - xs];
                const float l = luma(p[0], p[1], p[2]) / 255.0f;
                const float lit = std::fmin(a, std::fmax(0.0f, l - m_ * (1.0f - a)));
                v = shape_ == EcmShape::dark ? 1.0f - ((1.0f - a) + lit) : lit;
            }
            strength = std::fmin(std::fmax(std::floor(v * 255.0f + 0.5f), 0.0f), 255.0f);
        }
    }

private:
    const PictureView& source_;
    const PictureView& alpha_;
    CropBox box_;
    EcmShape shape_;
    const std::vector<std::uint8_t>* outside_;
    float m_;
};

// One row of strengths resampled across to the working columns, each rounded to a whole value;
// columns that show no source stay as they are (0).
void resample_across(const std::vector<Contribution>& across, const float* src, float* dst) {
    for (std::size_t x = 0; x < across.size(); ++x) {
        const Contribution& c = across[x];
        if (c.weights.empty()) continue;
        float acc = 0.0f;
        for (std::size_t k = 0; k < c.size(); ++k) acc += c.weight(k) * src[c.start + k];
        dst[x] = std::floor(acc + 0.5f);
    }
}

// The second pass: the rectangle's rows of the across-resampled box (w columns, bh rows) to h
// rows, each rounded to a whole value; rows that show no source stay 0.
std::vector<float> resample_down(const std::vector<float>& pass, std::size_t bh, const FrameWindow& r, std::size_t w,
                                 std::size_t h) {
    const std::vector<Contribution> down = resample_contributions(bh, h, Filter::box, r.y0, r.y1);
    std::vector<float> out(w * h, 0.0f);
    parallel::for_each_index(h, [&](std::size_t y) {
        const Contribution& c = down[y];
        if (c.weights.empty()) return;
        float* dst = out.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            float acc = 0.0f;
            for (std::size_t k = 0; k < c.size(); ++k) acc += c.weight(k) * pass[(c.start + k) * w + x];
            dst[x] = std::floor(acc + 0.5f);
        }
    });
    return out;
}

} // namespace

// Columns of a source row read at a time: the black runs at the ends are found without holding
// a whole row of a very wide source.
constexpr std::size_t kRunBlock = 4096;

std::vector<std::uint8_t> ecm_outside_mask(const PictureView& source) {
    const std::size_t w = source.w;
    std::vector<std::uint8_t> out(w * source.h, 0);
    parallel::for_each_chunk(source.h, kRowChunk, [&](std::size_t begin, std::size_t end) {
        std::vector<Rgb> block(std::min(w, kRunBlock));
        for (std::size_t y = begin; y < end; ++y) {
            std::uint8_t* mark = out.data() + y * w;
            // The run from the left, then the one from the right up to it.
            std::size_t x = 0;
            for (bool running = true; running && x < w;) {
                const std::size_t n = std::min(w - x, kRunBlock);
                source.row_from(y, x, x + n, block.data());
                for (std::size_t k = 0; k < n && running; ++k) {
                    running = black(block[k]);
                    if (running) mark[x++] = 1;
                }
            }
            for (std::size_t r = w; r > x;) {
                const std::size_t n = std::min(r - x, kRunBlock);
                source.row_from(y, r - n, r, block.data());
                std::size_t k = n;
                while (k > 0 && black(block[k - 1])) mark[r - n + --k] = 1;
                if (k > 0) break;
                r -= n;
            }
        }
    });
    return out;
}

EcmShape ecm_resolve_shape(const PictureView& source, const PictureView& alpha, EcmShape shape,
                           const std::vector<std::uint8_t>* outside) {
    if (shape != EcmShape::auto_) return shape;
    if (alpha) {
        const auto [lo, hi] = first_channel_range(alpha);
        if (lo < 128.0f && hi >= 128.0f) return EcmShape::alpha;
    }
    const std::size_t w = source.w;
    const std::size_t h = source.h;
    // The border's lumas in total order, counted rather than kept (a border can have hundreds of
    // millions of pixels): those below 128 and the largest of them, the least of the others, and
    // the positive NaNs, which sort last.
    const auto below = [](float v) { return std::strong_order(v, 128.0f) < 0; };
    std::size_t count = 0;
    std::size_t count_below = 0;
    std::size_t count_nan = 0;
    float largest_below = 0.0f;
    float least_above = 0.0f;
    auto sample = [&](std::size_t x, std::size_t y) {
        const std::size_t i = y * w + x;
        if (outside != nullptr && (*outside)[i] != 0) return;
        const Rgb p = source.at(x, y);
        const float v = luma(p[0], p[1], p[2]);
        if (below(v)) {
            if (count_below++ == 0 || std::strong_order(largest_below, v) < 0) largest_below = v;
        } else {
            if (count - count_below == 0 || std::strong_order(v, least_above) < 0) least_above = v;
            if (std::isnan(v)) ++count_nan;
        }
        ++count;
    };
    if (w > 0 && h > 0) {
        for (std::size_t x = 0; x < w; ++x) {
            sample(x, 0);
            sample(x, h - 1);
        }
        for (std::size_t y = 0; y < h; ++y) {
            sample(0, y);
            sample(w - 1, y);
        }
    }
    if (count == 0) return EcmShape::light;
    // The sorted lumas' value at position k, where only the ones this decision needs are known:
    // a value below 128 counts as the largest of them, one of the others as the least of them
    // unless it is a NaN. Either stands in for its value in the comparison with 128 below.
    const auto at = [&](std::size_t k) {
        if (k < count_below) return largest_below;
        if (k >= count - count_nan) return std::numeric_limits<float>::quiet_NaN();
        return k == count_below ? least_above : std::fmax(least_above, 128.0f);
    };
    const std::size_t m = count / 2;
    const float median = count % 2 == 1 ? at(m) : (at(m - 1) + at(m)) / 2.0f;
    return median >= 128.0f ? EcmShape::dark : EcmShape::light;
}

EcmStrength ecm_letter_strength(const PictureView& source, const PictureView& alpha, const FrameWindow& frame,
                                std::array<std::uint8_t, 3> matte, EcmShape shape,
                                const std::vector<std::uint8_t>* outside) {
    const CropBox box = crop_box(source, frame);
    const StrengthRows rows(source, alpha, box, matte, shape, outside);
    EcmStrength out;
    out.w = box.w;
    out.h = box.h;
    out.rectangle = box.rectangle;
    out.values.assign(out.w * out.h, 0.0f);
    parallel::for_each_chunk(out.h, kRowChunk, [&](std::size_t begin, std::size_t end) {
        std::vector<Rgb> colours, alphas;
        for (std::size_t by = begin; by < end; ++by) rows.row(by, out.values.data() + by * out.w, colours, alphas);
    });
    return out;
}

std::vector<float> ecm_resample_strength(const EcmStrength& strength, std::size_t w, std::size_t h) {
    const std::size_t bw = strength.w;
    const std::size_t bh = strength.h;
    const FrameWindow& r = strength.rectangle;
    const std::vector<Contribution> across = resample_contributions(bw, w, Filter::box, r.x0, r.x1);
    std::vector<float> pass(w * bh, 0.0f);
    parallel::for_each_index(bh, [&](std::size_t y) {
        resample_across(across, strength.values.data() + y * bw, pass.data() + y * w);
    });
    return resample_down(pass, bh, r, w, h);
}

std::vector<float> ecm_working_strength(const PictureView& source, const PictureView& alpha, const FrameWindow& frame,
                                        std::array<std::uint8_t, 3> matte, EcmShape shape,
                                        const std::vector<std::uint8_t>* outside, std::size_t w, std::size_t h) {
    const CropBox box = crop_box(source, frame);
    const StrengthRows rows(source, alpha, box, matte, shape, outside);
    const FrameWindow& r = box.rectangle;
    const std::vector<Contribution> across = resample_contributions(box.w, w, Filter::box, r.x0, r.x1);
    std::vector<float> pass(w * box.h, 0.0f);
    parallel::for_each_chunk(box.h, kRowChunk, [&](std::size_t begin, std::size_t end) {
        std::vector<float> strengths(box.w);
        std::vector<Rgb> colours, alphas;
        for (std::size_t by = begin; by < end; ++by) {
            rows.row(by, strengths.data(), colours, alphas);
            resample_across(across, strengths.data(), pass.data() + by * w);
        }
    });
    return resample_down(pass, box.h, r, w, h);
}

} // namespace vardello
