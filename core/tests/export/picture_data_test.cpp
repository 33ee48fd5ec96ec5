// The plain bitmap inside a bitmap-with-sprites picture's data.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "colour/palette.hpp"
#include "export/picture_data.hpp"
#include "pipeline/conversion.hpp"
#include "prg/program.hpp"

namespace vardello {
namespace {

// Its data() returns the bytes given at construction whatever picture is passed, so the test alone
// decides what sprite_free_bitmap has to judge.
class FixedPictureData : public ConvertedPicture {
public:
    explicit FixedPictureData(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    const IndexImage& indexes() const override { return image_; }
    OptionalColour background() const override { return std::nullopt; }
    RenderedPicture render(const IndexImage& shown) const override { return {shown, {}, nullptr}; }
    Result<std::vector<std::uint8_t>> data(const IndexImage&) const override { return data_; }
    Result<C64Program> program(const IndexImage&) const override { return std::unexpected(EngineError::message("none")); }

private:
    std::vector<std::uint8_t> data_;
    IndexImage image_;
};

Conversion conversion_of(Mode mode, const IndexImage& picture) {
    Conversion c;
    c.settings.format = mode;
    c.settings.w = picture.w;
    c.settings.h = picture.h;
    c.indexes = picture;
    c.palette = palette_table()[0].rgb;
    c.picture = std::make_shared<FixedPictureData>(std::vector<std::uint8_t>{});
    return c;
}

TEST(PictureData, SpriteFreeBitmap) {
    Conversion s = conversion_of(Mode::koalaspr, IndexImage(160, 200));
    // conversion_of gives the picture no bytes at all, and empty data yields no bitmap.
    EXPECT_FALSE(sprite_free_bitmap(s, s.indexes));
    // 10004 bytes whose last one, at 10003, is 0 yield a bitmap of 10001 bytes, so three are
    // dropped.
    std::vector<std::uint8_t> data(10004, 5);
    data[10003] = 0;
    s.picture = std::make_shared<FixedPictureData>(data);
    const auto plain = sprite_free_bitmap(s, s.indexes);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 10001u);
    // The length stays right and only the last byte changes: 1 instead of 0 is enough to yield
    // nothing.
    data[10003] = 1;
    s.picture = std::make_shared<FixedPictureData>(data);
    EXPECT_FALSE(sprite_free_bitmap(s, s.indexes));
    // One byte more, 10005 in all, with byte 10003 back at 0: only the length now differs from the
    // accepted data, so the length has to be checked too.
    data.push_back(0);
    data[10003] = 0;
    s.picture = std::make_shared<FixedPictureData>(data);
    EXPECT_FALSE(sprite_free_bitmap(s, s.indexes));
}

} // namespace
} // namespace vardello
