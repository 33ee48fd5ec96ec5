/*
 * Checks how a file's name and bytes together decide what it is opened as. The order of the
 * decisions matters, since one file can match several kinds: a signature in the bytes can overrule
 * the extension, and an extension can settle a length that would otherwise mean nothing. Most of
 * this is one table run through a helper that turns a reading or a refusal into a single string;
 * the other tests look at the fields the opened file carries, and at files cut short.
 */
#include <gtest/gtest.h>

#include <string>

#include "bitmap/files.hpp"
#include "colour/palette.hpp"
#include "ctm_fixtures.hpp"
#include "export/png_write.hpp"
#include "fli/file_formats.hpp"
#include "opening/open_file.hpp"

namespace vardello {
namespace {

// The first two bytes act as a load address, low byte first: $6000 unless told otherwise. The rest
// is 0x20, which holds no signature or marker text. Below two bytes there is no room for the
// address and it is left out.
std::vector<std::uint8_t> filler(std::size_t n, std::uint8_t b0 = 0x00, std::uint8_t b1 = 0x60) {
    std::vector<std::uint8_t> bytes(n, 0x20);
    if (n >= 2) {
        bytes[0] = b0;
        bytes[1] = b1;
    }
    return bytes;
}

std::string outcome(std::string_view name, std::span<const std::uint8_t> bytes) {
    const auto opened = open_file_contents(name, bytes);
    return opened ? "read as " + opened->read_as : opened.error().detail();
}

// The marker overwrites spaces and doesn't lengthen the file, so at + marker.size() must not
// exceed size.
std::vector<std::uint8_t> text_with_marker(std::size_t size, std::size_t at, std::string_view marker) {
    std::vector<std::uint8_t> bytes(size, ' ');
    std::copy(marker.begin(), marker.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

TEST(OpenFileContents, NotAPictureText) {
    EXPECT_EQ(not_a_picture_text(1234),
              "Not a picture file Vardello knows (1,234 bytes): it opens Koala Painter (.koa), Advanced Art Studio "
              "(.ocp), Interpaint multicolor (.ipt), Art Studio (.art), Doodle! (.dd), Hi-Eddi (.hed), Interpaint "
              "hires (.iph), AFLI (.afl), FLI Designer (.fli), Blackmail FLI (.bml), SpritePad (.spd) and CharPad "
              "(.ctm) projects, sprites (.spr) and charsets (.chr), Vardello .bin data and assembly source, and PNGs.");
    EXPECT_NE(not_a_picture_text(1000000).find("(1,000,000 bytes)"), std::string::npos);
    EXPECT_NE(not_a_picture_text(999).find("(999 bytes)"), std::string::npos);
}

TEST(OpenFileContents, TheTestsInTheirOrder) {
    const auto not_a_picture = [](std::size_t n) { return not_a_picture_text(n); };
    const std::string viewer_refusal = "This is a viewer program's source (Vardello's Viewer source export): open the "
                                       "picture's project, its PNG or its data instead.";
    const std::string program_refusal =
        "This is a C64 program: Vardello opens picture files (Koala, Art Studio, Doodle..., .bin data, PNG), not "
        "programs. For one Vardello made, open the picture's project, PNG or data instead.";
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    };
    // Neighbouring rows differ in one thing, so that a changed order of tests shows up. 10,100
    // bytes are a Koala picture only under .koa; a .prg is refused as a program when it loads at
    // $0801 but read when it loads at $6000; CTM at the start overrules the name x.koa. The viewer
    // marker is 22 characters long, so at 178 it ends at byte 200 and is found, and at 179 it ends
    // one byte later and isn't.
    const Case cases[] = {
        {"x.bin", filler(10003), "read as Koala Painter"},
        {"x.koa", filler(10003), "read as Koala Painter"},
        {"x.koa", filler(10100), "read as Koala Painter"},
        {"x.dat", filler(10100), not_a_picture(10100)},
        {"x.prg", filler(10003, 0x01, 0x08), program_refusal},
        {"x.prg", filler(10003), "read as Koala Painter"},
        {"x.PRG", filler(3, 0x01, 0x08), program_refusal},
        {"logo.map.bin", filler(1000), "This is a charset's screen map alone: open its CharPad file (.ctm), its data "
                                       "(.bin) or its project instead."},
        {"logo.colors.bin", filler(1000), "This is a charset's colors alone: open its CharPad file (.ctm), its data "
                                          "(.bin) or its project instead."},
        {"logo.bin", filler(9000), "read as hires data (.bin)"},
        {"logo.bin", filler(1234), not_a_picture(1234)},
        {"x.txt", text_with_marker(500, 178, "Vardello viewer source"), viewer_refusal},
        {"x.txt", text_with_marker(500, 179, "Vardello viewer source"), not_a_picture(500)},
        {"x.chr", filler(16), "read as a charset (.chr)"},
        {"x.spr", filler(100), "A .spr is sprites of 64 bytes each: 100 bytes isn't."},
        {"x.spd", ctm_fixture::Bytes().text("SPD").u8({0, 0, 0, 0, 0, 0}).v,
         "This is a SpritePad file of version 0: Vardello reads versions 1 to 5 and SpritePad 1.8's."},
        {"x.koa", ctm_fixture::Bytes().text("CTM").v, "Not a CharPad file."},
        {"x.spd", filler(3 + 10 * 64), "read as SpritePad"},
        {"x.spd", filler(3 + 10 * 64 + 1), not_a_picture(3 + 10 * 64 + 1)},
        {"x.spr", filler(640), "read as sprites (.spr)"},
        {"x.spr-2x1.bin", filler(132), "read as sprite sheet data (.bin)"},
        {"anything", ctm_fixture::v7_plain(0, 2), "read as CharPad (version 7)"},
        {"Dir\\X.CTM.bin", ctm_fixture::v7_logo(2), "read as CharPad (version 7)"},
        {"x.dd", filler(1000000), not_a_picture(1000000)},
        {"x", {}, not_a_picture(0)},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.name, c.bytes), c.expected) << c.name << " " << c.bytes.size();
}

// The marker is 16 characters long: from 384 it ends at 400, from 390 at 406. The first check asks
// only that the file is taken for data source, not that this text can be read as a picture.
TEST(OpenFileContents, DataSourceMarkerWithin400Bytes) {
    // Recognised at 384 (its end at byte 400), not at 390.
    EXPECT_NE(outcome("x.asm", text_with_marker(1000, 384, "Vardello layout:")), not_a_picture_text(1000));
    EXPECT_EQ(outcome("x.asm", text_with_marker(1000, 390, "Vardello layout:")), not_a_picture_text(1000));
    // A .spr or .chr is decided by its name first.
    EXPECT_EQ(outcome("x.chr", text_with_marker(64, 0, "Vardello layout:")), "read as a charset (.chr)");
}

TEST(OpenFileContents, PngSignatureComesFirst) {
    const Rgb16& colodore = palette_table()[0].rgb;
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < 320 * 200; ++i) {
        // A checkerboard of 8 × 8 cells in two colours of the first palette. A line is 40 cells,
        // an even number, so i / 8 keeps the parity of the column and i / 320 / 8 adds that of the
        // cell row.
        const auto& c = colodore[(i / 8 + i / 320 / 8) % 2 == 0 ? 0 : 1];
        rgb.insert(rgb.end(), c.begin(), c.end());
    }
    const auto png = write_png(320, 200, rgb, std::nullopt);
    ASSERT_TRUE(png.has_value());
    // The name says Koala on purpose: the signature has to win over it.
    const auto opened = open_file_contents("x.koa", *png);
    ASSERT_TRUE(opened.has_value()) << opened.error().detail();
    EXPECT_EQ(opened->read_as, "PNG");
    EXPECT_TRUE(opened->palette.has_value());
    EXPECT_EQ(opened->border, std::nullopt);
    EXPECT_EQ(opened->ecm, std::nullopt);
}

TEST(OpenFileContents, BitmapAndFliFiles) {
    const auto koala = open_file_contents("Pic.KOA", filler(10003));
    ASSERT_TRUE(koala.has_value());
    EXPECT_EQ(koala->format, Mode::koala);
    EXPECT_EQ(koala->read_as, "Koala Painter");
    EXPECT_TRUE(koala->bg.has_value());
    // Nothing else: the caller keeps its own values for the rest.
    OpenedFile bare;
    bare.picture = koala->picture;
    bare.read_as = koala->read_as;
    bare.format = koala->format;
    bare.bg = koala->bg;
    bare.border = koala->border;
    // Comparing whole objects catches a reader that sets a field beyond these five, which would
    // overwrite a value the caller meant to keep.
    EXPECT_EQ(*koala, bare);

    const auto fli = open_file_contents("x.fli", filler(17409, 0x00, 0x3C));
    ASSERT_TRUE(fli.has_value()) << fli.error().detail();
    EXPECT_EQ(fli->format, Mode::fli);
    EXPECT_EQ(fli->read_as, "FLI Designer (.fli)");
    // The 24 pixels of the FLI bug are 12 double-width ones, so 160 - 12 = 148 columns remain; the
    // hires AFLI picture below keeps 320 - 24 = 296.
    EXPECT_EQ(fli->picture.w, 148u);
    EXPECT_EQ(fli->picture.h, 200u);
    EXPECT_EQ(fli->note, "The FLI bug's columns (the left 24 pixels) show as a C64 shows them, and lines 197-199 "
                         "with line 196's colors.");
    EXPECT_TRUE(fli->bg.has_value());

    const auto* afl = fli_file_format_by_key("afl");
    ASSERT_NE(afl, nullptr);
    // Size and load address come from the format table, so this follows the table if it changes.
    // The address is split low byte first, as filler stores it.
    const auto afli = open_file_contents("x.afl", filler(afl->size, afl->load & 0xFF, afl->load >> 8));
    ASSERT_TRUE(afli.has_value()) << afli.error().detail();
    EXPECT_EQ(afli->format, Mode::afli);
    EXPECT_EQ(afli->picture.w, 296u);
}

TEST(OpenFileContents, EveryPrefixGivesAnAnswer) {
    const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
        {"x.koa", filler(10003)},         {"x.bin", filler(10001)},
        {"x.ctm", ctm_fixture::v7_tiles()}, {"x.txt", text_with_marker(300, 100, "Vardello layout:")},
    };
    for (const auto& [name, bytes] : files)
        for (std::size_t n = 0; n <= bytes.size(); n += (n < 400 ? 1 : 331))
            EXPECT_NO_THROW((void)open_file_contents(name, std::span(bytes).first(n))) << name << " " << n;
}

} // namespace
} // namespace vardello
