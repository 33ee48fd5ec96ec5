// The export dispatcher's refusals and options, the assembly data source written and read back,
// and the sprite and charset project writers against hand-made expectations.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bitmap/codec.hpp"
#include "bitmap/files.hpp"
#include "charpad/ctm.hpp"
#include "chars/picture.hpp"
#include "colour/palette.hpp"
#include "export/data_source.hpp"
#include "export/export_target.hpp"
#include "export/picture_data.hpp"
#include "export/sprite_files.hpp"
#include "export/targets.hpp"
#include "external_tool.hpp"
#include "prg/program.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"
#include "pipeline/conversion.hpp"
#include "plain_conversion.hpp"

namespace vardello {
namespace {

const Rgb16& dispatch_colodore() { return palette_table()[0].rgb; }

// A conversion of the mode with the given picture; the picture object as the solver of a plain
// bitmap or raced mode makes it, else none (the test gives one).
Conversion plain(Mode mode, IndexImage picture) {
    Settings s;
    s.format = mode;
    const ModeFamily family = mode_info(mode).exports.family;
    // For these two families the shared test helper also makes the picture object. The other modes
    // leave here with `picture` unset, so a test that needs the object has to assign it before
    // exporting.
    if (family == ModeFamily::plain_bitmap || family == ModeFamily::raced)
        return testing::plain_conversion(s, std::move(picture), std::nullopt, dispatch_colodore());
    Conversion c;
    c.settings = s;
    // The size is taken before the image is moved into `indexes` below; in the other order it
    // would be read from a moved-from image.
    c.settings.w = picture.w;
    c.settings.h = picture.h;
    c.indexes = std::move(picture);
    c.palette = dispatch_colodore();
    return c;
}

Conversion plain(Mode mode, std::size_t w, std::size_t h, std::uint8_t fill = 0) {
    return plain(mode, IndexImage(w, h, fill));
}

// A hires picture with two colours in its top-left cell.
Conversion hires_picture() {
    IndexImage picture(320, 200, 6);
    // Four pixels of colour 1 in the first row become the byte $f0 at the start of the data that
    // DataSourceOfHires expects.
    for (std::size_t x = 0; x < 4; ++x) picture.at(x, 0) = 1;
    return plain(Mode::hires, std::move(picture));
}

// A koala picture whose most used colour (the encoder's background) is 11.
Conversion koala_picture() {
    IndexImage picture(160, 200, 11);
    // Colours 2, 3 and 4 next to 11 fill the top-left cell to the four colours a Koala cell can
    // show, so the encoder has nothing to replace.
    for (std::size_t x = 0; x < 3; ++x) picture.at(x, 0) = static_cast<std::uint8_t>(2 + x);
    return plain(Mode::koala, std::move(picture));
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::uint32_t png_width(const std::vector<std::uint8_t>& png) {
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, so the width is the big-endian number at byte 16. at() throws on a file too short to
    // have it.
    return std::uint32_t{png.at(16)} << 24 | std::uint32_t{png.at(17)} << 16 | std::uint32_t{png.at(18)} << 8 | png.at(19);
}

TEST(ExportDispatch, Refusals) {
    const Conversion hires = hires_picture();
    // "bin" is a target hires pictures have, so the size alone causes this refusal: the image
    // passed in is 318 wide while the settings say 320.
    const auto wrong = export_target(hires, IndexImage(318, 200, 0), "bin", {});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().detail(), "the picture is 318 \u00d7 200, its settings 320 \u00d7 200");

    // The id exists for Koala pictures, but a target has to be in this picture's own list to be
    // exported.
    const auto unknown = export_target(hires, hires.indexes, "koala", {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().detail(), "koala isn't an export this picture can have");

    ExportOptions ca65;
    // The target itself is offered for this picture; it is the chosen dialect that gets it
    // refused.
    ca65.asm_ = AsmDialect::ca65;
    const auto viewer = export_target(hires, hires.indexes, "viewer-asm", ca65);
    ASSERT_FALSE(viewer);
    EXPECT_EQ(viewer.error().detail(), "The viewer source is for KickAssembler or ACME: the assemblers it is checked "
                                       "with, byte for byte (64tass and ca65 aren't).");

    // A character picture whose charset can't hold its glyphs has its pixels alone.
    IndexImage cells(48, 16, 0);
    // 7x + 3y is a multiple of 5 just where x and y leave the same remainder by 5. A cell's glyph
    // therefore depends on (column - row) mod 5, which takes all five values over the 6 × 2 cells:
    // five glyphs, more than the limit of 4.
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < 48; ++x) cells.at(x, y) = (x * 7 + y * 3) % 5 == 0 ? 2 : 0;
    Conversion chars = plain(Mode::hireschars, 48, 16);
    chars.indexes = cells;
    chars.picture = std::make_shared<const CharsPicture>(cells, std::vector<CellPosition>{}, std::vector<std::string>{},
                                                         CharsLimits{4, 2, 4}, dispatch_colodore(),
                                                         CharsStyle{false, CharsKind::hires, {0, 11, 12, 15}});
    const auto bin = export_target(chars, cells, "bin", {});
    ASSERT_FALSE(bin);
    EXPECT_EQ(bin.error().detail(), "bin isn't an export this picture can have");
    EXPECT_TRUE(export_target(chars, cells, "png", {}));
}

TEST(ExportDispatch, ScreenPngScaleIsClamped) {
    const Conversion hires = hires_picture();
    // A scale of 0 is raised to 1 and gives 320 pixels; 20 is cut to 8, as 320 × 8 = 2560.
    for (const auto& [scale, width] : {std::pair{0u, 320u}, std::pair{1u, 320u}, std::pair{20u, 2560u}}) {
        ExportOptions o;
        o.scale = scale;
        const auto png = export_target(hires, hires.indexes, "png-screen", o);
        ASSERT_TRUE(png);
        EXPECT_EQ(png_width(*png), width) << scale;
    }
}

TEST(ExportDispatch, BitmapFileBorders) {
    const Conversion koala = koala_picture();
    const BitmapFileFormat& ocp = *bitmap_format_by_key("ocp");
    const auto file = export_target(koala, koala.indexes, "ocp", {});
    ASSERT_TRUE(file);
    ASSERT_TRUE(ocp.border);
    // With no border in the options the file gets the picture's background, 11 here; the 5 set
    // below takes its place.
    EXPECT_EQ((*file)[*ocp.border], 11);
    ExportOptions bordered;
    bordered.border = 5;
    EXPECT_EQ((*export_target(koala, koala.indexes, "ocp", bordered))[*ocp.border], 5);

    const Conversion hires = hires_picture();
    const BitmapFileFormat& art = *bitmap_format_by_key("art");
    const auto art_file = export_target(hires, hires.indexes, "art", {});
    ASSERT_TRUE(art_file && art.border);
    // A hires picture has no single background to borrow, so the border falls back to 0. The next
    // check compares the whole file with one made directly by the encoder and the file writer.
    EXPECT_EQ((*art_file)[*art.border], 0);
    EXPECT_EQ(*art_file, write_hires_bitmap_file(art, encode_hires_bitmap(hires.indexes, dispatch_colodore()).data, 0));

    // The Koala data decoded again: the picture, its background and the data itself.
    const EncodedBitmap encoded = encode_koala_bitmap(koala.indexes, std::nullopt, std::nullopt, dispatch_colodore());
    const EncodedBitmap back = koala_data_picture(encoded.data);
    EXPECT_EQ(back.background, 11);
    // The decoded pixels are held against what the encoder says it shows, so this checks the
    // decoding apart from any colour choice made in encoding.
    EXPECT_EQ(back.shown.pixels, encoded.shown.pixels);
    EXPECT_EQ(back.data, encoded.data);
}

TEST(ExportDispatch, DataSourceOfHires) {
    const Conversion hires = hires_picture();
    const auto asm_ = export_target(hires, hires.indexes, "asm", {});
    ASSERT_TRUE(asm_);
    const std::string text = text_of(*asm_);
    // The sizes add up to 8,000 + 1,000 = 9,000. In the first byte row, cell 0 gives $f0 and seven
    // $00, its 1 bits being colour 1; cell 1 has the one colour 6 and comes out as $ff throughout.
    const std::string head =
        "// Hires bitmap, 320 x 200: exported by Vardello for KickAssembler\n"
        "// Vardello layout: plain\n"
        "// 9,000 bytes in all, no load address:\n"
        "//   bitmap           +0       8,000 bytes  the bitmap, cell by cell (8 bytes an 8 x 8 cell, 40 cells a "
        "row), bit 7 the leftmost pixel: 1 the screen's high nybble, 0 its low nybble\n"
        "//   screen           +8000    1,000 bytes  a byte a cell, row by row: its two colors\n"
        "// Vardello's viewer: VIC bank 1 ($DD00 = $02), bitmap $6000, screen $4000 ($D018 = $08); $D011 = $3B, "
        "$D016 = $08.\n"
        "\n"
        "bitmap:\n"
        "    .byte $f0,$00,$00,$00,$00,$00,$00,$00,$ff,$ff,$ff,$ff,$ff,$ff,$ff,$ff\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    const auto back = read_data_source(*asm_);
    ASSERT_TRUE(back);
    // Only the head was compared as text; the remaining bytes are covered by reading the source
    // back and matching the binary export. The layout name "plain" reads back as an empty kind.
    EXPECT_EQ(back->bytes, *export_target(hires, hires.indexes, "bin", {}));
    EXPECT_EQ(back->kind, "");
}

// A sprite sheet's result object as the dispatcher sees it: its data and its report's colours.
class SheetPicture final : public ConvertedPicture {
public:
    SheetPicture(IndexImage indexes, std::vector<std::uint8_t> data, nlohmann::json report)
        : indexes_(std::move(indexes)), data_(std::move(data)), report_(std::move(report)) {}
    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return no_background(); }
    // The report given to the constructor reaches the exporter through here, whatever image is
    // shown.
    RenderedPicture render(const IndexImage& shown) const override { return {shown, {}, report_}; }
    // Returns the stored bytes without looking at the image, so a test can hand in data that
    // doesn't match the sheet's size.
    Result<std::vector<std::uint8_t>> data(const IndexImage&) const override { return data_; }
    Result<C64Program> program(const IndexImage&) const override {
        return std::unexpected(EngineError::message("no program here"));
    }

private:
    IndexImage indexes_;
    std::vector<std::uint8_t> data_;
    nlohmann::json report_;
};

TEST(ExportDispatch, SpriteSheetParts) {
    // 3 across, 2 down: 6 blocks, $D025, $D026 and the three columns' own colours.
    Conversion c = plain(Mode::sprites, 36, 42);
    std::vector<std::uint8_t> data(6 * 64);
    // Block i is filled with i + 1, so a block's first byte tells which sprite it came from and a
    // wrong order shows.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i / 64 + 1);
    data.insert(data.end(), {9, 10, 2, 3, 4});
    c.picture = std::make_shared<const SheetPicture>(c.indexes, data, nlohmann::json{{"colors", {21, 4}}});
    const auto blocks = export_target(c, c.indexes, "sprite-blocks", {});
    ASSERT_TRUE(blocks) << engine_error_display(blocks.error());
    ASSERT_EQ(blocks->size(), 384u);
    // The data has one colour for each column, so the second row of sprites repeats 2, 3, 4.
    const std::uint8_t own[] = {2, 3, 4, 2, 3, 4};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ((*blocks)[64 * i], i + 1);
        // The 64th byte is overwritten with the colour byte: bit 7 for multicolor and the column's
        // colour below it. Sprite 0 had 1 there and must now have $82.
        EXPECT_EQ((*blocks)[64 * i + 63], 0x80 | own[i]) << i;
    }
    const auto spd = export_target(c, c.indexes, "spritepad", {});
    ASSERT_TRUE(spd);
    // Byte 4 is the sprite count less one, 5 for six sprites. The report's first colour, 21, is
    // cut to its low 4 bits and gives 5, while 9 and 10 are the $D025 and $D026 values in the
    // data.
    EXPECT_EQ(std::vector<std::uint8_t>(spd->begin(), spd->begin() + 9),
              (std::vector<std::uint8_t>{'S', 'P', 'D', 1, 5, 0, 21 & 15, 9, 10}));
    EXPECT_EQ(export_file_name(c, "spritepad", "pic", {}), "pic.spr-3x2.spd");

