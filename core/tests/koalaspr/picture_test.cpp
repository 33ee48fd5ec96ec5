#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bitmap/codec.hpp"
#include "bitmap/files.hpp"
#include "json/writer.hpp"
#include "koalaspr/bytes.hpp"
#include "koalaspr/parts.hpp"
#include "koalaspr/picture.hpp"
#include "koalaspr/report.hpp"
#include "koalaspr_fixtures.hpp"

namespace vardello {
namespace {

using testing::placed;
using testing::sprites_record;

std::string json_text(const nlohmann::json& value) {
    json::Writer writer;
    writer.value(value);
    return writer.take();
}

// Paints the w x h block at (x, y).
void paint(IndexImage& picture, std::size_t x, std::size_t y, std::size_t w, std::size_t h, ColourIndex colour) {
    for (std::size_t j = y; j < y + h; ++j)
        for (std::size_t i = x; i < x + w; ++i) picture.pixels[j * 320 + i] = colour;
}

const std::array<ColourIndex, 2>& pair_of(const BitmapSpriteParts& parts, std::size_t cell) {
    return std::get<HiresBitmap>(parts.bitmap).cell_pairs.at(cell);
}

TEST(HiresSplit, CellPairsAndSpritePixels) {
    const LabPalette lab = testing::colodore_lab();
    // No sprites: a one-colour cell gets (c, c); two colours: the more frequent sets the bits.
    {
        IndexImage picture = testing::filled_picture(6);
        paint(picture, 8, 0, 8, 8, 2);
        paint(picture, 8, 0, 3, 8, 9);
        const auto parts = hires_sprite_parts(picture, {}, {10, 13}, lab);
        EXPECT_TRUE(parts.sprite_pixels.empty());
        EXPECT_EQ(pair_of(parts, 0), (std::array<ColourIndex, 2>{6, 6}));
        EXPECT_EQ(pair_of(parts, 1), (std::array<ColourIndex, 2>{2, 9}));
        EXPECT_EQ(parts.shown.pixels, picture.pixels);
        EXPECT_EQ(std::ranges::count(parts.unshown, 1), 0);
        const auto& bits = std::get<HiresBitmap>(parts.bitmap).pixel_bits;
        EXPECT_EQ(bits[8], 0);  // colour 9
        EXPECT_EQ(bits[11], 1); // colour 2
    }
    // A cell drawn whole by a hires sprite of its colour: no free colour and no multicolor
    // sprite, so the most frequent colour, (5, 5), and the bitmap shows it (the sprite pixel is
    // no better than the set bit).
    {
        const IndexImage picture = testing::filled_picture(5);
        const auto parts = hires_sprite_parts(picture, std::vector{placed(0, 0, 5)}, {10, 13}, lab);
        EXPECT_EQ(pair_of(parts, 0), (std::array<ColourIndex, 2>{5, 5}));
        ASSERT_EQ(parts.sprite_pixels.size(), 1u);
        EXPECT_EQ(parts.sprite_pixels[0].size(), 504u);
        EXPECT_EQ(std::ranges::count(parts.sprite_pixels[0], 1), 0);
        EXPECT_EQ(std::ranges::count(parts.unshown, 1), 0);
    }
    // Colour 5 drawn by the sprite leaves colour 3 to the bitmap: pair (3, 3), the sprite shows 5.
    {
        IndexImage picture = testing::filled_picture(3);
        paint(picture, 0, 0, 8, 4, 5);
        const auto parts = hires_sprite_parts(picture, std::vector{placed(0, 0, 5)}, {10, 13}, lab);
        EXPECT_EQ(pair_of(parts, 0), (std::array<ColourIndex, 2>{3, 3}));
        EXPECT_EQ(parts.sprite_pixels[0][0], 1);
        EXPECT_EQ(parts.sprite_pixels[0][8], 0);
        EXPECT_EQ(std::get<HiresBitmap>(parts.bitmap).pixel_bits[0], 0);
        EXPECT_EQ(parts.shown.pixels, picture.pixels);
    }
    // A multicolor sprite's wide pixel of $D025 next to a colour it can't draw: that colour
    // weighs for the bitmap, which takes it as the set-bit colour.
    {
        IndexImage picture = testing::filled_picture(10);
        picture.pixels[1] = 4; // (10, 4): only the left pixel drawn
        const auto parts = hires_sprite_parts(picture, std::vector{placed(0, 0, 7, true)}, {10, 13}, lab);
        EXPECT_EQ(pair_of(parts, 0), (std::array<ColourIndex, 2>{4, 4}));
        EXPECT_EQ(parts.sprite_pixels[0].size(), 252u);
        EXPECT_EQ(parts.sprite_pixels[0][1], 1); // $D025
        EXPECT_EQ(parts.shown.pixels[2], 10);
        EXPECT_EQ(parts.shown.pixels[1], 4);
    }
}

// Ties between the sprite colour and the cell's colours, set through a cost table.
TEST(HiresSplit, SpritePixelTies) {
    IndexImage picture = testing::filled_picture(0);
    paint(picture, 0, 0, 8, 8, 1);
    paint(picture, 0, 5, 8, 3, 2);
    picture.pixels[0] = 7;
    picture.pixels[1] = 7;
    std::vector<std::array<float, 16>> costs(64000);
    for (auto& row : costs) row.fill(10.0f);
    // Pixel 0: the sprite colour 3 costs what the set-bit colour 1 does: off, the bit set.
    costs[0][1] = 5.0f;
    costs[0][2] = 6.0f;
    costs[0][3] = 5.0f;
    // Pixel 1: the sprite colour costs what the clear-bit colour 2 does, less than 1: on.
    costs[1][1] = 6.0f;
    costs[1][2] = 5.0f;
    costs[1][3] = 5.0f;
    const auto parts = hires_sprite_parts(picture, std::vector{placed(0, 0, 3)}, {10, 13}, costs);
    EXPECT_EQ(pair_of(parts, 0), (std::array<ColourIndex, 2>{1, 2}));
    const auto& bits = std::get<HiresBitmap>(parts.bitmap).pixel_bits;
    EXPECT_EQ(parts.sprite_pixels[0][0], 0);
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(parts.shown.pixels[0], 1);
    EXPECT_EQ(parts.sprite_pixels[0][1], 1);
    EXPECT_EQ(bits[1], 0);
    EXPECT_EQ(parts.shown.pixels[1], 3);
    // Elsewhere the exact colour (cost -1) beats any table entry.
    EXPECT_EQ(parts.shown.pixels[2], 1);
    EXPECT_EQ(parts.shown.pixels[5 * 320], 2);
}

TEST(KoalaSplit, CellReductionAndSprites) {
    const LabPalette lab = testing::colodore_lab();
    // Cell 0 (wide pixels 0-3 of lines 0-7): background 0, then 1 x 10, 2 x 8, 3 x 6, 4 x 4 and
    // 12 x 2 wide pixels: 1, 2, 3 stay, 4 and 12 go to the nearest of 1, 2, 3 or 0.
    IndexImage picture = testing::filled_picture(0);
    const std::pair<ColourIndex, int> runs[] = {{1, 10}, {2, 8}, {3, 6}, {4, 4}, {12, 2}};
    std::size_t at = 0;
    for (const auto& [colour, n] : runs)
        for (int k = 0; k < n; ++k, ++at) paint(picture, (at % 4) * 2, at / 4, 2, 1, colour);
    auto nearest = [&](ColourIndex c, std::vector<ColourIndex> kept) {
        ColourIndex best = kept[0];
        for (const ColourIndex k : kept)
            if (lab_distance2(lab[c], lab[k]) < lab_distance2(lab[c], lab[best])) best = k;
        return best;
    };
    {
        const auto parts = koala_sprite_parts(picture, {}, {10, 13}, 0, std::nullopt, lab);
        const IndexImage& kp = std::get<KoalaBitmap>(parts.bitmap).pixels;
        EXPECT_EQ(kp.w, 160u);
        EXPECT_EQ(kp.pixels[0], 1);
        EXPECT_EQ(kp.pixels[6 * 160 + 0], nearest(4, {1, 2, 3, 0}));
        EXPECT_EQ(kp.pixels[7 * 160 + 1], nearest(12, {1, 2, 3, 0}));
        EXPECT_EQ(parts_bitmap_pixels(parts).pixels[6 * 320 + 1], nearest(4, {1, 2, 3, 0}));
    }
    // With a reserve colour 9 the cell keeps two: 1 and 2, then 0 and 9 for the others.
    {
        const auto parts = koala_sprite_parts(picture, {}, {10, 13}, 0, 9, lab);
        const IndexImage& kp = std::get<KoalaBitmap>(parts.bitmap).pixels;
        EXPECT_EQ(kp.pixels[4 * 160 + 2], nearest(3, {1, 2, 0, 9}));
    }
    // Sprites: a multicolor one over cell (10, 0) draws whole pairs of its colours only; a pair
    // it can't draw shows the Koala pixel (the left colour) on both pixels.
    {
        IndexImage p = testing::filled_picture(0);
        paint(p, 80, 0, 24, 21, 7);
        paint(p, 82, 0, 2, 1, 10); // $D025
        paint(p, 84, 0, 2, 1, 13); // $D026
        p.pixels[86] = 7;
        p.pixels[87] = 5;          // a pair of two colours: not drawn
        const auto parts = koala_sprite_parts(p, std::vector{placed(80, 0, 7, true)}, {10, 13}, 0, std::nullopt, lab);
        const auto& v = parts.sprite_pixels.at(0);
        ASSERT_EQ(v.size(), 252u);
        EXPECT_EQ((std::vector<std::uint8_t>(v.begin(), v.begin() + 5)), (std::vector<std::uint8_t>{2, 1, 3, 0, 2}));
        EXPECT_EQ(parts.shown.pixels[86], 7);
        EXPECT_EQ(parts.shown.pixels[87], 7);
        EXPECT_EQ(parts.unshown[87], 1);
        EXPECT_EQ(std::ranges::count(parts.unshown, 1), 1);
        // The cells the sprite draws whole keep only the background.
        const IndexImage& kp = std::get<KoalaBitmap>(parts.bitmap).pixels;
        EXPECT_EQ(kp.pixels[8 * 160 + 44], 0);
        EXPECT_EQ(kp.pixels[43], 7);
    }
    // A hires sprite: a pair drawn on its left pixel only keeps the right colour for the bitmap.
    {
        IndexImage p = testing::filled_picture(0);
        p.pixels[0] = 6;
        p.pixels[1] = 2;
        const auto parts = koala_sprite_parts(p, std::vector{placed(0, 0, 6)}, {10, 13}, 11, std::nullopt, lab);
        EXPECT_EQ(std::get<KoalaBitmap>(parts.bitmap).pixels.pixels[0], 2);
        EXPECT_EQ(parts.sprite_pixels[0][0], 1);
        EXPECT_EQ(parts.sprite_pixels[0][1], 0);
        EXPECT_EQ(parts.shown.pixels[0], 6);
        EXPECT_EQ(parts.shown.pixels[1], 2);
    }
}

TEST(SpriteBytes, CellCodingRecordsAndBlocks) {
    const LabPalette lab = testing::colodore_lab();
    KoalaBitmap koala{IndexImage(160, 200)};
    std::fill(koala.pixels.pixels.begin(), koala.pixels.pixels.end(), 6);
    // Cell 1: colour 4 on wide pixel (5, 0), the rest background.
    koala.pixels.pixels[5] = 4;
    struct Case {
        OptionalColour reserve;
        std::uint8_t screen0, cram0, screen1, cram1;
    };
    for (const Case& c : {Case{std::nullopt, 0x66, 6, 0x44, 4}, Case{9, 0x66, 9, 0x44, 9}}) {
        SCOPED_TRACE(c.reserve.value_or(99));
        const auto bytes = encode_koala_part(koala, 6, c.reserve, lab);
        ASSERT_EQ(bytes.size(), 10001u);
        EXPECT_EQ(bytes[8000], c.screen0);
        EXPECT_EQ(bytes[9000], c.cram0);
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[8000 + 1], c.screen1);
        EXPECT_EQ(bytes[9000 + 1], c.cram1);
        EXPECT_EQ(bytes[8], 0x10); // code 01 for colour 4 at the cell's second wide pixel
        EXPECT_EQ(bytes[10000], 6);
    }
    HiresBitmap hires;
    hires.pixel_bits.assign(64000, 0);
    hires.cell_pairs.assign(1000, {7, 7});
    hires.cell_pairs[1] = {1, 12};
    hires.pixel_bits[8] = 1;
    hires.pixel_bits[15 + 320] = 1;
    const auto part = encode_hires_part(hires);
    ASSERT_EQ(part.size(), 9000u);
    EXPECT_EQ(part[8000], 0x77);
    EXPECT_EQ(part[8001], 0x1C);
    EXPECT_EQ(part[8], 0x80);
    EXPECT_EQ(part[9], 0x01);

