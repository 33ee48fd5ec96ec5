/*
 * Feeds byte arrays built in memory to the readers of bare character data and checks what comes
 * back: single pixels, the mode and glyph limit, the reserved glyph, the note or the exact refusal
 * text. The data has no header, so a reader has only the length and the sizes passed to it to tell
 * charset, map and colours apart. Many cases therefore turn on a length or a glyph number just
 * past what fits, others on which glyph is the first that isn't empty.
 */
#include <gtest/gtest.h>

#include "opening/elements.hpp"

namespace vardello {
namespace {

std::vector<std::uint8_t> glyph_bytes(std::size_t glyphs, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(glyphs * 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + seed);
    return bytes;
}

TEST(ReadChr, SizesAndLayout) {
    // The largest charset with a load address: 2 + 256 × 8 = 2,050 bytes. At 40 glyphs across, six
    // rows hold 240 and the last 16 need a seventh, hence 56 lines.
    const auto full = read_chr(std::vector<std::uint8_t>(2050, 0xFF));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->picture.w, 320u);
    EXPECT_EQ(full->picture.h, 56u);
    // The load address is dropped: every pixel of the 256 glyphs is set.
    EXPECT_EQ(full->picture.at(0, 0), 0);

    // 2,056 bytes would be 257 glyphs, one too many; 2 bytes could be a load address with no glyph
    // behind it; 13 isn't a whole number of glyphs with or without those two bytes.
    for (const std::size_t size : {std::size_t{2056}, std::size_t{2}, std::size_t{0}, std::size_t{13}}) {
        const auto refused = read_chr(std::vector<std::uint8_t>(size, 1));
        ASSERT_FALSE(refused.has_value()) << size;
        EXPECT_EQ(refused.error().detail(),
                  "A .chr is a charset of 1 to 256 glyphs, 8 bytes each: " + std::to_string(size) + " bytes isn't.");
    }

    // One bit in each of two opposite corners pins the orientation: 0x80 in the first byte is the
    // top left pixel, 0x01 in the last the bottom right. Set bits read as 0, clear ones as 1.
    const std::vector<std::uint8_t> one = {0x80, 0, 0, 0, 0, 0, 0, 0x01};
    const auto single = read_chr(one);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->picture.w, 8u);
    EXPECT_EQ(single->note, "A .chr has no screen map: its 1 glyph shown in order, 1 across.");
    EXPECT_EQ(single->picture.at(0, 0), 0);
    EXPECT_EQ(single->picture.at(1, 0), 1);
    EXPECT_EQ(single->picture.at(7, 7), 0);
    EXPECT_EQ(single->format, Mode::ecm);
    EXPECT_EQ(single->read_as, "a charset (.chr)");
    ASSERT_TRUE(single->ecm.has_value());
    EXPECT_EQ(single->ecm->mode, EcmMode::charset);
    EXPECT_EQ(single->ecm->limit, 256u);

    const auto many = read_chr(std::vector<std::uint8_t>(41 * 8, 0xFF));
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(many->picture.w, 320u);
    EXPECT_EQ(many->picture.h, 16u);
    EXPECT_EQ(many->note, "A .chr has no screen map: its 41 glyphs shown in order, 40 across.");
    // The 39 cells after the last glyph stay white.
    EXPECT_EQ(many->picture.at(8, 8), 1);
    EXPECT_EQ(many->picture.at(319, 15), 1);
    EXPECT_EQ(many->picture.at(7, 15), 0);
}

