// The sheet's data bytes and their reading, the report, its sprite and frame use, and the
// picture's render, data and program.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "colour/palette.hpp"
#include "prg/program.hpp"
#include "sheet/data.hpp"
#include "sheet/picture.hpp"
#include "sheet/report.hpp"

namespace vardello {
namespace {

// Checks how a sheet of multicolour sprites becomes data bytes, a JSON report and a C64 program.
// The tests get their roles from roles_of and pass them with an index image to the free functions,
// or to a SpriteSheetPicture that renders, packs and builds from the picture it is shown. The
// expected bytes follow from the layout: a sprite is 12 × 21 pixels of two bits, stored in a block
// of 64 bytes, and the colour bytes come after the last block. Measured frame use is kept for the
// whole process, so the tests compare build counts with one read earlier instead of with fixed
// numbers.
const std::array<Lab, 16> kPalette = palette_to_lab(conversion_palette(settings_default()));

// Goes through sprite_sheet_roles, so the colours obey the same rules as real settings: a short
// list of own colours is filled up to eight from colors[2]. {12, 7, 8} with colors {4, 0, 12, 1}
// gives 12, 7, 8 and then five times 12.
SheetRoles roles_of(std::array<ColourIndex, 4> colors, std::vector<ColourIndex> owns) {
    SpriteSheet sheet;
    sheet.colors = colors;
    sheet.owns = std::move(owns);
    return sprite_sheet_roles(sheet);
}

TEST(SheetData, BlocksAndColours) {
    const SheetRoles roles = roles_of({4, 0, 12, 1}, {12});
    IndexImage one(12, 21, 4);
    // Codes 1, 2, 3, 0 in the first four pixels of line 2.
    one.pixels[2 * 12 + 0] = 0;
    // 12 is the own colour of column 0 and so gets code 2; the shared colours 0 and 1 get codes 1
    // and 3, the background 4 gets code 0.
    one.pixels[2 * 12 + 1] = 12;
    one.pixels[2 * 12 + 2] = 1;
    one.pixels[2 * 12 + 3] = 4;
    one.pixels[20 * 12 + 11] = 1; // the last pixel: code 3
    const std::vector<std::uint8_t> data = sprite_sheet_data(one, roles);
    ASSERT_EQ(data.size(), 67u);
    EXPECT_EQ(data[6], 0x6C);
    EXPECT_EQ(data[62], 0x03);
    // Byte 63 pads the 63 bytes of pixels to a block of 64. The colours follow as first shared,
    // second shared, then one own colour per column.
    EXPECT_EQ(data[63], 0);
    EXPECT_EQ(data[64], 0);
    EXPECT_EQ(data[65], 1);
    EXPECT_EQ(data[66], 12);
    EXPECT_EQ(std::count(data.begin(), data.begin() + 63, 0), 61);

    // Read back: the codes as drawn.
    const auto read = read_sprite_sheet_data(data, 1, 1);
    ASSERT_TRUE(read) << engine_error_display(read.error());
    EXPECT_EQ(read->codes, sheet_pixel_codes(one, roles));
    EXPECT_EQ(read->colour_bytes, (std::vector<std::uint8_t>{0, 1, 12}));

    // A picture narrower than a sprite: no blocks, the two multicolours.
    EXPECT_EQ(sprite_sheet_data(IndexImage(11, 21), roles), (std::vector<std::uint8_t>{0, 1}));
}

TEST(SheetData, ReaderSizes) {
    std::vector<std::uint8_t> bytes(200);
    // Every byte holds its own offset, so the colour bytes returned below show directly where the
    // reader took them from.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const auto take = [&](std::size_t n) { return std::span<const std::uint8_t>(bytes.data(), n); };

    const auto short_one = read_sprite_sheet_data(take(66), 1, 1);
    ASSERT_FALSE(short_one);
    EXPECT_EQ(engine_error_display(short_one.error()), "66 bytes: 1 × 1 sprites need 64 and their colors");
    EXPECT_EQ(read_sprite_sheet_data(take(67), 1, 1)->colour_bytes, (std::vector<std::uint8_t>{64, 65, 66}));
    // Two sprites end at B = 128. With 131 bytes there is room for one own colour, which serves
    // both columns; with 132 each column has its own.
    EXPECT_EQ(read_sprite_sheet_data(take(131), 2, 1)->colour_bytes, (std::vector<std::uint8_t>{128, 129, 130, 130}));
    EXPECT_EQ(read_sprite_sheet_data(take(132), 2, 1)->colour_bytes, (std::vector<std::uint8_t>{128, 129, 130, 131}));
    // Any other length past B + 3 repeats byte B + 2.
    EXPECT_EQ(read_sprite_sheet_data(take(140), 2, 1)->colour_bytes, (std::vector<std::uint8_t>{128, 129, 130, 130}));

    // Grids from a file name: a product past 64 bits is refused before anything is allocated.
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    // The full product is (2^64 - 1) × 3 × 64, so the message has to be worked out in more than 64
    // bits.
    const auto overflow = read_sprite_sheet_data(take(200), huge, 3);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(engine_error_display(overflow.error()),
              "200 bytes: 18446744073709551615 × 3 sprites need 3541774862152233910080 and their colors");
    // 2^58 sprites of 64 bytes make exactly 2^64, which wraps to 0 in 64 bits. An unchecked
    // product would take 200 bytes as enough.
    EXPECT_FALSE(read_sprite_sheet_data(take(200), std::uint64_t{1} << 58, 1));
    // An empty grid needs only the two multicolours and a byte.
    const auto none = read_sprite_sheet_data(take(3), 0, 5);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->codes.empty());
    EXPECT_EQ(none->colour_bytes, (std::vector<std::uint8_t>{0, 1}));
}

TEST(SheetReport, KeysCountsAndWarnings) {
    const SheetRoles roles = roles_of({4, 0, 12, 1}, {12, 7, 8});
    IndexImage sheet(36, 42, 4);
    // x = 30 lies in column 2, whose own colour is 8, so this pixel counts as code 2.
    sheet.pixels[36 * 21 + 30] = 8; // column 2, row 1: not empty
    sheet.pixels[0] = 0;            // column 0, row 0
    sheet.pixels[1] = 5;            // a foreign colour counts as background
    const nlohmann::json report = sprite_report(sheet, roles, 0);
    // The JSON object iterates in sorted key order, so the expected list is alphabetical and not
    // the order of insertion.
    std::vector<std::string> keys;
    for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"colors", "cols", "empty", "matches", "owns", "pixels", "rows", "sprites",
                                              "unshown", "warnings"}));
    EXPECT_EQ(report["cols"], 3);
    EXPECT_EQ(report["rows"], 2);
    EXPECT_EQ(report["sprites"], 6);
    // Pairs are [column, row], listed row by row. The foreign pixel does not matter here, since
    // its block already holds a painted one.
    EXPECT_EQ(report["empty"], nlohmann::json::parse("[[1,0],[2,0],[0,1],[1,1]]"));
    // Counts by code over 36 × 42 = 1512 pixels: one of code 1, one of code 2, and the other 1510,
    // the foreign pixel among them, as code 0.
    EXPECT_EQ(report["pixels"], nlohmann::json::parse("[1510,1,1,0]"));
    EXPECT_EQ(report["colors"], nlohmann::json::parse("[4,0,12,1]"));
    EXPECT_EQ(report["owns"], nlohmann::json::parse("[12,7,8]"));
    EXPECT_EQ(report["matches"], nlohmann::json::parse(R"(["#ff00ff","#000000","#808080","#ffffff"])"));
    EXPECT_EQ(report["warnings"], nlohmann::json::array());
    // The number of foreign pixels is the caller's to pass: the same sheet gives no warning with
    // 0, the singular text with 1 and the plural with 2.
    EXPECT_EQ(sprite_report(sheet, roles, 1)["warnings"][0],
              "1 painted pixel in colors no role has: they show as the nearest of their column's four.");
    EXPECT_EQ(sprite_report(sheet, roles, 2)["warnings"][0],
              "2 painted pixels in colors no role has: they show as the nearest of their column's four.");
}

TEST(SheetReport, SpriteUse) {
    const SpritePlanSummary one = sheet_sprite_line_use(3, 1);
    EXPECT_EQ(one.roles, (std::vector<std::string>{"the sheet's sprites, multicolor, 3 across"}));
    EXPECT_EQ(one.bands, (std::vector<SpriteBand>{{0, 20, 3}}));
    EXPECT_EQ(one.hardware, 3u);
    EXPECT_EQ(one.placed, 3u);
    EXPECT_EQ(one.most, 3u);
    const SpritePlanSummary two = sheet_sprite_line_use(8, 2);
    EXPECT_EQ(two.roles, (std::vector<std::string>{"the sheet's sprites, multicolor, 8 across",
                                                  "moved down after each row: 2 rows of 21 lines"}));
    // A band is first line, last line and sprites on each line. Both rows have eight, so they join
    // into one band of 42 lines, while placed counts 8 × 2 = 16.
    EXPECT_EQ(two.bands, (std::vector<SpriteBand>{{0, 41, 8}}));
    EXPECT_EQ(two.placed, 16u);
}

TEST(SheetPicture, RenderClashesAndFrameUse) {
    const SheetRoles roles = roles_of({4, 0, 12, 1}, {12, 7, 8});
    const SpriteSheetPicture picture(IndexImage(36, 42, 4), kPalette, true, roles);
    IndexImage shown = picture.indexes();
    shown.pixels[36 * 0 + 25] = 5;           // block (2, 0)
    shown.pixels[36 * 21 + 3] = 5;           // block (0, 1)
    shown.pixels[36 * 22 + 4] = 6;           // block (0, 1) again: one entry
    // 28 modulo 16 is 12, column 0's own colour. It has a role in the sheet, so it is no clash
    // even in column 2, where it shows as 8.
    shown.pixels[36 * 41 + 35] = 12 + 16;    // a role colour, modulo 16: no clash
    const std::uint64_t builds = sheet_frame_use_builds();
    const RenderedPicture r = picture.render(shown);
    EXPECT_EQ(r.clash, (std::vector<ClashCell>{{2, 0}, {0, 1}}));
    // Unshown counts pixels, the clash list counts blocks: three foreign pixels fall into two
    // blocks.
    EXPECT_EQ(r.report["unshown"], 3);
    EXPECT_EQ(r.report["auto"], true);
    EXPECT_EQ(r.report["sprite_use"]["hardware"], 3);
    std::vector<std::string> keys;
    for (auto it = r.report.begin(); it != r.report.end(); ++it) keys.push_back(it.key());
    // These are the ten keys of sprite_report plus auto, frame_use and sprite_use. The underscore
    // sorts before letters, which puts sprite_use ahead of sprites.
    EXPECT_EQ(keys, (std::vector<std::string>{"auto", "colors", "cols", "empty", "frame_use", "matches", "owns",
                                              "pixels", "rows", "sprite_use", "sprites", "unshown", "warnings"}));
    ASSERT_TRUE(r.report["frame_use"].is_object());
    EXPECT_EQ(r.report["frame_use"]["clock"], "1 MHz");
    // Every pixel of the render is one of its column's four.
    for (std::size_t i = 0; i < r.picture.pixels.size(); ++i) {
        const std::uint8_t v = r.picture.pixels[i];
        const ColourIndex own = roles.owns[(i % 36) / 12];
        EXPECT_TRUE(v == 4 || v == 0 || v == 1 || v == own) << i;
    }
    EXPECT_TRUE(picture.render(picture.indexes()).clash.empty());

    // The frame use is measured once per grid: a second render of the same grid builds nothing.
    EXPECT_LE(sheet_frame_use_builds(), builds + 1);
    const std::uint64_t after_first = sheet_frame_use_builds();
    // Differs in pixels and in the automatic flag but has the same 3 × 2 grid, so its frame use
    // must come from the stored value.
    const SpriteSheetPicture other(IndexImage(36, 42, 0), kPalette, false, roles);
    const RenderedPicture again = other.render(other.indexes());
    EXPECT_EQ(again.report["frame_use"], r.report["frame_use"]);
    EXPECT_EQ(again.report["auto"], false);
    EXPECT_EQ(sheet_frame_use_builds(), after_first);
}

TEST(SheetPicture, DataAndProgramFromTheSnappedPicture) {
    const SheetRoles roles = roles_of({4, 0, 12, 1}, {12, 7});
    const SpriteSheetPicture picture(IndexImage(24, 21, 4), kPalette, false, roles);
    IndexImage shown = picture.indexes();
    shown.pixels[12] = 7 + 16;
    shown.pixels[13] = 12; // column 0's own colour in column 1: column 1's own
    const auto data = picture.data(shown);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), 2u * 64u + 4u);
    // Column 1's block starts at byte 64. Its first two pixels, 23 modulo 16 = 7 and the 12 that
    // snaps to 7, both get code 2, so the byte is 10 10 00 00.
    EXPECT_EQ((*data)[64], 0xA0);
    EXPECT_EQ(std::vector<std::uint8_t>(data->end() - 4, data->end()), (std::vector<std::uint8_t>{0, 1, 12, 7}));
    const auto program = picture.program(shown);
    ASSERT_TRUE(program) << engine_error_display(program.error());
    // The blocks at $4000 and $4040, the pointers 0 and 1 at $43F8.
    const std::vector<std::uint8_t>& prg = program->prg;
    // A program file starts with a two-byte load address and its memory begins at $0801, so
    // address A sits at A - 0x0801 + 2; $4000 is at 0x3801.
    const std::size_t at = 0x4000 - 0x0801 + 2;
    ASSERT_GT(prg.size(), at + 0x3FA);
    EXPECT_TRUE(std::equal(data->begin(), data->begin() + 128, prg.begin() + static_cast<std::ptrdiff_t>(at)));
    // A sprite pointer counts blocks of 64 bytes from the start of the video bank, here $4000, so
    // the block at $4040 has pointer 1.
    EXPECT_EQ(prg[at + 0x3F8], 0);
    EXPECT_EQ(prg[at + 0x3F9], 1);
}

} // namespace
} // namespace vardello

