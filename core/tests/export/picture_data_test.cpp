#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/codec.hpp"
#include "bitmap_fixtures.hpp"
#include "colour/palette.hpp"
#include "export/picture_data.hpp"
#include "pipeline/conversion.hpp"
#include "prg/program.hpp"
#include "raced/hires240.hpp"
#include "raced/mixed_bands.hpp"

namespace vardello {
namespace {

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
    return c;
}

TEST(PictureData, ByMode) {
    // hires16 of an odd width: H x ceil(W / 2) bytes, the last column alone in the low nybble.
    IndexImage odd(5, 3, 0);
    odd.at(4, 2) = 0x1B;
    const auto h16 = export_picture_data(conversion_of(Mode::hires16, odd), odd);
    ASSERT_TRUE(h16);
    ASSERT_EQ(h16->size(), 9u);
    EXPECT_EQ((*h16)[8], 0x0B);

    IndexImage chunky(3, 2, 0);
    chunky.at(1, 0) = 7;
    EXPECT_EQ(*export_picture_data(conversion_of(Mode::chunky80, chunky), chunky),
              (std::vector<std::uint8_t>{0, 0, 7, 0, 0, 0}));

    Conversion scpu = conversion_of(Mode::koalascpu, IndexImage(160, 200));
    EXPECT_EQ(engine_error_display(export_picture_data(scpu, scpu.indexes).error()),
              "this picture has no data of its own to export");
    scpu.picture = std::make_shared<FixedPictureData>(std::vector<std::uint8_t>(18000, 3));
    EXPECT_EQ(export_picture_data(scpu, scpu.indexes)->size(), 18000u);

    // Hires 240: 240 columns two a byte; mixed: the band layout's bytes at the settings' clock.
    const IndexImage wide(320, 200, 3);
    EXPECT_EQ(export_picture_data(conversion_of(Mode::hires240, wide), wide)->size(), 24000u);
    Conversion m = conversion_of(Mode::mixed, wide);
    m.settings.mixed = {64, 128, Chunky::c2x2};
    for (const Clock clock : {Clock::mhz64, Clock::mhz48}) {
        m.settings.clock = clock;
        EXPECT_EQ(*export_picture_data(m, wide), write_mixed_data(wide, m.settings.mixed, clock == Clock::mhz48));
        EXPECT_EQ(export_picture_data(m, wide)->size(),
                  mixed_data_size(mixed_band_layout(200, m.settings.mixed, 320, clock == Clock::mhz48)));
    }

    // koala: the conversion's background, else the most frequent colour.
    Conversion k = conversion_of(Mode::koala, testing::koala_fixture(4));
    EXPECT_EQ(export_picture_data(k, k.indexes)->back(), 4);
    k.background = 9;
    EXPECT_EQ(export_picture_data(k, k.indexes)->back(), 9);
    EXPECT_EQ(shown_pixels(k, k.indexes), encode_koala_bitmap(k.indexes, 9, std::nullopt, k.palette).shown);
}

TEST(PictureData, SpriteFreeBitmap) {
    Conversion s = conversion_of(Mode::koalaspr, IndexImage(160, 200));
    EXPECT_FALSE(sprite_free_bitmap(s, s.indexes));
    std::vector<std::uint8_t> data(10004, 5);
    data[10003] = 0;
    s.picture = std::make_shared<FixedPictureData>(data);
    const auto plain = sprite_free_bitmap(s, s.indexes);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 10001u);
    data[10003] = 1;
    s.picture = std::make_shared<FixedPictureData>(data);
    EXPECT_FALSE(sprite_free_bitmap(s, s.indexes));
    data.push_back(0);
    data[10003] = 0;
    s.picture = std::make_shared<FixedPictureData>(data);
    EXPECT_FALSE(sprite_free_bitmap(s, s.indexes));
}

} // namespace
} // namespace vardello