    // A multicolor block: value 3 then three 0s make $C0; the 64th byte is 0.
    std::vector<std::uint8_t> mc(252, 0), hi(504, 0);
    mc[0] = 3;
    mc[5] = 2;
    hi[0] = 1;
    hi[23] = 1;
    const std::vector<PlacedSprite> sprites = {placed(0, 0, 4, true), placed(0, 50, 4, false)};
    const std::vector<std::vector<std::uint8_t>> values = {mc, hi};
    const auto blocks = make_sprite_blocks(sprites, values);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0][0], 0xC0);
    EXPECT_EQ(blocks[0][1], 0x20);
    EXPECT_EQ(blocks[0][63], 0);
    EXPECT_EQ(blocks[1][0], 0x80);
    EXPECT_EQ(blocks[1][2], 0x01);
    EXPECT_EQ(make_sprite_blocks(sprites, std::span(values).first(1)).size(), 1u);

    // Records: X = x + 24 little-endian, Y = y + 50, colour, flags, slot (0 past the slots).
    std::vector<std::uint8_t> bytes;
    append_sprite_data(bytes, std::vector{placed(0, 0, 4, true), placed(296, 179, 15)}, {10, 13},
                       std::vector<std::uint8_t>{5}, std::vector{mc, hi}, true);
    ASSERT_EQ(bytes.size(), 3u + 2 * 70);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 15)),
              (std::vector<std::uint8_t>{10, 13, 2, 24, 0, 50, 4, 3, 5, 64, 1, 229, 15, 2, 0}));
    EXPECT_EQ(bytes[15], 0xC0);
}

