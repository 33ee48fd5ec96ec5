#pragma once
// The sprite list's upkeep between the layer solves of a bitmap with sprites: which pixels of
// its box each sprite shows (fading out in an ordered pattern towards sides where the bitmap
// continues), which sprite covers each wide pixel, each sprite's best own colour once the
// bitmap is known, the perceptual error maps that tell whether a sprite pays for itself, and
// the passes that drop automatic sprites which don't, or which the raster plan can't show.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"
#include "koalaspr/parts.hpp"
#include "settings/sprite_options.hpp"

namespace vardello {

inline constexpr std::size_t kSpriteWidePixels = 12 * 21;

// 252 flags a sprite, row-major: 1 where the sprite shows its own pixel.
using SpriteMask = std::array<std::uint8_t, kSpriteWidePixels>;

std::vector<SpriteMask> sprite_edge_masks(std::span<const PlacedSprite> sprites, float blend);

// What covers a wide pixel: `state` 1 where sprite `sprite` shows its pixel, 0 where it is
// transparent, 2 where no sprite lies (then `sprite` means nothing).
struct Cover {
    std::uint8_t sprite = 0;
    std::uint8_t state = 2;

    bool operator==(const Cover&) const = default;
};
inline constexpr std::uint8_t kCovered = 1;
inline constexpr std::uint8_t kUncovered = 2;

// 32,000 entries, one a wide pixel; later sprites lie over earlier ones.
std::vector<Cover> sprite_cover_map(std::span<const PlacedSprite> sprites, std::span<const SpriteMask> masks);

// Every sprite but a pinned one with its own colour takes the allowed colour with the largest
// summed gain over its box (multicolor sprites never $D025 or $D026); the lower colour on ties.
void rechoose_sprite_colours(std::span<const Pin> pins, std::span<PlacedSprite> sprites, const GainTables& gains,
                             ColourSet allowed, SharedColours shared);

// The perceptual model of the 320 x 200 working picture that error maps are measured against.
struct SpriteMetricModel {
    std::vector<Lab> bands;
    Rgb16 palette{};
};

SpriteMetricModel sprite_metric_model(const RgbImage& working, const Rgb16& palette);

// Per pixel, the perceptual distance between the working picture and a 320 x 200 picture of
// colour indexes shown in the palette.
std::vector<float> sprite_metric_errors(const SpriteMetricModel& model, const IndexImage& picture);

// The next sprite from `from` on that pays for itself: a pinned one always, an automatic one
// when the mean error without sprites around it, less 0.05, exceeds that with them. None at the
// end.
std::optional<std::size_t> next_helpful_sprite(std::span<const PlacedSprite> sprites, std::size_t from,
                                               std::span<const float> before, std::span<const float> after);

std::vector<PlacedSprite> keep_helpful_sprites(std::span<const PlacedSprite> sprites, std::span<const float> before,
                                               std::span<const float> after);

// Automatic sprites dropped until the raster plan holds: the one it blames, else the last
// automatic one. With only pinned sprites left the list comes back as it is.
std::vector<PlacedSprite> trim_sprites_to_plan(std::span<const PlacedSprite> sprites);

} // namespace vardello
