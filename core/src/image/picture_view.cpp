/*
 * Reads a picture as rows of float triples, whatever holds its pixels: floats, 8-bit RGBA or a row
 * maker. The factories record a borrowed source and its unmoved size, and `oriented` changes only
 * an affine map from view pixels to source pixels, so no pixels are copied. `row_from` and `at`
 * check their arguments against the view's size, apply that map and hand over to `base_row` or
 * `base_at`, which work in source coordinates and check no ranges. The two scans at the end walk
 * held floats directly when the view is unmoved, and otherwise read bounded pieces.
 */
#include "image/picture_view.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/error.hpp"

namespace vardello {

PictureView PictureView::over_matte(const std::uint8_t* rgba, std::size_t width, std::size_t height, Rgb matte) {
    // Null is accepted only when the width or height is zero; the view then converts to false.
    ensure(rgba != nullptr || width * height == 0, "8-bit picture without pixels");
    PictureView view;
    view.w = width;
    view.h = height;
    view.rgba_ = rgba;
    view.matte_ = matte;
    view.rgba_w_ = width;
    view.rgba_h_ = height;
    view.base_w_ = width;
    view.base_h_ = height;
    return view;
}

PictureView PictureView::alpha_of(const std::uint8_t* rgba, std::size_t width, std::size_t height,
                                  std::size_t factor) {
    ensure(factor >= 1, "alpha reduction factor is zero");
    PictureView view = over_matte(rgba, width, height, Rgb{});
    view.plane_ = Plane::alpha;
    view.factor_ = factor;
    // Rounds up so that a partial block at the edge still gets a pixel: width 10 with factor 4
    // gives 2 + 1 = 3. `rgba_w_` and `rgba_h_` keep the source size, which `base_row` needs for
    // its row stride and for clipping those edge blocks.
    view.w = view.base_w_ = width / factor + (width % factor != 0 ? 1 : 0);
    view.h = view.base_h_ = height / factor + (height % factor != 0 ? 1 : 0);
    return view;
}

PictureView PictureView::made_by(const PictureRows& rows, std::size_t width, std::size_t height) {
    PictureView view;
    view.w = view.base_w_ = width;
    view.h = view.base_h_ = height;
    view.rows_ = &rows;
    return view;
}

PictureView PictureView::oriented(bool flip_h, bool flip_v, unsigned quarter_turns) const {
    // Starting from a copy lets orientations stack: the new flips and turns apply on top of
    // whatever this view already does.
    PictureView v = *this;
    // Each step re-expresses the base position of the new view's pixel (x, y) through the old map.
    const auto last = [](std::size_t n) { return static_cast<std::ptrdiff_t>(n) - 1; };
    // With w = 5 an unmoved view gets origin_x 4 and xx -1, so new x 0 reads old x 4 and new x 4
    // reads old x 0. The origin must move before the steps change sign, as it uses the old ones.
    if (flip_h) { // new (x, y) is old (w - 1 - x, y)
        v.origin_x_ += v.xx_ * last(v.w);
        v.origin_y_ += v.yx_ * last(v.w);
        v.xx_ = -v.xx_;
        v.yx_ = -v.yx_;
    }
    if (flip_v) { // new (x, y) is old (x, h - 1 - y)
        v.origin_x_ += v.xy_ * last(v.h);
        v.origin_y_ += v.yy_ * last(v.h);
        v.xy_ = -v.xy_;
        v.yy_ = -v.yy_;
    }
    // One clockwise turn of an unmoved 3 × 2 picture gives origin (0, 1), xy 1 and yx -1: new (0,
    // 0) reads old (0, 1), the lower left corner, and the size becomes 2 × 3. The swap of w and h
    // makes the next turn use the right height.
    for (unsigned q = 0; q < quarter_turns % 4; ++q) { // new (x, y) is old (y, h - 1 - x)
        const std::ptrdiff_t n = last(v.h);
        v.origin_x_ += v.xy_ * n;
        v.origin_y_ += v.yy_ * n;
        const std::ptrdiff_t xx = v.xx_;
        const std::ptrdiff_t yx = v.yx_;
        v.xx_ = -v.xy_;
        v.xy_ = xx;
        v.yx_ = -v.yy_;
        v.yy_ = yx;
        std::swap(v.w, v.h);
    }
    // Judged from the finished map, so moves that cancel out, such as both flips plus a half turn,
    // regain the direct path and `floats()`.
    v.moved_ = v.origin_x_ != 0 || v.origin_y_ != 0 || v.xx_ != 1 || v.xy_ != 0 || v.yx_ != 0 || v.yy_ != 1;
    return v;
}

void PictureView::base_row(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const {
    if (floats_ != nullptr) {
        const Rgb* src = floats_->pixels.data() + y * base_w_;
        std::copy(src + first, src + end, out);
        return;
    }
    if (rows_ != nullptr) return rows_->row(y, first, end, out);
    // Reached only without floats or a row maker, so 8-bit pixels are the last possible source.
    ensure(rgba_ != nullptr, "row of an empty picture");
    if (plane_ == Plane::colour) {
        const std::uint8_t* p = rgba_ + (y * rgba_w_ + first) * 4;
        for (std::size_t x = first; x < end; ++x, p += 4) *out++ = pixel_over_matte(p, matte_);
        return;
    }
    if (factor_ == 1) {
        const std::uint8_t* p = rgba_ + (y * rgba_w_ + first) * 4;
        for (std::size_t x = first; x < end; ++x, p += 4) {
            const float a = static_cast<float>(p[3]);
            *out++ = Rgb{a, a, a};
        }
        return;
    }
    // Block sums in the blocks' own order (row by row, left to right in each), one source row
    // at a time across the whole range.
    const std::size_t f = factor_;
    // Clips the last block row: with 10 source rows and factor 4, row 2 covers only source rows 8
    // and 9.
    const std::size_t y_end = std::min((y + 1) * f, rgba_h_);
    const std::size_t n = end - first;
    // `out` doubles as the accumulator, so old contents must be cleared. Sums build up in channel
    // 0 alone until the last loop spreads the mean over all three.
    for (std::size_t i = 0; i < n; ++i) out[i] = Rgb{0.0f, 0.0f, 0.0f};
    for (std::size_t sy = y * f; sy < y_end; ++sy) {
        const std::uint8_t* row = rgba_ + sy * rgba_w_ * 4;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t x = first + i;
            const std::size_t x_end = std::min((x + 1) * f, rgba_w_);
            float sum = out[i][0];
            for (std::size_t sx = x * f; sx < x_end; ++sx) sum += static_cast<float>(row[sx * 4 + 3]);
            out[i][0] = sum;
        }
    }
    const std::size_t rows = y_end - y * f;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t x = first + i;
        // Divides by the pixels really summed, not factor squared: at width 10, factor 4 and x = 2
        // a block is 2 wide. The rounded-up size keeps the count above zero.
        const float count = static_cast<float>((std::min((x + 1) * f, rgba_w_) - x * f) * rows);
        const float mean = out[i][0] / count;
        out[i] = Rgb{mean, mean, mean};
    }
}

