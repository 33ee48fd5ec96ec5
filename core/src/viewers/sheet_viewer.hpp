#pragma once
// The C64 program that shows a sprite sheet: one hardware sprite a column, reused row after row.
// One raster interrupt at line 40 turns the display on below the badline area (so the VIC
// never steals a badline), then polls the raster down the sheet: one line into each row it moves
// the sprites' Y on to the next row, and on the next row's first line it switches $D018 to the
// screen whose last bytes hold that row's sprite pointers.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "prg/program.hpp"
#include "viewers/sprite_viewer.hpp"

namespace vardello {

inline constexpr std::size_t kSheetMaxColumns = 8;
inline constexpr std::size_t kSheetMaxRows = 9;

// What the viewer shows; borrowed for the build.
struct SheetViewerInput {
    // Row by row: sprite V is in row V / columns, column V mod columns.
    std::span<const SpriteBlock> blocks;
    // One colour a column ($D027 + column), low nybble used; at least `columns` of them.
    std::span<const std::uint8_t> colours;
    std::size_t columns = 1;
    std::size_t rows = 1;
    std::uint8_t sprite_colour_1 = 0; // $D025
    std::uint8_t sprite_colour_2 = 0; // $D026
    std::uint8_t background = 0;      // $D021 and $D020
};

// Where the sheet sits on the screen.
struct SheetGeometry {
    std::uint32_t top = 0; // lines above the first row inside the display window
    // Y register of row r (r up to rows - 1).
    std::uint32_t row_y(std::size_t r) const { return top + 50 + 21 * static_cast<std::uint32_t>(r); }
    std::uint32_t left = 0; // X register of column 0
    std::uint32_t column_x(std::size_t c) const { return left + 24 * static_cast<std::uint32_t>(c); }
};
SheetGeometry sheet_geometry(std::size_t columns, std::size_t rows);

// The 64-byte slot (counted from $4000, so the sprite pointer) of sprite V: slot 15 of every
// kilobyte stays free for that screen's pointers.
std::size_t sheet_block_slot(std::size_t sprite);

Result<C64Program> build_sprite_sheet_viewer(const SheetViewerInput& input);

} // namespace vardello