    // Data that isn't the sheet's sprites and colours is refused.
    data.pop_back();
    c.picture = std::make_shared<const SheetPicture>(c.indexes, data, nlohmann::json::object());
    const auto short_data = export_target(c, c.indexes, "sprite-blocks", {});
    ASSERT_FALSE(short_data);
    EXPECT_EQ(short_data.error().detail(), "the sprite data isn't its sprites and their colors");
}

TEST(DataSource, ReadingRules) {
    const auto read = [](std::string text) {
        return read_data_source(std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    // The first line's four spellings all mean 15. The lines with .BYTE, .byt and a label before
    // .byte add nothing, and numbers after ; or // are skipped, so 4 and 6 are the last bytes. The
    // first layout line decides the kind; the later "hires" is ignored.
    const auto ok = read("; Vardello layout: kfli\n.byte $0F, 15, +15, $+f\n.BYTE 1\n.byt 2\nx: .byte 3\n"
                         "!by 4 ; 5\n!byte 6 // 7\n; Vardello layout: hires\r\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->bytes, (std::vector<std::uint8_t>{15, 15, 15, 15, 4, 6}));
    EXPECT_EQ(ok->kind, "kfli");
    // "plain" and an empty name both give an empty kind, and a source without byte lines is valid
    // with no bytes.
    for (const char* layout : {"// Vardello layout: plain\n", "// Vardello layout:\n"}) {
        const auto empty = read(layout);
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->kind, "");
        EXPECT_TRUE(empty->bytes.empty());
    }
    // Values must lie in 0 to 255, and the message quotes the piece as written. A trailing comma
    // or a bare .byte leaves an empty piece, which is refused too rather than skipped.
    for (const auto& [line, piece] : {std::pair{".byte $100", "$100"}, std::pair{".byte 256", "256"},
                                      std::pair{".byte -1", "-1"}, std::pair{".byte 1,", ""}, std::pair{".byte", ""}}) {
        const auto bad = read(std::string("; Vardello layout: plain\n") + line + "\n");
        ASSERT_FALSE(bad) << line;
        EXPECT_EQ(bad.error().detail(), fmt::format("The source has a byte Vardello can't read: {}", piece));
    }
    EXPECT_EQ(read(".byte 1\n").error().detail(), "Not a Vardello assembly source (it has no \"Vardello layout\" line).");
    // This input has no layout line either, so the message shows that the check for text comes
    // first.
    EXPECT_EQ(read("\xff").error().detail(), "The source isn't text.");
}

TEST(DataSource, PartsFitTheData) {
    // hiresspr with 3 sprites: 18 bytes of records, 3 blocks in 3 groups of 22 lines.
    Conversion spr = plain(Mode::hiresspr, 320, 200);
    std::vector<std::uint8_t> data(9'003 + 3 * 70, 0x11);
    // Byte 9,002 is the sprite count. The 70 bytes a sprite adds are split into 6 of record and 64
    // of block: the records take 3 × 6 = 18 bytes from 9,003, so the blocks start at 9,021.
    data[9'002] = 3;
    const std::string text = write_data_source(spr, data, "hs-3", AsmDialect::acme);
    EXPECT_NE(text.find(";   sprite_records   +9003       18 bytes  "), std::string::npos);
    EXPECT_NE(text.find(";   sprite_blocks    +9021      192 bytes  "), std::string::npos);
    const std::size_t blocks = text.find("\nsprite_blocks\n");
    ASSERT_NE(blocks, std::string::npos);
    // 15 is the length of the label with the line break on either side, so the count starts at the
    // first line below it. A sprite takes 23 lines there: its comment and 22 lines of bytes.
    const std::string body = text.substr(blocks + 15);
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 3 * 23);
    EXPECT_NE(body.find("    ; sprite 2\n"), std::string::npos);
    data[9'002] = 0;
    // The data is cut right after the count byte, now 0; a part without bytes must not leave its
    // label in the source.
    const std::string none = write_data_source(spr, std::span(data).first(9'003), "hs-0", AsmDialect::acme);
    EXPECT_EQ(none.find("sprite_records"), std::string::npos);

    // A 16-character label is followed directly by " +".
    Conversion fli = plain(Mode::fli, 160, 200);
    const std::vector<std::uint8_t> fli_data(17'472, 0);
    EXPECT_NE(write_data_source(fli, fli_data, "fli", AsmDialect::kickass).find("//   line_backgrounds +0    "),
              std::string::npos);

    // Longer data grows the last part, shorter data drops the parts it doesn't reach.
    const auto sizes = [](const std::vector<DataPart>& parts) {
        std::vector<std::size_t> out;
        for (const DataPart& p : parts) out.push_back(p.size);
        return out;
    };
    // The Koala parts are 8,000, 1,000, 1,000 and 1 bytes. Four bytes more go to the last part,
    // which becomes 5; with 8,500 bytes the second part is cut to 500 and the others are dropped.
    EXPECT_EQ(sizes(fit_data_parts(koala_data_parts(), 10'005)), (std::vector<std::size_t>{8'000, 1'000, 1'000, 5}));
    EXPECT_EQ(sizes(fit_data_parts(koala_data_parts(), 8'500)), (std::vector<std::size_t>{8'000, 500}));
    EXPECT_TRUE(fit_data_parts(koala_data_parts(), 0).empty());

    // Every dialect reads back to the data and its kind.
    for (const AsmDialect dialect : {AsmDialect::kickass, AsmDialect::acme, AsmDialect::ca65}) {
        // The count was set to 0 above, so it has to be 3 again to agree with the three sprites in
        // the data.
        data[9'002] = 3;
        const std::string source = write_data_source(spr, data, "hs-3", dialect);
        const auto back = read_data_source(std::vector<std::uint8_t>(source.begin(), source.end()));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->bytes, data);
        EXPECT_EQ(back->kind, "hs-3");
    }
}

TEST(ProjectWriters, SpritePadAndSpriteBlocks) {
    std::vector<std::uint8_t> blocks(6 * 64);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> colours(6, 14);
    const std::vector<std::uint8_t> spr = sprite_blocks_bytes(blocks, colours);
    ASSERT_EQ(spr.size(), 384u);
    for (std::size_t i = 0; i < 6; ++i) {
        // Colour 14 with bit 7 set is $8E. The byte before it, the last of the pixels, must stay
        // as it was.
        EXPECT_EQ(spr[64 * i + 63], 0x8E);
        EXPECT_EQ(spr[64 * i + 62], blocks[64 * i + 62]);
    }
    const auto sheet = write_spritepad_spd(blocks, colours, {17, 2, 3});
    ASSERT_TRUE(sheet);
    // 9 bytes of header, 6 × 64 of sprites and 4 at the end make 397; the single sprite below
    // makes 9 + 64 + 4 = 77. The background 17 is stored as 1, its low 4 bits.
    ASSERT_EQ(sheet->size(), 397u);
    EXPECT_EQ(std::vector<std::uint8_t>(sheet->begin(), sheet->begin() + 9),
              (std::vector<std::uint8_t>{'S', 'P', 'D', 1, 5, 0, 1, 2, 3}));
    EXPECT_EQ(std::vector<std::uint8_t>(sheet->end() - 4, sheet->end()), (std::vector<std::uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ((*sheet)[9 + 63], 0x8E);
    const auto one = write_spritepad_spd(std::span(blocks).first(64), std::span(colours).first(1), {0, 0, 0});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 77u);
    EXPECT_EQ((*one)[4], 0);
    // One sprite too many: the header's count byte holds the count less one, so 256 sprites are
    // the most it can express.
    const std::vector<std::uint8_t> many(257 * 64);
    const auto refused = write_spritepad_spd(many, std::vector<std::uint8_t>(257), {0, 0, 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail(), "a SpritePad file holds 1 to 256 sprites, not 257");
}

TEST(ProjectWriters, LogoCharPadProject) {
    std::vector<std::uint8_t> glyphs(3 * 8 + 5, 0xAA); // the partial fourth glyph is dropped
    const std::vector<std::uint8_t> map = {0, 1, 2, 2};
    for (const bool ecm : {true, false}) {
        const auto ctm = write_logo_ctm(glyphs, map, 2, ecm);
        ASSERT_TRUE(ctm);
        EXPECT_EQ(std::vector<std::uint8_t>(ctm->begin(), ctm->begin() + 16),
                  (std::vector<std::uint8_t>{'C', 'T', 'M', 7, 1, 1, 1, 1, 0, 0, static_cast<std::uint8_t>(ecm ? 2 : 0),
                                             0, 0xDA, 0xB0, 2, 0}));
        // Glyphs, attributes all 0, the map 2 × 2.
        ASSERT_EQ(ctm->size(), 16u + 24 + 2 + 3 + 2 + 4 + 8);
        EXPECT_EQ(std::vector<std::uint8_t>(ctm->begin() + 40, ctm->begin() + 51),
                  (std::vector<std::uint8_t>{0xDA, 0xB1, 0, 0, 0, 0xDA, 0xB2, 2, 0, 2, 0}));
    }
    // Four ways to fail: 7 bytes hold no whole glyph; 24 bytes hold glyphs 0 to 2, so cell 3
    // points past them; three cells don't fill rows of 2; and a width of 0 gives no rows.
    for (const auto& [bytes, cells, width] :
         {std::tuple{std::size_t{7}, std::vector<std::uint8_t>{0}, std::size_t{1}},
          std::tuple{std::size_t{24}, std::vector<std::uint8_t>{0, 3}, std::size_t{2}},
          std::tuple{std::size_t{24}, std::vector<std::uint8_t>{0, 1, 2}, std::size_t{2}},
          std::tuple{std::size_t{24}, std::vector<std::uint8_t>{0}, std::size_t{0}}}) {
        const auto refused = write_logo_ctm(std::vector<std::uint8_t>(bytes), cells, width, true);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().detail(), "the charset and map don't fit together");
    }
}

} // namespace
} // namespace vardello