Rgb PictureView::base_at(std::size_t x, std::size_t y) const {
    if (floats_ != nullptr) return floats_->pixels[y * base_w_ + x];
    ensure(rgba_ != nullptr || rows_ != nullptr, "pixel of an empty picture");
    if (rgba_ != nullptr && plane_ == Plane::colour) return pixel_over_matte(rgba_ + (y * rgba_w_ + x) * 4, matte_);
    Rgb out;
    // A one-pixel row serves made rows and alpha; for reduced alpha each such call sums a whole
    // block.
    base_row(y, x, x + 1, &out);
    return out;
}

void PictureView::row(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const {
    // The shifted pointer puts each pixel at its own x, so `out` must have room up to `end` even
    // for a partial read.
    row_from(y, first, end, out + first);
}

void PictureView::row_from(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const {
    ensure(y < h && first <= end && end <= w, "picture row outside the picture");
    if (first == end) return;
    if (!moved_) return base_row(y, first, end, out);
    // One coordinate of the map, computed signed because steps can be negative; for a pixel inside
    // the view the result never is.
    const auto base = [&](std::ptrdiff_t origin, std::ptrdiff_t step_x, std::ptrdiff_t step_y, std::size_t x) {
        return static_cast<std::size_t>(origin + step_x * static_cast<std::ptrdiff_t>(x) +
                                        step_y * static_cast<std::ptrdiff_t>(y));
    };
    if (xy_ == 0 && yx_ == 0) {
        // Unturned: the row is one base row, forwards or backwards.
        const std::size_t by = base(origin_y_, 0, yy_, 0);
        // Mirrored with w = 5, pixels 1 and 2 map to a = 3 and b = 2; base pixels [2, 4) are read
        // in rising order and then reversed.
        const std::size_t a = base(origin_x_, xx_, 0, first);
        const std::size_t b = base(origin_x_, xx_, 0, end - 1);
        base_row(by, std::min(a, b), std::max(a, b) + 1, out);
        if (xx_ < 0) std::reverse(out, out + (end - first));
        return;
    }
    // Turned: the row runs down or up a base column, one fixed step from pixel to pixel.
    const std::size_t bx = base(origin_x_, xx_, xy_, first);
    const std::size_t by = base(origin_y_, yx_, yy_, first);
    if (floats_ != nullptr) {
        const Rgb* p = floats_->pixels.data() + by * base_w_ + bx;
        // After one clockwise turn of an unmoved view xx is 0 and yx is -1, so the step is
        // -base_w_: one base row up per pixel.
        const std::ptrdiff_t step = xx_ + yx_ * static_cast<std::ptrdiff_t>(base_w_);
        for (std::size_t x = first; x < end; ++x) out[x - first] = p[static_cast<std::ptrdiff_t>(x - first) * step];
        return;
    }
    if (rgba_ != nullptr && plane_ == Plane::colour) {
        const std::uint8_t* p = rgba_ + (by * rgba_w_ + bx) * 4;
        const std::ptrdiff_t step = (xx_ + yx_ * static_cast<std::ptrdiff_t>(rgba_w_)) * 4;
        // Each address is worked out from `first` instead of stepping the pointer, which would
        // leave the buffer after the last pixel.
        for (std::size_t x = first; x < end; ++x) out[x - first] = pixel_over_matte(p + static_cast<std::ptrdiff_t>(x - first) * step, matte_);
        return;
    }
    for (std::size_t x = first; x < end; ++x) out[x - first] = base_at(base(origin_x_, xx_, xy_, x), base(origin_y_, yx_, yy_, x));
}

Rgb PictureView::at(std::size_t x, std::size_t y) const {
    ensure(x < w && y < h, "picture pixel outside the picture");
    const auto sx = static_cast<std::ptrdiff_t>(x);
    const auto sy = static_cast<std::ptrdiff_t>(y);
    return base_at(static_cast<std::size_t>(origin_x_ + xx_ * sx + xy_ * sy),
                   static_cast<std::size_t>(origin_y_ + yx_ * sx + yy_ * sy));
}

namespace {

// Calls f(pixels, n) for the picture's rows in order, a piece of at most 4096 pixels at a time
// (a row of a very wide picture isn't held whole), until f returns false; whether it never did.
template <class F>
bool each_row_piece(const PictureView& picture, F&& f) {
    constexpr std::size_t kPiece = 4096;
    // A row of 10000 pixels comes as pieces of 4096, 4096 and 1808; a piece never spans two rows.
    std::vector<Rgb> piece(std::min(picture.w, kPiece));
    for (std::size_t y = 0; y < picture.h; ++y) {
        for (std::size_t x = 0; x < picture.w; x += kPiece) {
            const std::size_t n = std::min(picture.w - x, kPiece);
            // `row_from` writes from the buffer's start; `row` would write at offset x, past the
            // end of the piece.
            picture.row_from(y, x, x + n, piece.data());
            if (!f(piece.data(), n)) return false;
        }
    }
    return true;
}

} // namespace

bool every_pixel_is(const PictureView& picture, const Rgb& colour) {
    if (const RgbImage* floats = picture.floats()) {
        return std::all_of(floats->pixels.begin(), floats->pixels.end(), [&](const Rgb& p) { return p == colour; });
    }
    return each_row_piece(picture, [&](const Rgb* pixels, std::size_t n) {
        return std::all_of(pixels, pixels + n, [&](const Rgb& p) { return p == colour; });
    });
}

std::array<float, 2> first_channel_range(const PictureView& picture) {
    // fmin and fmax return the other operand when one is NaN, so the first real value replaces
    // both starting values and NaN pixels change nothing: NaN, 7, 3 gives {3, 7}.
    float lo = NAN;
    float hi = NAN;
    const auto take = [&](const Rgb& p) {
        lo = std::fmin(lo, p[0]);
        hi = std::fmax(hi, p[0]);
    };
    if (const RgbImage* floats = picture.floats()) {
        std::for_each(floats->pixels.begin(), floats->pixels.end(), take);
        return {lo, hi};
    }
    each_row_piece(picture, [&](const Rgb* pixels, std::size_t n) {
        std::for_each(pixels, pixels + n, take);
        // Keeps the scan going to the last piece, since any later pixel may widen the range.
        return true;
    });
    return {lo, hi};
}

} // namespace vardello
