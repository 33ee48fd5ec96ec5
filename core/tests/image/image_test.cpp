/*
 * Checks the helpers that reshape indexed and colour pictures: enlarging by repetition, halving
 * the width, packing two pixels into a byte and back, listing pixels by column, and testing how
 * many colours a cell holds. Inputs are small enough to trace by hand, and several carry high bits
 * or leftover columns to show what is masked or ignored.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.hpp"

namespace vardello {
namespace {

IndexImage numbered(std::size_t w, std::size_t h) {
    IndexImage image(w, h);
    // The remainder keeps values within a byte, and small pictures get a different value in each
    // pixel.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i % 251);
    return image;
}

TEST(IndexImageScale, RepeatsEachPixel) {
    const IndexImage in = numbered(3, 2);
    EXPECT_EQ(index_image_scale(in, 1, 1), in);
    const IndexImage out = index_image_scale(in, 4, 4);
    ASSERT_EQ(out.w, 12u);
    ASSERT_EQ(out.h, 8u);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 12; ++x) EXPECT_EQ(out.at(x, y), in.at(x / 4, y / 4));
    const IndexImage wide = index_image_scale(in, 2, 1);
    EXPECT_EQ(wide.pixels, (std::vector<std::uint8_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
    EXPECT_THROW(index_image_scale(in, 0, 1), InternalError);
}

TEST(LabHalveWidth, AveragesColumnPairsAndDropsAnOddLastColumn) {
    RgbImage in(5, 1);
    // The huge last column has no partner, so any leak of it into the result would be obvious.
    in.pixels = {{0.0f, 10.0f, 1.0f}, {1.0f, 20.0f, 2.0f}, {100.0f, 0.5f, 255.0f}, {51.0f, 0.25f, 0.0f}, {9e9f, 9e9f, 9e9f}};
    const RgbImage out = lab_halve_width(in);
    ASSERT_EQ(out.w, 2u);
    ASSERT_EQ(out.h, 1u);
    EXPECT_EQ(out.pixels[0], (Rgb{0.5f, 15.0f, 1.5f}));
    EXPECT_EQ(out.pixels[1], (Rgb{75.5f, 0.375f, 127.5f}));
    EXPECT_EQ(lab_halve_width(RgbImage(1, 4)).w, 0u);
}

TEST(NibbleColumns, PackAndUnpackAreInverse) {
    const std::uint8_t bytes[] = {0x21, 0x43, 0x05, 0x06};
    // Bytes run down a strip two pixels wide before the next strip starts, with the left pixel in
    // the low nibble. 0x21 and 0x43 fill columns 0 and 1 of both rows; 0x05 and 0x06 fill column
    // 2, and their high nibbles fall outside the picture.
    const IndexImage image = index_image_from_nibble_columns(bytes, 3, 2);
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{1, 2, 5, 3, 4, 6}));
    // One byte short: the pixels of the missing byte are 0.
    EXPECT_EQ(index_image_from_nibble_columns(std::span(bytes, 3), 3, 2).pixels,
              (std::vector<std::uint8_t>{1, 2, 5, 3, 4, 0}));

    IndexImage three(3, 1);
    three.pixels = {1, 2, 3};
    EXPECT_EQ(pack_pixel_pairs(three), (std::vector<std::uint8_t>{0x21, 0x03}));

    IndexImage odd = numbered(7, 5);
    // Packing keeps four bits per pixel, so the values must fit in them for the round trip to be
    // exact.
    for (auto& p : odd.pixels) p &= 0x0F;
    const auto packed = pack_pixel_pairs(odd);
    EXPECT_EQ(packed.size(), 4u * 5u);
    EXPECT_EQ(index_image_from_nibble_columns(packed, 7, 5), odd);
    odd.pixels[0] = 0xF7; // high bits are dropped
    EXPECT_EQ(pack_pixel_pairs(odd)[0] & 0x0F, 0x07);
}

TEST(IndexImageColumns, ListsLowNibblesColumnByColumn) {
    IndexImage image(2, 3);
    image.pixels = {0x10, 0x21, 0x32, 0x43, 0x5F, 0x0E};
    EXPECT_EQ(index_image_columns(image), (std::vector<std::uint8_t>{0x0, 0x2, 0xF, 0x1, 0x3, 0xE}));
}

TEST(CellsWithinColourLimit, CountsColoursOutsideTheSharedSetPerWholeCell) {
    IndexImage short_picture(320, 7);
    for (std::size_t i = 0; i < short_picture.pixels.size(); ++i) short_picture.pixels[i] = i % 16;
    // Seven lines hold no whole cell, so even 16 colours pass.
    EXPECT_TRUE(cells_within_colour_limit(short_picture, 8, 2, 0));

    IndexImage picture(320, 200, 1);
    EXPECT_TRUE(cells_within_colour_limit(picture, 8, 2, 0));
    picture.at(100, 50) = 2;
    EXPECT_TRUE(cells_within_colour_limit(picture, 8, 2, 0));
    picture.at(103, 55) = 0x13; // colour 3 in the same 8 x 8 cell (values are masked)
    EXPECT_FALSE(cells_within_colour_limit(picture, 8, 2, 0));
    // The last argument is a bit set of shared colours. Setting bit 3 leaves colours 1 and 2 to
    // count, which meets the limit of 2.
    EXPECT_TRUE(cells_within_colour_limit(picture, 8, 2, 1u << 3));
    EXPECT_TRUE(cells_within_colour_limit(picture, 4, 3, 0));
    // Columns and lines that fill no whole cell are not looked at.
    IndexImage edge(12, 12, 0);
    edge.at(9, 2) = 5, edge.at(10, 2) = 6, edge.at(1, 9) = 7, edge.at(2, 9) = 8;
    EXPECT_TRUE(cells_within_colour_limit(edge, 8, 1, 0));
    // With cells 4 wide, columns 8 to 11 form a whole cell holding 0, 5 and 6, one colour too
    // many.
    EXPECT_FALSE(cells_within_colour_limit(edge, 4, 2, 0));
    // A cell wider than 8 is examined over its first 8 columns only.
    IndexImage wide(10, 8, 0);
    wide.at(8, 0) = 4, wide.at(9, 0) = 5;
    EXPECT_TRUE(cells_within_colour_limit(wide, 10, 1, 0));
}

} // namespace
} // namespace vardello
