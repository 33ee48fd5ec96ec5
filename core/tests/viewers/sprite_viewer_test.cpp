#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "listing_text.hpp"
#include "viewers/sprite_viewer.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;

RegWrite put(std::uint8_t value, std::uint16_t address) { return {RegWrite::store, value, address}; }
// The line to wait for travels in the value field, with address 0, so code that scans writes has
// to look at the kind before using the value.
RegWrite wait(std::uint8_t line) { return {RegWrite::wait_line, line, 0}; }

// Owns the bytes of a test picture. The defaults have the sizes the builder asks for: 8,000 for
// the bitmap and 1,000 each for screen and colors.
struct Picture {
    std::vector<std::uint8_t> bitmap = std::vector<std::uint8_t>(8000);
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(1000);
    std::vector<std::uint8_t> colors = std::vector<std::uint8_t>(1000);
    std::vector<SpriteBlock> blocks = std::vector<SpriteBlock>(3);
    Picture() {
        // i * 7 alone repeats after 256 bytes. Adding the page number makes pages differ (byte 0
        // is 0, byte 256 is 1), so data moved by a whole page shows up in the comparison.
        for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 13 + 5);
        for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<std::uint8_t>((i * 3) % 16);
        // Blocks start at 0, 64 and 128, so swapped blocks are noticed. Byte 63 is the unused one
        // after 21 rows of 3 bytes and stays 0.
        for (std::size_t b = 0; b < blocks.size(); ++b)
            for (std::size_t i = 0; i < 64; ++i) blocks[b][i] = static_cast<std::uint8_t>(i == 63 ? 0 : b * 64 + i * 5);
    }
    // The result holds spans into this Picture and into the caller's handlers, so both must
    // outlive its use.
    SpriteViewerInput input(std::span<const RasterInterrupt> handlers, bool multicolor) const {
        SpriteViewerInput in;
        // Without multicolor the colors stay unset, and the built program has neither a `colors`
        // table nor the loop that copies it.
        if (multicolor) in.colors = std::span<const std::uint8_t>(colors);
        in.bitmap = bitmap;
        in.screen = screen;
        in.blocks = blocks;
        in.handlers = handlers;
        // The four color values carry bits in the high nybble on purpose: the hand listing loads
        // $0A, $0D, $06 and $0E, so the builder must keep the low nybble. The priority $5A is a
        // bit for each sprite and goes through whole.
        in.sprite_colour_1 = 0x1A;
        in.sprite_colour_2 = 0xFD;
        in.background = 0x16;
        in.border = 0x3E;
        in.priority = 0x5A;
        in.multicolor = multicolor ? 1 : 0;
        return in;
    }
};

// Slot 0 starts in the top border (Y 52), slot 1 at Y 100 with X 100 (two equal writes in a
// row); h1 at line 130 waits for 131 between two writes of 7 and moves slot 0 down.
std::vector<RasterInterrupt> small_plan() {
    return {
        {{put(52, 0xD001), put(24, 0xD000), put(16, 0x43F8), put(5, 0xD027), put(100, 0xD003), put(100, 0xD002),
          put(17, 0x43F9), put(5, 0xD028), put(0, 0xD010), put(0, 0xD01C), put(3, 0xD015)},
         1, 251},
        {{put(7, 0xD027), wait(131), put(7, 0xD028), put(180, 0xD001), put(60, 0xD000), put(18, 0x43F8)}, 0, 130},
    };
}

// Segment 0 is the BASIC line and segment 1 the code. A missing segment or one of another kind
// throws and fails the test.
const CodeBody& sprite_code_of(const C64Program& program) { return std::get<CodeBody>(program.segments.at(1).body); }

// The program of the small plan, written by hand for acme from the viewer's description.
constexpr const char* kSpriteHandListing = R"(!cpu 6510
* = $0801
    !word next, 10
    !byte $9e
    !text "2061"
    !byte 0
next
    !word 0
