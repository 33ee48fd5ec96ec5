#pragma once
// The C64 palettes: the fixed table of named palettes, the rule that picks a conversion's
// palette from the settings, and a palette's Lab and float forms.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "colour/lab.hpp"
#include "image/image.hpp"

namespace vardello {

struct Settings;

// 16 RGB byte triples indexed by C64 colour number.
using Rgb16 = std::array<std::array<std::uint8_t, 3>, 16>;

// One row of the palette table. Keys are not unique ("colodore" is row 0, the conversion
// palette, and row 6, an emulator's copy with other colours): rows are told apart by position.
struct NamedPalette {
    std::string_view key;
    std::string_view name;  // shown to the user
    Rgb16 rgb{};
};

inline constexpr std::size_t kPaletteTableRows = 24;
using PaletteTable = std::array<NamedPalette, kPaletteTableRows>;

// Row 0 is "colodore" (the default), row 1 "pepto"; the other 22 rows only serve recognising
// pictures saved with an emulator's palette.
const PaletteTable& palette_table();

// The palette a conversion uses: "pepto" gives row 1, "custom" with a custom palette gives that
// palette, anything else (any other key of the table included) gives row 0. Keys compare exactly.
Rgb16 conversion_palette(const Settings& settings);

// The palette colours in Lab (srgb_to_lab of the bytes on the 0-255 scale), colour order.
std::array<Lab, 16> palette_to_lab(const Rgb16& palette);

// The palette colours as float sRGB on the 0-255 scale, colour order.
std::array<Rgb, 16> palette_to_rgb(const Rgb16& palette);

} // namespace vardello
