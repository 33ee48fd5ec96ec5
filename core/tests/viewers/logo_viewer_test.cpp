/*
 * Builds C64 programs that show a logo made of charset glyphs, in extended color or plain
 * character mode, and checks their contents and limits. Both tests start from input_of and hand
 * its result, changed or not, to build_charset_logo_viewer. The first compares the code, segments
 * and texts in each mode. The second checks where logos of the smallest and largest size land,
 * then runs a table of inputs at and just past each limit, where an empty error text means that
 * the program must build.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "da65_listing.hpp"
#include "listing_text.hpp"
#include "viewers/logo_viewer.hpp"

namespace vardello {
namespace {

LogoViewerInput input_of(bool ecm, std::size_t columns = 5, std::size_t rows = 3, std::size_t glyphs = 64) {
    LogoViewerInput in;
    for (std::size_t i = 0; i < glyphs * 8; ++i) in.charset.push_back(static_cast<std::uint8_t>(i * 7));
    // Numbers stay below 60, so the map is valid in extended color mode, which has 64 glyphs, and
    // leaves a few numbers free that no cell uses.
    for (std::size_t i = 0; i < columns * rows; ++i) in.map.push_back(static_cast<std::uint8_t>(i % 60));
    in.columns = columns;
    in.rows = rows;
    in.fill = 9;
    // The three colors carry a high nybble that must not reach the code: $12, $31 and $4E become
    // $02, $01 and $0E in the listing.
    in.ink = 0x12;
    in.background = 0x31;
    in.border = 0x4E;
    in.ecm = ecm;
    return in;
}

TEST(LogoViewer, ProgramInEitherMode) {
    for (const bool ecm : {true, false}) {
        SCOPED_TRACE(ecm);
        const LogoViewerInput in = input_of(ecm);
        const auto program = build_charset_logo_viewer(in);
        ASSERT_TRUE(program) << engine_error_display(program.error());
        ASSERT_EQ(program->segments.size(), 4u);
        const CodeBody& code = std::get<CodeBody>(program->segments[1].body);
        const std::vector<std::string> listing = testing::listing_text(code.code);
        // The set-up after the shared start block, the ink fill and the mode switch.
        const std::vector<std::string> tail = {
            "; the charset at $4800, the colors",
            "lda #$02", "sta $D018", "lda #$08", "sta $D016", "lda #$0E", "sta $D020",
            "lda #$01", "sta $D021", "lda #$01", "sta $D022", "lda #$01", "sta $D023", "lda #$01", "sta $D024",
            "; color RAM: all ink", "lda #$02", "ldx #$00", "fill:", "sta $D800,x", "sta $D8FA,x", "sta $D9F4,x",
            "sta $DAEE,x", "inx", "cpx #$FA", "bne fill",
            "vb:", "lda $D011", "bpl vb", ecm ? "lda #$5B" : "lda #$1B", "sta $D011",
            "; the logo shows: code of your own can run here instead", "main:", "jmp main", "rti:", "rti"};
        // Guards the subtraction below, which would step before the start of a shorter listing.
        ASSERT_GT(listing.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(listing.end() - static_cast<std::ptrdiff_t>(tail.size()), listing.end()), tail);
        EXPECT_EQ(listing.front(), "start:");
        // da65 reads the listing's instructions back from the bytes.
        EXPECT_EQ(testing::disassemble_from_080d(code.bytes, code.bytes.size()), testing::resolved_instructions(code.code));

        EXPECT_EQ(program->segments[2].name, "screen");
        EXPECT_EQ(program->segments[2].address, 0x4000);
        EXPECT_EQ(program->segments[2].note,
                  "the screen: the map (a glyph number a cell, 5 x 3) centered at column 17, row 11; around it glyph 9");
        const auto& screen = std::get<DataBody>(program->segments[2].body);
        ASSERT_EQ(screen.bytes.size(), 1000u);
        EXPECT_EQ(screen.per_line, 40u);
        // The logo is 5 wide, and half of the 35 free columns rounds down to 17, so one more
        // column stays free on the right. Columns 16 and 22 are the fill glyph on either side, and
        // map[14] is the logo's last cell, at column 17 + 4 and row 11 + 2.
        EXPECT_EQ(screen.bytes[11 * 40 + 16], 9);
        EXPECT_EQ(screen.bytes[11 * 40 + 17], in.map[0]);
        EXPECT_EQ(screen.bytes[13 * 40 + 21], in.map[14]);
        EXPECT_EQ(screen.bytes[13 * 40 + 22], 9);
        EXPECT_EQ(program->segments[3].name, "charset");
        EXPECT_EQ(program->segments[3].address, 0x4800);
        EXPECT_EQ(program->segments[3].note,
                  "64 glyphs, 8 bytes each (a byte a row, bit 7 the leftmost pixel: 1 ink, 0 the letter's color)");
        const auto& charset = std::get<DataBody>(program->segments[3].body);
        EXPECT_EQ(charset.bytes, in.charset);
        EXPECT_EQ(charset.per_line, 8u);
        ASSERT_EQ(charset.labels.size(), 64u);
        // A label for each glyph, 8 bytes long and numbered from 0.
        EXPECT_EQ(charset.labels[63], (DataLabel{8, "glyph 63"}));

        const std::vector<std::string> facts = {
            "$01 = $35: BASIC and the KERNAL switched out (RAM under them), I/O in.",
            "The IRQ and NMI vectors ($FFFE, $FFFA: RAM under the KERNAL) point at `rti`; no CIA or VIC interrupts, no "
            "sprites.",
            fmt::format("VIC bank 1 ($DD00 bits 0-1 %10): the screen at $4000, the charset at $4800 ($D018 = $02); {}.",
                        ecm ? "extended color mode ($D011 = $5B)" : "character mode ($D011 = $1B)"),
            "No zero page but $01. Nothing is timed: any C64, PAL or NTSC.",
            "It never returns: it ends in `main`, a jmp to itself.",
        };
        EXPECT_EQ(program->facts, facts);
        EXPECT_EQ(program->notes, (std::vector<MemoryNote>{{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}}));
        EXPECT_EQ(program->depends, "the screen and charset blocks; the colors and the mode are immediates in the code "
                                    "(the same code for any logo of the same mode and colors)");
    }
}

TEST(LogoViewer, PlacementAndValidation) {
    // A 1 × 1 logo sits at column 19, row 12; 40 × 25 leaves no cell to the fill glyph.
    const auto one = build_charset_logo_viewer(input_of(true, 1, 1));
    ASSERT_TRUE(one);
    // Its only cell is glyph 0 and the fill is 9, so the 0 found there can only come from the map.
    EXPECT_EQ(std::get<DataBody>(one->segments[2].body).bytes[12 * 40 + 19], 0);
    LogoViewerInput whole = input_of(true, 40, 25);
    // The map uses no 63, so a single fill cell would break the comparison with it.
    whole.fill = 63;
    const auto full = build_charset_logo_viewer(whole);
    ASSERT_TRUE(full);
    EXPECT_EQ(std::get<DataBody>(full->segments[2].body).bytes, whole.map);

    const std::string size = "a charset logo viewer shows 1 to 40 cells across, 1 to 25 down";
    const std::string charset = "a charset is up to 256 glyphs of 8 bytes";
    const std::string ecm64 = "an ECM charset has 64 glyphs";
    struct Case {
        const char* what;
        LogoViewerInput in;
        std::string error; // empty: it builds
    };
    std::vector<Case> cases;
    // Each pair breaks one limit, with a map that fits the stated size.
    for (const auto& [columns, rows] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {41, 1}, {1, 0}, {1, 26}})
        cases.push_back({"size", input_of(true, columns, rows), size});
    LogoViewerInput short_map = input_of(false);
    // 14 bytes for 15 cells: a map that doesn't match its size is reported as a bad size.
    short_map.map.pop_back();
    cases.push_back({"a short map", short_map, size});
    // 256 glyphs of 8 bytes are the most allowed, and this input is exactly that; the next has one
    // byte more.
    cases.push_back({"2,048 bytes", input_of(false, 5, 3, 256), ""});
    LogoViewerInput long_charset = input_of(false, 5, 3, 256);
    long_charset.charset.push_back(0);
    cases.push_back({"2,049 bytes", long_charset, charset});
    LogoViewerInput odd = input_of(false);
    // Well under the upper limit, but 125 glyphs take 1,000 bytes, so one byte is left over: the
    // length must be a multiple of 8.
    odd.charset.resize(1001);
    cases.push_back({"1,001 bytes", odd, charset});
    for (const bool ecm : {true, false}) {
        LogoViewerInput map64 = input_of(ecm);
        // 64 is the first number that needs bit 6, which selects a background in extended color
        // mode, so it is refused there for map and fill alike. Character mode takes it although
        // this charset ends at glyph 63: numbers aren't checked against the charset's length.
        map64.map[4] = 64;
        cases.push_back({"a map byte of 64", map64, ecm ? ecm64 : ""});
        LogoViewerInput fill64 = input_of(ecm);
        fill64.fill = 64;
        cases.push_back({"a fill glyph of 64", fill64, ecm ? ecm64 : ""});
    }
    // An empty charset builds, even with a map that names glyphs.
    LogoViewerInput empty = input_of(true);
    empty.charset.clear();
    cases.push_back({"an empty charset", empty, ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto program = build_charset_logo_viewer(c.in);
        if (c.error.empty()) {
            ASSERT_TRUE(program) << engine_error_display(program.error());
            // A program that was built has no error to compare.
            continue;
        }
        ASSERT_FALSE(program);
        EXPECT_EQ(program.error(), EngineError::message(c.error));
    }
    // Builds the empty case again to look inside: the charset segment stays in its place with no
    // bytes and no labels, and its note counts 0 glyphs.
    const auto bare = build_charset_logo_viewer(empty);
    ASSERT_TRUE(bare);
    const auto& segment = bare->segments[3];
    EXPECT_EQ(segment.name, "charset");
    EXPECT_TRUE(std::get<DataBody>(segment.body).bytes.empty());
    EXPECT_TRUE(std::get<DataBody>(segment.body).labels.empty());
    EXPECT_EQ(segment.note, "0 glyphs, 8 bytes each (a byte a row, bit 7 the leftmost pixel: 1 ink, 0 the letter's color)");
}

} // namespace
} // namespace vardello
