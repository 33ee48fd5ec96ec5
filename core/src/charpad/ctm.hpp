#pragma once
// CharPad projects (CTM files): the version 7 writers of a character picture and of a charset
// logo, from their bytes alone, so that the modes can write one without knowing the export
// catalogue.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace vardello {

// kind: 0 hires, 1 multicolor, 2 ECM. glyph_bytes: 8 a character, top row first; characters
// past them are written as zeros. map: one character number a cell, row by row, `width` cells a
// row. colors: one colour a character (at least `count`), written & 15. shared: $D021-$D024.
// Refused with "the characters and map don't fit together" when they don't.
Result<std::vector<std::uint8_t>> write_charpad_ctm(std::uint8_t kind, std::span<const std::uint8_t> glyph_bytes,
                                                    std::size_t count, std::span<const std::uint8_t> map,
                                                    std::size_t width, std::span<const std::uint8_t> colors,
                                                    const std::array<std::uint8_t, 4>& shared);

// The charset logo's project: white letters (background 1) and black ink (character colour 0),
// one colour for all, display mode ECM (2) or hires (0). The characters are glyph_bytes / 8 (a
// partial last glyph dropped). Refused with "the charset and map don't fit together" when they
// don't.
Result<std::vector<std::uint8_t>> write_logo_ctm(std::span<const std::uint8_t> glyph_bytes,
                                                 std::span<const std::uint8_t> map, std::size_t width, bool ecm);

} // namespace vardello
