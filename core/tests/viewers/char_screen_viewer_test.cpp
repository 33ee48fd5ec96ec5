/*
 * Builds C64 programs that show a map of characters, in the hires, multicolor and extended color
 * modes, and checks what they contain and what they show. Each test gets its data from input_of,
 * whose kind of 0, 1 or 2 picks the mode in that order. One test compares segments, listing and
 * texts with expected ones. Another runs the .prg in the emulator until it idles, draws the screen
 * from the emulator's memory and works out the pixels of a cell from the input. The last changes
 * one thing in a good input and expects the refusal.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "da65_listing.hpp"
#include "listing_text.hpp"
#include "prg/emu.hpp"
#include "vic_char_screen.hpp"
#include "viewers/char_screen_viewer.hpp"

namespace vardello {
namespace {

// A 6 × 3 map over a charset whose glyph n has the bits of n in each row.
CharScreenViewerInput input_of(std::uint8_t kind, std::size_t columns = 6, std::size_t rows = 3) {
    CharScreenViewerInput in;
    // In extended color mode two bits of the screen code pick the background, which leaves six for
    // the glyph: 64 glyphs.
    const std::size_t glyphs = kind == 2 ? 64 : 256;
    for (std::size_t g = 0; g < glyphs; ++g)
        for (std::size_t r = 0; r < 8; ++r) in.charset.push_back(static_cast<std::uint8_t>(g ^ (r * 0x11)));
    for (std::size_t i = 0; i < columns * rows; ++i) {
        // Kind 2 puts the background number above the glyph number: cell 5 is 5 | 1 << 6 = 69. The
        // other kinds count up from 7 and wrap at 256. In the small map no cell equals the blank
        // glyph 5, so map and surroundings can be told apart.
        in.map.push_back(static_cast<std::uint8_t>(kind == 2 ? (i % 64) | (i % 4) << 6 : 7 + i));
        // Bit 3 of a cell's color is what makes the VIC draw that cell in multicolor, so kind 1
        // uses only 8 to 15.
        in.colors.push_back(static_cast<std::uint8_t>(kind == 1 ? 8 + i % 8 : (i * 3) % 16));
    }
    in.columns = columns;
    in.rows = rows;
    // The first shared color serves as both border and background. Its high nybble is there to be
    // dropped: $16 appears in the code as $06.
    in.shared = {0x16, 2, 3, 4};
    in.blank = 5;
    in.kind = kind;
    return in;
}

std::vector<std::string> expected_listing(std::uint8_t kind) {
    std::vector<std::string> lines = {
        "start:", "; the ROMs and the interrupts off, the VIC on bank 1, the display blanked",
        "sei", "lda #$0B", "sta $D011",
        "lda #<rti", "sta $FFFA", "lda #>rti", "sta $FFFB", "lda #<rti", "sta $FFFE", "lda #>rti", "sta $FFFF",
        "lda #$35", "sta $01", "lda #$7F", "sta $DC0D", "sta $DD0D", "lda $DC0D", "lda $DD0D",
        "lda #$00", "sta $D015", "sta $D01A", "sta $D017", "sta $D01D", "sta $D01B",
        "lda #$FF", "sta $D019", "lda $DD02", "ora #$03", "sta $DD02", "lda $DD00", "and #$FC", "ora #$02", "sta $DD00",
        "; the charset at $4800, the colors",
        "lda #$02", "sta $D018", kind == 1 ? "lda #$18" : "lda #$08", "sta $D016", "lda #$06", "sta $D020",
        "lda #$06", "sta $D021",
    };
    // The extra background registers are written only where the mode reads them: two for
    // multicolor, and a third for extended color.
    if (kind != 0)
        for (const char* l : {"lda #$02", "sta $D022", "lda #$03", "sta $D023"}) lines.push_back(l);
    if (kind == 2)
        for (const char* l : {"lda #$04", "sta $D024"}) lines.push_back(l);
    // The colors are a segment of their own here, so the copy loop reads fixed addresses 250 bytes
    // apart, $5000 to $52EE, instead of a label.
    for (const char* l : {"; color RAM from $5000, 250 bytes at a time", "ldx #$00", "copy:", "lda $5000,x", "sta $D800,x",
                          "lda $50FA,x", "sta $D8FA,x", "lda $51F4,x", "sta $D9F4,x", "lda $52EE,x", "sta $DAEE,x", "inx",
                          "cpx #$FA", "bne copy", "vb:", "lda $D011", "bpl vb"})
        lines.push_back(l);
    // $5B is $1B with bit 6 set, the extended color mode.
    lines.push_back(kind == 2 ? "lda #$5B" : "lda #$1B");
    for (const char* l : {"sta $D011", "; the picture shows: code of your own can run here instead", "main:", "jmp main",
                          "rti:", "rti"})
        lines.push_back(l);
    return lines;
}

TEST(CharScreenViewer, ProgramsOfTheThreeKinds) {
    for (const std::uint8_t kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        const CharScreenViewerInput in = input_of(kind);
        const auto program = build_char_screen_viewer(in);
        ASSERT_TRUE(program) << engine_error_display(program.error());
        ASSERT_EQ(program->segments.size(), 5u);
        const CodeBody& code = std::get<CodeBody>(program->segments[1].body);
        EXPECT_EQ(testing::listing_text(code.code), expected_listing(kind));
        // da65 reads the instructions of the listing back from the bytes.
        EXPECT_EQ(testing::disassemble_from_080d(code.bytes, code.bytes.size()), testing::resolved_instructions(code.code));

        const std::size_t glyphs = kind == 2 ? 64 : 256;
        const char* charset_note[] = {
            "hires characters: a glyph's 1 bits the cell's color, its 0 bits $D021",
            "multicolor characters: two bits a wide pixel, %00 $D021, %01 $D022, %10 $D023, %11 the cell's color",
            "ECM characters: a glyph's 1 bits the cell's color, its 0 bits the background its screen code's bits 6-7 pick "
            "($D021-$D024)"};
        struct Expected {
            const char* name;
            std::uint16_t address;
            std::string note;
            std::size_t per_line;
        };
        // The place in the screen's note is half of what the map leaves free: (40 - 6) / 2 = 17
        // columns and (25 - 3) / 2 = 11 rows.
        const Expected expected[] = {
            {"basic", 0x0801, "the BASIC line: 10 SYS 2061", 0},
            {"code", 0x080D, "the viewer", 0},
            {"screen", 0x4000,
             fmt::format("the screen: the map (a screen code a cell, 6 x 3{}) centered at column 17, row 11; around it "
                         "the blank glyph 5",
                         kind == 2 ? ": the glyph in bits 0-5, the background register in bits 6-7" : ""),
             40},
            {"charset", 0x4800, fmt::format("{} glyphs, 8 bytes each: {}", glyphs, charset_note[kind]), 8},
            {"colors", 0x5000,
             fmt::format("color RAM for the screen, copied to $D800 (a byte a cell{})", kind == 1 ? ": bit 3 set, multicolor" : ""),
             40},
        };
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(program->segments[i].name, expected[i].name);
            EXPECT_EQ(program->segments[i].address, expected[i].address);
            EXPECT_EQ(program->segments[i].note, expected[i].note);
            // BASIC and code have no line length, so the zeros in their rows are never compared.
            if (const auto* d = std::get_if<DataBody>(&program->segments[i].body)) {
                EXPECT_EQ(d->per_line, expected[i].per_line);
            }
        }
        const auto& screen = std::get<DataBody>(program->segments[2].body).bytes;
        const auto& charset = std::get<DataBody>(program->segments[3].body);
        const auto& colors = std::get<DataBody>(program->segments[4].body).bytes;
        EXPECT_EQ(charset.bytes, in.charset);
        ASSERT_EQ(charset.labels.size(), glyphs);
        // A label covers the 8 bytes of one glyph, and numbering starts at 0, so the last is one
        // less than the count.
        EXPECT_EQ(charset.labels.back(), (DataLabel{8, fmt::format("glyph {}", glyphs - 1)}));
        ASSERT_EQ(screen.size(), 1000u);
        EXPECT_EQ(screen[0], 5);
        EXPECT_EQ(screen[11 * 40 + 17], in.map[0]);
        // The map's last cell, index 17, lands on row 11 + 2 and column 17 + 5; the column after
        // it is blank again.
        EXPECT_EQ(screen[13 * 40 + 22], in.map[17]);
        EXPECT_EQ(screen[13 * 40 + 23], 5);
        // Cells around the map are black, but with bit 3 set in multicolor, so the blank glyph is
        // drawn in the same mode as the map.
        EXPECT_EQ(colors[0], kind == 1 ? 8 : 0);
        // One row down and one column in is index 1 × 6 + 1 = 7 of the map's colors.
        EXPECT_EQ(colors[12 * 40 + 18], in.colors[7]);

        const std::vector<std::string> facts = {
            "$01 = $35: BASIC and the KERNAL switched out (RAM under them), I/O in.",
            "The IRQ and NMI vectors ($FFFE, $FFFA: RAM under the KERNAL) point at `rti`; no CIA or VIC interrupts, no "
            "sprites.",
            fmt::format("VIC bank 1 ($DD00 bits 0-1 %10): the screen at $4000, the charset at $4800 ($D018 = $02); "
                        "$D011 = {}, $D016 = {}.",
                        kind == 2 ? "$5B" : "$1B", kind == 1 ? "$18" : "$08"),
            "No zero page but $01. Nothing is timed: any C64, PAL or NTSC.",
            "It never returns: it ends in `main`, a jmp to itself.",
        };
        EXPECT_EQ(program->facts, facts);
        EXPECT_EQ(program->notes, (std::vector<MemoryNote>{{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}}));
        EXPECT_EQ(program->depends, "the screen, charset and colors blocks; the shared colors and the mode are immediates "
                                    "in the code (the same code for any picture of the same mode and colors)");
    }
}

// Run in the emulator, the program shows the map centred with the blank glyph around it, as a
// VIC-II draws it from memory.
TEST(CharScreenViewer, RunsAndShowsItsScreen) {
    for (const std::uint8_t kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        CharScreenViewerInput in = input_of(kind, 40, 25);
        // A 40 × 25 map fills the screen: no cell shows the blank glyph.
        const auto program = build_char_screen_viewer(in);
        ASSERT_TRUE(program);
        // The glyph numbers wrap in a map this large, so 5 can occur in it: three times for kinds
        // 0 and 1, never for kind 2. Equal counts show that nothing was added.
        EXPECT_EQ(std::count(std::get<DataBody>(program->segments[2].body).bytes.begin(),
                             std::get<DataBody>(program->segments[2].body).bytes.end(), in.blank),
                  std::count(in.map.begin(), in.map.end(), in.blank));
        Emu6502 emu = emu_new(VideoStandard::pal);
        emu_load_prg(emu, program->prg);
        // The cap keeps a program that never settles from hanging the test; the assert after the
        // loop then fails.
        for (int i = 0; i < 1000000 && !emu_is_idle(emu); ++i) emu_step(emu);
        ASSERT_TRUE(emu_is_idle(emu));
        std::string why;
        const auto shown = testing::render_vic_char_screen(testing::vic_memory_of(emu), &why);
        ASSERT_TRUE(shown) << why;
        EXPECT_EQ(shown->border, 6);
        // Cell (3, 2) of the map: its glyph's row 1 and its colour.
        const std::size_t cell = 2 * 40 + 3;
        // Cell 83. In kinds 0 and 1 the code is 7 + 83 = 90; in kind 2 it is 19 | 3 << 6 = 211,
        // glyph 19 over background 3.
        const std::uint8_t code = in.map[cell];
        const std::uint8_t row1 = in.charset[(kind == 2 ? code & 63 : code) * 8 + 1];
        const std::uint8_t colour = in.colors[cell] & 15;
        for (std::size_t x = 0; x < 8; ++x) {
            std::uint8_t expected = 0;
            if (kind == 1) {
                // Two bits make a double-width pixel, the leftmost in the top bits. Row 1 of glyph
                // 90 is $5A ^ $11 = $4B, the pairs 01 00 10 11, so this one row tries all four
                // sources and gives 2, 6, 3 and 3. The last is the cell's color 11 without its
                // mode bit.
                const unsigned pair = row1 >> (6 - 2 * (x / 2)) & 3u;
                const std::uint8_t shared[3] = {6, 2, 3};
                expected = pair == 3 ? colour & 7 : shared[pair];
            } else {
                // In kind 2 the row is $13 ^ $11 = $02: only x = 6 shows the cell's color 9, and
                // the rest show background 3, which is color 4.
                const std::uint8_t bg = kind == 2 ? std::array<std::uint8_t, 4>{6, 2, 3, 4}[code >> 6] : 6;
                expected = (row1 >> (7 - x) & 1u) ? colour : bg;
            }
            EXPECT_EQ(shown->pixels.at(3 * 8 + x, 2 * 8 + 1), expected) << x;
        }
    }
}

TEST(CharScreenViewer, Refusals) {
    const std::string size = "a character viewer shows 1 to 40 cells across, 1 to 25 down";
    struct Case {
        CharScreenViewerInput in;
        std::string error;
    };
    std::vector<Case> cases;
    // The map and colors are made to fit these sizes, so the size alone is at fault. Each pair is
    // just outside one limit.
    for (const auto& [columns, rows] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {41, 1}, {1, 0}, {1, 26}})
        cases.push_back({input_of(0, columns, rows), size});
    // 17 bytes for 18 cells. A map or color block that doesn't match the size gets the same
    // message as a bad size.
    CharScreenViewerInput short_map = input_of(0);
    short_map.map.pop_back();
    cases.push_back({short_map, size});
    CharScreenViewerInput short_colors = input_of(0);
    short_colors.colors.pop_back();
    cases.push_back({short_colors, size});
    CharScreenViewerInput ecm_big = input_of(2);
    // The charset must match the mode exactly: too many glyphs for extended color are refused just
    // as too few for multicolor are below.
    ecm_big.charset.resize(2048);
    cases.push_back({ecm_big, "a charset of 64 glyphs is 512 bytes"});
    CharScreenViewerInput mc_small = input_of(1);
    mc_small.charset.resize(512);
    cases.push_back({mc_small, "a charset of 256 glyphs is 2048 bytes"});
    for (const Case& c : cases) {
        const auto program = build_char_screen_viewer(c.in);
        ASSERT_FALSE(program);
        EXPECT_EQ(program.error(), EngineError::message(c.error));
    }
}

} // namespace
} // namespace vardello
