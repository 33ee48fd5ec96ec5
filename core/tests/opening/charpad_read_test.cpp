/*
 * Checks how CharPad files of versions 5 to 7 are read, using files built in memory by the
 * fixtures. read_charpad is tested for what it takes from the bytes: map, glyphs, colours and
 * display mode. charpad_chars_picture turns such a result into a character picture, and
 * open_charpad goes from the bytes to a picture with its format, settings and a note on what had
 * to be changed. Refusals come back as errors whose exact text is compared, and files cut short at
 * each length must be refused without an exception.
 */
#include <gtest/gtest.h>

#include "charpad/ctm.hpp"
#include "ctm_fixtures.hpp"
#include "opening/charpad_read.hpp"

namespace vardello {
namespace {

using namespace ctm_fixture;

// Packs the eight rows of fixture character n into one value, top row in the lowest byte. The
// inner cast keeps each row to a byte before it is shifted: for n = 3 the rows run from 0x31 to
// 0x38, giving 0x3837363534333231.
std::uint64_t glyph(int n) {
    std::uint64_t g = 0;
    for (int r = 0; r < 8; ++r) g |= std::uint64_t(static_cast<std::uint8_t>(glyph_row(n) + r)) << (8 * r);
    return g;
}

// A file that opens yields "(read)", so a case that should be refused shows up as a text mismatch
// and error() is not called on a success.
std::string error_of(const std::vector<std::uint8_t>& bytes) {
    const auto read = open_charpad(bytes);
    return read ? std::string("(read)") : read.error().detail();
}

TEST(ReadCharpad, Refusals) {
    // The signature without a version byte counts as no CharPad file, not as one cut short; a
    // wrong signature is refused even with the supported version 5. The two 41 × 1 maps differ
    // only in the second fixture argument, which decides whether the message speaks of a charset
    // logo.
    const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
        {Bytes().text("CTM").v, "Not a CharPad file."},
        {Bytes().text("CTX").u8({5}).v, "Not a CharPad file."},
        {Bytes().text("CTM").u8({4}).v,
         "This is a CharPad file of version 4: Vardello reads versions 5 to 7 (CharPad 2.0 on). Save it as one of "
         "those."},
        {Bytes().text("CTM").u8({7, 0, 0, 0, 0, 0, 0, 0}).v, "This CharPad file ends too soon."},
        {Bytes().text("CTM").u8({5, 0, 0, 0, 0, 0, 0}).v, "This CharPad file ends too soon."},
        {v6_plain(0xDB, 0xB0), "This CharPad file's blocks aren't where its version puts them."},
        {v6_plain(0xDA, 0xC0), "This CharPad file's blocks aren't where its version puts them."},
        {v7_logo(41), "The CharPad map is 41 × 1 characters: a charset logo is at most 40 × 25 (a screen)."},
        {v7_logo(41, 5), "The CharPad map is 41 × 1 characters: Vardello opens up to 40 × 25 (a screen)."},
        {v5_huge_tiles(), "The CharPad map is 255000 × 255 characters: Vardello opens up to 40 × 25 (a screen)."},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(error_of(bytes), text) << bytes.size();
    EXPECT_EQ(Bytes().text("CTM").u8({7, 0, 0, 0, 0, 0, 0, 0}).v.size(), 11u);
}

TEST(ReadCharpad, Version5TilesLeftOutNameCharactersByPosition) {
    const auto file = read_charpad(v5_tiles_left_out());
    // The streamed detail is evaluated only when the assertion fails, which is the only time there
    // is an error to ask for.
    ASSERT_TRUE(file.has_value()) << file.error().detail();
    EXPECT_EQ(file->width, 2u);
    EXPECT_EQ(file->height, 2u);
    EXPECT_EQ(file->map, (std::vector<std::uint32_t>{8, 9, 10, 11}));
    EXPECT_EQ(file->cell_colours, (std::vector<ColourIndex>{8, 9, 10, 11}));
    EXPECT_EQ(file->display_mode, 0);
    EXPECT_EQ(file->glyphs.size(), 12u);
    EXPECT_EQ(file->glyphs[8], glyph(8));
}

TEST(ReadCharpad, Version5StoredTilesWithTileColours) {
    const auto file = read_charpad(v5_tiles_stored());
    ASSERT_TRUE(file.has_value()) << file.error().detail();
    EXPECT_EQ(file->display_mode, 1);
    // The reader keeps 7 as stored although the file has no such character. Only
    // charpad_chars_picture replaces it with a blank, which is the one cell its note counts.
    EXPECT_EQ(file->map, (std::vector<std::uint32_t>{0, 2, 7, 1}));
    EXPECT_EQ(file->cell_colours, (std::vector<ColourIndex>{14, 12, 14, 12}));
    const auto opened = charpad_chars_picture(*file);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->format, Mode::mcchars);
    EXPECT_EQ(opened->read_as, "CharPad (version 5)");
    EXPECT_EQ(opened->note, "1 map cell(s) named a character the file doesn't have: read as blank.");
}

TEST(ReadCharpad, Version6FirstMarkerLowBitsAreFree) {
    const auto file = read_charpad(v6_plain());
    ASSERT_TRUE(file.has_value()) << file.error().detail();
    EXPECT_EQ(file->display_mode, 1);
    EXPECT_EQ(file->colours, (std::array<std::uint8_t, 4>{0, 1, 2, 0}));
    // In multicolor character mode bit 3 of a cell's colour turns multicolor on: 13 has it set, 3
    // does not, so the second cell is the one hires cell in the note below.
    EXPECT_EQ(file->cell_colours, (std::vector<ColourIndex>{13, 3}));
    const auto opened = open_charpad(v6_plain());
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->format, Mode::mcchars);
    EXPECT_EQ(opened->picture.w, 8u);
    EXPECT_EQ(opened->note, "1 hires cell(s) of the multicolor map read as multicolor (their pixels in pairs): "
                            "Vardello's multicolor characters are all multicolor.");
}

