#pragma once
// Opening sprites: a .spr, a SpritePad project (versions 1 to 5 and SpritePad 1.8's headerless
// form) and the sprite sheet's own raw data, each into a sprite-sheet picture whose colours are
// brought into a sheet's shape (one background, $D025, $D026, one own colour a column).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "export/opened_file.hpp"
#include "opening/elements.hpp"

namespace vardello {

struct SpritepadFile {
    // 64 bytes a sprite, the colour byte last as the file holds it.
    std::vector<std::uint8_t> sprites;
    ColourIndex background = 0;
    ColourIndex d025 = 0;
    ColourIndex d026 = 0;

    std::size_t count() const { return sprites.size() / 64; }
    bool operator==(const SpritepadFile&) const = default;
};

Result<SpritepadFile> read_spritepad(std::span<const std::uint8_t> bytes);

// The grid "spr-{W}x{H}" of a file name's inner extension; none for anything else.
std::optional<std::pair<std::uint64_t, std::uint64_t>> inner_extension_grid(std::string_view inner_extension);

// The colours of a sheet made valid: distinct multicolours, own colours that aren't one of them,
// a background none of them is; 8 own colours (the last one repeated).
struct SheetColours {
    ColourIndex background = 0;
    ColourIndex d025 = 0;
    ColourIndex d026 = 0;
    std::array<ColourIndex, 8> owns{};

    bool operator==(const SheetColours&) const = default;
};
// Appends the notes on what had to change.
SheetColours sheet_colours_from(ColourIndex background, ColourIndex d025, ColourIndex d026,
                                std::span<const ColourIndex> columns, std::vector<std::string>& notes);

// The common road of .spr and SpritePad files: the picture, and the notes on the way.
struct SheetOpening {
    OpenedFile opened;
    std::vector<std::string> notes;
};
Result<SheetOpening> sprites_to_sheet(const SpritepadFile& sprites, std::string_view inner_extension,
                                      std::string read_as);

Result<OpenedFile> open_spritepad(std::span<const std::uint8_t> bytes, std::string_view inner_extension);
Result<OpenedFile> read_spr(std::span<const std::uint8_t> bytes, std::string_view inner_extension);
// The sheet's raw data: columns × rows blocks, $D025, $D026, one own colour a column.
Result<OpenedFile> read_sheet_data(std::span<const std::uint8_t> bytes, std::uint64_t columns, std::uint64_t rows);

} // namespace vardello
