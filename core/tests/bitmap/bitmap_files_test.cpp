/*
 * Tests the C64 bitmap encoders and the file formats built on them. Pictures are encoded into a
 * flat block, written out in each format, checked byte by byte against a table of offsets, then
 * identified and read back to the same picture. Further tests pin how a file is identified from
 * size, load address and extension, and how the encoders choose colours when a cell holds more
 * than it can show. The flat block keeps the bitmap at 0, the screen at 8000 and, for multicolor,
 * colour RAM at 9000 and the background at 10000.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/codec.hpp"
#include "bitmap/files.hpp"
#include "bitmap_fixtures.hpp"
#include "colour/palette.hpp"

namespace vardello {
namespace {

// The nearest-colour results expected below hold for the first entry of the table, so putting
// another palette first could change them.
const Rgb16& colodore() { return palette_table()[0].rgb; }

// Offsets count from the start of the file, including the two load address bytes, which is why a
// bitmap stored first sits at 2. An empty optional means the format has no such field, and reading
// must then report none.
struct Layout {
    const char* key;
    std::size_t size;
    std::uint16_t load;
    std::size_t bitmap;
    std::size_t screen;
    std::optional<std::size_t> color_ram;
    std::optional<std::size_t> background;
    std::optional<std::size_t> border;
};

// The published layouts of the seven formats.
const Layout kLayouts[] = {
    {"koala", 10003, 0x6000, 2, 8002, 9002, 10002, std::nullopt},
    {"ocp", 10018, 0x2000, 2, 8002, 9018, 9003, 9002},
    {"ipt", 10003, 0x4000, 2, 8002, 9002, 10002, std::nullopt},
    {"art", 9009, 0x2000, 2, 8002, std::nullopt, std::nullopt, 9002},
    {"doodle", 9218, 0x5C00, 1026, 2, std::nullopt, std::nullopt, std::nullopt},
    {"hed", 9218, 0x2000, 2, 8194, std::nullopt, std::nullopt, std::nullopt},
    {"iph", 9002, 0x4000, 2, 8002, std::nullopt, std::nullopt, std::nullopt},
};

// The caller must keep at + n within v, as nothing is checked here; the size assertion in the
// layout test comes first for that reason.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
    return {v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

TEST(BitmapFiles, EveryFormatWritesItsLayoutAndReadsBackExactly) {
    const IndexImage hires = testing::hires_fixture();
    const IndexImage koala = testing::koala_fixture(6);
    const EncodedBitmap h = encode_hires_bitmap(hires, colodore());
    const EncodedBitmap k = encode_koala_bitmap(koala, std::nullopt, std::nullopt, colodore());
    // The fixtures must encode without loss, otherwise the exact comparison after reading back
    // would fail because of the encoder and not the file format.
    ASSERT_EQ(h.shown, hires);
    ASSERT_EQ(k.shown, koala);
    ASSERT_EQ(k.background, 6);
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.key);
        const BitmapFileFormat* f = bitmap_format_by_key(l.key);
        ASSERT_NE(f, nullptr);
        // Border 9 differs from background 6, so a writer that swapped the two fields would be
        // noticed.
        const auto file = f->multicolor ? write_multicolor_bitmap_file(*f, k, 9) : write_hires_bitmap_file(*f, h.data, 9);
        const auto& data = f->multicolor ? k.data : h.data;
        ASSERT_EQ(file.size(), l.size);
        // The load address is stored low byte first: 0x6000 is the bytes 0x00, 0x60. The shift
        // binds tighter than the or, so no brackets are needed.
        EXPECT_EQ(file[0] | file[1] << 8, l.load);
        EXPECT_EQ(slice(file, l.bitmap, 8000), slice(data, 0, 8000));
        EXPECT_EQ(slice(file, l.screen, 1000), slice(data, 8000, 1000));
        if (l.color_ram) {
            EXPECT_EQ(slice(file, *l.color_ram, 1000), slice(data, 9000, 1000));
        }
        if (l.background) {
            EXPECT_EQ(file[*l.background], 6);
        }
        if (l.border) {
            EXPECT_EQ(file[*l.border], 9);
        }
        // Every byte no field covers is 0.
        std::vector<bool> covered(file.size(), false);
        // For ocp the marked ranges leave 9004 to 9017 open, between the background byte and
        // colour RAM at 9018, so those 14 bytes must be 0.
        auto cover = [&](std::size_t at, std::size_t n) { for (std::size_t i = at; i < at + n; ++i) covered[i] = true; };
        cover(0, 2);
        cover(l.bitmap, 8000);
        cover(l.screen, 1000);
        if (l.color_ram) cover(*l.color_ram, 1000);
        if (l.background) cover(*l.background, 1);
        if (l.border) cover(*l.border, 1);
        for (std::size_t i = 0; i < file.size(); ++i)
            if (!covered[i]) {
                ASSERT_EQ(file[i], 0) << "offset " << i;
            }

        const BitmapFileFormat* found = identify_bitmap_file(file, f->extensions.front());
        // Compares pointers, so identification must return the very entry that the key lookup
        // gave.
        ASSERT_EQ(found, f);
        const BitmapFilePicture read = read_bitmap_file(*found, file);
        EXPECT_EQ(read.picture, f->multicolor ? koala : hires);
        EXPECT_EQ(read.background, l.background ? std::optional<std::uint8_t>(6) : std::nullopt);
        EXPECT_EQ(read.border, l.border ? std::optional<std::uint8_t>(9) : std::nullopt);
    }
}

TEST(BitmapFiles, IdentificationBySizeLoadAndExtension) {
    auto file = [](std::size_t size, std::uint16_t load) {
        std::vector<std::uint8_t> bytes(size, 0);
        // A one-byte file has no room for a load address, so the bytes are set only when both
        // exist.
        if (size >= 2) {
            bytes[0] = load & 0xFF;
            bytes[1] = load >> 8;
        }
        return bytes;
    };
    auto key = [](const BitmapFileFormat* f) { return f ? std::string(f->key) : std::string("none"); };
    struct Case {
        std::size_t size;
        std::uint16_t load;
        const char* ext;
        const char* expected;
    };
    // An exact size and load address win over the extension, so 10003 bytes at 0x4000 named koa is
    // ipt. With a size that is merely near, the extension has to agree: 10100 bytes at 0x6000 is
    // koala as koa but none as pic, and 10300 is too far even as koa.
    const Case cases[] = {
        {10003, 0x6000, "xyz", "koala"}, {10003, 0x6000, "", "koala"},    {10003, 0x4000, "koa", "ipt"},
        {10100, 0x6000, "koa", "koala"}, {10100, 0x6000, "pic", "none"}, {10300, 0x6000, "koa", "none"},
        {9218, 0x5C00, "hed", "doodle"}, {9218, 0x2000, "dd", "hed"},     {10002, 0x6000, "kla", "none"},
        {9003, 0x2000, "art", "art"},   {9009, 0x2000, "aas", "art"},    {9002, 0x4000, "bin", "iph"},
        {1, 0x00, "koa", "none"},        {10018, 0x2000, "mpic", "ocp"},  {9100, 0x2000, "ocp", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + c.ext);
        EXPECT_EQ(key(identify_bitmap_file(file(c.size, c.load), c.ext)), c.expected);
    }
    // A near-size file shorter than its format still reads without running past its end.
    auto short_art = file(9003, 0x2000);
    // Offset 9002 is the last byte of this file and holds the border. Only its low four bits
    // count, so 0x2E reads as 14.
    short_art[9002] = 0x2E;
    const BitmapFileFormat* f = identify_bitmap_file(short_art, "art");
    ASSERT_NE(f, nullptr);
    const BitmapFilePicture read = read_bitmap_file(*f, short_art);
    EXPECT_EQ(read.picture.w, 320u);
    EXPECT_EQ(read.border, 14);
}

TEST(BitmapFiles, Labels) {
    // The order is part of the expectation and is the same as in the layout table above.
    EXPECT_EQ(bitmap_format_labels(),
              (std::vector<std::string>{"Koala Painter (.koa)", "Advanced Art Studio (.ocp)", "Interpaint multicolor (.ipt)",
                                        "Art Studio (.art)", "Doodle! (.dd)", "Hi-Eddi (.hed)", "Interpaint hires (.iph)"}));
}

TEST(BitmapCodec, HiresCellRules) {
    IndexImage picture(320, 200, 0);
    // Cell 0: one colour (5).
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x) picture.at(x, y) = 5;
    // Cell 1: 32 black and 32 white: black is c0 by the lower number, white c1.
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 8; x < 16; ++x) picture.at(x, y) = y < 4 ? 1 : 0;
    // Cell 2: 40 black, 20 white, 4 of light grey (15), which lies nearer white.
    for (std::size_t i = 0; i < 64; ++i) picture.at(16 + i % 8, i / 8) = i < 40 ? 0 : i < 60 ? 1 : 15;
    // Each cell takes eight consecutive bitmap bytes, so cell 1 starts at 8. A set bit shows the
    // high nibble of the screen byte and a clear bit the low one: cell 1 has white in its top four
    // rows, giving 0xFF there, 0x00 below and a screen byte of 0x10.
    const EncodedBitmap e = encode_hires_bitmap(picture, colodore());
    for (std::size_t r = 0; r < 8; ++r) EXPECT_EQ(e.data[r], 0xFF);
    // A cell of one colour puts it in both nibbles, 5 * 17 = 0x55, with all bits set.
    EXPECT_EQ(e.data[8000], 5 * 17);
    EXPECT_EQ(e.data[8001], 1 * 16 + 0);
    EXPECT_EQ(e.data[8 + 0], 0xFF);
    EXPECT_EQ(e.data[8 + 7], 0x00);
    EXPECT_EQ(e.data[8002], 1 * 16 + 0);
    EXPECT_EQ(e.shown.at(16 + 7, 7), 1); // the grey pixels shown white
    EXPECT_EQ(e.shown.at(0, 0), 5);
}

TEST(BitmapCodec, HiresDistanceTieGoesToTheMostFrequent) {
    Rgb16 palette{};
    palette[1] = {100, 0, 0};
    palette[2] = {0, 0, 0};
    palette[3] = {50, 0, 0}; // 50 from colour 1 and 50 from colour 2
    IndexImage picture(320, 200, 0);
    // Colour 1 has 40 pixels, colour 2 has 20 and colour 3 has 4. The first two fill the cell, and
    // the tied colour 3 goes to 1 because that is the more frequent.
    for (std::size_t i = 0; i < 64; ++i) picture.at(i % 8, i / 8) = i < 40 ? 1 : i < 60 ? 2 : 3;
    const EncodedBitmap e = encode_hires_bitmap(picture, palette);
    EXPECT_EQ(e.data[8000], 2 * 16 + 1);
    EXPECT_EQ(e.shown.at(7, 7), 1);
}

TEST(BitmapCodec, KoalaCellRules) {
    const Rgb16& pal = colodore();
    // Background colour 0 given; cell 0 only background, cell 1 background and colour 7.
    IndexImage picture(160, 200, 0);
    // Multicolor cells are four pixels wide, so x = 4 is the left edge of cell 1, whose bitmap
    // starts at byte 8.
    for (std::size_t y = 0; y < 8; ++y) picture.at(4, y) = 7;
    const EncodedBitmap e = encode_koala_bitmap(picture, 0, std::nullopt, pal);
    EXPECT_EQ(e.data[0], 0);
    EXPECT_EQ(e.data[8000], 0);
    EXPECT_EQ(e.data[9000], 0);
    // The one colour besides the background fills both screen nibbles and colour RAM, 7 * 17 =
    // 0x77, while the pixels use code %01, the high nibble.
    EXPECT_EQ(e.data[8001], 7 * 17);
    EXPECT_EQ(e.data[9001], 7);
    EXPECT_EQ(e.data[8], 0x40); // the leftmost pixel %01
    EXPECT_EQ(e.data[10000], 0);

    // Reserve colour 6: cell 0 holds background 0 and colours 1 (12 px), 2 (8 px), 5 (4 px):
    // 1 and 2 take the screen; 5 goes to the nearest of 0, 1, 2, never 6.
    IndexImage r(160, 200, 0);
    for (std::size_t i = 0; i < 24; ++i) r.at(i % 4, i / 4) = i < 12 ? 1 : i < 20 ? 2 : 5;
    // Cell 1 holds colour 6 itself.
    r.at(4, 0) = 6;
    const EncodedBitmap re = encode_koala_bitmap(r, 0, 6, pal);
    // A reserved colour occupies colour RAM in all 1000 cells, whether or not a cell uses it,
    // which leaves two free colours per cell in the screen byte.
    for (std::size_t c = 0; c < 1000; ++c) ASSERT_EQ(re.data[9000 + c], 6);
    EXPECT_EQ(re.data[8000], 1 * 16 + 2);
    for (std::size_t i = 20; i < 24; ++i) EXPECT_NE(re.shown.at(i % 4, i / 4), 6);
    EXPECT_EQ(re.shown.at(4, 0), 6);
    // The top two bits are the leftmost pixel of cell 1; code %11 selects colour RAM, where the
    // reserved 6 lies.
    EXPECT_EQ(re.data[8 * 1] >> 6, 3);

    // No background given: the most frequent colour of the whole picture (ties to the lower).
    IndexImage most(160, 200, 11);
    // One row of colour 3 is 160 pixels against 31840 of colour 11, so the count decides although
    // 3 is the lower number.
    for (std::size_t x = 0; x < 160; ++x) most.at(x, 0) = 3;
    EXPECT_EQ(encode_koala_bitmap(most, std::nullopt, std::nullopt, pal).background, 11);
}

} // namespace
} // namespace vardello
