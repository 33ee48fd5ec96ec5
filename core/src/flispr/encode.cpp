/*
 * Packs the split layers into C64 memory order and then strings the parts together as the
 * picture's data. Bits, colour pairs and sprite values arrive one a pixel or cell and leave as
 * bitmap bytes, screen bytes and 63-byte sprite blocks. The order of the appends is the data
 * format itself, so moving one shifts everything after it.
 */
#include "flispr/encode.hpp"

#include "base/error.hpp"

namespace vardello {

FliSpritesParts fli_sprites_data_parts(const FliSpritesLayers& layers) {
    const std::size_t w = layers.multicolor ? 160 : 320;
    ensure(layers.pixel_bits.size() == w * 200 && layers.pairs.size() == 4000, "FLI layers of the mode's size");
    ensure(!layers.colour_ram || layers.colour_ram->size() == 1000, "a colour RAM of 1,000 cells");
    FliSpritesParts parts;
    parts.bitmap.assign(8000, 0);
    const std::size_t per_byte = layers.multicolor ? 4 : 8, bits = layers.multicolor ? 2 : 1;
    const std::uint8_t mask = layers.multicolor ? 3 : 1;
    for (std::size_t r = 0; r < 25; ++r)
        for (std::size_t c = 0; c < 40; ++c)
            for (std::size_t j = 0; j < 8; ++j) {
                std::uint8_t byte = 0;
                // The leftmost pixel ends in the highest bits: multicolor values 1, 2, 3, 0 give
                // 64 + 32 + 12 + 0 = 108.
                for (std::size_t k = 0; k < per_byte; ++k)
                    byte = static_cast<std::uint8_t>((byte << bits) | (layers.pixel_bits[(8 * r + j) * w + per_byte * c + k] & mask));
                // A char cell's eight bytes lie together, so the next cell is 8 bytes on and the
                // next char row 320.
                parts.bitmap[320 * r + 8 * c + j] = byte;
            }
    for (std::size_t s = 0; s < 4; ++s) {
        parts.screens[s].assign(1000, 0);
        for (std::size_t r = 0; r < 25; ++r)
            for (std::size_t c = 0; c < 40; ++c) {
                // Screen s serves line pair 4 r + s, and at 40 cells a line pair that is 160 r +
                // 40 s.
                const FliCellPair pair = layers.pairs[160 * r + 40 * s + c];
                parts.screens[s][40 * r + c] = static_cast<std::uint8_t>((pair.upper << 4) | (pair.lower & 15));
            }
    }
    for (const auto& values : layers.sprites) {
        std::array<std::uint8_t, 63> block{};
        for (std::size_t i = 0; i < 63; ++i)
            for (std::size_t k = 0; k < 4; ++k)
                block[i] = static_cast<std::uint8_t>((block[i] << 2) | (values[4 * i + k] & 3));
        parts.sprites.push_back(block);
    }
    parts.colour_ram = layers.colour_ram;
    return parts;
}

std::vector<std::uint8_t> fli_sprites_data_bytes(const FliSpritesLayers& layers, const std::array<ColourIndex, 2>& shared,
                                                 const std::array<ColourIndex, kSpriteBandCount>& owns,
                                                 OptionalColour background) {
    const FliSpritesParts parts = fli_sprites_data_parts(layers);
    std::vector<std::uint8_t> out = parts.bitmap;
    for (const auto& screen : parts.screens) out.insert(out.end(), screen.begin(), screen.end());
    if (layers.multicolor) {
        // The zeros hold the place of a missing colour RAM, so that the background and all that
        // follows keep their offsets.
        if (parts.colour_ram) out.insert(out.end(), parts.colour_ram->begin(), parts.colour_ram->end());
        else out.insert(out.end(), 1000, 0);
        out.push_back(background.value_or(0));
    }
    out.insert(out.end(), shared.begin(), shared.end());
    out.insert(out.end(), owns.begin(), owns.end());
    for (const auto& block : parts.sprites) {
        out.insert(out.end(), block.begin(), block.end());
        // The extra byte brings each block to 64, the spacing at which the VIC-II addresses
        // sprites.
        out.push_back(0);
    }
    return out;
}

} // namespace vardello
