/*
 * Checks that overlaying hand edits of another size on a picture keeps the picture's size.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "edits/overlay.hpp"

namespace vardello {
namespace {

TEST(OverlayHandEdits, AlwaysThePicturesOwnSize) {
    IndexImage picture(4, 2, 3);
    IndexImage shorter(3, 1, 255);
    // 255 leaves the picture's 3 and 0x25 comes out as 5; places past the end stay 3.
    shorter.pixels = {7, 255, 0x25};
    const IndexImage out = overlay_hand_edits(shorter, picture);
    EXPECT_EQ(out.w, 4u);
    EXPECT_EQ(out.h, 2u);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{7, 3, 5, 3, 3, 3, 3, 3}));
    IndexImage longer(5, 2, 1);
    EXPECT_EQ(overlay_hand_edits(longer, picture).pixels, std::vector<std::uint8_t>(8, 1));
}

} // namespace
} // namespace vardello