start
    sei
    lda #<nmi
    sta $fffa
    lda #>nmi
    sta $fffb
    lda #<h0
    sta $fffe
    lda #>h0
    sta $ffff
    lda #$35
    sta+2 $0001
    lda #$7f
    sta $dc0d
    sta $dd0d
    lda $dc0d
    lda $dd0d
    lda #$00
    sta $d015
    sta $d017
    sta $d01d
    lda $dd00
    and #$fc
    ora #$02
    sta $dd00
    lda #$08
    sta $d018
    lda #$3b
    sta $d011
    lda #$18
    sta $d016
    lda #$06
    sta $d021
    lda #$0e
    sta $d020
    lda #$0a
    sta $d025
    lda #$0d
    sta $d026
    lda #$5a
    sta $d01b
    ldx #$00
copy
    lda colors,x
    sta $d800,x
    lda colors+250,x
    sta $d8fa,x
    lda colors+500,x
    sta $d9f4,x
    lda colors+750,x
    sta $daee,x
    inx
    cpx #$fa
    bne copy
chip1
    lda $d012
chip2
    cmp $d012
    beq chip2
    bmi chip1
    cmp #$07
    bcs pal
    lda #<h0n
    sta $fffe
    lda #>h0n
    sta $ffff
    lda #<h0n
    sta h1_lo+1
    lda #>h0n
    sta h1_hi+1
pal
    lda #251
    sta $d012
    lda #$01
    sta $d019
    sta $d01a
    cli
main
    jmp main
nmi
    rti
h0
    pha
    lda #52
    sta $d001
    lda #24
    sta $d000
    lda #16
    sta $43f8
    lda #5
    sta $d027
    lda #100
    sta $d003
    sta $d002
    lda #17
    sta $43f9
    lda #5
    sta $d028
    lda #0
    sta $d010
    sta $d01c
    lda #2
    sta $d015
    lda #1
    sta $d019
    lda #40
    sta $d012
h0_lo
    lda #<hw
    sta $fffe
h0_hi
    lda #>hw
    sta $ffff
    pla
    rti
hw
    pha
    lda #3
    sta $d015
    lda #1
    sta $d019
    lda #130
    sta $d012
hw_lo
    lda #<h1
    sta $fffe
hw_hi
    lda #>h1
    sta $ffff
    pla
    rti
h1
    pha
    lda #7
    sta $d027
h1_p1
    lda $d012
    cmp #131
    bcc h1_p1
    lda #7
    sta $d028
    lda #180
    sta $d001
    lda #60
    sta $d000
    lda #18
    sta $43f8
    lda #1
    sta $d019
    lda #251
    sta $d012
h1_lo
    lda #<h0
    sta $fffe
h1_hi
    lda #>h0
    sta $ffff
    pla
    rti
h0n
    pha
    lda #52
    sta $d001
    lda #24
    sta $d000
    lda #16
    sta $43f8
    lda #5
    sta $d027
    lda #100
    sta $d003
    sta $d002
    lda #17
    sta $43f9
    lda #5
    sta $d028
    lda #0
    sta $d010
    sta $d01c
    lda #3
    sta $d015
    lda #1
    sta $d019
    lda #130
    sta $d012
h0n_lo
    lda #<h1
    sta $fffe
h0n_hi
    lda #>h1
    sta $ffff
    pla
    rti
colors
    !binary "colors.bin"
* = $4000
    !binary "screen.bin"
* = $4400
    !binary "blocks.bin"
* = $6000
    !binary "bitmap.bin"
)";

