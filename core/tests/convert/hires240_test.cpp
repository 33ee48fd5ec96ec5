/*
 * Checks the Hires 240 path, in which four picture columns become three stored pixels, the last of
 * them two columns wide. Squeezing, packing into bytes and reading back are tried alone first,
 * then a full conversion is checked for the rule they depend on: columns 2 and 3 of a group of
 * four hold the same colour. Random pictures that obey the rule feed the round trip.
 */
#include <gtest/gtest.h>

#include <random>

#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "pipeline/prepared_source.hpp"
#include "raced/hires240.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Copying column 2 of a group over column 3 is what makes a lossless round trip possible, since
// the two share one stored pixel. The seed is passed in, so a failing picture can be made again.
IndexImage random_obeying_column_rule(std::size_t w, std::size_t h, unsigned seed) {
    std::mt19937 rng(seed);
    IndexImage p(w, h);
    for (auto& v : p.pixels) v = static_cast<std::uint8_t>(rng() % 16);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t g = 0; g < w / 4; ++g) p.at(4 * g + 3, y) = p.at(4 * g + 2, y);
    }
    return p;
}

TEST(Hires240, ColumnsMapToSqueezedPixelsOneOneTwo) {
    EXPECT_EQ(hires240_squeezed_width(320), 240u);
    // 322 columns are 80 whole groups, giving 240 pixels, and 2 left-over columns that count one
    // each.
    EXPECT_EQ(hires240_squeezed_width(322), 242u);
    const std::vector<std::uint8_t> squeezed = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(expand_hires240(squeezed, 10, 1), (std::vector<std::uint8_t>{0, 1, 2, 2, 3, 4, 5, 5, 6, 7}));
}

TEST(Hires240, WidePixelIsTheLinearLightMeanOfItsTwoColumns) {
    RgbImage picture(4, 1, Rgb{0.0f, 0.0f, 0.0f});
    picture.at(2, 0) = Rgb{255.0f, 0.0f, 0.0f};
    picture.at(3, 0) = Rgb{0.0f, 0.0f, 255.0f};
    const RgbImage squeezed = squeeze_hires240(picture);
    ASSERT_EQ(squeezed.w, 3u);
    // Averaging 255 and 0 as linear light gives half the light, which is about 187.5 in sRGB; a
    // plain mean of the stored values would be 127.5.
    EXPECT_NEAR(squeezed.at(2, 0)[0], 187.5f, 0.5f);
    EXPECT_EQ(squeezed.at(2, 0)[1], 0.0f);
    EXPECT_NEAR(squeezed.at(2, 0)[2], 187.5f, 0.5f);
    // Columns past the last whole group stay single pixels.
    RgbImage odd(6, 1, Rgb{9.0f, 9.0f, 9.0f});
    odd.at(5, 0) = Rgb{1.0f, 2.0f, 3.0f};
    const RgbImage s = squeeze_hires240(odd);
    ASSERT_EQ(s.w, 5u);
    EXPECT_EQ(s.at(4, 0), (Rgb{1.0f, 2.0f, 3.0f}));
}

TEST(Hires240, PackThenReadGivesBackThePicture) {
    for (const std::size_t w : {320u, 384u, 8u}) {
        const IndexImage p = random_obeying_column_rule(w, 200, static_cast<unsigned>(w));
        const IndexImage packed = pack_hires240(p);
        ASSERT_EQ(packed.w, w * 3 / 4);
        const std::vector<std::uint8_t> bytes = pack_pixel_pairs(packed);
        ASSERT_EQ(bytes.size(), 200 * w * 3 / 8);
        EXPECT_EQ(read_hires240_data(bytes, w, 200), p) << w;
    }
    // The byte layout: bytes 0-199 hold squeezed columns 0 and 1 of each line.
    IndexImage p(320, 200, 0);
    p.at(0, 5) = 0x3;
    p.at(1, 5) = 0xA;
    p.at(2, 7) = 0x6;
    p.at(3, 7) = 0x6;
    p.at(4, 7) = 0x1;
    const std::vector<std::uint8_t> bytes = pack_pixel_pairs(pack_hires240(p));
    EXPECT_EQ(bytes.size(), 24000u);
    // The left pixel of a pair takes the low four bits: 0x3 then 0xA gives 0xA3.
    EXPECT_EQ(bytes[5], 0xA3);
    // Columns 2 and 3 share squeezed pixel 2 and column 4 becomes pixel 3, so 0x6 and 0x1 land in
    // the second run of 200 bytes as 0x16.
    EXPECT_EQ(bytes[200 + 7], 0x16);
}

Settings hires240_settings(DitherMethod method, Filter filter) {
    Settings s = settings_default();
    s.format = Mode::hires240;
    s.w = 320;
    s.h = 200;
    s.dither.method = method;
    s.frame.filter = filter;
    s.edges.protect = 0.5f;
    return normalize_settings(s).get();
}

TEST(Hires240, ConversionObeysTheColumnRuleAtEveryFilterAndMethod) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    for (const Filter filter : {Filter::lanczos, Filter::majority}) {
        for (const DitherMethod method : {DitherMethod::floyd, DitherMethod::bayer4, DitherMethod::pair2}) {
            const Settings s = hires240_settings(method, filter);
            const PreparedSource prepared = prepare_source(source, normalize_settings(s), std::nullopt);
            const Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
            ASSERT_TRUE(c.has_value());
            ASSERT_EQ(c->indexes.w, 320u);
            for (std::size_t y = 0; y < 200; ++y) {
                for (std::size_t g = 0; g < 80; ++g) {
                    ASSERT_EQ(c->indexes.at(4 * g + 3, y), c->indexes.at(4 * g + 2, y)) << y << "," << g;
                    ASSERT_EQ(c->target.at(4 * g + 3, y), c->target.at(4 * g + 2, y));
                }
            }
            // Edge protection is on for both filters, but the majority filter yields no edge mask.
            EXPECT_EQ(c->edges.has_value(), filter != Filter::majority);
            EXPECT_NE(c->picture, nullptr);
            EXPECT_FALSE(c->background.has_value());
            EXPECT_EQ(pack_hires240(c->indexes).w, 240u);
        }
    }
}

} // namespace
} // namespace vardello
