/*
 * Checks the pieces of 6502 code that the viewers share, and the linking and describing of
 * finished viewer programs. The code tests append pieces to an assembler object at $080D, compare
 * its listing as text, and then link it; in two of them acme assembles the same code and must give
 * the same bytes. The start block refers to a label `rti` that it does not define, so the ending
 * has to be emitted before linking. The last tests cover the $4000 limit on the viewer's code, the
 * glyph labels and the memory notes.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acme_listing.hpp"
#include "listing_text.hpp"
#include "viewers/viewer_start.hpp"

namespace vardello {
namespace {

using enum AddrMode;

std::vector<std::string> start_block_text(bool with_d01b) {
    // The order matters. The vectors at $FFFA to $FFFF are written to the RAM under the ROM before
    // $01 switches the ROM out, because from then on the CPU fetches them from RAM, and sei does
    // not hold back an NMI. Reading $DC0D and $DD0D clears interrupts already pending in the CIAs.
    std::vector<std::string> lines = {
        "start:", "; the ROMs and the interrupts off, the VIC on bank 1, the display blanked",
        "sei", "lda #$0B", "sta $D011",
        "lda #<rti", "sta $FFFA", "lda #>rti", "sta $FFFB",
        "lda #<rti", "sta $FFFE", "lda #>rti", "sta $FFFF",
        "lda #$35", "sta $01",
        "lda #$7F", "sta $DC0D", "sta $DD0D", "lda $DC0D", "lda $DD0D",
        "lda #$00", "sta $D015", "sta $D01A", "sta $D017", "sta $D01D",
    };
    if (with_d01b) lines.push_back("sta $D01B");
    // Writing $FF to $D019 clears the VIC's latched interrupts. The bank bits in $DD02 are made
    // outputs, and $DD00 is read, masked and written back so that only its two low bits change.
    for (const char* l : {"lda #$FF", "sta $D019", "lda $DD02", "ora #$03", "sta $DD02", "lda $DD00", "and #$FC",
                          "ora #$02", "sta $DD00"})
        lines.push_back(l);
    return lines;
}

TEST(ViewerStart, OriginAndStartBlock) {
    EXPECT_EQ(viewer_code_origin(), 0x080D);
    for (const bool with_d01b : {true, false}) {
        SCOPED_TRACE(with_d01b);
        Asm a = asm_new(viewer_code_origin(), false);
        emit_viewer_start(a, with_d01b ? SpritePriorityWrite::write : SpritePriorityWrite::skip);
        // Compared before the ending is added, so the listing holds the start block alone.
        EXPECT_EQ(testing::listing_text(a), start_block_text(with_d01b));
        // The label must lie at the very origin, as that is where the BASIC line jumps.
        EXPECT_EQ(a.labels.at("start"), 0x080Du);
        emit_viewer_ending(a);
        const auto code = asm_link(a);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, testing::assemble_with_acme(a));
        // Neither border nor background is written: the display stays blanked until the viewer's set-up.
        for (const std::string& line : testing::listing_text(a)) {
            EXPECT_NE(line, "sta $D020");
            EXPECT_NE(line, "sta $D021");
        }
    }
}

TEST(ViewerStart, SharedLoopsAndWaits) {
    Asm a = asm_new(0x080D, false);
    emit_raster_wait(a, "w49", 49);
    EXPECT_EQ(testing::listing_text(a), (std::vector<std::string>{"w49:", "lda $D012", "cmp #$31", "bcc w49"}));
    // The last byte, $F9, is -7: the lda, cmp and bcc take 3 + 2 + 2 bytes, so the branch leads
    // back to the label. The loop repeats while $D012 is below 49 ($31).
    EXPECT_EQ(asm_link(a).value(), (std::vector<std::uint8_t>{0xAD, 0x12, 0xD0, 0xC9, 0x31, 0x90, 0xF9}));

    Asm fill = asm_new(0x080D, false);
    // Color RAM holds four bits a cell, so $F7 is emitted as $07. Four stores 250 bytes apart
    // cover exactly 1000 cells, $D800 to $DBE7, in one loop over X.
    emit_color_ram_fill(fill, 0xF7);
    EXPECT_EQ(testing::listing_text(fill),
              (std::vector<std::string>{"; color RAM: all ink", "lda #$07", "ldx #$00", "fill:", "sta $D800,x",
                                        "sta $D8FA,x", "sta $D9F4,x", "sta $DAEE,x", "inx", "cpx #$FA", "bne fill"}));

    Asm copy = asm_new(0x080D, false);
    emit_color_ram_copy_from_5000(copy);
    EXPECT_EQ(testing::listing_text(copy),
              (std::vector<std::string>{"; color RAM from $5000, 250 bytes at a time", "ldx #$00", "copy:",
                                        "lda $5000,x", "sta $D800,x", "lda $50FA,x", "sta $D8FA,x", "lda $51F4,x",
                                        "sta $D9F4,x", "lda $52EE,x", "sta $DAEE,x", "inx", "cpx #$FA", "bne copy"}));

    Asm display = asm_new(0x080D, false);
    emit_display_on(display, 0x5B);
    EXPECT_EQ(testing::listing_text(display),
              (std::vector<std::string>{"vb:", "lda $D011", "bpl vb", "lda #$5B", "sta $D011"}));

    // All of them together, with the ending, assemble as acme assembles the listing.
    Asm all = asm_new(0x080D, false);
    // All pieces go into one assembler object, so their fixed labels (`start`, `fill`, `copy`,
    // `vb`) must not clash.
    emit_viewer_start(all);
    const RegisterSetting settings[] = {{0xD018, 0x18}, {0xD016, 0xC8}, {0xD018, 0x18}};
    emit_register_settings(all, settings);
    emit_color_ram_fill(all, 1);
    emit_color_ram_copy_from_5000(all);
    emit_display_on(all, 0x1B);
    emit_viewer_ending(all);
    const auto text = testing::listing_text(all);
    // Repeated settings are not folded together.
    EXPECT_EQ(std::count(text.begin(), text.end(), "sta $D018"), 2);
    EXPECT_EQ(asm_link(all).value(), testing::assemble_with_acme(all));
}

TEST(ViewerStart, ElementViewerSizeBoundary) {
    // `end` is the first address after the code; a null `error` means that linking must succeed.
    struct Case { std::size_t end; const char* error; };
    // The screen data starts at $4000. Code ending there fills up to $3FFF and just fits; one byte
    // more would overlap the screen.
    const Case cases[] = {{0x4000, nullptr}, {0x4001, "the viewer's code reaches $4001, past $4000"}};
    for (const Case& c : cases) {
        Asm a = asm_new(viewer_code_origin(), false);
        emit_viewer_start(a);
        emit_viewer_ending(a);
        // Pads with zeros from wherever the real code ends, so the boundary is hit exactly even
        // when the start block changes length.
        asm_bytes(a, std::vector<std::uint8_t>(c.end - asm_code_end(a), 0), 16);
        std::vector<ProgramSegment> data;
        data.push_back(data_segment(0x4000, "screen", "the screen", std::vector<std::uint8_t>(1000, 0x20), 40));
        const auto program = link_element_viewer(std::move(a), std::move(data), {std::string(kFactRomsOut)});
        if (c.error) {
            ASSERT_FALSE(program.has_value());
            EXPECT_EQ(program.error(), EngineError::message(c.error));
        } else {
            ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());
            ASSERT_EQ(program->segments.size(), 3u);
            EXPECT_EQ(program->segments[0].note, "the BASIC line: 10 SYS 2061");
            EXPECT_EQ(program->segments[1].note, "the viewer");
            EXPECT_EQ(program->segments[1].address, 0x080D);
            // Two bytes of load address, then everything from $0801 to the end of the 1000-byte
            // screen at $43E8: 2 + 15,335 = 15,337.
            EXPECT_EQ(program->prg.size(), 2u + 0x43E8 - 0x0801);
        }
    }
}

TEST(ViewerStart, GlyphLabelsAndMemoryNotes) {
    EXPECT_TRUE(glyph_labels(0).empty());
    // Each label spans the 8 bytes of one glyph, and numbering starts at 0.
    EXPECT_EQ(glyph_labels(3), (std::vector<DataLabel>{{8, "glyph 0"}, {8, "glyph 1"}, {8, "glyph 2"}}));

    auto base = link_program({basic_segment(2061)}, {});
    ASSERT_TRUE(base.has_value());
    const MemoryNote vectors{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"};
    // The functions take the program by value, so each case starts from an unchanged copy of
    // `base`.
    struct Case { C64Program (*notes)(C64Program); std::vector<MemoryNote> expected; const char* depends_start; };
    const Case cases[] = {
        {sprite_viewer_notes, {{0x43F8, 0x43FF, "the sprite pointers (the interrupts set them)"}, vectors}, "everything: "},
        {logo_viewer_notes, {vectors}, "the screen and charset blocks;"},
        {sheet_viewer_notes, {{0x7FFF, 0x7FFF, "the idle state's byte (0)"}, vectors}, "the sprites blocks;"},
        {char_screen_viewer_notes, {vectors}, "the screen, charset and colors blocks;"},
    };
    for (const Case& c : cases) {
        const C64Program program = c.notes(*base);
        EXPECT_EQ(program.notes, c.expected);
        EXPECT_TRUE(program.depends.starts_with(c.depends_start)) << program.depends;
        // The notes only describe the program; its bytes must stay as they were linked.
        EXPECT_EQ(program.prg, base->prg);
    }
}

} // namespace
} // namespace vardello
