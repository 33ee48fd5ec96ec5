// The sprite sheet viewer: its geometry, its bytes against a listing written by hand for acme,
// and its raster timing in the emulator on PAL and NTSC.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "prg/emu.hpp"
#include "viewers/sheet_viewer.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;

// A sheet whose block V is filled with the byte V + 1 (its last byte 0).
struct Sheet {
    // The input is set from these two vectors, so a sheet is kept in a variable for as long as its
    // input is used.
    std::vector<SpriteBlock> blocks;
    std::vector<std::uint8_t> colours;
    SheetViewerInput input;

    Sheet(std::size_t columns, std::size_t rows) {
        for (std::size_t v = 0; v < columns * rows; ++v) {
            SpriteBlock b;
            // With at most 72 blocks the fill runs from 1 to 72, so no block looks like the zero
            // padding and no two look the same. A sprite uses 63 of its 64 bytes; the last is left
            // at 0.
            b.fill(static_cast<std::uint8_t>(v + 1));
            b[63] = 0;
            blocks.push_back(b);
        }
        // The set upper nybble must be dropped by the viewer: column 0's $15 has to arrive in
        // $D027 as 5, just as $FA below arrives in $D025 as 10.
        for (std::size_t c = 0; c < columns; ++c) colours.push_back(static_cast<std::uint8_t>(0x10 | (c + 5)));
        input.blocks = blocks;
        input.colours = colours;
        input.columns = columns;
        input.rows = rows;
        input.sprite_colour_1 = 0xFA;
        input.sprite_colour_2 = 13;
        input.background = 6;
    }
};

const DataBody& data_of(const ProgramSegment& s) { return std::get<DataBody>(s.body); }

// The memory after the start-up, when the program first idles in `main`.
Emu6502 started(const C64Program& program) {
    Emu6502 e = emu_new(VideoStandard::pal);
    emu_load_prg(e, program.prg);
    // Idle is the jmp to itself that follows the whole start-up. The step limit ends the loop for
    // a program that never gets there, and the expectation then reports it.
    for (int i = 0; i < 100000 && !emu_is_idle(e); ++i) emu_step(e);
    EXPECT_TRUE(emu_is_idle(e));
    return e;
}

TEST(SheetViewer, Geometry) {
    struct Case {
        std::size_t columns, rows;
        std::uint32_t top, y0, x0, x_last;
        std::uint8_t high_bits;
    };
    // Sprites are 24 pixels wide and the visible area starts at x = 24, so eight columns begin at
    // 24 + (320 - 192) / 2 = 88. The eighth is at 88 + 7 * 24 = 256, past what a byte holds: its
    // register gets 0 and bit 7 of $D010 is set, hence $80.
    for (const Case c : {Case{1, 1, 89, 139, 172, 172, 0x00}, Case{8, 1, 89, 139, 88, 256, 0x80},
                         Case{2, 9, 6, 56, 160, 184, 0x00}, Case{8, 9, 6, 56, 88, 256, 0x80}}) {
        SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows);
        const SheetGeometry g = sheet_geometry(c.columns, c.rows);
        EXPECT_EQ(g.top, c.top);
        EXPECT_EQ(g.row_y(0), c.y0);
        EXPECT_EQ(g.column_x(0), c.x0);
        EXPECT_EQ(g.column_x(c.columns - 1), c.x_last);
        const Sheet sheet(c.columns, c.rows);
        const auto program = build_sprite_sheet_viewer(sheet.input);
        ASSERT_TRUE(program) << engine_error_display(program.error());
        const Emu6502 e = started(*program);
        EXPECT_EQ(e.vic[0x10], c.high_bits);
        EXPECT_EQ(e.vic[0x15], (1u << c.columns) - 1);
        EXPECT_EQ(e.vic[0x1C], (1u << c.columns) - 1);
        for (std::size_t k = 0; k < c.columns; ++k) {
            EXPECT_EQ(e.vic[2 * k], g.column_x(k) & 0xFF);
            EXPECT_EQ(e.vic[2 * k + 1], c.y0);
            EXPECT_EQ(e.vic[0x27 + k], 5 + k);
        }
        EXPECT_EQ(e.vic[0x25], 10);
        // One screen a row, the blocks in slot V + V / 15, each row's pointers at +$3F8.
        ASSERT_EQ(program->segments.size(), 2 + c.rows);
        for (std::size_t r = 0; r < c.rows; ++r) {
            const ProgramSegment& s = program->segments[2 + r];
            EXPECT_EQ(s.name, fmt::format("sprites_{}", r));
            EXPECT_EQ(s.address, 0x4000 + 1024 * r);
            ASSERT_EQ(data_of(s).bytes.size(), 1024u);
            ASSERT_EQ(data_of(s).labels.size(), 16u);
            EXPECT_EQ(data_of(s).labels[15].name,
                      fmt::format("(unused), then sprite row {}'s pointers at +$3F8 ($D018 = ${:02X} shows them)", r,
                                  r * 16 + 2));
            for (std::size_t k = 0; k < c.columns; ++k) {
                const std::size_t v = r * c.columns + k;
                // The last 64 bytes of each 1 KB screen hold the sprite pointers, so slot 15 of
                // every 16 is left out. Without the V / 15, sprite 15's block would overwrite the
                // pointers of row 0.
                const std::size_t slot = v + v / 15;
                EXPECT_EQ(e.ram[0x4000 + 1024 * r + 0x3F8 + k], slot);
                EXPECT_EQ(e.ram[0x4000 + 64 * slot], v + 1);
                EXPECT_EQ(e.ram[0x4000 + 64 * slot + 63], 0);
            }
        }
        // Nine screens of 1 KB end at $4000 + 9 * 1024 - 1 = $63FF.
        EXPECT_EQ(program->segments.back().address + 1023, c.rows == 9 ? 0x63FF : 0x4000 + 1024 * c.rows - 1);
    }
}

