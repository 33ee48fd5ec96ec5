/*
 * Builds the SuperCPU picture viewer from made-up data and checks the program from several sides:
 * its assembly lines, its bytes in memory, its code as da65 reads it back, and a run in the 6510
 * emulator. The sample data goes through the builder, and small helpers pick the code out of the
 * result and reduce it to text that can be compared. Each test builds its own program, so no state
 * passes between them. Many checks rest on exact label names and instruction text, so renaming a
 * label in the viewer breaks them even where the bytes stay the same.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "da65_listing.hpp"
#include "listing_text.hpp"
#include "prg/emu.hpp"
#include "prg/opcodes.hpp"
#include "viewers/scpu_viewer.hpp"

namespace vardello {
namespace {

// Data whose every byte says where it comes from: backgrounds (line y, column c) = (y + c) & 15.
std::vector<std::uint8_t> sample_data() {
    // The bitmap comes first, then the screen at 8000 and the color RAM at 9000. The factor 37 is
    // odd, so the values repeat only after 256 bytes, and swapped blocks show at once: byte 8000
    // is $4B, byte 9000 is $D3.
    std::vector<std::uint8_t> data(kScpuDataSize);
    for (std::size_t i = 0; i < kScpuBackgroundsOffset; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t c = 0; c < 40; ++c)
            data[kScpuBackgroundsOffset + 40 * y + c] = static_cast<std::uint8_t>(0xA0 | ((y + c) & 15));
    return data;
}

C64Program build(const std::array<ScpuChip, 2>& chips, std::uint8_t test = 0, int nudge = 0) {
    const auto program = build_scpu_viewer(sample_data(), chips, test, nudge);
    // A failed build records its error without ending the test and gives an empty program. Code
    // that then asks for the code segment throws at its at(1), instead of reading a segment that
    // does not exist.
    EXPECT_TRUE(program) << (program ? "" : engine_error_display(program.error()));
    return program ? *program : C64Program{};
}

// The code is the second segment, after the BASIC line. The reference points into the program
// passed in, so that program must outlive it: keep it in a variable, never pass a temporary.
const CodeBody& code_of(const C64Program& p) { return std::get<CodeBody>(p.segments.at(1).body); }

// Goes through the lines and not the label map, so the names come back in the order the kernels
// are laid out.
std::vector<std::string> labels_in_order(const Asm& a, std::string_view prefix) {
    std::vector<std::string> out;
    for (const AsmLine& line : a.lines)
        if (const auto* l = std::get_if<AsmLabelLine>(&line); l && l->name.starts_with(prefix)) out.push_back(l->name);
    return out;
}

// The number of `sta $D021` right after a label.
std::size_t slots_after(const Asm& a, std::string_view label) {
    std::size_t count = 0;
    bool counting = false;
    for (const AsmLine& line : a.lines) {
        // The wanted label switches the counting on, and the next label of any name ends it. Two
        // labels on the same spot would therefore give 0 for the first, as does a label that is
        // not there.
        if (const auto* l = std::get_if<AsmLabelLine>(&line)) {
            if (counting) break;
            counting = l->name == label;
            continue;
        }
        if (!counting) continue;
        const auto* i = std::get_if<AsmInstrLine>(&line);
        // The first line that is not this exact store ends the run, so stores further down the
        // kernel are not counted.
        if (!i || testing::instruction_text(a, *i, true) != "sta $D021") break;
        ++count;
    }
    return count;
}

// The dispatch has four jumps whatever the chip table: PAL and NTSC for the picture, then both for
// the test. With the viewer's own table both standards share the PAL kernels. With two different
// chips each gets its own pair, and the NTSC kernels have 21 slots on a normal line instead of 20.
TEST(ScpuViewer, KernelsFollowTheChipTable) {
    struct Case {
        std::array<ScpuChip, 2> chips;
        std::vector<std::string> frames;
        std::vector<std::string> dispatch;
        std::size_t ntsc_slots;
    };
    const std::vector<Case> cases = {
        {scpu_viewer_chips(), {"frame_pal", "frame_pal_t"},
         {"jmp frame_pal", "jmp frame_pal", "jmp frame_pal_t", "jmp frame_pal_t"}, 0},
        {{ScpuChip{"pal", 16, 4}, ScpuChip{"ntsc", 17, 4}},
         {"frame_pal", "frame_ntsc", "frame_pal_t", "frame_ntsc_t"},
         {"jmp frame_pal", "jmp frame_ntsc", "jmp frame_pal_t", "jmp frame_ntsc_t"}, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames.size());
        const C64Program p = build(c.chips);
        ASSERT_EQ(p.segments.size(), 6u);
        const Asm& a = code_of(p).code;
        EXPECT_EQ(labels_in_order(a, "frame_"), c.frames);
        // apply patches each kernel's two jumps, the badline's first.
        std::vector<std::string> patched;
        std::vector<std::string> dispatch;
        const std::vector<std::string> listing = testing::listing_text(a);
        for (const std::string& line : listing) {
            if (line.starts_with("sta bj_") || line.starts_with("sta rj_")) patched.push_back(line);
            if (line.starts_with("jmp frame_")) dispatch.push_back(line);
        }
        std::vector<std::string> expected;
        for (const std::string& frame : c.frames) {
            // Cuts off the six characters of "frame_", so "frame_pal_t" gives "pal_t" and the jump
            // labels bj_pal_t and rj_pal_t.
            const std::string n = frame.substr(6);
            for (const std::string j : {"bj_", "rj_"}) {
                // A jmp is an opcode followed by its target, low byte first, so +1 and +2 are the
                // two bytes to patch. Patching one without the other would send the jump to a
                // mixed address.
                expected.push_back("sta " + j + n + "+1");
                expected.push_back("sta " + j + n + "+2");
            }
        }
        EXPECT_EQ(patched, expected);
        EXPECT_EQ(dispatch, c.dispatch);
        for (const std::string& frame : c.frames) {
            const std::string n = frame.substr(6);
            EXPECT_EQ(slots_after(a, "bs_" + n), 20u);
            EXPECT_EQ(slots_after(a, "rs_" + n), n.starts_with("ntsc") ? c.ntsc_slots : 20u);
        }
        // Each kernel opens with its comment and ends by going to the key reader.
        const auto f = std::find(listing.begin(), listing.end(), "frame_pal:");
        ASSERT_NE(f, listing.end());
        EXPECT_TRUE((f - 1)->starts_with("; cycle-exact: the PAL kernel (the picture)"));
        // The kernel's first loop label must follow its entry label directly.
        EXPECT_EQ(*(f + 1), "f1_pal:");
        const auto done = std::find(listing.begin(), listing.end(), "done_pal_t:");
        ASSERT_NE(done, listing.end());
        EXPECT_EQ(*(done + 1), "jmp keys");
    }
}

TEST(ScpuViewer, PictureAndTestKernelsReadTheirTables) {
    const C64Program p = build(scpu_viewer_chips());
    const std::vector<std::string> listing = testing::listing_text(code_of(p).code);
    std::vector<std::string> picture_loads;
    std::vector<std::string> test_loads;
    bool test = false;
    for (const std::string& line : listing) {
        // From this label on, loads belong to the test kernel. The split relies on the picture
        // kernel coming first in the listing and on the key reader following both.
        if (line == "frame_pal_t:") test = true;
        if (line == "keys:") break;
        if (!test && line.starts_with("lda $") && line.ends_with(",y")) picture_loads.push_back(line);
        if (test && line.starts_with("lda #$")) test_loads.push_back(line);
    }
    // Lead, next lead, lead, 39 columns, next lead.
    ASSERT_EQ(picture_loads.size(), 43u);
    // Y is the raster line of the picture, so $6701,y reads the lead color of the line after the
    // one $6700,y reads. Columns 1 to 39 have a page each, from $4000 to $4000 + 38 * $100 =
    // $6600.
    EXPECT_EQ(picture_loads[0], "lda $6700,y");
    EXPECT_EQ(picture_loads[1], "lda $6701,y");
    EXPECT_EQ(picture_loads[3], "lda $4000,y");
    EXPECT_EQ(picture_loads[41], "lda $6600,y");
    // The test kernel needs no column tables: its 39 cells are constants in the code, and just the
    // lead color still comes from a table.
    ASSERT_EQ(test_loads.size(), 39u);
    EXPECT_EQ(test_loads.front(), "lda #$06");
    EXPECT_EQ(test_loads[1], "lda #$01");
    EXPECT_EQ(test_loads.back(), "lda #$06");
    EXPECT_NE(std::find(listing.begin(), listing.end(), "lda tlead,y"), listing.end());
    EXPECT_NE(std::find(listing.begin(), listing.end(), "lda tlead+1,y"), listing.end());
}

// The nudge is stored as 4 - nudge, so -4 to 4 becomes 8 to 0 and never goes below zero.
TEST(ScpuViewer, NudgeAndDelay) {
    struct Case {
        int nudge;
        unsigned delay;
        std::string error;  // empty: builds, with $04 = 4 - nudge
    };
    // The delay has to leave room for the whole nudge range, not for the nudge in use: 4 is
    // refused even with a nudge of 0, and 5 is the least that builds. With both values wrong, as
    // in the last case, the nudge is reported.
    const std::vector<Case> cases = {
        {0, 16, ""},
        {4, 16, ""},
        {-4, 16, ""},
        {5, 16, "a nudge of 5 writes: at most 4 either way"},
        {-5, 16, "a nudge of -5 writes: at most 4 either way"},
        {0, 4, "a chip's delay must leave room for the nudge"},
        {0, 5, ""},
        {9, 4, "a nudge of 9 writes: at most 4 either way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.nudge, c.delay));
        // The delay under test sits on the second chip, so the check has to look at more than the
        // first.
        const std::array<ScpuChip, 2> chips = {ScpuChip{"pal", 16, 4}, ScpuChip{"ntsc", c.delay, 4}};
        const auto program = build_scpu_viewer(sample_data(), chips, 1, c.nudge);
        if (!c.error.empty()) {
            ASSERT_FALSE(program);
            EXPECT_EQ(engine_error_display(program.error()), c.error);
            continue;
        }
        ASSERT_TRUE(program);
        const std::vector<std::string> listing = testing::listing_text(code_of(*program).code);
        const auto at = std::find(listing.begin(), listing.end(), "sta $04");
        ASSERT_NE(at, listing.begin());
        EXPECT_EQ(*(at - 1), fmt::format("lda #${:02X}", 4 - c.nudge));
        EXPECT_EQ(*(at + 1), "lda #$01");  // the test flag
    }
}

TEST(ScpuViewer, MemoryLayout) {
    const C64Program p = build(scpu_viewer_chips());
    std::vector<std::string> names;
    for (const ProgramSegment& s : p.segments) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"basic", "code", "screen", "color_ram", "bitmap", "backgrounds"}));
    const std::vector<std::uint8_t> data = sample_data();
    // The file starts with its two-byte load address, and memory follows from $0801 without gaps,
    // so address $0801 is byte 2.
    auto at = [&](std::uint16_t address) { return p.prg.at(2 + address - 0x0801u); };
    EXPECT_EQ(at(0x6607), (7 + 39) & 15);  // line 7, column 39
    EXPECT_EQ(at(0x67C7), 199 & 15);        // line 199's lead
    EXPECT_EQ(at(0x67C8), 0);               // line 0's lead again
    EXPECT_EQ(at(0x4000 + 5), (5 + 1) & 15);
    // A column table uses 200 bytes of its page, $00 to $C7; the other 56 must be zero.
    for (std::uint16_t a = 0x40C8; a <= 0x40FF; ++a) EXPECT_EQ(at(a), 0) << a;
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(at(static_cast<std::uint16_t>(0x0C00 + i)), data[8000 + i]);
        EXPECT_EQ(at(static_cast<std::uint16_t>(0x1000 + i)), data[9000 + i]);
    }
    EXPECT_EQ(at(0x2000 + 7999), data[7999]);
    // The kernels' piece starts at $6800; tlead on a page of its own.
    const Asm& a = code_of(p).code;
    const std::vector<AsmPiece> pieces = asm_org_pieces(a);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].address, 0x6800);
    EXPECT_EQ(a.labels.at("frame_pal"), 0x6800u);
    // The kernels index tlead with Y up to 200, so starting it on a page keeps the reads from
    // crossing into the next one.
    EXPECT_EQ(a.labels.at("tlead") & 0xFF, 0u);
    EXPECT_EQ(at(static_cast<std::uint16_t>(a.labels.at("tlead"))), 0x0B);
    EXPECT_EQ(at(static_cast<std::uint16_t>(a.labels.at("tlead") + 1)), 0x01);
    EXPECT_EQ(at(static_cast<std::uint16_t>(a.labels.at("tlead") + 200)), 0x0B);

    const ProgramSegment& backgrounds = p.segments[5];
    EXPECT_EQ(backgrounds.rule, "each table on a page of its own (slow on the SuperCPU across one)");
    const auto& body = std::get<DataBody>(backgrounds.body);
    // 39 full pages and the lead table's 201 bytes: 39 * 256 + 201 = 10185.
    ASSERT_EQ(body.bytes.size(), 10185u);
    ASSERT_EQ(body.labels.size(), 40u);
    EXPECT_EQ(body.labels[0].name, "cell 1's backgrounds ($D021), a byte a line (200 used)");
    EXPECT_EQ(body.labels[39].name, "the lead colors at $6700: line y's first column and cell 0 (a badline's one color); "
                                    "[200] is line 0's again");
    EXPECT_EQ(p.notes.size(), 3u);
    EXPECT_EQ(p.facts.size(), 7u);
}

TEST(ScpuViewer, DocumentedOpcodesAndTheTestPair) {
    const C64Program p = build(scpu_viewer_chips());
    const CodeBody& code = code_of(p);
    const Asm& a = code.code;
    EXPECT_FALSE(a.note.has_value());
    for (const AsmLine& line : a.lines)
        if (const auto* i = std::get_if<AsmInstrLine>(&line)) {
            EXPECT_TRUE(mnemonic_is_documented(i->mnemonic)) << i->mnemonic;
        }
    const std::vector<std::string> listing = testing::listing_text(a);
    ASSERT_GE(listing.size(), 5u);
    EXPECT_EQ(listing[0], "start:");
    EXPECT_EQ(listing[2], "clc");
    // The pair $E2 $01 is listed as data, so the loop above does not meet it as an instruction. A
    // 65816 runs it as sep #$01, which sets the carry; a 6510 skips it as a two-byte no-op, and
    // the carry stays clear from the clc. That difference tells the two processors apart.
    EXPECT_EQ(listing[4], "!bytes 2 per 16");
    EXPECT_EQ(code.bytes[0], 0x18);
    EXPECT_EQ(code.bytes[1], 0xE2);
    EXPECT_EQ(code.bytes[2], 0x01);
}

// da65 writes an absolute access to a zero-page address as "a:$01"; the listing as "$0001".
std::string absolute_text(std::string text) {
    // Two digits and a word boundary keep four-digit addresses out. In the replacement "$$" is a
    // plain dollar sign and "$1" the digits found, so "sta a:$01" becomes "sta $0001".
    static const std::regex forced(R"(a:\$([0-9A-F]{2})\b)");
    return std::regex_replace(text, forced, "$$00$1");
}

// Both code pieces read back by da65, the test pair and the data declared as bytes.
TEST(ScpuViewer, Da65ReadsTheListingBack) {
    const C64Program p = build(scpu_viewer_chips());
    const CodeBody& code = code_of(p);
    const Asm& a = code.code;
    const std::vector<AsmPiece> pieces = asm_org_pieces(a);
    ASSERT_EQ(pieces.size(), 2u);
    const auto msg = static_cast<std::uint16_t>(a.labels.at("msg"));
    // The page alignment before tlead marks where instructions end in the second piece. If there
    // were no such line the offset would stay 0 and the assertion below would stop the test.
    std::size_t align_offset = 0;
    for (const AsmLine& line : a.lines)
        if (const auto* al = std::get_if<AsmAlignLine>(&line)) align_offset = al->offset;
    ASSERT_GT(align_offset, pieces[1].start);

    std::vector<std::string> first;
    std::vector<std::string> second;
    for (const AsmLine& line : a.lines)
        if (const auto* i = std::get_if<AsmInstrLine>(&line))
            (i->offset < pieces[0].end ? first : second).push_back(testing::instruction_text(a, *i, true));

    const std::vector<std::uint8_t> one(code.bytes.begin(), code.bytes.begin() + static_cast<std::ptrdiff_t>(pieces[0].end));
    std::vector<std::string> read_one;
    // The ranges are inclusive: the two bytes of the test pair after the clc at $080D, and the
    // message up to the piece's last byte. Read as code, they would add instructions the listing
    // does not have.
    for (const auto& d : testing::disassemble_at(one, 0x080D, {{0x080E, 0x080F}, {msg, static_cast<std::uint16_t>(0x080D + one.size() - 1)}}))
        read_one.push_back(absolute_text(d.text));
    EXPECT_EQ(read_one, first);

    const std::vector<std::uint8_t> two(code.bytes.begin() + static_cast<std::ptrdiff_t>(pieces[1].start), code.bytes.end());
    // Turns the offset into an address by taking off the piece's start. The padding and the table
    // after it are then both declared as data.
    const auto data_start = static_cast<std::uint16_t>(0x6800 + align_offset - pieces[1].start);
    std::vector<std::string> read_two;
    for (const auto& d : testing::disassemble_at(two, 0x6800, {{data_start, static_cast<std::uint16_t>(0x6800 + two.size() - 1)}}))
        read_two.push_back(absolute_text(d.text));
    EXPECT_EQ(read_two, second);
}

// On a 6510 the program prints its message through the KERNAL's character output and returns.
TEST(ScpuViewer, MessageWithoutASupercpu) {
    const C64Program p = build(scpu_viewer_chips());
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu_load_prg(emu, p.prg);
    // From after the 65816 test pair, carry clear as a 6510 leaves it; an rts stands for CHROUT,
    // and the return address on the stack leads to a jmp to itself.
    emu.pc = 0x0810;
    emu.p = static_cast<std::uint8_t>(emu.p & ~1u);
    emu.ram[0xFFD2] = 0x60;
    emu.ram[0x0300] = 0x4C;
    emu.ram[0x0301] = 0x00;
    emu.ram[0x0302] = 0x03;
    // An rts pulls the low byte from $01FE, then the high byte from $01FF, and adds one: $02FF + 1
    // = $0300. With sp at $FD those are the next two bytes it pulls.
    emu.ram[0x01FF] = 0x02;
    emu.ram[0x01FE] = 0xFF;
    emu.sp = 0xFD;
    std::string printed;
    // The step limit keeps a program that never returns from hanging the test; the check of the pc
    // below then fails.
    for (int step = 0; step < 10000 && emu.pc != 0x0300; ++step) {
        // The character is in A on entry to CHROUT, so it must be noted before the step runs the
        // rts there.
        if (emu.pc == 0xFFD2) printed.push_back(static_cast<char>(emu.a));
        emu_step(emu);
    }
    EXPECT_EQ(emu.pc, 0x0300);
    EXPECT_EQ(printed, "THIS PICTURE NEEDS A SUPERCPU.\r");
}

} // namespace
} // namespace vardello