TEST(SpriteViewer, PrgMatchesAHandWrittenListingThroughAcme) {
    // Without acme the test fails instead of being skipped, with a text that names the tool.
    ASSERT_TRUE(testing::find_tool("acme")) << testing::missing_tool_text("acme", "acme");
    const Picture picture;
    const auto handlers = small_plan();
    const auto program = build_sprite_viewer(picture.input(handlers, true), true);
    ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());

    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // acme reads the blocks as one file, so the 3 blocks of 64 bytes are joined into 192 in
    // pointer order.
    std::vector<std::uint8_t> blocks;
    for (const SpriteBlock& b : picture.blocks) blocks.insert(blocks.end(), b.begin(), b.end());
    testing::write_bytes(dir.file("colors.bin"), picture.colors);
    testing::write_bytes(dir.file("screen.bin"), picture.screen);
    testing::write_bytes(dir.file("blocks.bin"), blocks);
    testing::write_bytes(dir.file("bitmap.bin"), picture.bitmap);
    testing::write_text(dir.file("viewer.a"), kSpriteHandListing);
    // The cbm format puts the two-byte load address in front, which the viewer's `prg` has as
    // well.
    ASSERT_EQ(testing::run_in(dir, "acme -f cbm -o viewer.prg viewer.a"), 0) << testing::read_text(dir.file("tool.log"));
    // This covers the whole file from the load address to the bitmap's end, so the filler between
    // the segments has to agree too.
    EXPECT_EQ(program->prg, testing::read_bytes(dir.file("viewer.prg")));

    // The listing's comments and the labels the NTSC patch writes through.
    const auto listing = testing::listing_text(sprite_code_of(*program).code);
    // The counts in the comments are of register writes, not of loads or waits: h1 has 5, although
    // its plan has six entries. The two `sta` lines patch the operands of h1's vector loads,
    // because on NTSC h1 must lead back to h0n and not to h0.
    for (const char* line :
         {"; the vectors, the ROMs and the CIA interrupts off, VIC bank 1, the mode and colors",
          "; the color RAM from `colors`, 4 x 250 bytes",
          "; the chip by the frame's last line: on NTSC the frame start is h0n (no PAL wake), patched into the vector "
          "writes",
          "; the raster interrupts do the rest: code of your own can run here instead (they start within 13 cycles of "
          "their line from this jmp; longer instructions or sei delay them)",
          "; timed: raster interrupt h0, 11 register writes (each must land before its sprite's next use: keep code "
          "added here short)",
          "; timed: raster interrupt hw, 1 register writes (each must land before its sprite's next use: keep code "
          "added here short)",
          "; timed: raster interrupt h1, 5 register writes, waiting for line 131 first (each must land before its "
          "sprite's next use: keep code added here short)",
          "; color RAM, a byte a cell: its third color (low nybble); copied to $D800", "sta h1_lo+1", "sta h1_hi+1"})
        EXPECT_NE(std::ranges::find(listing, line), listing.end()) << line;

    // The addresses depend on each other: $080D is the 2061 of the SYS line, and ($4400 - $4000) /
    // 64 gives 16, the first sprite pointer.
    const struct {
        const char* name;
        std::uint16_t address;
        const char* note;
    } segments[] = {
        {"basic", 0x0801, "the BASIC line: 10 SYS 2061"},
        {"code", 0x080D, "the viewer and its raster interrupts, then the color RAM's bytes"},
        {"screen", 0x4000,
         "the screen, a byte a cell, row by row: the bitmap's cell colors (the sprite pointers at $43F8, set by the "
         "interrupts)"},
        {"sprite_blocks", 0x4400, "the sprites' 64-byte blocks (21 rows of 3 bytes, then a 0), pointers 16 on"},
        {"bitmap", 0x6000, "the bitmap, cell by cell (8 bytes a cell, 40 cells a row)"},
    };
    // ASSERT, because the loop and the lines after it index the segments.
    ASSERT_EQ(program->segments.size(), std::size(segments));
    for (std::size_t i = 0; i < std::size(segments); ++i) {
        EXPECT_EQ(program->segments[i].name, segments[i].name);
        EXPECT_EQ(program->segments[i].address, segments[i].address);
        EXPECT_EQ(program->segments[i].note, segments[i].note);
    }
    const auto& screen = std::get<DataBody>(program->segments[2].body);
    const auto& sprite_blocks = std::get<DataBody>(program->segments[3].body);
    const auto& bitmap = std::get<DataBody>(program->segments[4].body);
    // Listing rows follow the data's shape: 40 cells of a screen row, 3 bytes of a sprite row and
    // two 8-byte cells of the bitmap.
    EXPECT_EQ(screen.per_line, 40u);
    EXPECT_EQ(sprite_blocks.per_line, 3u);
    EXPECT_EQ(bitmap.per_line, 16u);
    // Each label covers 64 bytes, one block, and its pointer goes up by one because a pointer
    // counts in steps of 64 bytes.
    EXPECT_EQ(sprite_blocks.labels, (std::vector<DataLabel>{{64, "sprite block 0: pointer 16"},
                                                            {64, "sprite block 1: pointer 17"},
                                                            {64, "sprite block 2: pointer 18"}}));
    EXPECT_EQ(program->facts,
              (std::vector<std::string>{
                  "$01 = $35: BASIC and the KERNAL switched out (RAM under them), I/O in.",
                  "The IRQ vector ($FFFE) points at the raster interrupts (h0 starts each frame; each sets the next "
                  "one's line and vector: the lda #< / #> before the sta $FFFE / $FFFF); NMI ($FFFA) at `nmi`, an rti. "
                  "The handlers save A only.",
                  "VIC bank 1 ($DD00 bits 0-1 %10): the screen at $4000, the sprite blocks from $4400, the bitmap at "
                  "$6000 ($D018 = $08).",
                  "No zero page but $01 (written with sta $0001). Any C64, PAL or NTSC, at 1 MHz.",
                  "It never returns: the main loop `main` is a jmp to itself.",
              }));
    // The pointers lie behind the screen's 1,000 bytes, which end at $43E7. Their range is noted
    // separately because the handlers write there while the viewer runs.
    EXPECT_EQ(program->notes, (std::vector<MemoryNote>{{0x43F8, 0x43FF, "the sprite pointers (the interrupts set them)"},
                                                       {0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}}));
    EXPECT_EQ(program->depends, "everything: the raster interrupts are the plan for this picture's sprites, and the "
                                "blocks, screen, bitmap and colors are its");
}

