#pragma once
// A sprite sheet's data: the sprites in C64 multicolor sprite format (64 bytes each, row by row
// of the sheet, a pixel's bit pair its role code), then $D025, $D026 and each column's own
// colour; and the same bytes read back.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "image/image.hpp"
#include "sheet/roles.hpp"

namespace vardello {

inline constexpr std::size_t kSheetSpriteWidth = 12;
inline constexpr std::size_t kSheetSpriteHeight = 21;
inline constexpr std::size_t kSpriteBlockBytes = 64;

// The role code (0-3) of every pixel: a colour its column doesn't show gives 0.
std::vector<std::uint8_t> sheet_pixel_codes(const IndexImage& picture, const SheetRoles& roles);

// Row-major codes of a sheet `columns` × 12 wide into its 64-byte blocks, row by row.
std::vector<std::uint8_t> sheet_blocks(std::span<const std::uint8_t> codes, std::size_t columns, std::size_t rows);

std::vector<std::uint8_t> sprite_sheet_data(const IndexImage& picture, const SheetRoles& roles);

struct SheetData {
    // (columns × 12) × (rows × 21) role codes, row-major.
    std::vector<std::uint8_t> codes;
    // $D025, $D026, then one own colour a column.
    std::vector<std::uint8_t> colour_bytes;
};

// Fails when the bytes can't hold the blocks and three colour bytes.
Result<SheetData> read_sprite_sheet_data(std::span<const std::uint8_t> bytes, std::uint64_t columns,
                                         std::uint64_t rows);

} // namespace vardello
