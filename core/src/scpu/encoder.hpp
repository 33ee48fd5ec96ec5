#pragma once
// Any 160 × 200 picture of colour indexes turned into SuperCPU layers: each char row's badline
// background, each cell's three colours and each other line's background, chosen to show the
// picture as closely as the mode allows, starting from the colours of earlier layers (a picture
// those layers show exactly costs nothing and tries nothing else). The solve finishes every
// candidate with it, and the picture object encodes the shown picture (hand edits included)
// with it for every render, data and program call.

#include <cstdint>
#include <span>
#include <vector>

#include "colour/palette.hpp"
#include "scpu/layers.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct ScpuEncoded {
    std::vector<ColourIndex> shown;   // the layers as the C64 shows them
    std::vector<bool> unshown;        // per pixel: shown differs from the picture
    ScpuLayers layers;
};

// `picture`: 32,000 colour indexes (each taken & 15); `previous`: the starting guesses (their
// pixel values are not read).
ScpuEncoded scpu_encode_picture(std::span<const ColourIndex> picture, const ScpuLayers& previous,
                                const Rgb16& palette, Vic vic);

} // namespace vardello