// The listing from the handlers on, for the shapes the description names.
std::vector<std::string> handler_lines(const C64Program& program) {
    const auto all = testing::listing_text(sprite_code_of(program).code);
    // If the label is missing the result is empty, which the comparisons in HandlerChains report
    // as a mismatch.
    auto first = std::ranges::find(all, "nmi:");
    return {first, all.end()};
}

TEST(SpriteViewer, HandlerChains) {
    const Picture picture;
    const std::vector<std::string> end = {"lda #$01", "sta $D019"};
    const std::string comment0 = "; timed: raster interrupt h0, 1 register writes (each must land before its sprite's "
                                 "next use: keep code added here short)";
    // One handler, no wake: h0 neither moves the compare nor the vector; no colour RAM.
    {
        // A handler that is its own successor finds the compare line and the vector already right.
        // No Y is written, so the enabled sprite doesn't count as a top-border one and no wake is
        // made.
        const std::vector<RasterInterrupt> one = {{{put(1, 0xD015)}, 0, 251}};
        const auto program = build_sprite_viewer(picture.input(one, false), true);
        ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());
        EXPECT_EQ(handler_lines(*program), (std::vector<std::string>{"nmi:", "rti", comment0, "h0:", "pha", "lda #$01",
                                                                     "sta $D015", "lda #$01", "sta $D019", "pla", "rti"}));
        const auto all = testing::listing_text(sprite_code_of(*program).code);
        EXPECT_EQ(std::ranges::find(all, "copy:"), all.end());
        // The chip test exists to choose h0n, so without a wake it is left out.
        EXPECT_EQ(std::ranges::find(all, "chip1:"), all.end());
        EXPECT_EQ(sprite_code_of(*program).code.labels.count("colors"), 0u);
        EXPECT_EQ(program->segments[1].note, "the viewer and its raster interrupts");
    }
    // One handler with the wake: h0 -> hw at 40 -> h0 at 251; h0n keeps its line and vector,
    // and the NTSC patch only rewrites $FFFE / $FFFF.
    {
        // Y 50 is above the limit of 56, which brings in the wake even with a single handler.
        const std::vector<RasterInterrupt> one = {{{put(50, 0xD001), put(1, 0xD015)}, 0, 251}};
        const auto program = build_sprite_viewer(picture.input(one, false), true);
        ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());
        const auto lines = handler_lines(*program);
        const auto expected = std::vector<std::string>{
            "nmi:", "rti",
            "; timed: raster interrupt h0, 2 register writes (each must land before its sprite's next use: keep code "
            "added here short)",
            "h0:", "pha", "lda #$32", "sta $D001", "lda #$00", "sta $D015", "lda #$01", "sta $D019", "lda #$28",
            "sta $D012", "h0_lo:", "lda #<hw", "sta $FFFE", "h0_hi:", "lda #>hw", "sta $FFFF", "pla", "rti",
            "; timed: raster interrupt hw, 1 register writes (each must land before its sprite's next use: keep code "
            "added here short)",
            "hw:", "pha", "lda #$01", "sta $D015", "lda #$01", "sta $D019", "lda #$FB", "sta $D012", "hw_lo:",
            "lda #<h0", "sta $FFFE", "hw_hi:", "lda #>h0", "sta $FFFF", "pla", "rti",
            "; timed: raster interrupt h0n, 2 register writes (each must land before its sprite's next use: keep code "
            "added here short)",
            "h0n:", "pha", "lda #$32", "sta $D001", "lda #$01", "sta $D015", "lda #$01", "sta $D019", "pla", "rti"};
        EXPECT_EQ(lines, expected);
        const auto all = testing::listing_text(sprite_code_of(*program).code);
        const auto pal = std::ranges::find(all, "pal:");
        ASSERT_NE(pal, all.end());
        // The four lines before `pal:` are the whole patch. hw is the one handler leading back to
        // h0, and it is entered from h0 alone, so on NTSC it never runs and its vector loads can
        // stay.
        EXPECT_EQ(std::vector<std::string>(pal - 4, pal), (std::vector<std::string>{"lda #<h0n", "sta $FFFE", "lda #>h0n", "sta $FFFF"}));
    }
    // Without the wake asked for, a top-border sprite gets no wake: h0 chains straight on.
    {
        // The same plan as in the acme test, whose slot 0 would get a wake if the second argument
        // were true.
        const auto handlers = small_plan();
        const auto program = build_sprite_viewer(picture.input(handlers, true), false);
        ASSERT_TRUE(program.has_value());
        const auto& labels = sprite_code_of(*program).code.labels;
        EXPECT_EQ(labels.count("hw"), 0u);
        EXPECT_EQ(labels.count("h0n"), 0u);
        EXPECT_EQ(labels.count("chip1"), 0u);
        const auto all = testing::listing_text(sprite_code_of(*program).code);
        const auto h0_lo = std::ranges::find(all, "h0_lo:");
        ASSERT_NE(h0_lo, all.end());
        EXPECT_EQ(*(h0_lo - 1), "sta $D012");
        EXPECT_EQ(*(h0_lo - 2), "lda #$82");
        EXPECT_EQ(*(h0_lo + 1), "lda #<h1");
    }
}

