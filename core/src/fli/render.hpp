#pragma once
// An FLI picture as a C64 shows it: the full-width picture painted from the data, FLI bug
// included, and the mode's picture with the bug's columns cut off.

#include <cstdint>
#include <span>
#include <vector>

#include "fli/data.hpp"
#include "image/image.hpp"

namespace vardello {

// The full-width picture (320 or 160 x 200 colour indexes, row by row). The bug's columns show
// light grey (AFLI), or light grey for a set bit pair and the background for %00 (FLI).
std::vector<std::uint8_t> render_fli_layers(const FliData& data);

// Each line of the full-width picture without its first 24 (AFLI) or 12 (FLI) pixels.
std::vector<std::uint8_t> fli_strip_bug_columns(FliKind kind, std::span<const std::uint8_t> full);

// The mode's picture: 296 x 200 (AFLI) or 148 x 200 (FLI).
IndexImage fli_data_to_picture(const FliData& data);

} // namespace vardello
