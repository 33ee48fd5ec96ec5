#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "charpad/ctm.hpp"

namespace vardello {
namespace {

// Two characters, a 3 × 1 map, written byte by byte from the version 7 layout.
TEST(CharpadCtm, WritesTheVersion7Layout) {
    std::vector<std::uint8_t> glyphs(8);
    for (std::size_t i = 0; i < 8; ++i) glyphs[i] = static_cast<std::uint8_t>(0x10 + i); // character 1 left out: zeros
    const std::vector<std::uint8_t> map = {1, 0, 1};
    const std::vector<std::uint8_t> colors = {0x1D, 0x05};
    const auto file = write_charpad_ctm(1, glyphs, 2, map, 3, colors, {0x16, 2, 0x33, 4});
    ASSERT_TRUE(file) << engine_error_display(file.error());
    const std::vector<std::uint8_t> expected = {
        'C', 'T', 'M', 7, 6, 2, 3, 4, 13, 2, 1, 0,                 // header: colours & 15, character 0's colour
        0xDA, 0xB0, 1, 0,                                          // charset: 2 characters
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0, 0, 0, 0, 0, 0, 0, 0,
        0xDA, 0xB1, 13, 5,                                         // attributes
        0xDA, 0xB2, 3, 0, 1, 0,                                    // map 3 × 1
        1, 0, 0, 0, 1, 0,
    };
    EXPECT_EQ(*file, expected);
}

TEST(CharpadCtm, RefusesWhatDoesNotFit) {
    const std::vector<std::uint8_t> glyphs(8 * 300);
    const std::vector<std::uint8_t> colors(300, 1);
    const std::vector<std::uint8_t> seven(7, 0);
    const std::vector<std::uint8_t> names_two = {0, 1, 2, 0};
    struct Case {
        std::size_t count;
        std::span<const std::uint8_t> map;
        std::size_t width;
        std::size_t colours;
    };
    const Case cases[] = {
        {300, seven, 7, 300},     // too many characters
        {0, seven, 7, 1},         // none
        {2, names_two, 2, 2},     // a cell names character 2 of 2
        {8, seven, 2, 8},         // 7 cells aren't rows of 2
        {8, seven, 0, 8},         // no width
        {8, seven, 7, 7},         // fewer colours than characters
    };
    for (const Case& c : cases) {
        const auto file = write_charpad_ctm(0, glyphs, c.count, c.map, c.width,
                                            std::span<const std::uint8_t>(colors).first(c.colours), {0, 0, 0, 0});
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), EngineError::message("the characters and map don't fit together"));
    }
}

} // namespace
} // namespace vardello
