/*
 * Packs 64-byte sprite blocks and their colours into file bytes, either as bare sprites or,
 * through the same packing, between a SpritePad header and trailer.
 */
#include "export/sprite_files.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vardello {

std::vector<std::uint8_t> sprite_blocks_bytes(std::span<const std::uint8_t> blocks, std::span<const std::uint8_t> colors) {
    const std::size_t n = std::min(blocks.size() / 64, colors.size());
    std::vector<std::uint8_t> out;
    out.reserve(64 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // The block's 64th byte is dropped and the colour byte takes its place, so a sprite stays
        // 64 bytes long; colour 5 is stored as 0x85.
        const auto block = blocks.subspan(64 * i, 63);
        out.insert(out.end(), block.begin(), block.end());
        out.push_back(static_cast<std::uint8_t>(0x80 | (colors[i] & 0x0F)));
    }
    return out;
}

Result<std::vector<std::uint8_t>> write_spritepad_spd(std::span<const std::uint8_t> blocks,
                                                      std::span<const std::uint8_t> colors,
                                                      const std::array<std::uint8_t, 3>& shared) {
    // Whole blocks only: leftover bytes at the end are not counted.
    const std::size_t n = blocks.size() / 64;
    if (n == 0 || n > 256)
        return std::unexpected(EngineError::message(fmt::format("a SpritePad file holds 1 to 256 sprites, not {}", n)));
    // The count is stored less one, so that 256 sprites fit a byte as 255.
    std::vector<std::uint8_t> out = {'S', 'P', 'D', 1, static_cast<std::uint8_t>(n - 1), 0};
    for (const std::uint8_t c : shared) out.push_back(c & 0x0F);
    const std::vector<std::uint8_t> sprites = sprite_blocks_bytes(blocks, colors);
    out.insert(out.end(), sprites.begin(), sprites.end());
    // A caller that gives fewer colours than sprites gets the rest with colour 0.
    for (std::size_t i = colors.size(); i < n; ++i) {
        const auto block = blocks.subspan(64 * i, 63);
        out.insert(out.end(), block.begin(), block.end());
        out.push_back(0x80);
    }
    out.insert(out.end(), {0x00, 0x00, 0x01, 0x00});
    return out;
}

} // namespace vardello
