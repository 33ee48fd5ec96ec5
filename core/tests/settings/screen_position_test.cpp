/*
 * Looks up the screen position of pictures of various modes and sizes and compares the top and
 * left found with a table of known answers, going from full-size pictures over smaller and wider
 * ones to sizes at the 64-bit limit.
 */
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "settings/catalogue.hpp"

namespace vardello {
namespace {

TEST(ScreenPosition, PlacesEachModesPicture) {
    constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
    // Width and height are in the mode's own pixels. For mcchars at 80 x 96 the width counts
    // double, so left is (320 - 160) / 2 = 80; the spare (200 - 96) / 2 = 52 lines are cut down to
    // whole rows of 8, giving 51 + 48 = 99.
    struct Case { Mode mode; std::uint64_t w, h, top; std::int32_t left; };
    const Case cases[] = {
        {Mode::hires, 320, 200, 51, 0},
        {Mode::koalafli, 160, 200, 51, 0},
        {Mode::afli, 296, 200, 51, 24},
        {Mode::fli, 148, 200, 51, 24},
        {Mode::koalascpu, 160, 200, 51, 1},
        {Mode::ecm, 320, 64, 115, 0},
        {Mode::hireschars, 200, 96, 99, 56},
        // One character: the odd one left over goes below and to the right.
        {Mode::ecmchars, 8, 8, 51 + 4 * 24, 4 * 38},
        {Mode::mcchars, 160, 200, 51, 0},
        {Mode::mcchars, 80, 96, 99, 80},
        {Mode::sprites, 96, 189, 57, 64},
        {Mode::sprites, 96, 42, 51 + 79, 64},
        {Mode::sprites, 12, 21, 51 + 89, 148},
        {Mode::hires16, 384, 200, 51, -32},
        {Mode::hires16, 256, 100, 101, 32},
        {Mode::hires16, 348, 200, 51, -14},
        {Mode::hires240, 348, 200, 51, -16},
        {Mode::hires240, 320, 200, 51, 0},
        {Mode::mixed, 384, 100, 101, -32},
        {Mode::chunky160, 160, 200, 51, 0},
        {Mode::chunky80, 80, 50, 51, 0},
        {Mode::chunky80, 40, 25, 101, 80},
        // Sizes that were not normalised must not wrap.
        {Mode::hires16, kHuge, kHuge, 51, -32},
        {Mode::chunky80, kHuge / 2, kHuge / 2, 51, -32},
        {Mode::sprites, kHuge, kHuge, 57, 0},
        {Mode::mcchars, kHuge, kHuge, 51, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screen_position(c.mode, c.w, c.h), (ScreenPosition{c.top, c.left}))
            << kModeKeys[static_cast<std::size_t>(c.mode)] << " " << c.w << " x " << c.h;
    }
}

} // namespace
} // namespace vardello
