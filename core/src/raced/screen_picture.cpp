/*
 * Copies a picture's rows onto a colour-0 canvas of screen width and marks the full height as
 * hires. Both public functions go through on_screen, and the Hires 240 one then rewrites the
 * fourth pixel of each group in place.
 */
#include "raced/screen_picture.hpp"

#include <algorithm>
#include <cstddef>

namespace vardello {
namespace {

// Rows placed at (screen - width) / 2 rounded down to a multiple of `align`, the rest colour 0.
ScreenWidthPicture on_screen(const IndexImage& image, std::size_t align) {
    const std::size_t screen = image.w <= 320 ? 320 : 384;
    const std::size_t n = std::min(image.w, screen);
    // A picture 310 wide leaves 10 spare pixels, so the offset is 5, or 4 when `align` is 4. One
    // wider than 384 gets offset 0 and loses its right edge.
    std::size_t offset = (screen - n) / 2;
    offset -= offset % align;
    IndexImage out(screen, image.h);
    for (std::size_t y = 0; y < image.h; ++y) {
        const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(y * image.w);
        std::copy(row, row + static_cast<std::ptrdiff_t>(n),
                  out.pixels.begin() + static_cast<std::ptrdiff_t>(y * screen + offset));
    }
    return {std::move(out), Mixed{.y0 = 0, .y1 = image.h, .chunky = Chunky::c2x2}};
}

} // namespace

ScreenWidthPicture index_image_to_screen_width(const IndexImage& image) { return on_screen(image, 1); }

ScreenWidthPicture hires240_screen_picture(const IndexImage& image) {
    // Aligning to 4 makes the groups counted from the screen's left edge coincide with the
    // picture's own.
    ScreenWidthPicture screen = on_screen(image, 4);
    IndexImage& p = screen.picture;
    for (std::size_t y = 0; y < p.h; ++y) {
        for (std::size_t x = 0; x + 3 < p.w; x += 4) p.pixels[y * p.w + x + 3] = p.pixels[y * p.w + x + 2];
    }
    return screen;
}

} // namespace vardello