// A segment's name goes with the pointers it holds, not with its blocks, which are packed by slot.
// Sprite 14 belongs to row 1 but lies in the first segment, and all 72 blocks fit into the first
// five: slot 75 is 71 + 71 / 15.
TEST(SheetViewer, SeventyTwoBlocks) {
    const Sheet sheet(8, 9);
    const auto program = build_sprite_sheet_viewer(sheet.input);
    ASSERT_TRUE(program);
    EXPECT_EQ(sheet_block_slot(15), 16u);
    EXPECT_EQ(sheet_block_slot(71), 75u);
    const Emu6502 e = started(*program);
    // Sprite 15 is row 1, column 7; sprite 71 row 8, column 7.
    EXPECT_EQ(e.ram[0x4400 + 0x3F8 + 7], 16);
    EXPECT_EQ(e.ram[0x6000 + 0x3F8 + 7], 75);
    EXPECT_EQ(data_of(program->segments[3]).labels[0].name, "sprite 15 (row 1, column 7): block 16");
    EXPECT_EQ(data_of(program->segments[6]).labels[11].name, "sprite 71 (row 8, column 7): block 75");
    EXPECT_EQ(data_of(program->segments[6]).labels[12].name, "(unused)");
    EXPECT_EQ(data_of(program->segments[2]).labels[14].name, "sprite 14 (row 1, column 6): block 14");
}

