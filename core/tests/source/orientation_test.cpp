/*
 * Checks the code that turns RGBA pictures upright against a slow, plain copy written here. The
 * tests fill a picture with a byte pattern, let the tested code rearrange it in place, then
 * compare it with upright() run on a fresh copy of the pattern. The reference has to stay
 * independent of the tested code, or a shared mistake would go unseen.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "source/orientation.hpp"

namespace vardello {
namespace {

using Bytes = std::vector<std::uint8_t>;

// i * 7 alone repeats after 256 bytes, so pixels 64 apart would look alike; i / 251 breaks that.
// Byte 0 is 0, but byte 256 is 1792 + 1, which wraps to 1.
Bytes numbered_pixels(std::size_t w, std::size_t h) {
    Bytes rgba(w * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return rgba;
}

// The upright picture by the EXIF definition: where each output pixel comes from.
Bytes upright(const Bytes& rgba, std::size_t w, std::size_t h, int orientation) {
    const bool swaps = orientation >= 5;
    const std::size_t ow = swaps ? h : w, oh = swaps ? w : h;
    Bytes out(rgba.size());
    for (std::size_t y = 0; y < oh; ++y)
        for (std::size_t x = 0; x < ow; ++x) {
            // Orientation 1 matches no case and copies straight across. With 6 on a 3 x 7 picture,
            // output (0, 0) reads source (0, 6), the bottom left corner.
            std::size_t sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            }
            for (std::size_t c = 0; c < 4; ++c) out[(y * ow + x) * 4 + c] = rgba[(sy * w + sx) * 4 + c];
        }
    return out;
}

TEST(Orientation, EveryOrientationOfSquareAndOblongPictures) {
    const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {1, 5}, {5, 1}, {4, 4}, {3, 7}, {7, 3}, {6, 10}, {13, 8}};
    for (const auto& [w, h] : sizes)
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << ", orientation " << orientation);
            Bytes rgba = numbered_pixels(w, h);
            std::uint32_t width = static_cast<std::uint32_t>(w), height = static_cast<std::uint32_t>(h);
            apply_orientation(rgba, width, height, orientation);
            EXPECT_EQ(rgba, upright(numbered_pixels(w, h), w, h, orientation));
            EXPECT_EQ(width, orientation >= 5 ? h : w);
            EXPECT_EQ(height, orientation >= 5 ? w : h);
        }
}

// Large pictures are transposed where they lie; the cycles must reach every pixel.
TEST(Orientation, TransposingInPlaceMatchesTheCopy) {
    const std::pair<std::size_t, std::size_t> sizes[] = {{2, 3}, {3, 2}, {1, 9}, {16, 9}, {9, 16}, {31, 17}, {100, 3}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        Bytes rgba = numbered_pixels(w, h);
        transpose_pixels_in_place(rgba, w, h);
        // Orientation 5 is the plain transposition, sx = y and sy = x.
        EXPECT_EQ(rgba, upright(numbered_pixels(w, h), w, h, 5));
    }
}

} // namespace
} // namespace vardello
