#pragma once
// The fixed layout of the FLI-with-sprites modes: seven multicolor sprites, double height, moved
// down the picture in 36 bands (one stint of a sprite over 42 lines each), and the grid that says
// which band lies over each sprite pixel. Built once on first use, read without locks after.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardello {

inline constexpr std::size_t kFliSpriteLinePairs = 100;   // line pair r: lines 2r and 2r + 1
inline constexpr std::size_t kFliSpriteCellColumns = 40;
inline constexpr std::size_t kHalfCellsPerLinePair = 72;  // sprites 1-6, 12 pixels each
inline constexpr std::size_t kHalfCells = kHalfCellsPerLinePair * kFliSpriteLinePairs;
inline constexpr std::size_t kBugBlocksPerLinePair = 12;  // sprite 0 over the FLI bug
inline constexpr std::size_t kBugBlocks = kBugBlocksPerLinePair * kFliSpriteLinePairs;
inline constexpr std::size_t kFliSpriteCount = 7;
inline constexpr std::size_t kSpriteBandCount = 36;
inline constexpr std::int32_t kSpriteBandLines = 42;      // 21 rows, double height

// One stint of a sprite: entry 5 sprite + band of the table.
struct FliSpriteBand {
    std::uint64_t sprite = 0; // 0-6
    std::uint64_t band = 0;   // its place within the sprite's bands, from 0
    std::int32_t top = 0;     // first picture line; negative when it starts above the picture

    bool operator==(const FliSpriteBand&) const = default;
};
using SpriteBands = std::array<FliSpriteBand, kSpriteBandCount>;

struct BandGrid {
    std::vector<std::uint8_t> band_of;   // 72 r + j: the band over half-cell column j of line pair r
    std::vector<std::uint8_t> own_shown; // same order: 1 where that band's own colour can show
    std::array<std::uint8_t, kFliSpriteLinePairs> bug_band{}; // the band of sprite 0 over line pair r
};

// Each sprite's first band's top line: -2, 0, -4, -6, -8, -10, -12.
std::int32_t sprite_band_offset(std::size_t sprite);

SpriteBands build_sprite_bands();
BandGrid build_band_grid();

// The process-wide tables (safe when threads arrive together).
const SpriteBands& sprite_bands();
const BandGrid& band_grid();

} // namespace vardello
