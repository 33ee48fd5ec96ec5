#include "image/picture_view.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/error.hpp"

namespace vardello {

PictureView PictureView::over_matte(const std::uint8_t* rgba, std::size_t width, std::size_t height, Rgb matte) {
    ensure(rgba != nullptr || width * height == 0, "8-bit picture without pixels");
    PictureView view;
    view.w = width;
    view.h = height;
    view.rgba_ = rgba;
    view.matte_ = matte;
    return view;
}

PictureView PictureView::alpha_of(const std::uint8_t* rgba, std::size_t width, std::size_t height) {
    PictureView view = over_matte(rgba, width, height, Rgb{});
    view.plane_ = Plane::alpha;
    return view;
}

void PictureView::row(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const {
    ensure(y < h && first <= end && end <= w, "picture row outside the picture");
    if (floats_ != nullptr) {
        const Rgb* src = floats_->pixels.data() + y * w;
        std::copy(src + first, src + end, out + first);
        return;
    }
    ensure(rgba_ != nullptr, "row of an empty picture");
    const std::uint8_t* p = rgba_ + (y * w + first) * 4;
    if (plane_ == Plane::alpha) {
        for (std::size_t x = first; x < end; ++x, p += 4) {
            const float a = static_cast<float>(p[3]);
            out[x] = Rgb{a, a, a};
        }
        return;
    }
    for (std::size_t x = first; x < end; ++x, p += 4) out[x] = pixel_over_matte(p, matte_);
}

Rgb PictureView::at(std::size_t x, std::size_t y) const {
    ensure(x < w && y < h, "picture pixel outside the picture");
    if (floats_ != nullptr) return floats_->pixels[y * w + x];
    ensure(rgba_ != nullptr, "pixel of an empty picture");
    const std::uint8_t* p = rgba_ + (y * w + x) * 4;
    if (plane_ == Plane::alpha) {
        const float a = static_cast<float>(p[3]);
        return Rgb{a, a, a};
    }
    return pixel_over_matte(p, matte_);
}

bool every_pixel_is(const PictureView& picture, const Rgb& colour) {
    if (const RgbImage* floats = picture.floats()) {
        return std::all_of(floats->pixels.begin(), floats->pixels.end(), [&](const Rgb& p) { return p == colour; });
    }
    std::vector<Rgb> row(picture.w);
    for (std::size_t y = 0; y < picture.h; ++y) {
        picture.row(y, 0, picture.w, row.data());
        if (!std::all_of(row.begin(), row.end(), [&](const Rgb& p) { return p == colour; })) return false;
    }
    return true;
}

std::array<float, 2> first_channel_range(const PictureView& picture) {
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
    std::vector<Rgb> row(picture.w);
    for (std::size_t y = 0; y < picture.h; ++y) {
        picture.row(y, 0, picture.w, row.data());
        std::for_each(row.begin(), row.end(), take);
    }
    return {lo, hi};
}

} // namespace vardello