namespace vardello {
namespace {

TEST(SheetFrameUse, OncePerGridAndThreadSafe) {
    const std::uint64_t before = sheet_frame_use_builds();
    nlohmann::json a, b;
    std::thread one([&] { a = sheet_frame_use(5, 4); });
    std::thread two([&] { b = sheet_frame_use(5, 4); });
    one.join();
    two.join();
    EXPECT_EQ(a, b);
    // Both threads may miss the stored value and measure at once, hence 1 or 2. The 5 × 4 grid
    // must not have been asked for earlier in the process, or the count would be 0.
    const std::uint64_t built = sheet_frame_use_builds() - before;
    EXPECT_TRUE(built == 1 || built == 2) << built;
    EXPECT_EQ(sheet_frame_use(5, 4), a);
    EXPECT_EQ(sheet_frame_use_builds() - before, built);
    // A grid no viewer shows: null, and kept like any other value.
    EXPECT_TRUE(sheet_frame_use(9, 1).is_null());
    EXPECT_TRUE(sheet_frame_use(9, 1).is_null());
    // Two calls add one build, which shows that the null result is stored and not measured again.
    EXPECT_EQ(sheet_frame_use_builds() - before, built + 1);
    // rfind with position 0 can match only at the start, so this tests the opening words and
    // leaves the rest of the text free.
    EXPECT_EQ(a["how"].get<std::string>().rfind("One interrupt at line 40 polls the raster down to the last row's end, "
                                                "the sprites' Y and pointers set again between the rows.",
                                                0),
              0u);
}

} // namespace
} // namespace vardello
