/*
 * Checks which export targets a picture is offered, how they are described and how the files are
 * named. The tests build a Conversion from a mode and a size and give it a FixedDataPicture, a
 * stub that returns preset bytes or an error instead of solving anything. They then change the
 * data, background or clock, ask for the list, tag or file name, and compare it with literal text.
 * The stub's bytes matter mainly where the exporter looks into them, as for the sprite count. Two
 * short tests at the end cover the JSON form of a target and the grouping of digits.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/thousands.hpp"
#include "export/targets.hpp"
#include "pipeline/conversion.hpp"
#include "prg/program.hpp"

namespace vardello {
namespace {

// A mode's result object whose data is fixed (or fails).
class FixedDataPicture : public ConvertedPicture {
public:
    // Takes a Result, so the same class stands for a picture with data and for one whose data
    // can't be made.
    explicit FixedDataPicture(Result<std::vector<std::uint8_t>> data) : data_(std::move(data)) {}
    const IndexImage& indexes() const override { return image_; }
    OptionalColour background() const override { return std::nullopt; }
    RenderedPicture render(const IndexImage& shown) const override { return {shown, {}, nullptr}; }
    // Ignores the shown image; an edit to the pixels never changes what this returns.
    Result<std::vector<std::uint8_t>> data(const IndexImage&) const override { return data_; }
    Result<C64Program> program(const IndexImage&) const override {
        return std::unexpected(EngineError::message("no program"));
    }

private:
    Result<std::vector<std::uint8_t>> data_;
    IndexImage image_;
};

void give_data(Conversion& c, std::vector<std::uint8_t> data) {
    // The vector comes in by value and is moved into a new object, so changing the caller's copy
    // later has no effect until give_data is called again.
    c.picture = std::make_shared<FixedDataPicture>(std::move(data));
}

// A conversion whose picture object's data is empty.
Conversion conversion_of(Mode mode, std::uint64_t w = 0, std::uint64_t h = 0) {
    Conversion c;
    c.settings.format = mode;
    // A size of 0 means the default, 320 × 200.
    c.settings.w = w ? w : 320;
    c.settings.h = h ? h : 200;
    c.indexes = IndexImage(c.settings.w, c.settings.h);
    give_data(c, {});
    return c;
}

std::string ids(const Conversion& c) {
    std::string out;
    // Joins the ids with single spaces in list order, so a comparison fails on a changed order as
    // well as on a changed set.
    for (const ExportTarget& t : list_export_targets(c, c.indexes)) out += (out.empty() ? "" : " ") + t.id;
    return out;
}

TEST(ExportTargets, ListsOfEveryMode) {
    struct Case {
        Mode mode;
        const char* ids;
    };
    // The three character modes have no charpad here, where the picture object is the stub;
    // chars_exports_test.cpp gets it in the same modes with a CharsPicture that fits.
    const Case cases[] = {
        {Mode::hires, "art doodle hed iph bin asm png png-screen prg viewer-asm"},
        {Mode::koala, "koala ocp ipt bin asm png png-screen prg viewer-asm"},
        {Mode::hiresspr, "bin asm png png-screen prg viewer-asm"},
        {Mode::koalaspr, "bin asm png png-screen prg viewer-asm"},
        {Mode::hiresfli, "bin asm png png-screen prg viewer-asm"},
        {Mode::koalafli, "bin asm png png-screen prg viewer-asm"},
        {Mode::afli, "afl bin asm png png-screen prg viewer-asm"},
        {Mode::fli, "bml bin asm png png-screen prg viewer-asm"},
        {Mode::ecm, "charpad bin charset screen-map asm png png-screen prg viewer-asm"},
        {Mode::hireschars, "bin charset screen-map color-map asm png png-screen prg viewer-asm"},
        {Mode::mcchars, "bin charset screen-map color-map asm png png-screen prg viewer-asm"},
        {Mode::ecmchars, "bin charset screen-map color-map asm png png-screen prg viewer-asm"},
        {Mode::sprites, "spritepad bin sprite-blocks asm png png-screen prg viewer-asm"},
        {Mode::hires16, "bin asm png png-screen prg viewer-asm"},
        {Mode::mixed, "bin asm png png-screen prg viewer-asm"},
        {Mode::chunky160, "bin asm png png-screen prg viewer-asm"},
        {Mode::chunky80, "bin asm png png-screen prg viewer-asm"},
        {Mode::hires240, "bin asm png png-screen prg viewer-asm"},
        {Mode::koalascpu, "bin asm png png-screen prg viewer-asm"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(k.mode)]));
        Conversion c = conversion_of(k.mode);
        // The bytes are all 1, so the count byte of the bitmap + sprites modes says one sprite and
        // their lists have no plain bitmap files.
        give_data(c, std::vector<std::uint8_t>(20000, 1)); // a sprite count that isn't 0
        // Any colour but 0 keeps FLI Designer out of the FLI list; the next test sets 0 to bring
        // it in.
        c.background = 5;
        EXPECT_EQ(ids(c), k.ids);
    }
}

TEST(ExportTargets, ConditionsOfTheFileTargets) {
    // FLI with background 0 also offers FLI Designer, first.
    Conversion f = conversion_of(Mode::fli, 148, 200);
    give_data(f, {});
    f.background = 0;
    EXPECT_EQ(ids(f), "fli bml bin asm png png-screen prg viewer-asm");
    // No background at all isn't the same as background 0: the FLI Designer target goes away
    // again.
    f.background.reset();
    EXPECT_EQ(ids(f), "bml bin asm png png-screen prg viewer-asm");

    // Bitmap + sprites without sprites: the bitmap files; with one sprite: none.
    for (const bool multicolor : {false, true}) {
        Conversion s = conversion_of(multicolor ? Mode::koalaspr : Mode::hiresspr, multicolor ? 160 : 320, 200);
        // The place of the sprite count, right after the bitmap data. The vector ends with this
        // byte, and the filler 7 before it plays no part in the list.
        const std::size_t b = multicolor ? 10003 : 9002;
        std::vector<std::uint8_t> data(b + 1, 7);
        data[b] = 0;
        give_data(s, data);
        EXPECT_EQ(ids(s), multicolor ? "koala ocp ipt bin asm png png-screen prg viewer-asm"
                                     : "art doodle hed iph bin asm png png-screen prg viewer-asm");
        // One sprite is claimed though no sprite bytes follow, which shows that the count alone
        // takes the bitmap files off the list.
        data[b] = 1;
        give_data(s, data);
        EXPECT_EQ(ids(s), "bin asm png png-screen prg viewer-asm");
    }

    // A character picture or a charset logo whose data fails offers the two PNGs alone.
    for (const Mode mode : {Mode::mcchars, Mode::ecm}) {
        SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(mode)]));
        Conversion ch = conversion_of(mode, 160, 200);
        // Targets made from the data need it to exist, while the PNGs are made from pixels and
        // stay on offer.
        ch.picture = std::make_shared<FixedDataPicture>(std::unexpected(EngineError::message("too many glyphs")));
        EXPECT_EQ(ids(ch), "png png-screen");
    }
}

// Returns a reference into the list passed in, so callers keep the list in a variable; a temporary
// would be gone by the time the reference is used.
const ExportTarget& target(const std::vector<ExportTarget>& list, std::string_view id) {
    for (const ExportTarget& t : list)
        if (t.id == id) return t;
    // Throws instead of returning a placeholder, so an id that isn't listed ends the test with its
    // name in the message.
    throw std::runtime_error("no target " + std::string(id));
}

TEST(ExportTargets, DescriptionsWrittenForThePicture) {
    const Conversion k = conversion_of(Mode::koala, 160, 200);
    const auto kl = list_export_targets(k, k.indexes);
    EXPECT_EQ(target(kl, "png").description,
              "One PNG pixel per C64 pixel: 160 \u00d7 200 (a C64 shows each 2 pixels wide). Vardello opens it again exactly.");
    // A multicolor pixel is two screen pixels wide, so 160 pixels are announced as 320. The chunky
    // picture below gets the same size from 80 × 4 and 50 × 4.
    EXPECT_EQ(target(kl, "png-screen").description,
              "The picture as a screen shows it: 320 \u00d7 200 screen pixels at 1\u00d7, times the scale you choose, "
              "in square, PAL or NTSC pixel shape.");
    EXPECT_EQ(target(kl, "ocp").name, "Advanced Art Studio");
    EXPECT_EQ(target(kl, "ocp").ext, "ocp");
    EXPECT_EQ(target(kl, "bin").name, "Koala data");
    EXPECT_EQ(target(kl, "asm").description,
              "The data as byte lines under labels (bitmap, screen, colors, background), with a header that gives each "
              "part's size and the addresses Vardello's viewer uses. For KickAssembler, ACME or 64tass / ca65 (choose "
              "below).");
    EXPECT_EQ(target(kl, "prg").description,
              "Shows the picture. LOAD and RUN it on any C64, PAL or NTSC (or an emulator).");

    Conversion c80 = conversion_of(Mode::chunky80, 80, 50);
    c80.settings.clock = Clock::mhz48;
    const auto cl = list_export_targets(c80, c80.indexes);
    EXPECT_TRUE(target(cl, "png-screen").description.starts_with(
        "The picture as a screen shows it: 320 \u00d7 200 screen pixels at 1"));
    EXPECT_EQ(target(cl, "png").description,
              "One PNG pixel per C64 pixel: 80 \u00d7 50 (a C64 shows each as a 4 \u00d7 4 block). Vardello opens it "
              "again exactly.");
    EXPECT_EQ(target(cl, "bin").description,
              "80 \u00d7 50 pixels, a byte each, column by column (4,000 bytes), for the chunky viewer.");
    // The first 20 characters are compared, enough to show that the 48 MHz clock replaces the "any
    // C64" wording.
    EXPECT_EQ(target(cl, "prg").description.substr(0, 20), "Runs at 48 MHz: made");

    // One sprite; 72 sprites (a 96 x 189 sheet: 8 across, no name note).
    Conversion one = conversion_of(Mode::sprites, 12, 21);
    give_data(one, {});
    const auto ol = list_export_targets(one, one.indexes);
    // One sprite checks the singular wording and the sizes 1 × 64 and 1 byte for the single
    // column.
    EXPECT_EQ(target(ol, "sprite-blocks").description,
              "The 1 sprite alone, 64 bytes each, row by row (64 bytes, no load address). Each sprite's 64th byte is "
              "its color byte, as in SpritePad's: bit 7 multicolor, the low 4 bits its own color.");
    EXPECT_EQ(target(ol, "bin").description,
              "1 sprite (1 across, 1 down) as 64-byte blocks, row by row (64 bytes), then $D025, $D026 and each "
              "column's own color (1 byte). No load address.");
    // A multicolor sprite is 12 × 21 pixels, so the sheet is 96 / 12 = 8 across and 189 / 21 = 9
    // down: 72 sprites, and 72 × 64 = 4,608 bytes. The 4-across sheet below gets the extra note
    // because its width goes into the file name.
    Conversion many = conversion_of(Mode::sprites, 96, 189);
    give_data(many, {});
    const auto ml = list_export_targets(many, many.indexes);
    EXPECT_EQ(target(ml, "spritepad").description,
              "The 72 multicolor sprites and their colors, for SpritePad (a version 1 file, SpritePad 2.0's), "
              "Spritemate and C64 Studio. SpritePad lists sprites without a grid.");
    EXPECT_NE(target(ml, "sprite-blocks").description.find("(4,608 bytes"), std::string::npos);
    Conversion four = conversion_of(Mode::sprites, 48, 63);
    give_data(four, {});
    const auto four_list = list_export_targets(four, four.indexes);
    EXPECT_NE(target(four_list, "spritepad")
                  .description.find("without a grid: the file name keeps the sheet's width for Vardello."),
              std::string::npos);

    Conversion e = conversion_of(Mode::ecm, 160, 48);
    e.settings.ecm.mode = EcmMode::charset;
    // These 100 bytes are far fewer than the 2,048 the description gives for the charset: the
    // sizes in the text don't come from the length of the data. 160 × 48 pixels make the 20 × 6
    // map.
    give_data(e, std::vector<std::uint8_t>(100));
    const auto el = list_export_targets(e, e.indexes);
    EXPECT_EQ(target(el, "charpad").description,
              "The charset and the 20 \u00d7 6 screen map in hires character mode, for CharPad 2.7 or later (a CTM "
              "version 7 file) and C64 Studio: the letters white (background 1), the ink black (the character color).");
    EXPECT_EQ(target(el, "charset").description,
              "The 256-glyph charset alone, 8 bytes a glyph (2,048 bytes, no load address).");
    EXPECT_EQ(target(el, "prg").description,
              "Shows the logo centered on the screen in character mode, white letters on black ink. LOAD and RUN it on "
              "any C64, PAL or NTSC (or an emulator).");

    Conversion ec = conversion_of(Mode::ecmchars, 320, 200);
    give_data(ec, std::vector<std::uint8_t>(100));
    const auto ecl = list_export_targets(ec, ec.indexes);
    EXPECT_EQ(target(ecl, "screen-map").description,
              "A screen code for each of the 40 \u00d7 25 cells, row by row: the glyph in bits 0-5, the background "
              "register in bits 6-7 (1,000 bytes, no load address).");
    // 64 glyphs × 8 = 512 bytes, then 40 × 25 = 1,000 for the map and the same again for color
    // RAM.
    EXPECT_EQ(target(ecl, "bin").description,
              "The 64-glyph charset (512 bytes, 8 a glyph), the screen map (a screen code for each of the 40 \u00d7 25 "
              "cells, row by row, the background register in bits 6-7: 1,000 bytes), color RAM (a byte a cell: 1,000 "
              "bytes), then $D021-$D024 (4 bytes). No load address.");

    const Conversion h240 = conversion_of(Mode::hires240, 320, 200);
    const auto h240_list = list_export_targets(h240, h240.indexes);
    // Three pixels cover 1 + 1 + 2 = 4 hires pixels, so 320 becomes 240. At two pixels a byte, 240
    // × 200 / 2 = 24,000 bytes.
    EXPECT_EQ(target(h240_list, "bin").description,
              "Its 240 \u00d7 200 pixels (1, 1, 2 hires pixels wide), two a byte (the left one in the low 4 bits), "
              "column pairs top to bottom: 24,000 bytes, what the 48 MHz Hires 240 viewer reads. The file name records "
              "the size.");

    Conversion f = conversion_of(Mode::afli, 296, 200);
    give_data(f, {});
    const auto fl = list_export_targets(f, f.indexes);
    const ExportTarget& afl = target(fl, "afl");
    EXPECT_EQ(afl.name, "AFLI");
    EXPECT_EQ(afl.kind, ExportKind::standardfile);
}

TEST(ExportTargets, TagsAndFileNames) {
    Conversion m = conversion_of(Mode::mixed, 320, 200);
    // The two numbers and the block size come out as "y64-128-2x2"; the "-48" at the end comes
    // from the clock set below.
    m.settings.mixed = {64, 128, Chunky::c2x2};
    m.settings.clock = Clock::mhz48;
    EXPECT_EQ(data_file_tag(m, {}), ".mixed-h200-y64-128-2x2-48");

    Conversion ks = conversion_of(Mode::koalaspr, 160, 200);
    std::vector<std::uint8_t> data(10004 + 5 * 70, 0);
    // Byte 10,003 is the sprite count and gives "ks-5". With no data to read it from, the next
    // name falls back to 0 sprites.
    data[10003] = 5;
    EXPECT_EQ(export_file_name(ks, "bin", "pic", data), "pic.ks-5.bin");
    EXPECT_EQ(export_file_name(ks, "bin", "pic", {}), "pic.ks-0.bin");

    const Conversion h = conversion_of(Mode::hires);
    EXPECT_EQ(export_file_name(h, "bin", "pic", {}), "pic.bin");
    EXPECT_EQ(export_file_name(h, "art", "pic", {}), "pic.art");
    EXPECT_EQ(export_file_name(h, "doodle", "pic", {}), "pic.dd");
    EXPECT_EQ(export_file_name(h, "png-screen", "pic", {}), "pic.screen.png");
    EXPECT_EQ(export_file_name(h, "viewer-asm", "pic", {}), "pic.viewer.asm");
    EXPECT_EQ(export_file_name(h, "prg", "pic", {}), "pic.prg");
    // Koala isn't a target of a hires picture, yet asking for its name doesn't fail: the result is
    // the name of the plain data file.
    EXPECT_EQ(export_file_name(h, "koala", "pic", {}), "pic.bin");

    const Conversion s83 = conversion_of(Mode::sprites, 96, 63);
    // A sheet 8 sprites across gets no size in its name; the one 4 across below does, as "4x3".
    EXPECT_EQ(export_file_name(s83, "sprite-blocks", "pic", {}), "pic.spr");
    EXPECT_EQ(export_file_name(s83, "spritepad", "pic", {}), "pic.spd");
    const Conversion s43 = conversion_of(Mode::sprites, 48, 63);
    EXPECT_EQ(export_file_name(s43, "sprite-blocks", "pic", {}), "pic.spr-4x3.spr");
    // Sizes are in cells for character modes: a multicolor cell is 4 pixels wide, so 160 gives 40
    // columns. Hires 240 keeps the size in the settings, 320, not its own 240 pixels.
    EXPECT_EQ(data_file_tag(conversion_of(Mode::mcchars, 160, 200), {}), ".mchars-40x25");
    EXPECT_EQ(data_file_tag(conversion_of(Mode::hires240, 320, 200), {}), ".hires240-320x200");
}

TEST(ExportTargets, JsonForm) {
    const ExportTarget t{"png", "PNG, 1:1", "png", "d", ExportKind::png};
    // The text is compared as a whole, so the order of the members and the lower-case name of the
    // kind are fixed too.
    EXPECT_EQ(json::to_json_text(t), R"({"id":"png","name":"PNG, 1:1","ext":"png","description":"d","kind":"png"})");
}

TEST(FormatThousands, Groups) {
    EXPECT_EQ(format_thousands(0), "0");
    EXPECT_EQ(format_thousands(999), "999");
    EXPECT_EQ(format_thousands(1000), "1,000");
    EXPECT_EQ(format_thousands(1234567), "1,234,567");
    // The largest 64-bit value, with six commas, is the longest text the function has to build for
    // such a number.
    EXPECT_EQ(format_thousands(18446744073709551615ull), "18,446,744,073,709,551,615");
}

} // namespace
} // namespace vardello