TEST(SheetViewer, Validation) {
    struct Case {
        std::size_t columns, rows, blocks, colours;
    };
    // The first four sheets are out of range across or down. The last two have a good size, but
    // one is a block short and the other a colour short. All get the same message.
    for (const Case c : {Case{0, 1, 0, 1}, Case{9, 1, 9, 9}, Case{1, 0, 0, 1}, Case{1, 10, 10, 1}, Case{2, 2, 3, 2},
                         Case{2, 2, 4, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows);
        const std::vector<SpriteBlock> blocks(c.blocks);
        const std::vector<std::uint8_t> colours(c.colours);
        SheetViewerInput in;
        in.blocks = blocks;
        in.colours = colours;
        in.columns = c.columns;
        in.rows = c.rows;
        const auto program = build_sprite_sheet_viewer(in);
        ASSERT_FALSE(program);
        EXPECT_EQ(engine_error_display(program.error()), "a sprite sheet viewer shows 1 to 8 sprites across, 1 to 9 down");
    }
}

// The 2 × 2 sheet's program, written by hand for acme from the viewer's description.
constexpr const char* kHandListing = R"(!cpu 6510
* = $0801
    !word next, 10
    !byte $9e
    !text "2061"
    !byte 0
next
    !word 0
    sei
    lda #$0b
    sta $d011
    lda #<L_rti
    sta $fffa
    lda #>L_rti
    sta $fffb
    lda #<L_rti
    sta $fffe
    lda #>L_rti
    sta $ffff
    lda #$35
    sta $01
    lda #$7f
    sta $dc0d
    sta $dd0d
    lda $dc0d
    lda $dd0d
    lda #$00
    sta $d015
    sta $d01a
    sta $d017
    sta $d01d
    sta $d01b
    lda #$ff
    sta $d019
    lda $dd02
    ora #$03
    sta $dd02
    lda $dd00
    and #$fc
    ora #$02
    sta $dd00
    lda #<irq
    sta $fffe
    lda #>irq
    sta $ffff
    lda #$02
    sta $d018
    lda #$08
    sta $d016
    lda #6
    sta $d020
    lda #6
    sta $d021
    lda #10
    sta $d025
    lda #13
    sta $d026
    lda #3
    sta $d01c
    lda #160
    sta $d000
    lda #129
    sta $d001
    lda #5
    sta $d027
    lda #184
    sta $d002
    lda #129
    sta $d003
    lda #6
    sta $d028
    lda #0
    sta $d010
    lda #3
    sta $d015
    lda #0
    sta $7fff
    lda #40
    sta $d012
    lda #1
    sta $d019
    sta $d01a
    cli
main
    jmp main
L_rti
    rti
irq
    pha
den
    lda $d012
    cmp #49
    bcc den
    lda #$1b
    sta $d011
y0
    lda $d012
    cmp #130
    bcc y0
    lda #150
    sta $d001
    sta $d003
p0
    lda $d012
    cmp #150
    bcc p0
    lda #$12
    sta $d018
y1
    lda $d012
    cmp #151
    bcc y1
    lda #129
    sta $d001
    sta $d003
end
    lda $d012
    cmp #172
    bcc end
    lda #$02
    sta $d018
    lda #$0b
    sta $d011
    lda #1
    sta $d019
    pla
    rti
* = $4000
    !binary "blocks.bin"
    !fill $3f8 - 256, 0
    !byte 0, 1
    !fill 6, 0
    !fill $3f8, 0
    !byte 2, 3
    !fill 6, 0
)";

TEST(SheetViewer, PrgMatchesAHandWrittenListingThroughAcme) {
    // Without acme the test fails with the text that names the missing tool; it is not skipped.
    ASSERT_TRUE(testing::find_tool("acme")) << testing::missing_tool_text("acme", "acme");
    const Sheet sheet(2, 2);
    const auto program = build_sprite_sheet_viewer(sheet.input);
    ASSERT_TRUE(program) << engine_error_display(program.error());
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::uint8_t> blocks;
    for (const SpriteBlock& b : sheet.blocks) blocks.insert(blocks.end(), b.begin(), b.end());
    // The listing pulls in blocks.bin by its bare name, so the file must be in the scratch
    // directory before acme runs there. Its four blocks are 256 bytes, and the listing pads from
    // there to the pointers at $43F8.
    testing::write_bytes(dir.file("blocks.bin"), blocks);
    testing::write_text(dir.file("viewer.a"), kHandListing);
    ASSERT_EQ(testing::run_in(dir, "acme -f cbm -o viewer.prg viewer.a"), 0) << testing::read_text(dir.file("tool.log"));
    // With -f cbm acme writes the load address first, so the files are compared from their first
    // byte to their last, the filler before $4000 included.
    EXPECT_EQ(program->prg, testing::read_bytes(dir.file("viewer.prg")));
    EXPECT_EQ(program->facts.size(), 6u);
    EXPECT_EQ(program->facts.back(), "It never returns: the main loop `main` is a jmp to itself.");
}

// Every absolute store of the running program, with the raster line (within its frame) and
// frame of its write cycle.
struct Store {
    std::uint16_t address;
    std::uint8_t value;
    std::uint64_t frame;
    std::uint64_t line;
};

