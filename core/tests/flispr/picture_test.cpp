// The FLI-with-sprites picture: its render (shown picture, clash cells, the ten-key report), its
// data and program, and the frame use measured once however many tasks ask for it first.

#include <algorithm>
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "fixtures.hpp"
#include "flispr/encode.hpp"
#include "flispr/picture.hpp"
#include "flispr/program.hpp"

namespace vardello {
namespace {

// The pixels are moved in whole in place of the image's own buffer, with no check here, so the
// caller must pass width times 200 of them: 32000 for koala, 64000 for hires. Only koala gets a
// background, colour 0.
FliSpritesPicture picture_of(FliSpritesKind kind, std::vector<std::uint8_t> pixels, std::array<ColourIndex, 2> shared,
                             std::array<ColourIndex, kSpriteBandCount> owns) {
    const std::size_t w = kind == FliSpritesKind::koala ? 160 : 320;
    IndexImage image(w, 200);
    image.pixels = std::move(pixels);
    return FliSpritesPicture(image, testing::colodore(), owns,
                             kind == FliSpritesKind::koala ? OptionalColour(0) : std::nullopt, shared, kind);
}

TEST(FliSpritesPicture, ReportOfBothKinds) {
    for (const FliSpritesKind kind : {FliSpritesKind::hires, FliSpritesKind::koala}) {
        const bool koala = kind == FliSpritesKind::koala;
        SCOPED_TRACE(koala);
        const std::size_t w = koala ? 160 : 320;
        const FliSpritesPicture picture =
            picture_of(kind, testing::random_fli_sprites_picture(w, 7), {1, 12}, testing::cycling_owns());
        const RenderedPicture r = picture.render(picture.indexes());
        EXPECT_EQ(r.picture.w, w);
        EXPECT_EQ(r.picture.h, 200u);
        const nlohmann::json& report = r.report;
        std::vector<std::string> keys;
        // A default nlohmann::json object iterates in sorted key order, so the expected list is
        // alphabetical and a new report key must go in at its sorted place.
        for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"bands", "bg", "bitmap", "bytes", "frame_use", "kind", "owns", "shared",
                                                  "sprite_use", "unshown"}));
        EXPECT_EQ(report["kind"], koala ? "koala" : "hires");
        EXPECT_EQ(report["bytes"], koala ? 15343 : 14342);
        EXPECT_EQ(report["shared"], nlohmann::json::array({1, 12}));
        EXPECT_EQ(report["owns"].size(), 36u);
        EXPECT_EQ(report["bg"], koala ? nlohmann::json(0) : nlohmann::json(nullptr));
        ASSERT_EQ(report["bands"].size(), 36u);
        for (std::size_t e = 0; e <= 30; e += 5) { // each sprite's first band
            // band[0] is the sprite and band[1] the band's top line. Sprite 1 alone starts inside
            // the picture; the others start above it, such as sprite 0 at -2 and sprite 6 at -12.
            const nlohmann::json& band = report["bands"][e];
            EXPECT_EQ(band[1].get<int>() < 0, band[0] != 1) << band.dump();
        }
        const std::string bitmap = report["bitmap"];
        EXPECT_EQ(bitmap.size(), w * 200);
        EXPECT_TRUE(std::all_of(bitmap.begin(), bitmap.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
        const FliSpritesSplit split = picture.split(picture.indexes());
        // The bitmap string holds the FLI layer without the sprites, one hex digit a pixel, so it
        // is compared with the layer's pixels and not with split.shown. The step of 97 shares no
        // factor with 160 or 320, so the samples still reach every column.
        const std::vector<std::uint8_t> layer = fli_layer_pixels(split.layers, picture.background());
        for (std::size_t i = 0; i < layer.size(); i += 97) EXPECT_EQ(bitmap[i], "0123456789abcdef"[layer[i]]) << i;
        EXPECT_EQ(report["unshown"], std::count(split.unshown.begin(), split.unshown.end(), 1));
        EXPECT_EQ(r.picture.pixels, split.shown);

        const nlohmann::json& use = report["sprite_use"];
        EXPECT_EQ(use["hardware"], 7);
        // This is the sum of the bands named in the roles below: 5 of sprite 0 and 31 of sprites
        // 1-6.
        EXPECT_EQ(use["placed"], 36);
        EXPECT_EQ(use["most"], 7);
        EXPECT_EQ(use["roles"], nlohmann::json::array(
                                    {"sprite 0: x 0-23, in front, covering the FLI bug (5 bands)",
                                     koala ? "sprites 1-6: double width, in front of the bitmap, for more colors (31 bands)"
                                           : "sprites 1-6: double width, behind the bitmap's foreground pixels, for more "
                                             "colors (31 bands)",
                                     "every sprite multicolor and double height, used again every 42 lines with its own color"}));
        EXPECT_TRUE(report["frame_use"].is_object());
        EXPECT_TRUE(report["frame_use"].contains("pal"));

        const auto data = picture.data(picture.indexes());
        // An assertion that ends the test here keeps the dereference below from reading an empty
        // result.
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->size(), koala ? kFliSpritesMulticolorDataBytes : kFliSpritesHiresDataBytes);
        const auto program = picture.program(picture.indexes());
        ASSERT_TRUE(program.has_value());
        EXPECT_EQ(program->segments.size(), 8u);
    }
}