TEST(ReadCharpad, Version7WithAndWithoutTiles) {
    const auto plain = read_charpad(v7_plain(2, 2));
    ASSERT_TRUE(plain.has_value()) << plain.error().detail();
    EXPECT_EQ(plain->display_mode, 2);
    EXPECT_EQ(plain->colours, (std::array<std::uint8_t, 4>{6, 9, 10, 11}));
    EXPECT_EQ(plain->map, (std::vector<std::uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(plain->cell_colours, (std::vector<ColourIndex>{13, 4, 11, 2}));
    // A display mode of 9 is read as 2, the same as the extended colour file above, and is not
    // refused.
    EXPECT_EQ(read_charpad(v7_plain(9, 0))->display_mode, 2);
    // Here all four cells share colour 7, whereas the file above gave each cell its own.
    EXPECT_EQ(read_charpad(v7_plain(1, 0))->cell_colours, (std::vector<ColourIndex>(4, 7)));

    const auto tiles = read_charpad(v7_tiles());
    ASSERT_TRUE(tiles.has_value()) << tiles.error().detail();
    EXPECT_EQ(tiles->width, 4u);
    EXPECT_EQ(tiles->height, 1u);
    EXPECT_EQ(tiles->map, (std::vector<std::uint32_t>{3, 0, 1, 2}));
    EXPECT_EQ(tiles->cell_colours, (std::vector<ColourIndex>{6, 6, 5, 5}));
}

TEST(OpenCharpad, CharacterPictureSettings) {
    const auto opened = open_charpad(v7_plain(0, 2));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->format, Mode::hireschars);
    EXPECT_EQ(opened->read_as, "CharPad (version 7)");
    ASSERT_TRUE(opened->chars.has_value());
    // In hires only the background, 6, is taken over; the other three stay unset although the file
    // stores 9, 10 and 11. The extended colour picture below uses all four.
    EXPECT_EQ(opened->chars->colors, (std::array<OptionalColour, 4>{6, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(opened->chars->limit, 256u);
    EXPECT_FALSE(opened->chars->per_char);
    EXPECT_EQ(opened->chars->reserved, 0u);
    // Cell 0 is character 3 in colour 13: its top row is glyph_row(3) = 0x31, %00110001.
    EXPECT_EQ(opened->picture.at(0, 0), 6);
    // The leftmost pixel is the highest bit, so %00110001 sets pixels 2, 3 and 7; the clear bits
    // show the background.
    EXPECT_EQ(opened->picture.at(2, 0), 13);
    EXPECT_EQ(opened->picture.at(7, 0), 13);

    const auto ecm = open_charpad(v7_plain(2, 0));
    ASSERT_TRUE(ecm.has_value());
    EXPECT_EQ(ecm->format, Mode::ecmchars);
    // Extended colour mode takes two bits of the screen code to pick the background, which leaves
    // six bits, or 64 characters.
    EXPECT_EQ(ecm->chars->limit, 64u);
    EXPECT_EQ(ecm->chars->colors, (std::array<OptionalColour, 4>{6, 9, 10, 11}));
}

TEST(OpenCharpad, WrittenCharacterPicturesReopen) {
    std::vector<std::uint8_t> glyphs;
    for (int n = 0; n < 3; ++n)
        for (int r = 0; r < 8; ++r) glyphs.push_back(static_cast<std::uint8_t>(glyph_row(n) + r));
    const std::vector<std::uint8_t> map = {2, 1, 0, 0, 1, 2};
    // One colour for each character, not each cell: the map 2, 1, 0, 0, 1, 2 must therefore come
    // back with the colours 11, 10, 9, 9, 10, 11.
    const std::vector<std::uint8_t> colours = {9, 10, 11};
    for (const std::uint8_t kind : {0, 1, 2}) {
        const auto bytes = write_charpad_ctm(kind, glyphs, 3, map, 3, colours, {0, 1, 2, 3});
        ASSERT_TRUE(bytes.has_value());
        const auto file = read_charpad(*bytes);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->map, (std::vector<std::uint32_t>{2, 1, 0, 0, 1, 2}));
        EXPECT_EQ(file->cell_colours, (std::vector<ColourIndex>{11, 10, 9, 9, 10, 11}));
        const auto opened = open_charpad(*bytes);
        ASSERT_TRUE(opened.has_value());
        const std::array<Mode, 3> modes = {Mode::hireschars, Mode::mcchars, Mode::ecmchars};
        EXPECT_EQ(opened->format, modes[kind]);
        // Six cells in rows of three make two rows of eight pixels.
        EXPECT_EQ(opened->picture.h, 16u);
    }
}

TEST(OpenCharpad, LogoRoad) {
    const auto logo = open_charpad(v7_logo(4));
    ASSERT_TRUE(logo.has_value()) << logo.error().detail();
    EXPECT_EQ(logo->format, Mode::ecm);
    EXPECT_EQ(logo->picture.w, 32u);
    // The format is the logo's, but its mode is "charset", which is why the limit is 256 and not
    // 64.
    EXPECT_EQ(logo->ecm, (Ecm{EcmShape::auto_, 0.5f, 256, true, true, EcmMode::charset, 0}));
    EXPECT_EQ(logo->note, "1 map cell(s) named a character the file doesn't have: read as blank.");
    // Glyph 0's top row 0x01: ink (colour 0) only in its last pixel; the missing cell is white.
    EXPECT_EQ(logo->picture.at(0, 0), 1);
    EXPECT_EQ(logo->picture.at(7, 0), 0);
    // The missing character is in cell 2, pixels 16 to 23. A blank glyph has no bits set, and in a
    // logo set bits are ink 0 and clear bits are 1.
    for (std::size_t x = 16; x < 24; ++x) EXPECT_EQ(logo->picture.at(x, 0), 1);

    // The same width with a second argument of 1 opens as an ordinary character picture instead of
    // a logo.
    EXPECT_EQ(open_charpad(v7_logo(4, 1))->format, Mode::hireschars);
}

TEST(ReadCharpad, EveryPrefixGivesAnAnswer) {
    for (const auto& fixture : {v7_plain(1, 2), v7_tiles(), v6_plain(), v5_tiles_left_out(), v5_tiles_stored(),
                                v7_logo(3), v5_huge_tiles()})
        for (std::size_t n = 0; n <= fixture.size(); ++n) {
            // The span only borrows the bytes; the braced list that owns them lives until the
            // outer loop ends.
            const auto prefix = std::span(fixture).first(n);
            EXPECT_NO_THROW((void)open_charpad(prefix)) << n;
            // Losing even the last byte must make the read fail. At full length only the absence
            // of an exception is checked, since the fixture with huge tiles is refused even when
            // complete.
            if (n < fixture.size()) {
                EXPECT_FALSE(read_charpad(prefix).has_value()) << n;
            }
        }
}

} // namespace
} // namespace vardello
