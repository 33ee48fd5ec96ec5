#pragma once
// Hand-made bitmap-with-sprites pictures: a sprite list, its plan and a picture, as a solver
// would hand them over.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "colour/palette.hpp"
#include "koalaspr/picture.hpp"
#include "koalaspr/raster_plan.hpp"

namespace vardello::testing {

inline PlacedSprite placed(std::uint32_t x, std::uint32_t y, ColourIndex colour = 1, bool multicolor = false,
                           std::optional<std::size_t> pin = std::nullopt) {
    return {.pin = pin, .x = x, .y = y, .multicolor = multicolor, .colour = colour};
}

inline LabPalette colodore_lab() { return palette_to_lab(palette_table()[0].rgb); }

inline IndexImage filled_picture(ColourIndex colour) {
    IndexImage picture(320, 200);
    std::fill(picture.pixels.begin(), picture.pixels.end(), colour);
    return picture;
}

inline IndexImage random_picture(std::mt19937& random) {
    IndexImage picture(320, 200);
    std::uniform_int_distribution<int> colour(0, 15);
    for (std::uint8_t& p : picture.pixels) p = static_cast<std::uint8_t>(colour(random));
    return picture;
}

// A hiresspr picture (no background) or a koalaspr one over `background`, with the reserve
// colour when it is not negative.
inline KoalaSpritesRecord sprites_record(bool hires, IndexImage indexes, std::vector<PlacedSprite> sprites,
                                         SharedColours shared = {10, 13}, ColourIndex background = 0,
                                         int reserve = -1) {
    KoalaSpritesRecord r;
    r.plan = plan_sprite_raster(sprites);
    r.indexes = std::move(indexes);
    r.sprites = std::move(sprites);
    r.lab_palette = colodore_lab();
    r.shared = shared;
    r.hires = hires;
    if (!hires) r.background = background;
    if (!hires && reserve >= 0) r.reserve = static_cast<ColourIndex>(reserve);
    return r;
}

// 64 sprites whose plan holds: eight lanes of eight, x = 36 a lane, each lane of one kind and
// colour, lines found by a search so that no sprite's raster code comes late.
inline std::vector<PlacedSprite> sixty_four_sprites() {
    static constexpr std::uint32_t kLines[8][8] = {
        {8, 32, 56, 79, 103, 127, 151, 175},  {0, 24, 49, 74, 99, 124, 148, 173},
        {2, 29, 52, 75, 98, 121, 146, 176},   {3, 26, 49, 72, 97, 124, 149, 177},
        {10, 34, 57, 80, 105, 128, 151, 179}, {0, 23, 46, 70, 94, 118, 141, 169},
        {16, 40, 64, 87, 110, 133, 156, 179}, {9, 32, 56, 81, 104, 129, 152, 175},
    };
    std::vector<PlacedSprite> sprites;
    for (std::uint32_t k = 0; k < 8; ++k)
        for (std::uint32_t r = 0; r < 8; ++r)
            sprites.push_back(placed(36 * k, kLines[k][r], static_cast<ColourIndex>(k + 1), k != 5));
    return sprites;
}

} // namespace vardello::testing
