#pragma once
// Small FLI-with-sprites pictures for the tests: a seeded random picture of blocks (so that some
// half-cells come out whole), the colodore palette and band colours that cycle.

#include <array>
#include <random>
#include <vector>

#include "colour/palette.hpp"
#include "flispr/split.hpp"

namespace vardello::testing {

inline const Rgb16& colodore() { return palette_table().front().rgb; }

inline std::array<ColourIndex, kSpriteBandCount> cycling_owns() {
    std::array<ColourIndex, kSpriteBandCount> owns{};
    for (std::size_t e = 0; e < owns.size(); ++e) owns[e] = static_cast<ColourIndex>(3 + e % 12);
    return owns;
}

// Blocks of 4 x 2 pixels in one of the first `colours` colours, one pixel in five of any other.
inline std::vector<std::uint8_t> random_fli_sprites_picture(std::size_t w, unsigned seed, unsigned colours = 16) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(w * 200);
    for (std::size_t y = 0; y < 200; y += 2)
        for (std::size_t x = 0; x < w; x += 4) {
            const auto c = static_cast<std::uint8_t>(rng() % colours);
            for (std::size_t dy = 0; dy < 2; ++dy)
                for (std::size_t dx = 0; dx < 4; ++dx)
                    out[(y + dy) * w + x + dx] = rng() % 5 == 0 ? static_cast<std::uint8_t>(rng() % 16) : c;
        }
    return out;
}

inline FliSpritesSplit random_split(bool multicolor, unsigned seed) {
    return split_fli_sprites(random_fli_sprites_picture(multicolor ? 160 : 320, seed), multicolor, {1, 12},
                             cycling_owns(), multicolor ? OptionalColour(6) : std::nullopt, colodore());
}

} // namespace vardello::testing