TEST(KoalaSpritesPicture, DataSizes) {
    std::vector<PlacedSprite> sixty_four;
    for (std::uint32_t k = 0; k < 64; ++k) sixty_four.push_back(placed(36 * (k % 8), 23 * (k / 8), 3, k % 3 == 0));
    struct Case {
        bool hires;
        std::size_t n;
        std::size_t bytes;
    };
    for (const Case& c : {Case{true, 0, 9003}, Case{true, 1, 9073}, Case{true, 64, 13483}, Case{false, 0, 10004},
                          Case{false, 1, 10074}, Case{false, 64, 14484}}) {
        SCOPED_TRACE(fmt::format("{} {}", c.hires, c.n));
        std::vector<PlacedSprite> sprites(sixty_four.begin(), sixty_four.begin() + static_cast<std::ptrdiff_t>(c.n));
        const KoalaSpritesPicture picture(sprites_record(c.hires, testing::filled_picture(2), sprites, {10, 13}, 2));
        const auto data = picture.data(picture.indexes());
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->size(), c.bytes);
        EXPECT_EQ(picture.render(picture.indexes()).report["bytes"], c.bytes);
        const std::size_t b = c.hires ? 9000 : 10001;
        EXPECT_EQ((*data)[b], 10);
        EXPECT_EQ((*data)[b + 1], 13);
        EXPECT_EQ((*data)[b + 2], c.n);
        EXPECT_EQ(picture.background(), c.hires ? OptionalColour() : OptionalColour(2));
    }
}

