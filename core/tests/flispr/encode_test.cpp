// The C64 bytes of a split: bitmap, screens, sprite blocks, colour RAM, and the data bytes'
// layout of both kinds.

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "flispr/encode.hpp"

namespace vardello {
namespace {

// Makes seeded random layers, encodes them with fli_sprites_data_bytes and compares chosen bytes
// with values worked out by hand from the layers. The order is bitmap, four screens, color RAM and
// background for multicolor only, shared colors, own colors, then a 64-byte block for each sprite
// band. The offsets in the tests are literal, so a change in the layout has to be made here as
// well.
FliSpritesLayers random_layers(bool multicolor, bool colour_ram, unsigned seed) {
    std::mt19937 rng(seed);
    FliSpritesLayers layers;
    layers.multicolor = multicolor;
    layers.pixel_bits.resize((multicolor ? 160 : 320) * 200);
    for (std::uint8_t& b : layers.pixel_bits) b = static_cast<std::uint8_t>(rng() % (multicolor ? 4 : 2));
    layers.pairs.resize(4000);
    for (FliCellPair& p : layers.pairs) p = {static_cast<std::uint8_t>(rng() % 16), static_cast<std::uint8_t>(rng() % 16)};
    layers.sprites.resize(kSpriteBandCount);
    for (auto& s : layers.sprites)
        for (std::uint8_t& v : s) v = static_cast<std::uint8_t>(rng() % 4);
    if (colour_ram) {
        layers.colour_ram = std::vector<std::uint8_t>(1000);
        for (std::uint8_t& c : *layers.colour_ram) c = static_cast<std::uint8_t>(rng() % 16);
    }
    return layers;
}

// Own colors that follow the band number, so a byte's position can be told from its value: band 35
// gets 35 % 16 = 3.
std::array<ColourIndex, kSpriteBandCount> owns() {
    std::array<ColourIndex, kSpriteBandCount> out{};
    for (std::size_t e = 0; e < out.size(); ++e) out[e] = static_cast<ColourIndex>(e % 16);
    return out;
}

TEST(FliSpritesBytes, HiresLayout) {
    const FliSpritesLayers layers = random_layers(false, false, 1);
    const std::vector<std::uint8_t> bytes = fli_sprites_data_bytes(layers, {3, 4}, owns(), std::nullopt);
    ASSERT_EQ(bytes.size(), kFliSpritesHiresDataBytes);
    // Bitmap: cell (r 2, c 5), its line 3, leftmost pixel in bit 7.
    std::uint8_t expected = 0;
    for (std::size_t k = 0; k < 8; ++k) expected = static_cast<std::uint8_t>(expected << 1 | layers.pixel_bits[(8 * 2 + 3) * 320 + 40 + k]);
    // 640 for two cell rows, 40 for five cells and 3 for the line make byte 683.
    EXPECT_EQ(bytes[320 * 2 + 8 * 5 + 3], expected);
    // Screen 3's byte for cell (24, 39): line pair 99.
    const FliCellPair p = layers.pairs[99 * 40 + 39];
    // Each cell row has four line pairs, one per screen: 4 * 24 + 3 = 99. The offset is 11999, the
    // last screen byte, since the screens are packed at 1000 bytes each.
    EXPECT_EQ(bytes[8000 + 3 * 1000 + 24 * 40 + 39], (p.upper << 4) | p.lower);
    // No colour RAM, no background: the shared colours right after the screens.
    EXPECT_EQ(bytes[12000], 3);
    EXPECT_EQ(bytes[12001], 4);
    EXPECT_EQ(bytes[12002 + 35], 35 % 16);
    // 12002 plus 36 own colors gives 12038. A sprite's picture fills 63 bytes, so the last byte of
    // each block stays 0.
    for (std::size_t b = 0; b < kSpriteBandCount; ++b) EXPECT_EQ(bytes[12038 + 64 * b + 63], 0) << b;
    // A sprite block's first byte: four values, the leftmost in bits 7-6.
    const auto& v = layers.sprites[7];
    EXPECT_EQ(bytes[12038 + 64 * 7], (v[0] << 6) | (v[1] << 4) | (v[2] << 2) | v[3]);
}

TEST(FliSpritesBytes, MulticolorLayoutWithAndWithoutColourRam) {
    for (const bool has_ram : {true, false}) {
        SCOPED_TRACE(has_ram);
        const FliSpritesLayers layers = random_layers(true, has_ram, 2);
        const std::vector<std::uint8_t> bytes = fli_sprites_data_bytes(layers, {3, 4}, owns(), has_ram ? OptionalColour(11) : std::nullopt);
        ASSERT_EQ(bytes.size(), kFliSpritesMulticolorDataBytes);
        const std::uint8_t expected = static_cast<std::uint8_t>(
            layers.pixel_bits[0] << 6 | layers.pixel_bits[1] << 4 | layers.pixel_bits[2] << 2 | layers.pixel_bits[3]);
        EXPECT_EQ(bytes[0], expected);
        // Without color RAM the 1000 bytes are still there as zeros, so the offsets after them do
        // not move.
        for (std::size_t i = 0; i < 1000; ++i) EXPECT_EQ(bytes[12000 + i], has_ram ? (*layers.colour_ram)[i] : 0) << i;
        EXPECT_EQ(bytes[13000], has_ram ? 11 : 0);
        EXPECT_EQ(bytes[13001], 3);
        // The first own color, 0 % 16, right after the shared colors at 13001 and 13002.
        EXPECT_EQ(bytes[13003], 0);
        for (std::size_t b = 0; b < kSpriteBandCount; ++b) EXPECT_EQ(bytes[13039 + 64 * b + 63], 0) << b;
        const FliSpritesParts parts = fli_sprites_data_parts(layers);
        // Unlike the bytes, the parts keep the color RAM's absence visible instead of filling it
        // with zeros.
        EXPECT_EQ(parts.colour_ram.has_value(), has_ram);
        EXPECT_EQ(parts.sprites.size(), kSpriteBandCount);
    }
}

} // namespace
} // namespace vardello
