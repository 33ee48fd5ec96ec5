#include "logo/letter_strength.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "base/saturate.hpp"
#include "frame/resample.hpp"

namespace vardello {
namespace {

bool black(const Rgb& p) { return p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f; }

// The 16-bit-weighted luma of 0-255 channel values, rounded to a whole value.
float luma(float r, float g, float b) {
    return std::floor(((19595.0f * r + 38470.0f * g) + 7471.0f * b) / 65536.0f + 0.5f);
}

} // namespace

std::vector<std::uint8_t> ecm_outside_mask(const RgbImage& source) {
    const std::size_t w = source.w;
    std::vector<std::uint8_t> out(w * source.h, 0);
    parallel::for_each_index(source.h, [&](std::size_t y) {
        const Rgb* row = source.pixels.data() + y * w;
        std::uint8_t* mark = out.data() + y * w;
        std::size_t x = 0;
        while (x < w && black(row[x])) mark[x++] = 1;
        for (std::size_t r = w; r > 0; --r) {
            if (mark[r - 1] != 0 || !black(row[r - 1])) break;
            mark[r - 1] = 1;
        }
    });
    return out;
}

EcmShape ecm_resolve_shape(const RgbImage& source, const RgbImage* alpha, EcmShape shape,
                           const std::vector<std::uint8_t>* outside) {
    if (shape != EcmShape::auto_) return shape;
    if (alpha != nullptr && !alpha->pixels.empty()) {
        float lo = NAN;
        float hi = NAN;
        for (const Rgb& a : alpha->pixels) {
            lo = std::fmin(lo, a[0]);
            hi = std::fmax(hi, a[0]);
        }
        if (lo < 128.0f && hi >= 128.0f) return EcmShape::alpha;
    }
    const std::size_t w = source.w;
    const std::size_t h = source.h;
    std::vector<float> lumas;
    auto sample = [&](std::size_t x, std::size_t y) {
        const std::size_t i = y * w + x;
        if (outside != nullptr && (*outside)[i] != 0) return;
        const Rgb& p = source.pixels[i];
        lumas.push_back(luma(p[0], p[1], p[2]));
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
    if (lumas.empty()) return EcmShape::light;
    std::sort(lumas.begin(), lumas.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
    const std::size_t m = lumas.size() / 2;
    const float median = lumas.size() % 2 == 1 ? lumas[m] : (lumas[m - 1] + lumas[m]) / 2.0f;
    return median >= 128.0f ? EcmShape::dark : EcmShape::light;
}

EcmStrength ecm_letter_strength(const RgbImage& source, const RgbImage* alpha, const FrameWindow& frame,
                                std::array<std::uint8_t, 3> matte, EcmShape shape,
                                const std::vector<std::uint8_t>* outside) {
    const double sw = static_cast<double>(source.w);
    const double sh = static_cast<double>(source.h);
    const auto whole = [](double v) { return saturate_cast<std::size_t>(v); };
    const std::size_t xs = whole(std::fmin(std::fmax(std::floor(frame.x0), 0.0), sw));
    const std::size_t xe = std::max(xs, whole(std::fmin(std::ceil(frame.x1), sw)));
    const std::size_t ys = whole(std::fmin(std::fmax(std::floor(frame.y0), 0.0), sh));
    const std::size_t ye = whole(std::fmin(std::ceil(frame.y1), sh));
    EcmStrength out;
    out.w = xe - xs;
    out.h = ye > ys ? ye - ys : 0;
    const double dx = static_cast<double>(xs);
    const double dy = static_cast<double>(ys);
    out.rectangle = FrameWindow{frame.x0 - dx, frame.y0 - dy, frame.x1 - dx, frame.y1 - dy};
    out.values.assign(out.w * out.h, 0.0f);
    ensure(alpha == nullptr || (alpha->w == source.w && alpha->h == source.h), "alpha plane of another size");
    ensure(outside == nullptr || outside->size() == source.w * source.h, "outside mask of another size");

    const float m = luma(static_cast<float>(matte[0]), static_cast<float>(matte[1]), static_cast<float>(matte[2])) / 255.0f;
    parallel::for_each_index(out.h, [&](std::size_t by) {
        const std::size_t y = ys + by;
        float* row = out.values.data() + by * out.w;
        for (std::size_t bx = 0; bx < out.w; ++bx) {
            const std::size_t i = y * source.w + xs + bx;
            if (outside != nullptr && (*outside)[i] != 0) {
                row[bx] = 0.0f;
                continue;
            }
            const float a = alpha != nullptr ? alpha->pixels[i][0] / 255.0f : 1.0f;
            float v = a;
            if (shape != EcmShape::alpha) {
                const Rgb& p = source.pixels[i];
                const float l = luma(p[0], p[1], p[2]) / 255.0f;
                const float lit = std::fmin(a, std::fmax(0.0f, l - m * (1.0f - a)));
                v = shape == EcmShape::dark ? 1.0f - ((1.0f - a) + lit) : lit;
            }
            row[bx] = std::fmin(std::fmax(std::floor(v * 255.0f + 0.5f), 0.0f), 255.0f);
        }
    });
    return out;
}

std::vector<float> ecm_resample_strength(const EcmStrength& strength, std::size_t w, std::size_t h) {
    const std::size_t bw = strength.w;
    const std::size_t bh = strength.h;
    const FrameWindow& r = strength.rectangle;
    // Columns first, every row of the box.
    const std::vector<Contribution> across = resample_contributions(bw, w, Filter::box, r.x0, r.x1);
    std::vector<float> pass(w * bh, 0.0f);
    parallel::for_each_index(bh, [&](std::size_t y) {
        const float* src = strength.values.data() + y * bw;
        float* dst = pass.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            const Contribution& c = across[x];
            if (c.weights.empty()) continue;
            float acc = 0.0f;
            for (std::size_t k = 0; k < c.weights.size(); ++k) acc += c.weights[k] * src[c.start + k];
            dst[x] = std::floor(acc + 0.5f);
        }
    });
    // Then the rectangle's rows of that result.
    const std::vector<Contribution> down = resample_contributions(bh, h, Filter::box, r.y0, r.y1);
    std::vector<float> out(w * h, 0.0f);
    parallel::for_each_index(h, [&](std::size_t y) {
        const Contribution& c = down[y];
        if (c.weights.empty()) return;
        float* dst = out.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            float acc = 0.0f;
            for (std::size_t k = 0; k < c.weights.size(); ++k) acc += c.weights[k] * pass[(c.start + k) * w + x];
            dst[x] = std::floor(acc + 0.5f);
        }
    });
    return out;
}

} // namespace vardello
