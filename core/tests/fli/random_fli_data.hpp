/*
 * Fills an FliData with pixels, color pairs and, for multicolor, a background and color RAM, all
 * drawn from one seeded generator. The same kind and seed give the same data, and the order of the
 * draws is part of that.
 */
#pragma once
// Random FLI data a C64 can show exactly: lines 197-199 repeat line 196's pairs.

#include <cstdint>
#include <random>

#include "fli/data.hpp"

namespace vardello::testing {

inline FliData random_fli_data(FliKind kind, std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto colour = [&] { return static_cast<std::uint8_t>(rng() % 16); };
    FliData data;
    data.kind = kind;
    const bool mc = kind == FliKind::multicolor_fli;
    data.pixel_bits.resize(fli_full_width(kind) * kFliLines);
    for (std::uint8_t& b : data.pixel_bits) b = static_cast<std::uint8_t>(rng() % (mc ? 4 : 2));
    data.screens.resize(kFliLines * kFliCellColumns);
    // Goes from the top down because the rows past kFliLastScreenLine copy that row, which must be
    // filled by then.
    for (std::size_t y = 0; y < kFliLines; ++y)
        for (std::size_t c = 0; c < kFliCellColumns; ++c)
            data.screens[y * kFliCellColumns + c] = y <= kFliLastScreenLine ? FliPair{colour(), colour()}
                                                                            : data.screens[kFliLastScreenLine * kFliCellColumns + c];
    if (mc) {
        data.background = colour();
        data.colour_ram.emplace(kFliCells);
        for (std::uint8_t& c : *data.colour_ram) c = colour();
    }
    return data;
}

} // namespace vardello::testing