TEST(ReadLogoData, GlyphsMapAndReserved) {
    auto charset = std::vector<std::uint8_t>(512, 0);
    std::vector<std::uint8_t> map(2 * 1, 0);
    // The first number past the glyphs 0 to 63 of a 512-byte charset. The same map is accepted
    // below, where the charset has 2,048 bytes.
    map[0] = 64;
    auto bytes = charset;
    bytes.insert(bytes.end(), map.begin(), map.end());
    const auto over = read_logo_data(bytes, 2, 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().detail(), "the charset logo's map names glyph 64: an ECM charset has 64");

    auto big = std::vector<std::uint8_t>(2048, 0);
    // Glyph 5 is the first that isn't empty, so reserved is 4, the last of the empty run that
    // starts at 0. A solid glyph 0 leaves no such run, and reserved is then 0.
    for (std::size_t i = 5 * 8; i < 6 * 8; ++i) big[i] = 0xFF;
    for (std::size_t i = 64 * 8; i < 65 * 8; ++i) big[i] = 0xAA;
    big.insert(big.end(), map.begin(), map.end());
    const auto logo = read_logo_data(big, 2, 1);
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->picture.w, 16u);
    EXPECT_EQ(logo->picture.at(0, 0), 0);
    EXPECT_EQ(logo->picture.at(1, 0), 1);
    EXPECT_EQ(logo->picture.at(8, 0), 1);
    EXPECT_EQ(logo->ecm->reserved, 4u);
    EXPECT_EQ(logo->ecm->limit, 256u);
    EXPECT_EQ(logo->ecm->mode, EcmMode::charset);
    EXPECT_EQ(logo->note, std::nullopt);

    std::fill(charset.begin(), charset.begin() + 8, 0xFF);
    auto first_solid = charset;
    first_solid.insert(first_solid.end(), 2, 0);
    const auto reserved0 = read_logo_data(first_solid, 2, 1);
    ASSERT_TRUE(reserved0.has_value());
    EXPECT_EQ(reserved0->ecm->reserved, 0u);
    EXPECT_EQ(reserved0->ecm->mode, EcmMode::ecm);
    EXPECT_EQ(reserved0->ecm->limit, 64u);

    const auto short_data = read_logo_data(std::vector<std::uint8_t>(513, 0), 2, 1);
    ASSERT_FALSE(short_data.has_value());
    EXPECT_EQ(short_data.error().detail(), "the charset logo's data isn't the size its name says");
    // Shorter than the two-cell map itself, so taking the map's size off the length would go below
    // zero.
    EXPECT_FALSE(read_logo_data(std::vector<std::uint8_t>(1, 0), 2, 1).has_value());
}

// Joins the parts in the order the reader expects: the charset, padded with empty glyphs to 64 for
// ecm or 256 for the other kinds, the map, the cell colours and the four shared colours. Map and
// colours need one byte per cell each, or the total won't match the size given to the reader.
std::vector<std::uint8_t> chars_data(CharsKind kind, std::span<const std::uint8_t> charset, std::span<const std::uint8_t> map,
                                     std::span<const std::uint8_t> colours, std::array<std::uint8_t, 4> shared) {
    std::vector<std::uint8_t> bytes(charset.begin(), charset.end());
    bytes.resize(kind == CharsKind::ecm ? 512 : 2048, 0);
    bytes.insert(bytes.end(), map.begin(), map.end());
    bytes.insert(bytes.end(), colours.begin(), colours.end());
    bytes.insert(bytes.end(), shared.begin(), shared.end());
    return bytes;
}

