#include <gtest/gtest.h>

#include "ctm_fixtures.hpp"
#include "opening/sprite_files.hpp"

namespace vardello {
namespace {

using ctm_fixture::Bytes;

// Sprite n: every pixel byte n + 1, colour byte 0x80 | colour.
Bytes& sprites(Bytes& b, int n, int colour = 5) {
    for (int s = 0; s < n; ++s) {
        for (int i = 0; i < 63; ++i) b.u8({s + 1});
        b.u8({0x80 | colour});
    }
    return b;
}

std::string error_of(const std::vector<std::uint8_t>& bytes) {
    const auto read = read_spritepad(bytes);
    return read ? "(read)" : read.error().detail();
}

TEST(ReadSpritepad, TheFourForms) {
    Bytes v1;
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
    v3.text("SPD").u8({3, 0, 1, 1, 0, 0, 0, 0, 0, 0, 9, 10, 11});
    sprites(v3, 257);
    file = read_spritepad(v3.v);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->count(), 257u);
    EXPECT_EQ(file->background, 9);

    Bytes headerless;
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
    EXPECT_EQ(error_of(std::vector(one.v.begin(), one.v.begin() + 73)), "(read)");
    auto two = std::vector(one.v.begin(), one.v.begin() + 73);
    two[4] = 1;
    EXPECT_EQ(error_of(two), "This SpritePad file says it has 2 sprites but is too short for them.");
    for (const int version : {0, 6})
        EXPECT_EQ(error_of(Bytes().text("SPD").u8({version, 0, 0, 0, 0, 0}).v),
                  "This is a SpritePad file of version " + std::to_string(version) +
                      ": Vardello reads versions 1 to 5 and SpritePad 1.8's.");
    EXPECT_EQ(error_of(Bytes().text("SPD").u8({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).v),
              "This SpritePad file is too short for its header.");
    EXPECT_EQ(error_of(Bytes().text("SPD").u8({1}).v), "This SpritePad file is too short for its header.");
}

TEST(InnerExtensionGrid, OnlySprTags) {
    using Grid = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(inner_extension_grid("spr-3x2"), Grid({3, 2}));
    EXPECT_EQ(inner_extension_grid("spr-99x+1"), Grid({99, 1}));
    EXPECT_EQ(inner_extension_grid("spr-3"), std::nullopt);
    EXPECT_EQ(inner_extension_grid("spr-ax2"), std::nullopt);
    EXPECT_EQ(inner_extension_grid("spr"), std::nullopt);
    EXPECT_EQ(inner_extension_grid("ecm-3x2"), std::nullopt);
}

TEST(SheetColours, ConflictsResolvedWithNotes) {
    std::vector<std::string> notes;
    const std::vector<ColourIndex> columns = {1, 5};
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

TEST(ReadSpritepad, EveryPrefixGivesAnAnswer) {
    Bytes v1;
    v1.text("SPD").u8({1, 2, 0, 1, 2, 3});
    sprites(v1, 3).u8({0, 0, 1, 0});
    Bytes v5;
    v5.text("SPD").u8({5, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0});
    sprites(v5, 2);
    for (const auto& fixture : {v1.v, v5.v})
        for (std::size_t n = 0; n <= fixture.size(); ++n) {
            EXPECT_NO_THROW((void)open_spritepad(std::span(fixture).first(n), ""));
            EXPECT_NO_THROW((void)read_spr(std::span(fixture).first(n), "spr-2x2"));
            EXPECT_NO_THROW((void)read_sheet_data(std::span(fixture).first(n), 1, 1));
        }
}

} // namespace
} // namespace vardello