TEST(KoalaSpritesPicture, ReportOfAHandMadePicture) {
    // Two sprites, one pinned; a dropped pin beyond the pin ids reports index + 1 as its id.
    auto record = sprites_record(false, testing::filled_picture(0),
                                 {placed(0, 0, 5, true, 1), placed(100, 30, 7, false)}, {10, 13}, 0, 9);
    record.pin_ids = {41, 42};
    record.dropped = {{0, "it overlaps another sprite"}, {3, "a line would have more than 8 sprites"}};
    const KoalaSpritesPicture picture(record);
    IndexImage shown = picture.indexes();
    shown.pixels[5] = 7;
    const RenderedPicture rendered = picture.render(shown);
    EXPECT_EQ(rendered.clash, (std::vector<ClashCell>{{0, 0}}));
    EXPECT_EQ(json_text(rendered.report),
              R"({"base":"koala","bg":0,"bytes":10144,"cycles":114,"dropped":[[0,41,"it overlaps another sprite"],)"
              R"([3,4,"a line would have more than 8 sprites"]],"frame_use":null,"handlers":1,"hires":1,"mc":1,)"
              R"("most":1,"raster_pct":0.6,"reserve":9,"shared":[10,13],"sprite_use":{"bands":[[0,20,1],[30,50,1]],)"
              R"("hardware":2,"most":1,"placed":2,"roles":["1 hires (a color of its own each), over the )"
              R"(Koala","1 multicolor (its own color and the shared $D025, $D026), over the Koala","1 placed by pins"]},)"
              R"("sprites":[{"kind":"mc","own":5,"pin":1,"pin_id":42,"slot":0,"x":0,"y":0},{"kind":"hires","own":7,)"
              R"("pin":null,"pin_id":null,"slot":1,"x":100,"y":30}],"time":true,"unshown":1,"why":""})");
}

