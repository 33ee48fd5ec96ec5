#include "window_icon.hpp"

#include <cstdlib>

namespace vardello {

// A dark blue tile with a light blue rim and a rainbow of five C64 colours running across it
// diagonally: small, and recognisable in a task bar.
std::array<std::uint8_t, 32 * 32 * 4> window_icon_rgba() {
    struct Rgb { std::uint8_t r, g, b; };
    constexpr Rgb tile{0x35, 0x28, 0x79}, rim{0x6c, 0x5e, 0xb5};
    constexpr Rgb stripes[5] = {
        {0x9a, 0x35, 0x2d}, {0xa1, 0x68, 0x3c}, {0xd1, 0xe0, 0x79}, {0x6f, 0x9d, 0x3e}, {0x70, 0xa4, 0xb2}};
    std::array<std::uint8_t, 32 * 32 * 4> px{};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            std::uint8_t* p = &px[std::size_t(y * 32 + x) * 4];
            // Rounded corners: leave the outermost two pixels of each corner transparent.
            int cx = x < 16 ? x : 31 - x, cy = y < 16 ? y : 31 - y;
            if (cx + cy < 3) continue;
            Rgb c = tile;
            if (x == 0 || y == 0 || x == 31 || y == 31 || cx + cy == 3) {
                c = rim;
            } else {
                // Stripes 3 pixels wide along x + y, in the lower right half.
                int d = x + y - 30;
                if (d >= 0 && d < 15) c = stripes[d / 3];
            }
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 0xff;
        }
    }
    return px;
}

}  // namespace vardello
