#pragma once
// Dithering a piece (a pasted picture or an image stamp being placed) into palette colours the
// way a conversion would: nearest colour, ordered against the thresholds the front end's maps
// give at each pixel's place, or error diffusion; under the picture's cell rule when one is given.
// Everything comes with the request: palette, allowed colours, strength, pixel steps and the
// mask that tells piece pixels (1) from the picture's pixels around them (2) and the rest (0).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colour/palette.hpp"
#include "image/colour_index.hpp"
#include "image/image.hpp"
#include "piece/ordered_piece.hpp"
#include "piece/piece_cells.hpp"
#include "settings/settings.hpp"

namespace vardello {

enum class PiecePath : std::uint8_t { nearest, ordered, diffusion };

struct PieceMethod {
    PiecePath path = PiecePath::nearest;
    DitherMethod kernel = DitherMethod::none;  // the diffusion kernel

    bool operator==(const PieceMethod&) const = default;
};

// The method table: "nearest", "ordered", and the kernel ids "floyd", "atkinson", "sierra" (the
// three-row Sierra, the settings' sierra3), "sierra2", "sierralite" (the settings' sierra), "jjn",
// "stucki" and "burkes". Any other text is "nearest".
PieceMethod piece_method(std::string_view id);

inline constexpr std::uint8_t kPiecePixel = 1;
inline constexpr std::uint8_t kContextPixel = 2;
// What a pixel that is not a piece pixel answers.
inline constexpr std::uint8_t kNotInPiece = 255;

struct PieceRequest {
    RgbImage pixels;                  // sRGB on the 0-255 scale, any float
    std::vector<std::uint8_t> mask;   // one byte a pixel: 1 piece, 2 context, anything else neither
    std::vector<float> thresholds;    // one a pixel for the ordered path, else empty
    PieceMethod method;
    float amount = 1.0f;              // clamped to 0..1 where it is used
    std::uint32_t step_x = 1;         // pixel steps; 0 counts as 1
    std::uint32_t step_y = 1;
    Rgb16 palette{};
    ColourSet allowed = 0;            // 0: every colour
    float spread = 0.15f;             // below 0 counts as 0
    PieceOrderedMap map;
    std::optional<PieceCellRule> cells;  // in force when the cells divide the piece exactly
};

// One byte a pixel: the colour index of every piece pixel, 255 for every other pixel.
std::vector<std::uint8_t> piece_dither(const PieceRequest& request);

} // namespace vardello