TEST(KoalaSpritesPicture, ReportEdges) {
    EXPECT_EQ(raster_percent(1966), 10.0);
    EXPECT_EQ(raster_percent(0), 0.0);
    EXPECT_EQ(raster_percent(19656), 100.0);
    EXPECT_EQ(raster_percent(1955), 9.9);  // 99.46 tenths
    auto record = sprites_record(true, testing::filled_picture(0), {});
    record.plan.cycles = 1966;
    const KoalaSpritesPicture hires(record);
    const auto report = hires.render(hires.indexes()).report;
    EXPECT_NE(json_text(report).find(R"("raster_pct":10.0,)"), std::string::npos) << json_text(report);
    EXPECT_EQ(json_text(report["sprite_use"]), R"({"bands":[],"hardware":0,"most":0,"placed":0,"roles":[]})");
    EXPECT_EQ(report["bytes"], 9003);
    EXPECT_EQ(report["bg"], nullptr);
    EXPECT_EQ(report["base"], "hires");

    std::vector<PlacedSprite> sprites = {placed(0, 0, 1), placed(30, 0, 2), placed(60, 0, 3, true), placed(90, 0, 4),
                                         placed(120, 0, 5, true)};
    const KoalaSpritesPicture koala(sprites_record(false, testing::filled_picture(0), sprites));
    EXPECT_EQ(sprite_plan_summary(koala.record()).roles,
              (std::vector<std::string>{"3 hires (a color of its own each), over the Koala",
                                        "2 multicolor (its own color and the shared $D025, $D026), over the Koala"}));
}

// A plan that fails: render and data work, the report says why, the program refuses.
TEST(KoalaSpritesPicture, FailedPlan) {
    std::vector<PlacedSprite> nine;
    for (std::uint32_t k = 0; k < 9; ++k) nine.push_back(placed(30 * k, k, 3));
    for (const bool hires : {true, false}) {
        SCOPED_TRACE(hires);
        const KoalaSpritesPicture picture(sprites_record(hires, testing::filled_picture(3), nine));
        ASSERT_FALSE(picture.record().plan.ok);
        const auto rendered = picture.render(picture.indexes());
        EXPECT_EQ(rendered.report["time"], false);
        EXPECT_EQ(rendered.report["why"], "more than 8 sprites on a line");
        EXPECT_EQ(rendered.report["frame_use"], nullptr);
        EXPECT_EQ(rendered.report["sprite_use"]["roles"].back(), "can't be timed: more than 8 sprites on a line");
        EXPECT_EQ(rendered.report["sprite_use"]["hardware"], 8);
        EXPECT_EQ(rendered.report["sprites"][0]["slot"], nullptr);
        const auto data = picture.data(picture.indexes());
        ASSERT_TRUE(data.has_value());
        // Every record's slot byte is 0 without slots.
        const std::size_t b = hires ? 9003 : 10004;
        for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ((*data)[b + 6 * i + 5], 0);
        const auto program = picture.program(picture.indexes());
        ASSERT_FALSE(program.has_value());
        EXPECT_EQ(program.error(), EngineError::message("the sprites can't be shown: more than 8 sprites on a line"));
    }
}