std::vector<Store> stores(const C64Program& program, VideoStandard standard, std::uint64_t frames,
                          std::optional<std::uint64_t>& badline) {
    Emu6502 e = emu_new(standard);
    emu_load_prg(e, program.prg);
    std::vector<Store> out;
    const std::uint64_t cpl = cycles_per_line(standard);
    const std::uint64_t lines = lines_per_frame(standard);
    while (e.clock < frames * frame_cycles(standard)) {
        const std::uint16_t pc = e.pc;
        // $8D is sta with an absolute address. The opcode and operand are read before the step,
        // since the step moves the pc on.
        const bool sta = e.ram[pc] == 0x8D;
        const auto address = static_cast<std::uint16_t>(e.ram[pc + 1] | e.ram[pc + 2] << 8);
        emu_step(e);
        // An interrupt entry runs instead of the instruction: then pc is not past it.
        if (sta && e.pc == pc + 3) {
            // The write is the instruction's last cycle, and the clock already stands one past it.
            // Without the - 1 a write in a line's final cycle would count for the next line.
            const std::uint64_t line = (e.clock - 1) / cpl;
            out.push_back({address, e.a, line / lines, line % lines});
        }
    }
    // Handed back through the parameter, and empty when no badline occurred in the whole run.
    badline = e.last_badline;
    return out;
}

TEST(SheetViewer, EveryWriteLandsOnItsLineOnPalAndNtsc) {
    for (const auto& [columns, rows] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{8, 3}, std::pair{8, 9},
                                       std::pair{5, 9}}) {
        const Sheet sheet(columns, rows);
        const auto program = build_sprite_sheet_viewer(sheet.input);
        ASSERT_TRUE(program);
        const SheetGeometry g = sheet_geometry(columns, rows);
        for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
            SCOPED_TRACE(::testing::Message() << columns << " x " << rows << (standard == VideoStandard::pal ? " PAL" : " NTSC"));
            std::optional<std::uint64_t> badline;
            const std::vector<Store> all = stores(*program, standard, 5, badline);
            // A badline would take about 40 cycles from the CPU and upset the waiting loops. The
            // value is read just when the check fails, so it is there to be read.
            EXPECT_FALSE(badline.has_value()) << *badline;
            // Frame 0 holds the start-up with its own stores to the same registers, so checking
            // starts with frame 1.
            for (std::uint64_t frame = 1; frame < 4; ++frame) {
                std::vector<Store> y_writes, screen_switches, display;
                for (const Store& s : all) {
                    if (s.frame != frame) continue;
                    if (s.address >= 0xD001 && s.address <= 0xD00F && s.address % 2 == 1) y_writes.push_back(s);
                    if (s.address == 0xD018) screen_switches.push_back(s);
                    if (s.address == 0xD011) display.push_back(s);
                }
                ASSERT_EQ(display.size(), 2u);
                EXPECT_EQ(display[0].value, 0x1B);
                EXPECT_EQ(display[0].line, 49u);
                EXPECT_EQ(display[1].value, 0x0B);
                EXPECT_GT(display[1].line, g.row_y(rows - 1) + 20);
                ASSERT_EQ(y_writes.size(), columns * rows);
                for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
                    const bool last = r + 1 == static_cast<std::size_t>(rows);
                    for (std::size_t k = 0; k < static_cast<std::size_t>(columns); ++k) {
                        const Store& s = y_writes[r * columns + k];
                        EXPECT_EQ(s.address, 0xD001 + 2 * k);
                        // Each row's sprites are moved to the next row while they are being drawn,
                        // and the last row moves them back to the top for the next frame.
                        EXPECT_EQ(s.value, g.row_y(last ? 0 : r + 1));
                        EXPECT_GE(s.line, g.row_y(r) + 1);
                        if (last) EXPECT_LT(s.line, lines_per_frame(standard));
                        else EXPECT_LE(s.line, g.row_y(r + 1) - 1);
                    }
                }
                // Each next row's screen on that row's first line, then back to the first.
                ASSERT_EQ(screen_switches.size(), static_cast<std::size_t>(rows));
                for (std::size_t r = 0; r + 1 < static_cast<std::size_t>(rows); ++r) {
                    EXPECT_EQ(screen_switches[r].value, (r + 1) * 16 + 2);
                    EXPECT_EQ(screen_switches[r].line, g.row_y(r + 1));
                }
                EXPECT_EQ(screen_switches.back().value, 0x02);
                EXPECT_EQ(screen_switches.back().line, g.row_y(rows - 1) + 22);
            }
        }
    }
}

} // namespace
} // namespace vardello