// One input for the builder. The sizes default to valid ones, so a case spells out just what it
// changes, plus the sizes in front of an error text.
struct ValidationCase {
    const char* name;
    std::vector<RasterInterrupt> handlers;
    std::size_t blocks = 3;
    std::size_t bitmap = 8000, screen = 1000, colors = 1000;
    std::string error; // empty: builds
};

TEST(SpriteViewer, Validation) {
    const auto plan = small_plan();
    // These helpers change one value in a copy of the plan, so the cases don't affect each other.
    auto with_next = [&](std::size_t k, std::size_t next) {
        auto h = plan;
        h[k].next = next;
        return h;
    };
    auto with_line = [&](std::size_t k, std::uint8_t line) {
        auto h = plan;
        h[k].line = line;
        return h;
    };
    auto with_top_y = [&](std::uint8_t y) {
        auto h = plan;
        // The first write of h0 is slot 0's Y, which this relies on.
        h[0].writes[0].value = y;
        return h;
    };
    const ValidationCase cases[] = {
        {"112 blocks", plan, 112},
        {"113 blocks", plan, 113, 8000, 1000, 1000, "113 sprites: 112 fit"},
        {"no blocks", plan, 0},
        {"bitmap 7999", plan, 3, 7999, 1000, 1000, "the viewer needs an 8,000-byte bitmap and 1,000-byte screen and colors"},
        {"screen 1001", plan, 3, 8000, 1001, 1000, "the viewer needs an 8,000-byte bitmap and 1,000-byte screen and colors"},
        {"colors 999", plan, 3, 8000, 1000, 999, "the viewer needs an 8,000-byte bitmap and 1,000-byte screen and colors"},
        {"no handlers", {}, 3, 8000, 1000, 1000, "the raster code has no frame start"},
        {"next out of range", with_next(1, 2), 3, 8000, 1000, 1000, "raster handler 1's next (2) isn't there"},
        {"the first such next", [&] { auto h = with_next(1, 5); h[0].next = 9; return h; }(), 3, 8000, 1000, 1000,
         "raster handler 0's next (9) isn't there"},
        {"next of itself builds", with_next(1, 1)},
        {"wake's next at line 41", with_line(1, 41), 3, 8000, 1000, 1000,
         "raster handler 1's line (41) is before the PAL wake's end"},
        {"wake's next at line 42", with_line(1, 42)},
        {"top-border Y 41", with_top_y(41), 3, 8000, 1000, 1000, "a sprite's Y (41) is above the PAL wake's line"},
        {"top-border Y 42", with_top_y(42)},
        {"Y 56 is not top-border: line 41 builds", [&] { auto h = with_top_y(56); h[1].line = 41; return h; }()},
        {"a sprite off at the frame start is not top-border", [&] { auto h = with_top_y(10); h[0].writes.back().value = 2; return h; }()},
    };
    const Picture picture;
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These buffers hold zeros, as just their lengths matter here. They live until the end of
        // the round because `in` merely points at them.
        std::vector<SpriteBlock> blocks(c.blocks);
        std::vector<std::uint8_t> bitmap(c.bitmap), screen(c.screen), colors(c.colors);
        SpriteViewerInput in = picture.input(c.handlers, true);
        in.blocks = blocks;
        in.bitmap = bitmap;
        in.screen = screen;
        in.colors = std::span<const std::uint8_t>(colors);
        const auto program = build_sprite_viewer(in, true);
        if (c.error.empty()) {
            ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());
            // With no blocks the sprite segment is left out altogether, not kept as an empty one.
            EXPECT_EQ(program->segments.size(), c.blocks == 0 ? 4u : 5u);
            if (c.blocks == 112) {
                // Two bytes of load address, then everything from $0801 to the bitmap's end, $6000
                // + 8,000 = $7F40.
                EXPECT_EQ(program->prg.size(), 2u + 0x7F40 - 0x0801);
            }
        } else {
            ASSERT_FALSE(program.has_value());
            EXPECT_EQ(program.error(), EngineError::message(c.error));
        }
    }
}

