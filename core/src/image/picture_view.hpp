#pragma once
// A picture the solvers read as gamma-encoded floats on the 0-255 scale: either one held as floats,
// or 8-bit RGBA pixels turned into floats a row at a time (the colour over a matte, or the alpha as
// grey triples), so a full-size source needn't be held at twelve bytes a pixel.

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

// Borrows what it reads: the picture or the pixel buffer must outlive the view. A default view is
// empty (no picture), and false.
class PictureView {
public:
    PictureView() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a held picture is a view of itself.
    PictureView(const RgbImage& picture) : w(picture.w), h(picture.h), floats_(&picture) {}
    // A picture that may be absent: null gives the empty view.
    // NOLINTNEXTLINE(google-explicit-constructor)
    PictureView(const RgbImage* picture) : PictureView(picture ? PictureView(*picture) : PictureView()) {}
    // 8-bit RGBA pixels, width × height × 4 bytes row by row, composited over `matte`.
    static PictureView over_matte(const std::uint8_t* rgba, std::size_t width, std::size_t height, Rgb matte);
    // The alpha of 8-bit RGBA pixels as grey triples.
    static PictureView alpha_of(const std::uint8_t* rgba, std::size_t width, std::size_t height);

    explicit operator bool() const { return floats_ != nullptr || rgba_ != nullptr; }

    // The picture held as floats, or null when the view makes its values from 8-bit pixels.
    const RgbImage* floats() const { return floats_; }
    // Pixels first to end - 1 of row y into out[first] to out[end - 1].
    void row(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const;
    Rgb at(std::size_t x, std::size_t y) const;

    std::size_t w = 0;
    std::size_t h = 0;

private:
    enum class Plane : std::uint8_t { colour, alpha };
    const RgbImage* floats_ = nullptr;
    const std::uint8_t* rgba_ = nullptr;
    Plane plane_ = Plane::colour;
    Rgb matte_{};
};

// True when every pixel is exactly `colour` (true for a picture without pixels).
bool every_pixel_is(const PictureView& picture, const Rgb& colour);

// The smallest and the largest first-channel value, NaN values passed over; both NaN when there
// is none.
std::array<float, 2> first_channel_range(const PictureView& picture);

} // namespace vardello
