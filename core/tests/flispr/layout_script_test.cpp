// An outside reading of the data bytes: bench/check_fli_sprites_layout.py renders them from the
// published layout alone (bitmap, four screens, colour RAM, background, band tops, sprite X,
// priorities) and must show the split's shown picture.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "fixtures.hpp"
#include "flispr/encode.hpp"

namespace vardello {
namespace {

TEST(FliSpritesLayoutScript, DataBytesShowTheSplitsPicture) {
    const std::string script = VARDELLO_TEST_DATA "/../../../bench/check_fli_sprites_layout.py";
    struct Case {
        const char* what;
        bool multicolor;
        std::vector<std::uint8_t> picture;
    };
    const std::vector<Case> cases = {
        {"hires random", false, testing::random_fli_sprites_picture(320, 31)},
        {"koala random", true, testing::random_fli_sprites_picture(160, 32)},
        {"koala one colour", true, std::vector<std::uint8_t>(160 * 200, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OptionalColour background = c.multicolor ? OptionalColour(6) : std::nullopt;
        const FliSpritesSplit split =
            split_fli_sprites(c.picture, c.multicolor, {1, 12}, testing::cycling_owns(), background, testing::colodore());
        testing::ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        testing::write_bytes(dir.file("data.bin"),
                             fli_sprites_data_bytes(split.layers, {1, 12}, testing::cycling_owns(), background));
        testing::write_bytes(dir.file("shown.bin"), split.shown);
        EXPECT_EQ(testing::run_in(dir, "/usr/bin/python3 " + script + " data.bin shown.bin"), 0)
            << testing::read_text(dir.file("tool.log"));
    }
}

} // namespace
} // namespace vardello
