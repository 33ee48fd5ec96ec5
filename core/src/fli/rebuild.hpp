#pragma once
// FLI data from a picture of the mode, which the user may have painted on: a colour pair for
// every screen line and cell (and for FLI a colour RAM colour per cell), every pixel's bitmap
// value, and the pixels that can't be shown as painted.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "colour/palette.hpp"
#include "fli/data.hpp"
#include "image/image.hpp"

namespace vardello {

// dist[i][j]: the Euclidean CIELAB distance between palette colours i and j.
using FliDistances = std::array<std::array<float, 16>, 16>;
FliDistances fli_distance_table(const Rgb16& palette);

struct RebuiltFli {
    IndexImage shown;                  // the mode's picture as a C64 shows `data`
    std::vector<std::uint8_t> unshown; // 1 where the given picture's colour differs from `shown`
    FliData data;
};

// `picture` holds 296 x 200 (AFLI) or 148 x 200 (FLI) pixels, of which only the low four bits
// count; any other length is a broken contract.
RebuiltFli fli_data_from_picture(std::span<const std::uint8_t> picture, FliKind kind, OptionalColour background,
                                 const Rgb16& palette);

// The steps, on the full-width picture (the bug's columns filled, pixels & 15).

// The 40 pairs of AFLI screen line l (0-196); line 196 counts pixel lines 196-199.
std::array<FliPair, kFliCellColumns> afli_line_pairs(std::span<const std::uint8_t> full, std::size_t l,
                                                     const FliDistances& dist);

// The colour RAM colour of FLI cell n and its pair on each of its screen lines (8, or 5 in cell
// row 24, whose line 196 counts pixel lines 196-199).
struct FliCellColours {
    ColourIndex colour_ram = 0;
    std::vector<FliPair> pairs;
};
FliCellColours fli_cell_colours(std::span<const std::uint8_t> full, std::size_t n, ColourIndex background,
                                const FliDistances& dist);

// The bitmap values of pixel line y, from the pairs in `screens` (200 x 40) and, for FLI, the
// colour RAM and background.
void fli_pixel_values(std::span<const std::uint8_t> full, std::size_t y, const FliData& data, const FliDistances& dist,
                      std::span<std::uint8_t> out);

} // namespace vardello
