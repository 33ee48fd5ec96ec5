/*
 * Packs a sprite sheet's colour indexes into 64-byte sprite blocks followed by the colour bytes,
 * and unpacks such bytes again. On the way out each pixel becomes a two-bit role code by its
 * column's table, the whole sprites are copied to a grid, and the grid is packed four pixels to a
 * byte. Reading goes back as far as role codes and colour bytes, not to colour indexes. Both
 * directions rely on the same block order and bit order, so a change to one needs the same change
 * in the other.
 */
#include "sheet/data.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace vardello {
namespace {

// The decimal text of a 128-bit count (a grid too large for 64 bits still gets its sentence).
std::string count_text(unsigned __int128 n) {
    std::string digits;
    // The body runs before the test so that 0 gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return digits;
}

} // namespace

std::vector<std::uint8_t> sheet_pixel_codes(const IndexImage& picture, const SheetRoles& roles) {
    const std::size_t w = picture.w;
    std::vector<std::uint8_t> codes(picture.pixels.size(), 0);
    if (w == 0) return codes;
    // Rounded up so that pixels right of the last whole sprite have a table too: a width of 30
    // gives 3 columns, the third just 6 pixels wide.
    const std::size_t columns = (w + kSheetSpriteWidth - 1) / kSheetSpriteWidth;
    std::vector<std::array<std::uint8_t, 16>> tables(columns);
    for (std::size_t k = 0; k < columns; ++k) {
        auto& table = tables[k];
        table.fill(0);
        // Where roles share a colour the later line wins: the own colour over the first shared
        // one, the second shared one over both. Colours with no entry, the background among them,
        // stay 0.
        table[roles.colors[1] % 16] = 1;
        // Columns past the eighth use the eighth's own colour.
        table[roles.owns[std::min(k, kSheetColumns - 1)] % 16] = 2;
        table[roles.colors[3] % 16] = 3;
    }
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = tables[(i % w) / kSheetSpriteWidth][picture.pixels[i] % 16];
    return codes;
}

std::vector<std::uint8_t> sheet_blocks(std::span<const std::uint8_t> codes, std::size_t columns, std::size_t rows) {
    const std::size_t w = columns * kSheetSpriteWidth;
    // The exact size keeps every index computed below inside the codes.
    ensure(codes.size() == w * rows * kSheetSpriteHeight, "sprite sheet codes of another size than the grid");
    std::vector<std::uint8_t> out;
    out.reserve(columns * rows * kSpriteBlockBytes);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            for (std::size_t line = 0; line < kSheetSpriteHeight; ++line) {
                const std::size_t base = (r * kSheetSpriteHeight + line) * w + c * kSheetSpriteWidth;
                for (std::size_t b = 0; b < 3; ++b) {
                    std::uint8_t byte = 0;
                    // The leftmost pixel ends up in the top two bits: codes 1, 2, 3, 0 make 0x6C.
                    for (std::size_t p = 0; p < 4; ++p) byte = static_cast<std::uint8_t>(byte << 2 | (codes[base + 4 * b + p] & 3));
                    out.push_back(byte);
                }
            }
            // 21 lines of 3 bytes are 63; this byte fills the block to 64.
            out.push_back(0);
        }
    }
    return out;
}

std::vector<std::uint8_t> sprite_sheet_data(const IndexImage& picture, const SheetRoles& roles) {
    const std::size_t columns = picture.w / kSheetSpriteWidth;
    const std::size_t rows = picture.h / kSheetSpriteHeight;
    std::vector<std::uint8_t> out;
    // Without one whole sprite there are no blocks, but the shared colours still follow.
    if (columns > 0 && rows > 0) {
        const std::vector<std::uint8_t> codes = sheet_pixel_codes(picture, roles);
        // Only the whole sprites: a picture wider or higher than the grid keeps its rest out.
        std::vector<std::uint8_t> grid(columns * kSheetSpriteWidth * rows * kSheetSpriteHeight);
        for (std::size_t y = 0; y < rows * kSheetSpriteHeight; ++y)
            std::copy_n(codes.begin() + static_cast<std::ptrdiff_t>(y * picture.w), columns * kSheetSpriteWidth,
                        grid.begin() + static_cast<std::ptrdiff_t>(y * columns * kSheetSpriteWidth));
        out = sheet_blocks(grid, columns, rows);
    }
    out.push_back(roles.colors[1]);
    out.push_back(roles.colors[3]);
    for (std::size_t k = 0; k < columns; ++k) out.push_back(roles.owns[std::min(k, kSheetColumns - 1)]);
    return out;
}

Result<SheetData> read_sprite_sheet_data(std::span<const std::uint8_t> bytes, std::uint64_t columns,
                                         std::uint64_t rows) {
    // In 128 bits: a grid taken from a file name may be any size.
    const unsigned __int128 blocks_bytes =
        static_cast<unsigned __int128>(columns) * rows * static_cast<unsigned __int128>(kSpriteBlockBytes);
    // The 3 stands for the two shared colours and at least one own colour.
    if (static_cast<unsigned __int128>(bytes.size()) < blocks_bytes + 3)
        return std::unexpected(EngineError::message(fmt::format("{} bytes: {} × {} sprites need {} and their colors",
                                                                bytes.size(), columns, rows, count_text(blocks_bytes))));
    // Now columns × rows × 64 + 3 is at most the byte count, so every product below fits.
    const auto b = static_cast<std::size_t>(blocks_bytes);
    const auto cols = static_cast<std::size_t>(columns);
    const std::size_t w = cols * kSheetSpriteWidth;
    SheetData out;
    out.codes.assign(w * static_cast<std::size_t>(rows) * kSheetSpriteHeight, 0);
    // With no columns b is 0, so the loop body and its division by cols aren't reached.
    for (std::size_t n = 0; n < b / kSpriteBlockBytes; ++n) {
        const std::size_t row = n / cols;
        const std::size_t column = n % cols;
        for (std::size_t line = 0; line < kSheetSpriteHeight; ++line) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint8_t byte = bytes[n * kSpriteBlockBytes + 3 * line + k];
                // Undoes the packing with shifts of 6, 4, 2 and 0: 0x6C gives 1, 2, 3, 0. The
                // block's last byte isn't read.
                for (std::size_t p = 0; p < 4; ++p)
                    out.codes[(row * kSheetSpriteHeight + line) * w + column * kSheetSpriteWidth + 4 * k + p] =
                        static_cast<std::uint8_t>(byte >> (6 - 2 * p) & 3);
            }
        }
    }
    out.colour_bytes = {bytes[b], bytes[b + 1]};
    // Own colours count as one a column when exactly that many bytes are left; otherwise the first
    // serves all columns. For 4 × 1 sprites b is 256: 262 bytes give four own colours, 259 bytes
    // repeat the byte at 258.
    const bool own_each = bytes.size() - b - 2 == cols;
    for (std::size_t k = 0; k < cols; ++k) out.colour_bytes.push_back(own_each ? bytes[b + 2 + k] : bytes[b + 2]);
    return out;
}

} // namespace vardello
