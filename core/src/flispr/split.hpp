#pragma once
// How the C64 shows a hiresfli (320 x 200) or koalafli (160 x 200) picture: the picture's
// colour indexes split again into the FLI layer (bitmap values, a colour pair per cell and line
// pair, in multicolor the colour RAM) and the 36 sprite bands' pixels, with the picture as it
// will appear and the pixels that come out in another colour. The sprite colours are given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "colour/palette.hpp"
#include "flispr/bands.hpp"
#include "flispr/context.hpp"
#include "image/colour_index.hpp"

namespace vardello {

inline constexpr std::size_t kSpriteBandPixels = 252; // 21 rows x 12

struct FliCellPair {
    std::uint8_t upper = 0; // hires: the set bits' colour
    std::uint8_t lower = 0;

    bool operator==(const FliCellPair&) const = default;
};

struct FliSpritesLayers {
    std::vector<std::uint8_t> pixel_bits; // hires 0-1; multicolor 0 bg, 1 upper, 2 lower, 3 colour RAM
    std::vector<FliCellPair> pairs;       // 100 line pairs x 40; columns 0-2 (0, 0)
    std::vector<std::array<std::uint8_t, kSpriteBandPixels>> sprites; // 36 bands: 0-3 each
    std::optional<std::vector<std::uint8_t>> colour_ram;              // multicolor: 25 x 40
    bool multicolor = false;
};

struct FliSpritesSplit {
    std::vector<std::uint8_t> shown;
    std::vector<std::uint8_t> unshown; // 1 where shown differs from the input
    FliSpritesLayers layers;
};

// The distance of every two palette colours in CIELAB, computed in double precision and
// rounded to f32.
using PaletteDistances = std::array<std::array<float, 16>, 16>;
PaletteDistances palette_distances(const Rgb16& palette);

// `indexes`: 320 x 200 (hires) or 160 x 200 (multicolor), each taken modulo 16. The colours must
// be below 16 and the size right: anything else is the caller's fault.
FliSpritesSplit split_fli_sprites(std::span<const std::uint8_t> indexes, bool multicolor,
                                  const std::array<ColourIndex, 2>& shared,
                                  const std::array<ColourIndex, kSpriteBandCount>& owns, OptionalColour background,
                                  const Rgb16& palette);

// The FLI layer alone, without sprites.
std::vector<std::uint8_t> fli_layer_pixels(const FliSpritesLayers& layers, OptionalColour background);

// Sprite 0's pixels over the FLI bug, 12 a line pair: value 1-3 and colour.
struct BugSpritePixels {
    std::vector<std::uint8_t> values;
    std::vector<std::uint8_t> colours;
};
BugSpritePixels fli_bug_sprite_pixels(std::span<const std::uint8_t> indexes, const PaletteDistances& distances,
                                      std::size_t width, const std::array<ColourIndex, 2>& shared,
                                      const std::array<ColourIndex, kSpriteBandCount>& owns, std::size_t block_width);

// The 36 bands' 21 x 12 values from sprite 0's 1,200 values and the 7,200 half-cells' values.
std::vector<std::array<std::uint8_t, kSpriteBandPixels>> band_sprite_pixels(std::span<const std::uint8_t> bug_values,
                                                                            std::span<const std::uint8_t> half_cell_values);

} // namespace vardello