// A sprite-free koalaspr picture: its Koala part, behind the load address $6000, reads back
// through Koala Painter's reader as the bitmap part alone; a hires one renders unchanged.
TEST(KoalaSpritesPicture, BitmapPartReadsAsAKoalaFile) {
    std::mt19937 random(7);
    const IndexImage picture = testing::random_picture(random);
    const KoalaSpritesPicture koala(sprites_record(false, picture, {}, {10, 13}, 6, 11));
    const auto data = koala.data(picture);
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->size(), 10004u);
    std::vector<std::uint8_t> file = {0x00, 0x60};
    file.insert(file.end(), data->begin(), data->begin() + 10001);
    const BitmapFileFormat* format = identify_bitmap_file(file, "koa");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->key, "koala");
    const BitmapFilePicture read = read_bitmap_file(*format, file);
    ASSERT_EQ(read.picture.w, 160u);
    const IndexImage bitmap = koalaspr_bitmap_pixels(koala, picture);
    IndexImage widened(320, 200);
    for (std::size_t i = 0; i < 64000; ++i) widened.pixels[i] = read.picture.pixels[(i / 320) * 160 + (i % 320) / 2];
    EXPECT_EQ(widened.pixels, bitmap.pixels);
    EXPECT_EQ(read.background, OptionalColour(6));
    // Without sprites the shown picture is the bitmap part.
    EXPECT_EQ(koala.render(picture).picture.pixels, bitmap.pixels);

    const IndexImage two_a_cell = [] {
        IndexImage p(320, 200);
        for (std::size_t i = 0; i < 64000; ++i) p.pixels[i] = static_cast<std::uint8_t>(((i % 320) / 8 + (i / 320 % 3 == 0 ? 1 : 0)) % 16);
        return p;
    }();
    const KoalaSpritesPicture hires(sprites_record(true, two_a_cell, {}));
    const auto rendered = hires.render(two_a_cell);
    EXPECT_TRUE(rendered.clash.empty());
    EXPECT_EQ(rendered.picture.pixels, two_a_cell.pixels);
    EXPECT_EQ(rendered.report["unshown"], 0);
}

// The program's screen, bitmap, colour RAM and sprite blocks are the data operation's bytes.
TEST(KoalaSpritesPicture, ProgramHoldsTheDataBytes) {
    std::mt19937 random(11);
    const IndexImage picture = testing::random_picture(random);
    const std::vector<PlacedSprite> sprites = {placed(0, 0, 5, true), placed(60, 10, 7), placed(0, 40, 2),
                                               placed(232, 100, 9, true)};
    for (const bool hires : {true, false}) {
        SCOPED_TRACE(hires);
        const KoalaSpritesPicture p(sprites_record(hires, picture, sprites, {10, 13}, 6));
        ASSERT_TRUE(p.record().plan.ok) << p.record().plan.reason;
        const auto data = p.data(picture);
        const auto program = p.program(picture);
        ASSERT_TRUE(data.has_value());
        ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());
        const std::size_t b = hires ? 9000 : 10001;
        auto segment = [&](const char* name) -> const std::vector<std::uint8_t>& {
            for (const ProgramSegment& s : program->segments)
                if (s.name == name) return std::get<DataBody>(s.body).bytes;
            throw std::runtime_error(name);
        };
        EXPECT_EQ(segment("bitmap"), std::vector<std::uint8_t>(data->begin(), data->begin() + 8000));
        EXPECT_EQ(segment("screen"), std::vector<std::uint8_t>(data->begin() + 8000, data->begin() + 9000));
        EXPECT_EQ(segment("sprite_blocks"), std::vector<std::uint8_t>(data->begin() + static_cast<std::ptrdiff_t>(b + 3 + 6 * 4), data->end()));
        const auto& code = std::get<CodeBody>(program->segments[1].body);
        if (hires) {
            EXPECT_EQ(code.code.labels.count("colors"), 0u);
        } else {
            const std::size_t at = code.code.labels.at("colors") - 0x080D;
            EXPECT_EQ(std::vector<std::uint8_t>(code.bytes.begin() + static_cast<std::ptrdiff_t>(at), code.bytes.end()),
                      std::vector<std::uint8_t>(data->begin() + 9000, data->begin() + 10000));
        }
    }
}

TEST(KoalaSpritesPicture, BrokenContractsAreInternalErrors) {
    const auto good = sprites_record(false, testing::filled_picture(0), {placed(0, 0)});
    auto wrong_size = good;
    wrong_size.indexes = IndexImage(160, 200);
    auto big_pixel = good;
    big_pixel.indexes.pixels[9] = 16;
    auto outside = good;
    outside.sprites[0].x = 298;
    auto hires_with_background = good;
    hires_with_background.hires = true;
    auto koala_without = good;
    koala_without.background.reset();
    for (const auto* r : {&wrong_size, &big_pixel, &outside, &hires_with_background, &koala_without})
        EXPECT_THROW(KoalaSpritesPicture{*r}, InternalError);
    const KoalaSpritesPicture picture(good);
    IndexImage small(320, 199);
    EXPECT_THROW(picture.render(small), InternalError);
    IndexImage bad = picture.indexes();
    bad.pixels[100] = 200;
    EXPECT_THROW((void)picture.data(bad), InternalError);
    EXPECT_THROW((void)picture.program(bad), InternalError);
}

} // namespace
} // namespace vardello
