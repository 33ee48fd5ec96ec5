// The plain bitmaps' picture object: a Koala picture's data and shown pixels under the solve's
// background.

#include <gtest/gtest.h>

#include "bitmap/picture.hpp"
#include "bitmap_fixtures.hpp"

namespace vardello {
namespace {

TEST(BitmapPictureData, KoalaTakesTheSolvesBackgroundElseTheMostFrequentColour) {
    const IndexImage picture = testing::koala_fixture(4);
    const Rgb16& palette = palette_table()[0].rgb;
    Settings s;
    s.format = Mode::koala;
    EXPECT_EQ(BitmapPicture(picture, s, std::nullopt, palette).data(picture)->back(), 4);
    const BitmapPicture solved(picture, s, 9, palette);
    EXPECT_EQ(solved.data(picture)->back(), 9);
    EXPECT_EQ(solved.shown_pixels(picture), encode_koala_bitmap(picture, 9, std::nullopt, palette).shown);
}

} // namespace
} // namespace vardello
