#pragma once
// Reading CharPad projects (CTM versions 5 to 7, with or without tiles) and opening them: one of
// Vardello's own charset logos reopens as a logo, any other project as a character picture.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "export/opened_file.hpp"

namespace vardello {

// A map expanded from tiles is only built up to a screen; a larger one keeps its size for the
// refusal and no cells.
inline constexpr std::uint64_t kCharpadMostColumns = 40;
inline constexpr std::uint64_t kCharpadMostRows = 25;

struct CharpadFile {
    std::uint8_t version = 0;
    std::uint8_t display_mode = 0; // 0 hires, 1 multicolor, 2 ECM
    std::array<std::uint8_t, 4> colours{}; // $D021-$D024 as the file holds them (0 for $D024 before version 7)
    std::uint8_t char_colour = 0;
    std::uint8_t method = 0; // 0 one colour, 1 per tile, 2 per character
    std::vector<std::uint64_t> glyphs;
    // Character numbers, row by row (empty when the map is larger than a screen).
    std::vector<std::uint32_t> map;
    std::uint64_t width = 0; // in characters, tiles expanded
    std::uint64_t height = 0;
    std::vector<ColourIndex> cell_colours; // one a cell of `map`

    bool operator==(const CharpadFile&) const = default;
};

Result<CharpadFile> read_charpad(std::span<const std::uint8_t> bytes);
Result<OpenedFile> open_charpad(std::span<const std::uint8_t> bytes);
Result<OpenedFile> charpad_chars_picture(const CharpadFile& file);

} // namespace vardello
