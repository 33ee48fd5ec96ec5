// The sheet's colour roles: settings to roles with their defaults, the column tables, the remap
// of hand edits and the settings given back.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/palette.hpp"
#include "sheet/roles.hpp"

namespace vardello {
namespace {

// Checks the rules that turn sprite-sheet settings into colour roles and the tables built from
// those roles. Settings pass through sprite_sheet_roles, which repairs bad members; the resulting
// roles then drive the lookup table of a column, the snapping of a picture, the remap of painted
// edits from old roles to new, and the way back to settings. Because the repair can change what a
// test wrote, expected values refer to the repaired roles: colors[2] ends up equal to owns[0].
const std::array<Lab, 16> kRolesPalette = palette_to_lab(conversion_palette(settings_default()));

TEST(SheetRoles, DefaultsReplaceInvalidMembers) {
    struct Case {
        const char* what;
        std::array<ColourIndex, 4> colors;
        std::uint8_t clear;
        std::vector<ColourIndex> owns;
        std::array<ColourIndex, 4> want_colors;
        std::uint8_t want_clear;
        std::array<ColourIndex, 8> want_owns;
    };
    // The members are repaired separately: a bad set of colours leaves clear at 1 or 3, and a
    // clear of 4 becomes 0 while the colours stay. In the clashing case 2, 3, 6 and 16 turn into 5
    // and the ninth entry is dropped. In the last case the missing own colours are filled with the
    // 7 given as colors[2], although colors[2] itself then becomes owns[0] = 5.
    const Case cases[] = {
        {"defaults", {4, 0, 12, 1}, 0, std::vector<ColourIndex>(8, 12), {4, 0, 12, 1}, 0, {12, 12, 12, 12, 12, 12, 12, 12}},
        {"a repeated colour", {4, 4, 12, 1}, 1, {}, {4, 0, 12, 1}, 1, {12, 12, 12, 12, 12, 12, 12, 12}},
        {"a colour of 16", {4, 16, 12, 1}, 3, {}, {4, 0, 12, 1}, 3, {12, 12, 12, 12, 12, 12, 12, 12}},
        {"clear 4", {2, 3, 5, 6}, 4, {}, {2, 3, 5, 6}, 0, {5, 5, 5, 5, 5, 5, 5, 5}},
        // An own colour equal to the background or a multicolour, or above 15, takes colors 2.
        {"clashing owns", {2, 3, 5, 6}, 2, {2, 3, 6, 16, 9, 10, 11, 13, 14}, {2, 3, 5, 6}, 2, {5, 5, 5, 5, 9, 10, 11, 13}},
        // colors 2 follows owns 0.
        {"owns 5, 6, ...", {4, 0, 7, 1}, 0, {5, 6, 7, 8}, {4, 0, 5, 1}, 0, {5, 6, 7, 8, 7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteSheet sheet;
        sheet.colors = c.colors;
        sheet.clear = c.clear;
        sheet.owns = c.owns;
        const SheetRoles roles = sprite_sheet_roles(sheet);
        EXPECT_EQ(roles.colors, c.want_colors);
        EXPECT_EQ(roles.clear, c.want_clear);
        EXPECT_EQ(roles.owns, c.want_owns);
    }
}

TEST(SheetRoles, MatchTexts) {
    const std::array<RgbBytes, 4> defaults = {RgbBytes{255, 0, 255}, RgbBytes{0, 0, 0}, RgbBytes{128, 128, 128},
                                              RgbBytes{255, 255, 255}};
    SpriteSheet sheet;
    EXPECT_EQ(sprite_sheet_roles(sheet).matches, defaults);
    // Blanks around a text are ignored and hex digits may be of either case: 0A, 0b, 0C read as
    // 10, 11, 12.
    sheet.matches = {" #0A0b0C\t", "#102030", "#405060", "#708090"};
    EXPECT_EQ(sprite_sheet_roles(sheet).matches,
              (std::array<RgbBytes, 4>{RgbBytes{10, 11, 12}, RgbBytes{16, 32, 48}, RgbBytes{64, 80, 96},
                                       RgbBytes{112, 128, 144}}));
    // One bad text of four: all four defaults.
    for (const char* bad : {"#10203", "102030", "#1020300", "#10203g", "", "# 102030"}) {
        SCOPED_TRACE(bad);
        // The other three texts stay valid from above, so getting four defaults proves that one
        // failure discards the whole set. The last case shows that a blank after the # is not
        // trimmed.
        sheet.matches[2] = bad;
        EXPECT_EQ(sprite_sheet_roles(sheet).matches, defaults);
        EXPECT_FALSE(parse_match_colour(bad));
    }
}

TEST(SheetRoles, ColumnTables) {
    SpriteSheet sheet;
    sheet.colors = {0, 1, 2, 3};
    sheet.owns = {4, 5, 6, 7, 8, 9, 10, 11};
    const SheetRoles roles = sprite_sheet_roles(sheet);
    // Runs past the eight own colours on purpose: columns 8 and 9 use the last one, 11.
    for (std::size_t column = 0; column < 10; ++column) {
        SCOPED_TRACE(column);
        const ColourTable table = sprite_colour_lut(roles, column, kRolesPalette);
        const ColourIndex own = roles.owns[std::min<std::size_t>(column, 7)];
        // Colour 2 is left out because colors[2] takes the value of owns[0], 4, which leaves 2
        // without a role in this sheet.
        for (ColourIndex c : {0, 1, 3}) EXPECT_EQ(table[c], c);
        // Another column's own colour shows as this column's own, never as a shared colour.
        for (ColourIndex c = 4; c <= 11; ++c) EXPECT_EQ(table[c], own);
        // Colours of no role: the nearest of the column's four.
        for (ColourIndex c = 12; c < 16; ++c)
            EXPECT_TRUE(table[c] == 0 || table[c] == 1 || table[c] == own || table[c] == 3);
    }

    // Snapping: the foreign flags mark the colours of no role.
    IndexImage picture(24, 21, 0);
    picture.pixels[5] = 12;       // foreign
    // x = 13 is in column 1, so 4 shows as that column's own 5. It is not flagged as foreign,
    // since 4 has a role in column 0.
    picture.pixels[13] = 4;       // column 0's own colour in column 1
    picture.pixels[14] = 16 + 3;  // taken modulo 16
    const SnappedSheet snapped = snap_to_sheet_roles(picture, roles, kRolesPalette);
    EXPECT_EQ(snapped.foreign[5], 1);
    EXPECT_EQ(snapped.snapped.pixels[5], sprite_colour_lut(roles, 0, kRolesPalette)[12]);
    EXPECT_EQ(snapped.foreign[13], 0);
    EXPECT_EQ(snapped.snapped.pixels[13], 5);
    EXPECT_EQ(snapped.snapped.pixels[14], 3);
    EXPECT_EQ(std::count(snapped.foreign.begin(), snapped.foreign.end(), 1), 1);
}

TEST(SheetRoles, RemapCarriesEditsToNewRoles) {
    SpriteSheet from;
    SpriteSheet to = from;
    to.colors[0] = 6;
    const SheetRemap remap = sprite_roles_remap(sprite_sheet_roles(from), sprite_sheet_roles(to));
    for (std::size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        for (std::size_t c = 0; c < 16; ++c) {
            // Old and new background swap places instead of 4 simply becoming 6. Each table stays
            // one to one, so edits painted in 4 and in 6 remain distinct after the remap.
            const ColourIndex want = c == 4 ? 6 : c == 6 ? 4 : static_cast<ColourIndex>(c);
            EXPECT_EQ(remap.tables[k][c], want);
        }
    }
    // A new own colour in column 2 alone: the swap is column 2's only.
    to = from;
    to.owns = {12, 12, 9, 12, 12, 12, 12, 12};
    const SheetRemap own = sprite_roles_remap(sprite_sheet_roles(from), sprite_sheet_roles(to));
    EXPECT_EQ(own.tables[2][12], 9);
    EXPECT_EQ(own.tables[2][9], 12);
    EXPECT_EQ(own.tables[1][12], 12);
    EXPECT_EQ(own.tables[1][9], 9);

    // 255 marks a pixel without an edit and must pass through untouched. Taken modulo 16 like
    // other values it would become 15, a painted colour.
    IndexImage layer(36, 2, 255);
    layer.pixels[0] = 4;           // column 0
    // x = 25 is in column 2; 28 modulo 16 is 12, which that column's table turns into 9. The
    // result is written without the added 16.
    layer.pixels[25] = 16 + 12;    // column 2, modulo 16
    layer.pixels[36 + 30] = 9;     // column 2
    apply_sprite_luts(own, layer);
    EXPECT_EQ(layer.pixels[0], 4);
    EXPECT_EQ(layer.pixels[25], 9);
    EXPECT_EQ(layer.pixels[66], 12);
    // 36 × 2 = 72 pixels, of which three were painted; the rest still hold 255.
    EXPECT_EQ(std::count(layer.pixels.begin(), layer.pixels.end(), 255), 72 - 3);
    IndexImage empty;
    // An image without pixels must be accepted and left as it is.
    apply_sprite_luts(own, empty);
}

TEST(SheetRoles, SettingsFromRoles) {
    const SpriteSheet defaults;
    SpriteSheet want = defaults;
    // Settings made from solved roles come back with the automatic solve off; the other members
    // equal the defaults.
    want.auto_ = false;
    EXPECT_EQ(sprite_sheet_settings_from_rgb(sprite_sheet_roles(defaults)), want);

    SpriteSheet custom;
    // Chosen to survive the repair unchanged: colors[2] equals owns[0], and no own colour repeats
    // 0, 5 or 9.
    custom.colors = {0, 5, 7, 9};
    custom.owns = {7, 8, 10, 11, 13, 14, 15, 2};
    custom.matches = {"#ABCDEF", "#000001", "#808080", "#fffffe"};
    custom.clear = 3;
    const SpriteSheet back = sprite_sheet_settings_from_rgb(sprite_sheet_roles(custom));
    EXPECT_EQ(back.matches[0], "#abcdef");
    // Compares roles and not settings, because the match texts return in lower case and so differ
    // from the ones given.
    EXPECT_EQ(sprite_sheet_roles(back), sprite_sheet_roles(custom));
    EXPECT_FALSE(back.auto_);
}

} // namespace
} // namespace vardello