TEST(FliSpritesPicture, ClashCellsByColumnThenRow) {
    std::array<ColourIndex, kSpriteBandCount> owns{};
    // With the own and shared colours all 6, like the fill, sprites can add no other colour.
    // Whatever else shows must come from the FLI layer, which has two colours for each cell and
    // line pair.
    owns.fill(6);
    std::vector<std::uint8_t> pixels(320 * 200, 6);
    // Line 7 (line pair 3), cell column 39: three colours where two can show.
    pixels[7 * 320 + 312] = 1;
    pixels[7 * 320 + 313] = 2;
    // Four colours other than the sprites' in cells (5, 90) and (6, 2).
    for (const auto& [column, pair] : {std::pair<std::size_t, std::size_t>{5, 90}, {6, 2}})
        for (std::size_t k = 0; k < 4; ++k) pixels[(2 * pair) * 320 + 8 * column + 2 * k] = static_cast<std::uint8_t>(1 + k);
    const FliSpritesPicture picture = picture_of(FliSpritesKind::hires, pixels, {6, 6}, owns);
    const RenderedPicture r = picture.render(picture.indexes());
    // The cells are picked so that the order matters: sorted by line pair first, they would come
    // out as (6, 2), (39, 3), (5, 90).
    EXPECT_EQ(r.clash, (std::vector<ClashCell>{{5, 90}, {6, 2}, {39, 3}}));
    // The least possible loss: one pixel of colours 1, 2 and 6 in column 39, which no sprite
    // reaches, and two of the four odd pixels in each of the other two cells, so 1 + 2 + 2 = 5.
    EXPECT_GE(r.report["unshown"].get<int>(), 5);
}

TEST(FliSpritesPicture, FrameUseBuiltOnceWhenManyTasksAskFirst) {
    // Tasks only count here, and the check follows once the loop is done. A task handed a
    // half-built result would leave the count below 32.
    std::atomic<int> objects{0};
    parallel::for_each_index(32, [&](std::size_t) {
        const auto& use = fli_sprites_frame_use();
        if (use[0].is_object() && use[1].is_object()) objects.fetch_add(1);
    });
    EXPECT_EQ(objects.load(), 32);
    // One build for each of the two kinds. This is a running total, not a difference taken within
    // the test, so it must also be 2 if something earlier in the process asked first.
    EXPECT_EQ(fli_sprites_frame_use_builds(), 2u);
    const auto& use = fli_sprites_frame_use();
    for (const nlohmann::json& kind : use) {
        std::vector<std::string> keys;
        for (auto it = kind.begin(); it != kind.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"clock", "how", "ntsc", "pal", "per_phi2", "whole"}));
        EXPECT_GT(kind["pal"]["left"].get<int>(), 0);
        EXPECT_GT(kind["ntsc"]["left"].get<int>(), 0);
    }
    // Reading the result again must not build it again.
    EXPECT_EQ(fli_sprites_frame_use_builds(), 2u);
}

} // namespace
} // namespace vardello
