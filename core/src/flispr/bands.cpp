/*
 * Places the seven sprites' stints down the picture and works out which stint covers each sprite
 * pixel. The list of bands runs sprite by sprite, top to bottom, and the grid computes its band
 * numbers by arithmetic that depends on that order and on five bands for each sprite before the
 * last.
 */
#include "flispr/bands.hpp"

#include "base/error.hpp"

namespace vardello {
namespace {

constexpr std::array<std::int32_t, kFliSpriteCount> kOffsets = {-2, 0, -4, -6, -8, -10, -12};
constexpr std::array<std::uint64_t, kFliSpriteCount> kBands = {5, 5, 5, 5, 5, 5, 6};

} // namespace

std::int32_t sprite_band_offset(std::size_t sprite) {
    ensure(sprite < kFliSpriteCount, "a sprite of the FLI bands is 0-6");
    return kOffsets[sprite];
}

SpriteBands build_sprite_bands() {
    SpriteBands bands{};
    std::size_t e = 0;
    for (std::size_t s = 0; s < kFliSpriteCount; ++s)
        for (std::uint64_t b = 0; b < kBands[s]; ++b)
            bands[e++] = {s, b, kOffsets[s] + kSpriteBandLines * static_cast<std::int32_t>(b)};
    return bands;
}

BandGrid build_band_grid() {
    BandGrid grid;
    grid.band_of.assign(kHalfCells, 0);
    grid.own_shown.assign(kHalfCells, 1);
    for (std::size_t r = 0; r < kFliSpriteLinePairs; ++r) {
        for (std::size_t j = 0; j < kHalfCellsPerLinePair; ++j) {
            const std::size_t s = j / 12 + 1;
            // No offset is above 0, so this can't be negative before the cast. In line pair 99
            // sprite 6 gives (198 + 12) / 42 = 5, band 35, and sprite 5 gives 208 / 42 = 4, band
            // 29.
            const std::int32_t below_top = 2 * static_cast<std::int32_t>(r) - kOffsets[s];
            grid.band_of[r * kHalfCellsPerLinePair + j] = static_cast<std::uint8_t>(5 * s + below_top / kSpriteBandLines);
            // Sprite 6's next band's colour is written late in these line pairs' lines between
            // (lines 29, 71, ...), while the beam is at its last two pixels.
            if ((r + 7) % 21 == 0 && j >= 70) grid.own_shown[r * kHalfCellsPerLinePair + j] = 0;
        }
        grid.bug_band[r] = static_cast<std::uint8_t>((2 * r + 2) / kSpriteBandLines);
    }
    return grid;
}

const SpriteBands& sprite_bands() {
    static const SpriteBands bands = build_sprite_bands();
    return bands;
}

const BandGrid& band_grid() {
    static const BandGrid grid = build_band_grid();
    return grid;
}

} // namespace vardello