// A handler long enough that the code ends exactly at $4000 builds; three bytes more fail.
TEST(SpriteViewer, CodeMayEndAtTheScreen) {
    const Picture picture;
    // Makes a single handler with `different` writes of alternating value, then `same` more that
    // repeat the last value. For 3 and 2 the values are 0, 1, 0, 0, 0.
    auto build = [&](std::size_t different, std::size_t same) {
        std::vector<RasterInterrupt> handlers = {{{}, 0, 251}};
        for (std::size_t i = 0; i < different; ++i) handlers[0].writes.push_back(put(static_cast<std::uint8_t>(i % 2), 0xD020));
        // (different + 1) % 2 equals the value of index different - 1, the last one written above,
        // so A still holds it and each of these writes is a bare `sta`.
        for (std::size_t i = 0; i < same; ++i) handlers[0].writes.push_back(put(static_cast<std::uint8_t>((different + 1) % 2), 0xD020));
        return build_sprite_viewer(picture.input(handlers, true), true);
    };
    const auto base = build(1, 0); // one write: lda #, sta = 5 bytes
    ASSERT_TRUE(base.has_value());
    // The first address after the code segment, which includes the color table since the picture
    // is multicolor.
    const std::size_t end = 0x080D + sprite_code_of(*base).bytes.size();
    // Writes alternating in value take 5 bytes each, repeats 3 (the load is kept).
    std::size_t room = 0x4000 - end, different = 0;
    // Repeats fill steps of 3, so the rest must divide by 3. Taking away 5 turns a remainder of 1
    // into 2 and a 2 into 0, so at most two rounds are needed: 100, 95, 90.
    while (room % 3 != 0) {
        room -= 5;
        ++different;
    }
    // The 1 is the write already counted in `base`.
    const auto exact = build(1 + different, room / 3);
    ASSERT_TRUE(exact.has_value()) << engine_error_display(exact.error());
    // The end is exclusive: $3FFF is the last byte used, and the screen begins right behind it.
    EXPECT_EQ(0x080D + sprite_code_of(*exact).bytes.size(), 0x4000u);
    // One more repeat adds a three-byte `sta`, which moves the end to the $4003 named in the
    // error.
    const auto over = build(1 + different, room / 3 + 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), EngineError::message("the viewer's code reaches $4003, past the screen at $4000"));
}

