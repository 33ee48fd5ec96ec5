#pragma once
// Pictures that obey the plain bitmap modes' cell rules, for the exporters' tests.

#include <cstddef>
#include <cstdint>

#include "image/image.hpp"

namespace vardello::testing {

// 320 x 200, at most two colours a cell, every cell different; some cells of one colour.
inline IndexImage hires_fixture() {
    IndexImage picture(320, 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x) {
            const std::size_t cell = (y / 8) * 40 + x / 8;
            const auto ink = static_cast<std::uint8_t>((cell * 7 + 3) % 16);
            const auto paper = static_cast<std::uint8_t>(cell % 13 == 0 ? ink : (cell * 5 + 1) % 16);
            const bool bit = ((x * 3 + y * 5 + cell) % 7) < 3;
            picture.pixels[y * 320 + x] = bit ? ink : paper;
        }
    return picture;
}

// 160 x 200 over background `bg`: three further colours a cell (fewer in some cells).
inline IndexImage koala_fixture(std::uint8_t bg = 0) {
    IndexImage picture(160, 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 160; ++x) {
            const std::size_t cell = (y / 8) * 40 + x / 4;
            const std::size_t pick = (x + y * 3 + cell) % 5;
            std::uint8_t c = bg;
            if (pick >= 2) c = static_cast<std::uint8_t>(bg + 1 + (cell * 3 + pick * (cell % 11 == 0 ? 0 : 4)) % 15) % 16;
            picture.pixels[y * 160 + x] = c;
        }
    return picture;
}

} // namespace vardello::testing
