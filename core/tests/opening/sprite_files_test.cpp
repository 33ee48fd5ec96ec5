/*
 * Builds sprite files byte by byte in memory and checks what the readers make of them: the decoded
 * sprites and colours, the size of the opened sheet, and the exact text of notes and refusals.
 * Helpers append 64-byte sprites to a Bytes buffer. The readers return a Result, which
 * sprite_error_of and outcome flatten to one string, so that a success and a refusal can be
 * compared in the same way. The tests go from the SpritePad container, the file name's grid and
 * colour conflicts to whole openings, and end with truncated files.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "ctm_fixtures.hpp"
#include "opening/sprite_files.hpp"

namespace vardello {
namespace {

using ctm_fixture::Bytes;

// Sprite n: every pixel byte n + 1, colour byte 0x80 | colour.
Bytes& sprites(Bytes& b, int n, int colour = 5) {
    for (int s = 0; s < n; ++s) {
        // 21 rows of 3 bytes are 63, and the colour byte makes 64. The value s + 1 tells sprites
        // apart: sprites[64] == 2 below holds only if the second sprite starts right after the
        // first one's 64 bytes.
        for (int i = 0; i < 63; ++i) b.u8({s + 1});
        b.u8({0x80 | colour});
    }
    return b;
}

std::string sprite_error_of(const std::vector<std::uint8_t>& bytes) {
    const auto read = read_spritepad(bytes);
    return read ? "(read)" : read.error().detail();
}

TEST(ReadSpritepad, TheFourForms) {
    Bytes v1;
    // Version 1 has a 9-byte header whose count byte holds the number of sprites less one, so 1
    // means 2. Of the colour bytes 0x16, 0x17 and 0x18 only the low four bits count, which gives
    // 6, 7 and 8.
    v1.text("SPD").u8({1, 1, 0, 0x16, 0x17, 0x18});
    sprites(v1, 2).u8({0, 0, 1, 0});
    auto file = read_spritepad(v1.v);
    ASSERT_TRUE(file.has_value()) << file.error().detail();
    EXPECT_EQ(file->count(), 2u);
    EXPECT_EQ(file->background, 6);
    EXPECT_EQ(file->d025, 7);
    EXPECT_EQ(file->d026, 8);
    EXPECT_EQ(file->sprites[64], 2);

    for (const int version : {4, 5}) {
        Bytes b;
        // Here the header is 20 bytes long, the count 3 is stored as it is, and the three colours
        // are at offsets 13 to 15.
        b.text("SPD").u8({version, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0});
        sprites(b, 3);
        file = read_spritepad(b.v);
        ASSERT_TRUE(file.has_value()) << file.error().detail();
        EXPECT_EQ(file->count(), 3u);
        EXPECT_EQ(file->background, 1);
        EXPECT_EQ(file->d026, 3);
        EXPECT_EQ(file->sprites[0], 1);
    }
    Bytes v3;
    // Version 3 ends its header after the colours, at 16 bytes. The count is two bytes, low byte
    // first: 1 + 1 * 256 = 257, more than one byte can hold.
    v3.text("SPD").u8({3, 0, 1, 1, 0, 0, 0, 0, 0, 0, 9, 10, 11});
    sprites(v3, 257);
    file = read_spritepad(v3.v);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->count(), 257u);
    EXPECT_EQ(file->background, 9);

    Bytes headerless;
    // Without the SPD mark the file is three colour bytes and then sprites, so the count comes
    // from the length: (643 - 3) / 64 = 10.
    headerless.u8({0x21, 0x02, 0x03});
    sprites(headerless, 10);
    file = read_spritepad(headerless.v);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->count(), 10u);
    EXPECT_EQ(file->background, 1);
    EXPECT_EQ(file->d025, 2);
    EXPECT_EQ(file->d026, 3);
}

TEST(ReadSpritepad, Refusals) {
    Bytes one;
    one.text("SPD").u8({1, 0, 0, 0, 0, 0});
    sprites(one, 1).u8({0});
    ASSERT_EQ(one.v.size(), 74u);
    // The sprite ends at 9 + 64 = 73 bytes, so a file that lacks only what follows the sprites
    // still reads.
    EXPECT_EQ(sprite_error_of(std::vector(one.v.begin(), one.v.begin() + 73)), "(read)");
    auto two = std::vector(one.v.begin(), one.v.begin() + 73);
    // Offset 4 is the count less one: the file now claims two sprites, which need 9 + 128 = 137
    // bytes, and has 73.
    two[4] = 1;
    EXPECT_EQ(sprite_error_of(two), "This SpritePad file says it has 2 sprites but is too short for them.");
    for (const int version : {0, 6})
        EXPECT_EQ(sprite_error_of(Bytes().text("SPD").u8({version, 0, 0, 0, 0, 0}).v),
                  "This is a SpritePad file of version " + std::to_string(version) +
                      ": Vardello reads versions 1 to 5 and SpritePad 1.8's.");
    // These are 3 + 16 = 19 bytes, one short of the version 4 header.
    EXPECT_EQ(sprite_error_of(Bytes().text("SPD").u8({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).v),
              "This SpritePad file is too short for its header.");
    EXPECT_EQ(sprite_error_of(Bytes().text("SPD").u8({1}).v), "This SpritePad file is too short for its header.");
}

TEST(InnerExtensionGrid, OnlySprTags) {
    using Grid = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(inner_extension_grid("spr-3x2"), Grid({3, 2}));
    // The parser accepts a plus sign and sets no upper limit. The limit of 8 across and 9 down is
    // applied later, against the number of sprites, as the spr-9x1 case of ReadSpr shows.
    EXPECT_EQ(inner_extension_grid("spr-99x+1"), Grid({99, 1}));
    EXPECT_EQ(inner_extension_grid("spr-3"), std::nullopt);
    EXPECT_EQ(inner_extension_grid("spr-ax2"), std::nullopt);
    EXPECT_EQ(inner_extension_grid("spr"), std::nullopt);
    EXPECT_EQ(inner_extension_grid("ecm-3x2"), std::nullopt);
}

TEST(SheetColours, ConflictsResolvedWithNotes) {
    std::vector<std::string> notes;
    const std::vector<ColourIndex> columns = {1, 5};
    // Conflicts are settled in a fixed order. $D025 keeps 0, so $D026 moves from 0 to 1; column 0
    // wanted 1, which is now taken, and moves to 2; the background gives way last. Its move leaves
    // no note, so only two are expected.
    const auto colours = sheet_colours_from(5, 0, 0, columns, notes);
    EXPECT_EQ(colours.d025, 0);
    EXPECT_EQ(colours.d026, 1);
    EXPECT_EQ(colours.owns, (std::array<ColourIndex, 8>{2, 5, 5, 5, 5, 5, 5, 5}));
    // The background took column 1's colour: it moves to the smallest free one.
    EXPECT_EQ(colours.background, 3);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Its two multicolors were the same color: $D026 shows 1 here.",
                         "1 sprite column(s) had a multicolor as their own color: they show another here."}));
}

// Makes a .spr file with one sprite for each entry, the entry being the raw last byte: bit 7 marks
// multicolor and the low four bits are the colour, so 0x85 is a multicolor sprite of colour 5 and
// 0x05 a hires one.
std::vector<std::uint8_t> spr_file(const std::vector<int>& colours) {
    Bytes b;
    for (std::size_t s = 0; s < colours.size(); ++s) {
        for (int i = 0; i < 63; ++i) b.u8({static_cast<int>(s) * 4 + 0x1B});
        b.u8({colours[s]});
    }
    return b.v;
}

// A success reads as size, space, note. The space stays when there is no note, which is why some
// expected strings end in one.
std::string outcome(const Result<OpenedFile>& opened) {
    return opened ? std::to_string(opened->picture.w) + "x" + std::to_string(opened->picture.h) + " " +
                        opened->note.value_or("")
                  : opened.error().detail();
}

TEST(ReadSpr, GridsAndRefusals) {
    const auto ten = spr_file(std::vector<int>(10, 0x85));
    const std::string defaults = "a .spr keeps no shared colors, so $D025 and $D026 are the defaults (Format panel).";
    // A sprite is 12 x 21 wide pixels, so ten sprites 8 across need two rows: 96 x 42. A grid that
    // parses but doesn't fit is refused, while a tag that doesn't parse, such as spr-3 or spr-ax2,
    // falls back to the default layout.
    const std::tuple<std::vector<std::uint8_t>, const char*, std::string> cases[] = {
        {ten, "", "96x42 Read as 10 sprites 8 across; " + defaults},
        {spr_file(std::vector<int>(1, 0x85)), "", "12x21 Read as 1 sprite 1 across; " + defaults},
        {spr_file(std::vector<int>(73, 0x85)), "", "73 sprites: a sprite sheet holds at most 72 (8 across, 9 down)."},
        {spr_file(std::vector<int>(73, 0x85)), "spr-8x9",
         "The file name's grid (spr-8x9) doesn't fit its 73 sprites (at most 8 across, 9 down)."},
        {spr_file(std::vector<int>(5, 0x85)), "spr-3x2", "36x42 Read as 5 sprites 3 across; " + defaults},
        {spr_file(std::vector<int>(5, 0x85)), "spr-9x1",
         "The file name's grid (spr-9x1) doesn't fit its 5 sprites (at most 8 across, 9 down)."},
        {spr_file(std::vector<int>(5, 0x85)), "spr-3", "60x21 Read as 5 sprites 5 across; " + defaults},
        {spr_file(std::vector<int>(5, 0x85)), "spr-ax2", "60x21 Read as 5 sprites 5 across; " + defaults},
        {spr_file({0x85, 0x05, 0x87}), "spr-1x3",
         "12x63 1 hires sprite(s) read as multicolor: Vardello's sprite sheets are multicolor. 1 sprite column(s) had "
         "sprites of different colors: a sheet's column shares one (the one most of its sprites have). Read as 3 "
         "sprites 1 across; " + defaults},
    };
    for (const auto& [bytes, inner, expected] : cases) EXPECT_EQ(outcome(read_spr(bytes, inner)), expected) << inner;
}

TEST(ReadSpr, ColumnColoursAndEmptyPlaces) {
    // Column 0 holds colours 5, 5, 7: it takes 5; column 1 holds 7 and 5 once each: it takes 5 too.
    const auto opened = read_spr(spr_file({0x85, 0x87, 0x85, 0x85, 0x87}), "spr-2x3");
    ASSERT_TRUE(opened.has_value()) << opened.error().detail();
    ASSERT_TRUE(opened->sheet.has_value());
    EXPECT_EQ(opened->sheet->owns[0], 5);
    // Colour 7 comes first in this column, so a tie isn't settled by file order.
    EXPECT_EQ(opened->sheet->owns[1], 5);
    EXPECT_EQ(opened->sheet->colors, (std::array<ColourIndex, 4>{4, 0, 5, 1}));
    EXPECT_EQ(opened->format, Mode::sprites);
    EXPECT_EQ(opened->read_as, "sprites (.spr)");
    // Bytes 0x1B = %00 01 10 11: background, $D025, the column's colour, $D026.
    EXPECT_EQ(opened->picture.at(0, 0), 4);
    EXPECT_EQ(opened->picture.at(1, 0), 0);
    EXPECT_EQ(opened->picture.at(2, 0), 5);
    EXPECT_EQ(opened->picture.at(3, 0), 1);
    // The sixth place has no sprite: background.
    for (std::size_t x = 12; x < 24; ++x) EXPECT_EQ(opened->picture.at(x, 62), 4);
}

TEST(ReadSheetData, SizeAndColours) {
    // Two sprites of 64 bytes, then $D025, $D026 and one colour for each column: 128 + 2 + 2 =
    // 132. Both multicolors are 0, so $D026 becomes 1 and pushes column 0 from 1 to 2; column 1
    // keeps 6.
    std::vector<std::uint8_t> data(132, 0x1B);
    data[128] = 0;
    data[129] = 0;
    data[130] = 1;
    data[131] = 6;
    const auto opened = read_sheet_data(data, 2, 1);
    ASSERT_TRUE(opened.has_value()) << opened.error().detail();
    EXPECT_EQ(opened->read_as, "sprite sheet data (.bin)");
    EXPECT_EQ(opened->note, "Its two multicolors were the same color: $D026 shows 1 here. 1 sprite column(s) had a "
                            "multicolor as their own color: they show another here. A .bin keeps no transparent "
                            "color: the sheet's default shows (Format panel).");
    EXPECT_EQ(opened->picture.at(2, 0), 2);
    EXPECT_EQ(opened->picture.at(14, 0), 6);
    EXPECT_FALSE(read_sheet_data(std::span(data).first(131), 2, 1).has_value());
}

TEST(OpenSpritepad, WidthsAndNotes) {
    const auto spd = [](int n, int version = 1) {
        Bytes b;
        if (version == 1) b.text("SPD").u8({1, n - 1, 0, 6, 7, 8});
        else b.text("SPD").u8({version, n & 255, n >> 8, 0, 0, 0, 0, 0, 0, 0, 6, 7, 8, 0, 0, 0, 0});
        sprites(b, n);
        return b.v;
    };
    EXPECT_EQ(outcome(open_spritepad(spd(12), "")),
              "96x42 SpritePad files don't keep a sheet's width: read as 8 across.");
    // Sixteen sprites fill both rows of 8, so no width note is given; twelve leave the second row
    // half empty and get one.
    EXPECT_EQ(outcome(open_spritepad(spd(16), "")), "96x42 ");
    EXPECT_EQ(outcome(open_spritepad(spd(8), "")), "96x21 ");
    EXPECT_EQ(outcome(open_spritepad(spd(12), "spr-4x3")), "48x63 ");
    // Version 1 stores the count less one and can't say zero, hence version 4 here. With a grid in
    // the file name the same empty file opens as a blank sheet of that size.
    EXPECT_EQ(outcome(open_spritepad(spd(0, 4), "")), "This SpritePad file has no sprites.");
    EXPECT_EQ(outcome(open_spritepad(spd(0, 4), "spr-2x1")), "24x21 ");
}

TEST(ReadSpritepad, EveryPrefixGivesAnAnswer) {
    Bytes v1;
    v1.text("SPD").u8({1, 2, 0, 1, 2, 3});
    sprites(v1, 3).u8({0, 0, 1, 0});
    Bytes v5;
    v5.text("SPD").u8({5, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0});
    sprites(v5, 2);
    // Each cut from the empty file to the whole one is tried. The results are thrown away: a
    // refusal is a fine answer, an exception is not.
    for (const auto& fixture : {v1.v, v5.v})
        for (std::size_t n = 0; n <= fixture.size(); ++n) {
            EXPECT_NO_THROW((void)open_spritepad(std::span(fixture).first(n), ""));
            EXPECT_NO_THROW((void)read_spr(std::span(fixture).first(n), "spr-2x2"));
            EXPECT_NO_THROW((void)read_sheet_data(std::span(fixture).first(n), 1, 1));
        }
}

} // namespace
} // namespace vardello