TEST(SpriteViewer, TopBorderSprites) {
    struct Case {
        const char* name;
        std::vector<RegWrite> writes;
        // The mask of enabled sprites in the top border, then the whole $D015 value they are
        // enabled with; empty when there are none.
        std::optional<TopBorderSprites> top;
    };
    // The last write to a register decides, both for Y and for $D015. In the case of a Y never
    // written, slot 0 is enabled but has no known Y, so the mask is 2 while the enable value stays
    // 3. A wait for line $80 must not be taken for a value.
    const Case cases[] = {
        {"Y 55 enabled", {put(55, 0xD001), put(1, 0xD015)}, TopBorderSprites{1, 1}},
        {"Y 56 is below the border", {put(56, 0xD001), put(1, 0xD015)}, std::nullopt},
        {"the last $D015 counts", {put(50, 0xD003), put(2, 0xD015), put(1, 0xD015)}, std::nullopt},
        {"a Y never written", {put(50, 0xD003), put(3, 0xD015)}, TopBorderSprites{2, 3}},
        {"the last Y counts", {put(50, 0xD00F), put(60, 0xD00F), put(0x80, 0xD015)}, std::nullopt},
        {"waits are skipped", {put(50, 0xD00F), wait(0x80), put(0xC0, 0xD015)}, TopBorderSprites{0x80, 0xC0}},
        {"no enable", {put(50, 0xD001)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second handler also has an enabled sprite at Y 10, which must not show in the
        // result, because the frame's first handler alone is looked at.
        const std::vector<RasterInterrupt> handlers = {{c.writes, 0, 251}, {{put(10, 0xD001), put(1, 0xD015)}, 0, 100}};
        EXPECT_EQ(top_border_sprite_mask(handlers), c.top);
    }
    EXPECT_EQ(top_border_sprite_mask({}), std::nullopt);

    const std::vector<RegWrite> writes = {put(70, 0xD001), put(3, 0xD015), put(44, 0xD003), put(3, 0xD015),
                                          put(2, 0xD015), put(43, 0xD003), put(30, 0xD005)};
    // Takes the sprites of mask 2 out of the $D015 writes whose value is 3: each becomes 3 with
    // bit 1 cleared, so 1. The write of 2 differs from 3 and stays, as do writes to other
    // registers.
    EXPECT_EQ(hold_top_border_sprites(writes, 3, 2),
              (std::vector<RegWrite>{put(70, 0xD001), put(1, 0xD015), put(44, 0xD003), put(1, 0xD015), put(2, 0xD015),
                                     put(43, 0xD003), put(30, 0xD005)}));
    // The smallest of all Y values written for the masked slots, not the last one: slot 1 gets 44
    // and then 43. The 30 belongs to slot 2 and is ignored.
    EXPECT_EQ(lowest_top_border_y(writes, 2), 43);
    // No top-border limit applies here, so 70 is returned as it is.
    EXPECT_EQ(lowest_top_border_y(writes, 1), 70);
    EXPECT_EQ(lowest_top_border_y(writes, 0x80), std::nullopt);

    const std::vector<RasterInterrupt> chain = {{{}, 2, 251}, {{}, 0, 90}, {{}, 1, 80}, {{}, 0, 120}};
    // Handlers whose successor is h0, found by their links and not by position or line. h3 counts
    // although no handler leads to it.
    EXPECT_EQ(frame_end_handlers(chain), (std::vector<std::size_t>{1, 3}));
    // The line and label of the handler that h0 leads to, here h2 at 80, and not simply the next
    // entry in the list.
    EXPECT_EQ(frame_start_next(chain), (std::pair<std::uint8_t, std::string>{80, "h2"}));
    // Nothing follows a handler that leads to itself, so there is no line or vector to set.
    EXPECT_EQ(frame_start_next(std::vector<RasterInterrupt>{{{}, 0, 251}}), std::nullopt);
    EXPECT_TRUE(sprite_block_labels(0).empty());
}

} // namespace
} // namespace vardello
