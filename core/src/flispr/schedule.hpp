#pragma once
// When the FLI-with-sprites viewer's kernel changes the sprites to their next bands: each chip's
// timing row, the register writes every later band needs with the window of lines each may be
// made in, their placement into the lines between (the odd lines), earliest deadline first, and
// the Y values of the first bands.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vardello {

// One kernel of the viewer and the cycle counts it is built by.
struct FliSpritesChip {
    std::string_view name;                // "pal" or "r8"
    std::int32_t between_start = 0;       // a line between's first write cycle, line pairs 4n + 1 to 4n + 3
    std::int32_t d011_wait = 0;           // idle cycles before an FLI line's $D011 write
    std::int32_t skip_nops = 0;           // nops of the FLI line of line pairs 4n (no $D011 write)
    std::int32_t skip_start = 0;          // added to between_start in line pairs 4n
    std::int32_t between_cycles = 0;      // cycles of a line between, line pairs 4n + 1 to 4n + 3
    std::int32_t skip_between_cycles = 0; // cycles of a line between, line pairs 4n
    std::int32_t overrun_carry = 0;       // carried into the next line pair by a line between one cycle late
    std::int32_t lead_cycles = 0;         // from the kernel's start (its jmp (kvec) included) to line pair 0
    std::uint32_t sync_wait = 0;          // the stable raster's wait: 3 or 5
};

// "pal" (6569), then "r8" (6567R8 and Drean).
std::span<const FliSpritesChip> fli_sprites_chips();

struct BandWrite {
    std::int32_t first_line = 0;
    std::int32_t last_line = 0;
    std::uint32_t min_cycle = 0; // the line's earliest cycle for the write; 0 for no limit
    std::uint16_t reg = 0;
    bool has_value = true;       // false for a colour write: the band's own colour
    std::uint8_t value = 0;

    bool operator==(const BandWrite&) const = default;
};

struct LineWrite {
    std::uint32_t min_cycle = 0;
    std::uint16_t reg = 0;
    bool has_value = true;
    std::uint8_t value = 0;

    bool operator==(const LineWrite&) const = default;
};

// Odd picture line (1-197) -> its writes in the order they were placed.
using BandWritePlan = std::map<std::int32_t, std::vector<LineWrite>>;

struct BandYTables {
    std::vector<std::pair<std::size_t, std::uint8_t>> first_bands; // (sprite, Y) by Y, then sprite
    std::array<std::uint8_t, 7> last_y{};                           // each sprite's lowest band's Y
};

// Y, the four screens' pointers and the colour of every band after a sprite's first: 174 writes.
std::vector<BandWrite> fli_sprites_band_writes();

// The writes placed in the lines between of `chip`; a write whose window ends past line 197 may
// be left out. Fails with "{name}: no line for ${reg:04X} (rows {first}-{last})".
Result<BandWritePlan> place_band_writes(const FliSpritesChip& chip);

BandYTables fli_sprites_band_y_tables();

// A line between's write capacity on the chip: line pairs 4n, 4n + 1, 4n + 2, 4n + 3.
std::int32_t line_between_capacity(const FliSpritesChip& chip, std::int32_t line);

// a / b rounded towards minus infinity (b nonzero).
inline std::int32_t floor_div(std::int32_t a, std::int32_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace vardello
