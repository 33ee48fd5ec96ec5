/*
 * Builds C64 bitmap viewer programs from a made-up picture and checks them from the segments down
 * to the bytes of the .prg. The picture goes through build_bitmap_viewer once without colors
 * (hires) and once with them (multicolor). The resulting listing is compared with a hand-written
 * one, and its bytes with what acme assembles and da65 reads back. The last test takes the two
 * stages apart, bitmap_viewer_code and then link_bitmap_viewer, to pad the code between them up to
 * the screen's address.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "acme_listing.hpp"
#include "da65_listing.hpp"
#include "external_tool.hpp"
#include "listing_text.hpp"
#include "viewers/bitmap_viewer.hpp"

namespace vardello {
namespace {


// Patterned blocks of the exact sizes a viewer takes. Stepping by 7 alone would repeat every 256
// bytes, so i / 256 shifts each page by one: bitmap[0] is 0 and bitmap[256] is 1, and a page
// copied to the wrong place shows. The colors stay within 0 to 15, as color RAM holds a nybble.
struct TestPicture {
    std::vector<std::uint8_t> bitmap = std::vector<std::uint8_t>(8000);
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(1000);
    std::vector<std::uint8_t> colors = std::vector<std::uint8_t>(1000);
    TestPicture() {
        for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 13 + 5);
        for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<std::uint8_t>((i * 3) % 16);
    }
};

// Relies on the code being the second segment; at() and get() throw if it isn't. The reference
// points into the program, which must outlive it.
const CodeBody& code_of(const C64Program& program) { return std::get<CodeBody>(program.segments.at(1).body); }

// The start block without $D01B, then the set-up of the hires or multicolor viewer.
std::vector<std::string> expected_listing(bool multicolor) {
    // The order matters: sei doesn't hold back an NMI, so both vectors are written before $01
    // switches the KERNAL out. Those writes reach the RAM under the ROM, and the vectors are good
    // once that RAM shows. Reading $DC0D and $DD0D clears interrupts already pending in the CIAs.
    std::vector<std::string> lines = {
        "start:", "; the ROMs and the interrupts off, the VIC on bank 1, the display blanked",
        "sei", "lda #$0B", "sta $D011",
        "lda #<rti", "sta $FFFA", "lda #>rti", "sta $FFFB", "lda #<rti", "sta $FFFE", "lda #>rti", "sta $FFFF",
        "lda #$35", "sta $01", "lda #$7F", "sta $DC0D", "sta $DD0D", "lda $DC0D", "lda $DD0D",
        "lda #$00", "sta $D015", "sta $D01A", "sta $D017", "sta $D01D",
        "lda #$FF", "sta $D019", "lda $DD02", "ora #$03", "sta $DD02", "lda $DD00", "and #$FC", "ora #$02", "sta $DD00",
        "; the mode, where the screen and bitmap are, the colors",
        "background = 11", "border = 0",
        "lda #$08", "sta $D018", multicolor ? "lda #$18" : "lda #$08", "sta $D016",
        "lda #background", "sta $D021", "lda #border", "sta $D020",
    };
    // X is 8 bits wide, so a single loop of 250 steps stores to four places 250 bytes apart:
    // $D800, $D8FA, $D9F4 and $DAEE. Together they cover the 1,000 cells and stop short of the 24
    // bytes behind them.
    if (multicolor) {
        for (const char* l : {"; the color RAM from `colors`, 4 x 250 bytes", "ldx #$00", "copy:",
                              "lda colors+0,x", "sta $D800,x", "lda colors+250,x", "sta $D8FA,x",
                              "lda colors+500,x", "sta $D9F4,x", "lda colors+750,x", "sta $DAEE,x",
                              "inx", "cpx #$FA", "bne copy"})
            lines.push_back(l);
    }
    for (const char* l : {"vb:", "lda $D011", "bpl vb", "lda #$3B", "sta $D011",
                          "; the picture shows: code of your own can run here instead",
                          "main:", "jmp main", "rti:", "rti"})
        lines.push_back(l);
    // The colors come after the rti, where the processor never runs into them. The listing text
    // shows the block as a count and a line length instead of its bytes.
    if (multicolor) {
        lines.push_back("colors:");
        lines.push_back("; color RAM, a byte a cell: its third color (low nybble); copied to $D800");
        lines.push_back("!bytes 1000 per 40");
    }
    return lines;
}

TEST(BitmapViewer, HiresAndMulticolorPrograms) {
    const TestPicture picture;
    for (const bool multicolor : {false, true}) {
        SCOPED_TRACE(multicolor);
        // Whether colors are passed is what picks the mode: nullopt gives hires.
        const auto colors = multicolor ? std::optional<std::span<const std::uint8_t>>(picture.colors) : std::nullopt;
        // Only the low nybbles of the last two arguments count: $1B gives the background 11 and
        // $F0 the border 0, as the expected listing has them.
        const auto program = build_bitmap_viewer(picture.bitmap, picture.screen, colors, 0x1B, 0xF0);
        ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());

        // An assert, since the lines below index four segments.
        ASSERT_EQ(program->segments.size(), 4u);
        struct Expected { const char* name; std::uint16_t address; std::string note; };
        // The addresses agree with the BASIC line and the VIC set-up: $080D is 2061, the SYS
        // target, and $D018 = $08 puts the screen at the start of bank 1 and the bitmap $2000
        // above it.
        const Expected expected[] = {
            {"basic", 0x0801, "the BASIC line: 10 SYS 2061"},
            {"code", 0x080D, multicolor ? "the viewer, then the color RAM's bytes" : "the viewer"},
            {"screen", 0x4000,
             multicolor ? "the screen, a byte a cell, row by row: two of its colors (high, low nybble)"
                        : "the screen, a byte a cell, row by row: its two colors (high: 1 bits, low: 0 bits)"},
            {"bitmap", 0x6000, "the bitmap, cell by cell (8 bytes a cell, 40 cells a row)"},
        };
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(program->segments[i].name, expected[i].name);
            EXPECT_EQ(program->segments[i].address, expected[i].address);
            EXPECT_EQ(program->segments[i].note, expected[i].note);
            EXPECT_FALSE(program->segments[i].rule.has_value());
        }
        EXPECT_EQ(std::get<BasicBody>(program->segments[0].body).sys, 2061);
        const auto& screen = std::get<DataBody>(program->segments[2].body);
        const auto& bitmap = std::get<DataBody>(program->segments[3].body);
        EXPECT_EQ(screen.bytes, picture.screen);
        // A line of data is one row of the screen; the bitmap's 16 bytes a line are two cells.
        EXPECT_EQ(screen.per_line, 40u);
        EXPECT_TRUE(screen.labels.empty());
        EXPECT_EQ(bitmap.bytes, picture.bitmap);
        EXPECT_EQ(bitmap.per_line, 16u);

        const CodeBody& code = code_of(*program);
        EXPECT_EQ(code.code.origin, 0x080D);
        EXPECT_FALSE(code.code.documented_only);
        EXPECT_EQ(testing::listing_text(code.code), expected_listing(multicolor));
        // Labels hold absolute addresses, while the two color constants sit in the same table with
        // their plain values.
        EXPECT_EQ(code.code.labels.at("start"), 0x080Du);
        EXPECT_EQ(code.code.labels.at("background"), 11u);
        EXPECT_EQ(code.code.labels.at("border"), 0u);
        EXPECT_EQ(code.code.labels.count("colors"), multicolor ? 1u : 0u);

        // The code: acme makes the same bytes of the listing, and da65 reads the same instructions back.
        EXPECT_EQ(code.bytes, testing::assemble_with_acme(code.code));
        // The rti is one byte, so the byte after it ends the instructions. Taking off the origin
        // makes this an offset into the code's bytes: where the colors begin, and where da65 has
        // to stop, as data would be read as instructions.
        const std::size_t rti_end = code.code.labels.at("rti") + 1 - 0x080D;
        EXPECT_EQ(code.bytes.size(), rti_end + (multicolor ? 1000 : 0));
        if (multicolor) {
            EXPECT_TRUE(std::equal(picture.colors.begin(), picture.colors.end(), code.bytes.begin() + rti_end));
        }
        EXPECT_EQ(testing::disassemble_from_080d(code.bytes, rti_end), testing::resolved_instructions(code.code));

        // The .prg: load address, BASIC line, code, zero gap, screen, bitmap.
        ASSERT_EQ(program->prg.size(), 2u + 0x7F40 - 0x0801);
        // Turns a C64 address into a place in the file: two bytes of load address come first, then
        // memory from $0801 on without a break.
        auto at = [&](std::size_t address) { return program->prg[2 + address - 0x0801]; };
        EXPECT_EQ(program->prg[0], 0x01);
        EXPECT_EQ(program->prg[1], 0x08);
        // The token for SYS, after the two-byte line link and the two-byte line number.
        EXPECT_EQ(at(0x0805), 0x9E);
        EXPECT_EQ(at(0x080D), 0x78); // sei
        // The first byte past the code belongs to the gap before the screen, which is filled with
        // zeros.
        EXPECT_EQ(at(0x080D + code.bytes.size()), 0x00);
        EXPECT_TRUE(std::equal(picture.screen.begin(), picture.screen.end(), program->prg.begin() + 2 + 0x4000 - 0x0801));
        EXPECT_TRUE(std::equal(picture.bitmap.begin(), picture.bitmap.end(), program->prg.begin() + 2 + 0x6000 - 0x0801));

        const std::vector<std::string> facts = {
            "$01 = $35: BASIC and the KERNAL switched out (RAM under them), I/O in.",
            "The IRQ and NMI vectors ($FFFE, $FFFA: RAM under the KERNAL) point at `rti`; no CIA or VIC interrupts, no sprites.",
            "VIC bank 1 ($DD00 bits 0-1 %10): the screen at $4000, the bitmap at $6000 ($D018 = $08).",
            "No zero page but $01. Nothing is timed: any C64, PAL or NTSC.",
            "It never returns: it ends in `main`, a jmp to itself.",
        };
        EXPECT_EQ(program->facts, facts);
        EXPECT_EQ(program->notes, (std::vector<MemoryNote>{{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}}));
        EXPECT_EQ(program->depends,
                  multicolor ? "the screen, bitmap and colors blocks and the background and border constants: the code "
                               "is the same for any picture"
                             : "the screen and bitmap blocks (and the background and border constants): the code is "
                               "the same for any picture");
    }
}

// The whole .prg as acme writes it (-f cbm) from the BASIC line, the code's listing and the
// two data blocks at their addresses.
TEST(BitmapViewer, PrgMatchesAcme) {
    const TestPicture picture;
    for (const bool multicolor : {false, true}) {
        SCOPED_TRACE(multicolor);
        const auto colors = multicolor ? std::optional<std::span<const std::uint8_t>>(picture.colors) : std::nullopt;
        const auto program = build_bitmap_viewer(picture.bitmap, picture.screen, colors, 3, 12);
        ASSERT_TRUE(program.has_value());
        // Compares the file whole, so the link bytes of the BASIC line and the gaps count too,
        // which the test above only samples.
        EXPECT_EQ(program->prg, testing::assemble_program_with_acme(*program));
    }
}

TEST(BitmapViewer, InputSizes) {
    const TestPicture p;
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t> colors_999(999), bitmap_8001(8001);
    // The spans own nothing: the vectors above have to live as long as the cases.
    struct Case { std::span<const std::uint8_t> bitmap, screen; std::optional<std::span<const std::uint8_t>> colors; };
    // One byte short, one byte over, an empty block, and the two blocks swapped, where the total
    // is right but each size is wrong. All get the same message.
    const Case cases[] = {
        {p.bitmap, p.screen, std::span<const std::uint8_t>(colors_999)},
        {bitmap_8001, p.screen, std::nullopt},
        {p.bitmap, none, std::span<const std::uint8_t>(p.colors)},
        {p.screen, p.bitmap, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto program = build_bitmap_viewer(c.bitmap, c.screen, c.colors, 0, 0);
        ASSERT_FALSE(program.has_value());
        EXPECT_EQ(program.error(), EngineError::message("a bitmap viewer needs 8,000 bytes of bitmap, 1,000 of screen "
                                                        "(and 1,000 of colors)"));
    }
}

TEST(BitmapViewer, CodeMayEndExactlyAtTheScreen) {
    const TestPicture p;
    for (const bool multicolor : {false, true}) {
        for (const std::size_t end : {0x4000u, 0x4001u}) {
            SCOPED_TRACE(fmt::format("{} {:04X}", multicolor, end));
            const auto colors = multicolor ? std::optional<std::span<const std::uint8_t>>(p.colors) : std::nullopt;
            Asm code = bitmap_viewer_code(colors, 6, 14);
            // Fills up with NOPs so that the code ends exactly at the wanted address. The end is
            // exclusive: $4000 means the last byte is at $3FFF and the screen follows directly,
            // while $4001 overlaps it by one byte.
            asm_bytes(code, std::vector<std::uint8_t>(end - (0x080D + code.code.size()), 0xEA), 16);
            const auto program = link_bitmap_viewer(std::move(code), p.bitmap, p.screen, multicolor);
            if (end == 0x4000) {
                ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());
                // The size doesn't depend on the code's length, since the padding only takes the
                // place of the gap: 2 + $7F40 - $0801 = 30,529 bytes.
                EXPECT_EQ(program->prg.size(), 2u + 0x7F40 - 0x0801);
            } else {
                ASSERT_FALSE(program.has_value());
                EXPECT_EQ(program.error(), EngineError::message("the viewer's code reaches $4001, past the screen at $4000"));
            }
        }
    }
}

} // namespace
} // namespace vardello
