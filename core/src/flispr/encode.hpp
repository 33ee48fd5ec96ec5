#pragma once
// The C64 byte forms of an FLI-with-sprites split: the bitmap, four screens (one per line pair
// of a char row), the 36 sprite blocks and the colour RAM the viewer places in memory, and the
// picture's data bytes (14,342 for hiresfli, 15,343 for koalafli).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "flispr/split.hpp"

namespace vardello {

inline constexpr std::size_t kFliSpritesHiresDataBytes = 14342;
inline constexpr std::size_t kFliSpritesMulticolorDataBytes = 15343;

struct FliSpritesParts {
    std::vector<std::uint8_t> bitmap;                     // 8,000
    std::array<std::vector<std::uint8_t>, 4> screens;     // screen s: line pairs 4 r + s
    std::vector<std::array<std::uint8_t, 63>> sprites;    // one block a band
    std::optional<std::vector<std::uint8_t>> colour_ram;  // 1,000
};

FliSpritesParts fli_sprites_data_parts(const FliSpritesLayers& layers);

// Bitmap, screens 0-3, [colour RAM (zeros without one), background], $D025, $D026, the 36 own
// colours, then each block's 63 bytes and a 0.
std::vector<std::uint8_t> fli_sprites_data_bytes(const FliSpritesLayers& layers, const std::array<ColourIndex, 2>& shared,
                                                 const std::array<ColourIndex, kSpriteBandCount>& owns,
                                                 OptionalColour background);

} // namespace vardello
