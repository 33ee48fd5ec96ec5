#pragma once
// A picture the solvers read as gamma-encoded floats on the 0-255 scale: either one held as floats,
// or 8-bit RGBA pixels turned into floats a row at a time (the colour over a matte, or the alpha as
// grey triples, block means of it for a reduced source), or rows made as they are read by a
// `PictureRows` (a reduced source held only in part), so a large source needn't be held at twelve
// bytes a pixel. Any of them can be read mirrored and turned by right angles, so an orientation
// that only moves pixels needs no copy either.

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/image.hpp"

namespace vardello {

// The float colour of one 8-bit RGBA pixel over the matte, blended on the gamma-encoded values;
// an opaque pixel keeps its own values exactly.
inline Rgb pixel_over_matte(const std::uint8_t* rgba, const Rgb& matte) {
    // The blend at alpha 1 gives these values exactly (the matte's share is 0).
    if (rgba[3] == 255) return Rgb{static_cast<float>(rgba[0]), static_cast<float>(rgba[1]), static_cast<float>(rgba[2])};
    const float a = static_cast<float>(rgba[3]) / 255.0f;
    Rgb out;
    for (std::size_t c = 0; c < 3; ++c) out[c] = matte[c] * (1.0f - a) + static_cast<float>(rgba[c]) * a;
    return out;
}

// What makes a picture's pixels when they are read: pixels first to end - 1 of row y into out[0]
// onwards. Called from many workers at once.
class PictureRows {
public:
    virtual ~PictureRows() = default;
    virtual void row(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const = 0;
};

// Borrows what it reads: the picture, the pixel buffer or the row maker must outlive the view. A
// default view is empty (no picture), and false.
class PictureView {
public:
    PictureView() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a held picture is a view of itself.
    PictureView(const RgbImage& picture) : w(picture.w), h(picture.h), floats_(&picture), base_w_(w), base_h_(h) {}
    // A picture that may be absent: null gives the empty view.
    // NOLINTNEXTLINE(google-explicit-constructor)
    PictureView(const RgbImage* picture) : PictureView(picture ? PictureView(*picture) : PictureView()) {}
    // 8-bit RGBA pixels, width × height × 4 bytes row by row, composited over `matte`.
    static PictureView over_matte(const std::uint8_t* rgba, std::size_t width, std::size_t height, Rgb matte);
    // The alpha of 8-bit RGBA pixels as grey triples. With `factor` above 1 each pixel is the mean
    // alpha of a factor × factor block (smaller at the right and bottom edges), summed row by row.
    static PictureView alpha_of(const std::uint8_t* rgba, std::size_t width, std::size_t height,
                                std::size_t factor = 1);
    // A width × height picture whose rows `rows` makes.
    static PictureView made_by(const PictureRows& rows, std::size_t width, std::size_t height);

    // This view mirrored (flip_h reverses each row, flip_v the row order), then turned clockwise by
    // `quarter_turns` right angles: the pixels frame_picture would move there, read in place.
    PictureView oriented(bool flip_h, bool flip_v, unsigned quarter_turns) const;

    explicit operator bool() const { return floats_ != nullptr || rgba_ != nullptr || rows_ != nullptr; }

    // The picture held as floats in the view's own layout, or null when the view makes its values
    // from 8-bit pixels or reads them mirrored or turned.
    const RgbImage* floats() const { return moved_ ? nullptr : floats_; }
    // Pixels first to end - 1 of row y into out[first] to out[end - 1].
    void row(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const;
    // The same pixels into out[0] to out[end - first - 1].
    void row_from(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const;
    Rgb at(std::size_t x, std::size_t y) const;

    std::size_t w = 0;
    std::size_t h = 0;

private:
    enum class Plane : std::uint8_t { colour, alpha };
    // The unmoved picture's pixels [first, end) of row y into out[0] onwards.
    void base_row(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const;
    Rgb base_at(std::size_t x, std::size_t y) const;

    const RgbImage* floats_ = nullptr;
    const std::uint8_t* rgba_ = nullptr;
    const PictureRows* rows_ = nullptr;
    Plane plane_ = Plane::colour;
    Rgb matte_{};
    // The 8-bit pixels' own size and the block side of a reduced alpha.
    std::size_t rgba_w_ = 0;
    std::size_t rgba_h_ = 0;
    std::size_t factor_ = 1;
    // The unmoved picture's size; view pixel (x, y) is its pixel
    // (origin_x + xx * x + xy * y, origin_y + yx * x + yy * y).
    std::size_t base_w_ = 0;
    std::size_t base_h_ = 0;
    bool moved_ = false;
    std::ptrdiff_t origin_x_ = 0;
    std::ptrdiff_t origin_y_ = 0;
    std::ptrdiff_t xx_ = 1;
    std::ptrdiff_t xy_ = 0;
    std::ptrdiff_t yx_ = 0;
    std::ptrdiff_t yy_ = 1;
};

// True when every pixel is exactly `colour` (true for a picture without pixels).
bool every_pixel_is(const PictureView& picture, const Rgb& colour);

// The smallest and the largest first-channel value, NaN values passed over; both NaN when there
// is none.
std::array<float, 2> first_channel_range(const PictureView& picture);

} // namespace vardello