TEST(ReadCharsData, MulticolorHiresCellsReservedAndRepeats) {
    // Glyphs 0-2 empty, 3 = 0x40 in every row (%01 in multicolor pairs), 4 the same again.
    std::vector<std::uint8_t> charset(5 * 8, 0);
    for (std::size_t i = 3 * 8; i < 5 * 8; ++i) charset[i] = 0x40;
    const std::vector<std::uint8_t> map = {3, 4};
    // Bit 3 of a cell's colour makes it multicolor: 0x05 has it clear and 0x0D set. Their low
    // three bits are equal, so the two cells differ only in how their pixels are read.
    const std::vector<std::uint8_t> colours = {0x05, 0x0D};
    const auto read = read_chars_data(chars_data(CharsKind::multi, charset, map, colours, {0x16, 2, 3, 4}),
                                      CharsKind::multi, 2, 1);
    ASSERT_TRUE(read.has_value()) << read.error().detail();
    EXPECT_EQ(read->format, Mode::mcchars);
    EXPECT_EQ(read->picture.w, 8u);
    // Cell 0 is hires: its 0x40 pairs up to %11 and shows the cell colour 5; cell 1 shows $D022.
    EXPECT_EQ(read->picture.at(0, 0), 5);
    EXPECT_EQ(read->picture.at(1, 0), 6);
    EXPECT_EQ(read->picture.at(4, 0), 2);
    EXPECT_EQ(read->picture.at(5, 0), 6);
    ASSERT_TRUE(read->chars.has_value());
    EXPECT_EQ(read->chars->reserved, 2u);
    EXPECT_TRUE(read->chars->per_char);
    EXPECT_EQ(read->chars->limit, 256u);
    EXPECT_EQ(read->chars->colors, (std::array<OptionalColour, 4>{6, 2, 3, std::nullopt}));
    EXPECT_EQ(read->note, "1 hires cell(s) read as multicolor (their pixels in pairs): Vardello's multicolor "
                          "characters are all multicolor.");

    // Every glyph empty: reserved is the smallest glyph the map uses.
    std::vector<std::uint8_t> ecm_map(14);
    // The top two bits pick the background register, here 3, and the low six the glyph: the 14
    // cells name glyphs 7 to 20, so the smallest is 7.
    for (std::size_t i = 0; i < ecm_map.size(); ++i) ecm_map[i] = static_cast<std::uint8_t>(0xC0 | (7 + i));
    const auto ecm = read_chars_data(chars_data(CharsKind::ecm, {}, ecm_map, std::vector<std::uint8_t>(14, 1), {0, 1, 2, 0x13}),
                                     CharsKind::ecm, 14, 1);
    ASSERT_TRUE(ecm.has_value());
    EXPECT_EQ(ecm->chars->reserved, 7u);
    EXPECT_FALSE(ecm->chars->per_char);
    EXPECT_EQ(ecm->chars->limit, 64u);
    // The empty glyph shows background register 3 ($D024).
    EXPECT_EQ(ecm->picture.at(0, 0), 3);
    EXPECT_EQ(ecm->format, Mode::ecmchars);

    // A 2 × 1 screen of hires characters takes 2,048 + 2 + 2 + 4 = 2,056 bytes; this is one short.
    const auto wrong = read_chars_data(std::vector<std::uint8_t>(2055, 0), CharsKind::hires, 2, 1);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().detail(), "the characters' data isn't the size its name says");
}

TEST(HasRepeatedGlyph, EmptyGlyphsDontCount) {
    EXPECT_FALSE(has_repeated_glyph(std::vector<std::uint64_t>{0, 0, 1, 2}));
    // The two equal glyphs stand apart, so comparing neighbours alone would miss them.
    EXPECT_TRUE(has_repeated_glyph(std::vector<std::uint64_t>{5, 0, 7, 5}));
    EXPECT_FALSE(has_repeated_glyph(std::vector<std::uint64_t>{}));
}

TEST(ElementReaders, EveryPrefixGivesAnAnswer) {
    // 2,064 bytes run past the longest charset (2,050), both 1 × 1 logo sizes (513 and 2,049) and
    // the 1 × 1 ecm characters (512 + 1 + 1 + 4 = 518), so the loop meets accepted lengths as well
    // as refused ones.
    const auto data = glyph_bytes(256 + 2, 3);
    for (std::size_t n = 0; n <= data.size(); ++n) {
        EXPECT_NO_THROW((void)read_chr(std::span(data).first(n)));
        EXPECT_NO_THROW((void)read_logo_data(std::span(data).first(n), 1, 1));
        EXPECT_NO_THROW((void)read_chars_data(std::span(data).first(n), CharsKind::ecm, 1, 1));
    }
}

} // namespace
} // namespace vardello
