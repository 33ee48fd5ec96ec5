// The timing emulator's machine model: loading, the VIC's raster, badline and sprite stalls,
// the raster interrupt, CIA 2 timer A, the undocumented opcodes, the read-modify-write's two
// writes (seen through a bus that records them) and the frame measurement.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "prg/cpu6502.hpp"
#include "prg/emu.hpp"
#include "prg/opcodes.hpp"

namespace vardello {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A .prg at $0801: the BASIC line 10 SYS 2061, then the code at $080D.
Bytes prg_with_code(const Bytes& code) {
    // The fourteen bytes end exactly where the code must begin: the first two are the load address
    // $0801, and the other twelve fill $0801-$080C. The line link $080B points at the closing two
    // zeros. Changing the length of this stub moves the code away from $080D = 2061, and the SYS
    // digits and every jump target in the tests' programs would have to follow.
    Bytes prg = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E, '2', '0', '6', '1', 0x00, 0x00, 0x00};
    for (const std::uint8_t byte : code) prg.push_back(byte);
    return prg;
}

// A machine with the code at $1000, pc there, the display blanked so nothing stalls.
Emu6502 machine_with(const Bytes& code, VideoStandard standard = VideoStandard::pal) {
    Emu6502 emu = emu_new(standard);
    // Bit 4, the display enable, is clear here; with it set, badlines would add stalls to the
    // cycle counts the tests compare.
    emu.vic[0x11] = 0x0B;
    std::copy(code.begin(), code.end(), emu.ram.begin() + 0x1000);
    emu.pc = 0x1000;
    return emu;
}

// Runs one instruction and returns its cycles.
std::uint64_t step_cycles(Emu6502& emu) {
    // The difference covers everything that moves the clock during the step, stalls and an
    // interrupt's entry included, so a pure instruction count needs a machine that has neither.
    const std::uint64_t before = emu.clock;
    emu_step(emu);
    return emu.clock - before;
}

TEST(EmuLoad, CopiesTheImageAndStartsAtTheSysAddress) {
    Emu6502 emu = emu_new(VideoStandard::pal);
    const Bytes prg = prg_with_code({0x4C, 0x0D, 0x08});
    emu_load_prg(emu, prg);
    // The two header bytes are not part of the image: $0801 receives the file's third byte, $0B,
    // and the jmp's three bytes land at $080D-$080F.
    EXPECT_EQ(emu.pc, 2061);
    EXPECT_EQ(emu.ram[0x0801], 0x0B);
    EXPECT_EQ(emu.ram[0x080D], 0x4C);
    EXPECT_EQ(emu.ram[0x080F], 0x08);
}

TEST(EmuLoad, SysAddressRules) {
    // An expected pc of 0 stands for "no start address found". Digits are read straight after the
    // token up to the first other character, so "49152:" gives 49152. Leading zeros do not count
    // against a length limit ("0000009" gives 9), and 65535 is the largest value accepted. With
    // the token at byte 17 its digits may lie beyond that byte.
    struct Case { Bytes prg; std::uint16_t pc; };
    const Case cases[] = {
        {{0x01, 0x08, 0x9E, '4', '9', '1', '5', '2', ':'}, 49152},
        {{0x01, 0x08, 0x9E, '0', '0', '0', '0', '0', '0', '9'}, 9},
        {{0x01, 0x08, 0x9E, '6', '5', '5', '3', '5'}, 65535},
        {{0x01, 0x08, 0x9E, '6', '5', '5', '3', '6'}, 0},  // not an address
        {{0x01, 0x08, 0x9E, ' ', '2', '0', '6', '1'}, 0},  // no digits right after the token
        {{0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, '2', '0', '6', '1'}, 0},  // no token
        // The token only counts among the file's bytes 2 to 17.
        {{0x01, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x9E, '9'}, 9},
        {{0x01, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x9E, '9'}, 0},
        {{0x01}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        Emu6502 emu = emu_new(VideoStandard::pal);
        // Files of one byte and of none go through the same call: a missing load address must end
        // in pc 0 and not in a read past the end.
        emu_load_prg(emu, c.prg);
        EXPECT_EQ(emu.pc, c.pc) << c.prg.size();
    }
}

TEST(EmuLoad, CutsTheImageOffAtTheTopOfMemory) {
    Emu6502 emu = emu_new(VideoStandard::pal);
    // With the load address $FFFE only two of the four bytes fit. The 3 and 4 are dropped; a
    // 16-bit address that wrapped round would put them at $0000 and $0001.
    emu_load_prg(emu, Bytes{0xFE, 0xFF, 1, 2, 3, 4});
    EXPECT_EQ(emu.ram[0xFFFE], 1);
    EXPECT_EQ(emu.ram[0xFFFF], 2);
    EXPECT_EQ(emu.ram[0x0000], 0);
    EXPECT_EQ(emu.ram[0x0001], 0);
}

TEST(EmuCpu, UnknownOpcodeStopsTheRunNamingOpcodeAndAddress) {
    // The nop in front puts the unknown opcode at $1001, so the message can be seen to name the
    // opcode's own address and not the start of the program.
    Emu6502 emu = machine_with({0xEA, 0x02});
    emu_step(emu);
    // A plain try block is used because the text is compared as well as the type; FAIL covers the
    // case where nothing is thrown.
    try {
        emu_step(emu);
        FAIL() << "no error";
    } catch (const InternalError& error) {
        EXPECT_STREQ(error.what(), "no opcode $02 at $1001");
    }
    for (const std::uint8_t opcode : {0x1A, 0x89, 0x9C, 0xFC}) {
        Emu6502 other = machine_with({opcode});
        // The cast to int prints the opcode as a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_THROW(emu_step(other), InternalError) << int{opcode};
    }
}

TEST(EmuCpu, RunsExactlyTheOpcodesTheTableHoldsAndE2) {
    int runnable = 0;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        // The two bytes after the opcode serve every operand length: $3000 as an absolute address,
        // $00 as a zero-page address or immediate value, and a branch offset of zero.
        Emu6502 emu = machine_with({static_cast<std::uint8_t>(opcode), 0x00, 0x30});
        const bool known = decode_opcode(static_cast<std::uint8_t>(opcode)).has_value() || opcode == 0xE2;
        if (known) {
            EXPECT_NO_THROW(emu_step(emu)) << opcode;
            ++runnable;
        } else {
            EXPECT_THROW(emu_step(emu), InternalError) << opcode;
        }
    }
    // The loop takes its expectation from decode_opcode, so an opcode dropped from or added to the
    // table could go unnoticed there. The fixed total catches it: 212 table entries and $E2.
    EXPECT_EQ(runnable, 213);
}

TEST(EmuCpu, E2IsATwoByteNoOperation) {
    // The operand $FF must be skipped and not run: after the step pc is at the nop at $1002, with
    // A and the flags as they were.
    Emu6502 emu = machine_with({0xE2, 0xFF, 0xEA});
    emu.a = 0x12;
    const std::uint8_t p = emu.p;
    EXPECT_EQ(step_cycles(emu), 2u);
    EXPECT_EQ(emu.pc, 0x1002);
    EXPECT_EQ(emu.a, 0x12);
    EXPECT_EQ(emu.p, p);
}

// Cases sim65 cannot check: it runs rol abs,x wrongly and measures a branch's page cross from
// its operand byte.
TEST(EmuCpu, FormsTheSimulatorGetsWrong) {
    {
        Emu6502 emu = machine_with({0x3E, 0x00, 0x30}); // rol $3000,x
        emu.x = 0x10;
        emu.ram[0x3010] = 0x80;
        // The carry set here is what makes the result $01: $80 shifted left leaves 0, the old
        // carry enters bit 0, and bit 7 becomes the new carry. The form takes seven cycles even
        // though $3000 + $10 stays within its page.
        emu.p |= 0x01;
        EXPECT_EQ(step_cycles(emu), 7u);
        EXPECT_EQ(emu.ram[0x3010], 0x01);
        EXPECT_EQ(emu.p & 0x01, 0x01);
    }
    {
        // beq at $10FE: the next instruction is at $1100, the target $1102 is on its page.
        Emu6502 emu = machine_with({});
        emu.ram[0x10FE] = 0xF0;
        emu.ram[0x10FF] = 0x02;
        emu.pc = 0x10FE;
        // Z must be set for the branch to be taken: two cycles and one for taking it. Compared
        // with the operand's page ($10FF) the target would seem to cross and cost a fourth cycle.
        emu.p |= 0x02;
        EXPECT_EQ(step_cycles(emu), 3u);
        EXPECT_EQ(emu.pc, 0x1102);
    }
}

TEST(EmuCpu, UndocumentedOpcodesTiming) {
    struct Case { const char* name; Bytes code; std::uint8_t x, y; std::uint64_t cycles; };
    const Case cases[] = {
        {"lax abs,y", {0xBF, 0x00, 0x30}, 0, 0x01, 4},
        {"lax abs,y across", {0xBF, 0xF0, 0x30}, 0, 0x20, 5},
        {"lax (zp),y across", {0xB3, 0x10}, 0, 0x20, 6},
        {"lax (zp,x)", {0xA3, 0x0E}, 0x02, 0, 6},
        {"lax zp,y", {0xB7, 0x10}, 0, 0x01, 4},
        {"sax zp,y", {0x97, 0x10}, 0, 0x01, 4},
        {"sax (zp,x)", {0x83, 0x0E}, 0x02, 0, 6},
        {"slo abs,y", {0x1B, 0x00, 0x30}, 0, 0x01, 7},
        {"rla (zp),y", {0x33, 0x10}, 0, 0x01, 8},
        {"sre zp", {0x47, 0x20}, 0, 0, 5},
        {"rra zp,x", {0x77, 0x20}, 0x01, 0, 6},
        {"dcp (zp),y", {0xD3, 0x10}, 0, 0x20, 8},
        {"isc (zp,x)", {0xE3, 0x0E}, 0x02, 0, 8},
        {"isc abs,x", {0xFF, 0xF0, 0x30}, 0x20, 0, 7},
        {"anc #", {0x0B, 0x80}, 0, 0, 2},
        {"alr #", {0x4B, 0x03}, 0, 0, 2},
        {"arr #", {0x6B, 0xC0}, 0, 0, 2},
        {"sbx #", {0xCB, 0x05}, 0, 0, 2},
        {"dop #", {0x80, 0x05}, 0, 0, 2},
        {"dop zp", {0x04, 0x05}, 0, 0, 3},
        {"dop zp,x", {0x14, 0x05}, 0x01, 0, 4},
        {"top abs", {0x0C, 0x00, 0x30}, 0, 0, 4},
        {"top abs,x across", {0x1C, 0xF0, 0x30}, 0x20, 0, 5},
    };
    for (const Case& c : cases) {
        Emu6502 emu = machine_with(c.code);
        // One pointer serves all the indirect cases. ($0E,x) with X = 2 finds it at $10, and
        // ($10),y reaches $30F1 with Y = 1 but $3110, on the next page, with Y = $20. The reading
        // forms pay a cycle for that crossing (lax takes 6), while the read-modify-write forms
        // cost 8 either way.
        emu.ram[0x10] = 0xF0; // ($10) = $30F0
        emu.ram[0x11] = 0x30;
        emu.x = c.x;
        emu.y = c.y;
        EXPECT_EQ(step_cycles(emu), c.cycles) << c.name;
        // Each case holds exactly one instruction, so the size of its code is also the distance pc
        // must move.
        EXPECT_EQ(emu.pc, 0x1000 + c.code.size()) << c.name;
    }
}

TEST(EmuCpu, UndocumentedOpcodesEffects) {
    struct Case {
        const char* name;
        Bytes code;
        std::uint8_t a, x, carry, memory;         // before; memory is $20
        std::uint8_t a_after, x_after, memory_after;
        // Only the bits in flags_mask are compared: $82 is N and Z, $83 adds C, $C3 adds V as
        // well, and $00 (sax) leaves the flags unchecked.
        std::uint8_t flags_mask, flags;           // of N V Z C
    };
    // Some rows worked through. rra: $03 rotated right with carry clear is $01 and sets carry,
    // then $10 + $01 + 1 = $12 with no carry out. arr: $FF & $C0 = $C0 rotated with carry set is
    // $E0; C is bit 6 of the result and V is bit 6 xor bit 5, so $E0 gives C without V and $20
    // gives V without C. sbx: ($0F & $FC) - $05 = $07 although carry was clear, so the incoming
    // carry takes no part.
    const Case cases[] = {
        {"lax", {0xA7, 0x20}, 0x00, 0x00, 0, 0xA5, 0xA5, 0xA5, 0xA5, 0x82, 0x80},
        {"sax", {0x87, 0x20}, 0xF0, 0x3C, 0, 0x00, 0xF0, 0x3C, 0x30, 0x00, 0x00},
        {"dcp", {0xC7, 0x20}, 0x0F, 0x00, 0, 0x10, 0x0F, 0x00, 0x0F, 0x83, 0x03},
        {"isc", {0xE7, 0x20}, 0x10, 0x00, 1, 0xFF, 0x10, 0x00, 0x00, 0xC3, 0x01},
        {"slo", {0x07, 0x20}, 0x02, 0x00, 0, 0x81, 0x02, 0x00, 0x02, 0x83, 0x01},
        {"rla", {0x27, 0x20}, 0xFF, 0x00, 1, 0x81, 0x03, 0x00, 0x03, 0x83, 0x01},
        {"sre", {0x47, 0x20}, 0xFF, 0x00, 0, 0x03, 0xFE, 0x00, 0x01, 0x83, 0x81},
        {"rra", {0x67, 0x20}, 0x10, 0x00, 0, 0x03, 0x12, 0x00, 0x01, 0xC3, 0x00},
        {"anc", {0x0B, 0x80}, 0xFF, 0x00, 0, 0x00, 0x80, 0x00, 0x00, 0x83, 0x81},
        {"alr", {0x4B, 0x03}, 0xFF, 0x00, 0, 0x00, 0x01, 0x00, 0x00, 0x83, 0x01},
        {"arr", {0x6B, 0xC0}, 0xFF, 0x00, 1, 0x00, 0xE0, 0x00, 0x00, 0xC3, 0x81},
        {"arr V", {0x6B, 0x40}, 0xFF, 0x00, 0, 0x00, 0x20, 0x00, 0x00, 0xC3, 0x40},
        {"sbx", {0xCB, 0x05}, 0x0F, 0xFC, 0, 0x00, 0x0F, 0x07, 0x00, 0x83, 0x01},
        {"sbx borrow", {0xCB, 0x0D}, 0x0F, 0xFC, 1, 0x00, 0x0F, 0xFF, 0x00, 0x83, 0x80},
    };
    for (const Case& c : cases) {
        Emu6502 emu = machine_with(c.code);
        emu.a = c.a;
        emu.x = c.x;
        // Only the carry is set per case, because rla, isc, rra and arr take it as an input; the
        // other flags stay as emu_new left them.
        emu.p = static_cast<std::uint8_t>((emu.p & ~0x01) | c.carry);
        emu.ram[0x20] = c.memory;
        emu_step(emu);
        EXPECT_EQ(emu.a, c.a_after) << c.name;
        EXPECT_EQ(emu.x, c.x_after) << c.name;
        EXPECT_EQ(emu.ram[0x20], c.memory_after) << c.name;
        EXPECT_EQ(emu.p & c.flags_mask, c.flags) << c.name;
    }
}

TEST(EmuVic, RasterRegistersFollowTheBeam) {
    const Emu6502 pal = emu_new(VideoStandard::pal);
    EXPECT_EQ(emu_read(pal, 0xD012, 312 * 63 - 1), 0x37);
    EXPECT_EQ(emu_read(pal, 0xD012, 312 * 63), 0x00);
    EXPECT_EQ(emu_read(pal, 0xD011, 255 * 63) & 0x80, 0x00);
    EXPECT_EQ(emu_read(pal, 0xD011, 256 * 63), 0x80 | 0x1B);
    EXPECT_EQ(emu_read(pal, 0xD011, 312 * 63 - 1) & 0x80, 0x80);
    EXPECT_EQ(emu_read(pal, 0xD051, 256 * 63) & 0x80, 0x80); // mirrored every 64 bytes
    const Emu6502 ntsc = emu_new(VideoStandard::ntsc);
    // An NTSC frame here has 263 lines of 65 cycles, so its last line is 262 = 256 + 6.
    EXPECT_EQ(emu_read(ntsc, 0xD012, 263 * 65 - 1), 0x06);
    EXPECT_EQ(emu_read(ntsc, 0xD012, 263 * 65), 0x00);
}

TEST(EmuVic, RegisterReadsAndWrites) {
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu_write(emu, 0xD020, 0x0E, 0);
    // $3E0 & $3F = $20, so this write replaces the $0E written just before.
    emu_write(emu, 0xD3E0, 0x06, 0); // a mirror of $D020
    EXPECT_EQ(emu_read(emu, 0xD020, 0), 0x06);
    // The VIC-II's mirrors end at $D3FF: $D400 is the SID's, not another $D000.
    emu_write(emu, 0xD000, 0x11, 0);
    emu_write(emu, 0xD400, 0x22, 0);
    EXPECT_EQ(emu_read(emu, 0xD000, 0), 0x11);
    EXPECT_EQ(emu_read(emu, 0xD400, 0), 0x22);
    // A write to the collision register is not kept: it reads as 0 while no collision is recorded.
    emu_write(emu, 0xD01E, 0x55, 0);
    EXPECT_EQ(emu_read(emu, 0xD01E, 0), 0x00);
    emu_write(emu, 0xD031, 0x12, 0);
    EXPECT_EQ(emu_read(emu, 0xD031, 0), 0x12);
    EXPECT_EQ(emu_read(emu, 0xD030, 0), 0xFF);
    EXPECT_EQ(emu_read(emu, 0xD03F, 0), 0xFF);
    EXPECT_EQ(emu_read(emu, 0xDC00, 0), 0xFF);
    EXPECT_EQ(emu_read(emu, 0xDC01, 0), 0xFF);
    emu_write(emu, 0xDD0D, 0x7F, 0);
    EXPECT_EQ(emu_read(emu, 0xDD0D, 0), 0x00);
    emu_write(emu, 0xD800, 0x0B, 0); // colour RAM reads back
    EXPECT_EQ(emu_read(emu, 0xD800, 0), 0x0B);
    emu_write(emu, 0xC000, 0x42, 0);
    EXPECT_EQ(emu.ram[0xC000], 0x42);
    // Bits 4 to 6 of $D019 read as ones, so with no interrupt pending the value is $70 and not 0.
    EXPECT_EQ(emu_read(emu, 0xD019, 0), 0x70);
}

// Lines on which a sprite check added a stall window.
std::vector<std::uint64_t> sprite_dma_lines(Emu6502& emu, std::uint64_t lines) {
    emu.vic[0x11] = 0x0B; // no badlines
    std::vector<std::uint64_t> found;
    const std::uint64_t cpl = cycles_per_line(emu.standard);
    for (std::uint64_t m = 0; m < lines; ++m) {
        const std::size_t before = emu.windows.size();
        // A line's sprite check falls on its cycle 54. Advancing to exactly that cycle takes in
        // one check per turn, so a window added here belongs to line m.
        emu_vic_advance(emu, cpl * m + 54);
        if (emu.windows.size() > before) found.push_back(m);
        emu.windows.clear();
    }
    return found;
}

std::vector<std::uint64_t> line_run(std::uint64_t first, std::uint64_t last) {
    // Both ends are included: line_run(50, 70) holds 21 lines, the height of an unexpanded sprite.
    std::vector<std::uint64_t> lines;
    for (std::uint64_t m = first; m <= last; ++m) lines.push_back(m);
    return lines;
}

TEST(EmuVic, SpriteDmaLines) {
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu.vic[0x15] = 0x01;
    emu.vic[0x01] = 50;
    EXPECT_EQ(sprite_dma_lines(emu, 300), line_run(50, 70)); // (and again from line 306 = 256 + 50)

    Emu6502 expanded = emu_new(VideoStandard::pal);
    expanded.vic[0x15] = 0x01;
    expanded.vic[0x17] = 0x01;
    expanded.vic[0x01] = 50;
    // Vertical expansion doubles the 21 lines to 42, from 50 to 91.
    EXPECT_EQ(sprite_dma_lines(expanded, 300), line_run(50, 91));

    // Only the low 8 bits of the line are compared: Y = 10 matches line 266 too.
    Emu6502 low = emu_new(VideoStandard::pal);
    low.vic[0x15] = 0x01;
    low.vic[0x01] = 10;
    std::vector<std::uint64_t> both = line_run(10, 30);
    const std::vector<std::uint64_t> again = line_run(266, 286);
    both.insert(both.end(), again.begin(), again.end());
    // All 312 lines are scanned here so that the second match at 256 + 10 = 266 is included.
    EXPECT_EQ(sprite_dma_lines(low, 312), both);
}

TEST(EmuVic, SpriteWindowsGroupCloseSprites) {
    // A window is written as the cycle BA goes low, the cycle the DMA starts three later, and the
    // first cycle that is free again.
    struct Case { VideoStandard standard; std::uint8_t enabled; std::vector<StallWindow> windows; };
    const std::uint64_t h = 63 * 100;
    const std::uint64_t hn = 65 * 100;
    // Each sprite takes two cycles, and sprite n starts 2n cycles after sprite 0. On PAL sprite 2
    // needs BA low from h + 58, before sprite 0's window ends at h + 59, so the two become one
    // window. Sprite 3 needs it only from h + 60 and gets its own. Sprite 7's window runs past the
    // line's 63 cycles into the next line, and on NTSC everything starts two cycles later.
    const Case cases[] = {
        {VideoStandard::pal, 0x01, {{h + 54, h + 57, h + 59}}},
        {VideoStandard::pal, 0x05, {{h + 54, h + 57, h + 63}}},                    // 0 and 2 share
        {VideoStandard::pal, 0x09, {{h + 54, h + 57, h + 59}, {h + 60, h + 63, h + 65}}}, // 0 and 3 do not
        {VideoStandard::pal, 0x80, {{h + 68, h + 71, h + 73}}},
        {VideoStandard::ntsc, 0x03, {{hn + 56, hn + 59, hn + 63}}},
    };
    for (const Case& c : cases) {
        Emu6502 emu = emu_new(c.standard);
        emu.vic[0x15] = c.enabled;
        for (unsigned i = 0; i < 8; ++i) emu.vic[1 + 2 * i] = 100;
        const std::uint64_t at = cycles_per_line(c.standard) * 100 + 54;
        // Stopping one cycle short and clearing the list removes the windows of earlier lines,
        // badlines among them. What the next call adds comes from the sprite check alone.
        emu_vic_advance(emu, at - 1);
        emu.windows.clear();
        emu_vic_advance(emu, at);
        // This one is an ASSERT because the loop below indexes the machine's windows by the
        // expected count.
        ASSERT_EQ(emu.windows.size(), c.windows.size()) << int{c.enabled};
        for (std::size_t i = 0; i < c.windows.size(); ++i) {
            EXPECT_EQ(emu.windows[i].ba_start, c.windows[i].ba_start) << int{c.enabled};
            EXPECT_EQ(emu.windows[i].dma_start, c.windows[i].dma_start) << int{c.enabled};
            EXPECT_EQ(emu.windows[i].end, c.windows[i].end) << int{c.enabled};
        }
    }
}

TEST(EmuVic, ReadsWaitFromBaWritesFromDma) {
    // The writes are the last of the cycles, access is the cycle of the final one, and stolen is
    // the time spent waiting. For {99, 3, 1}: the read at 99 runs, the read due at 100 waits 40
    // cycles until 140, and the write follows at 141. The end is exclusive, so an access at 140
    // does not wait.
    struct Case { std::uint64_t clock; unsigned cycles, writes; std::uint64_t access, stolen; };
    const Case cases[] = {
        {101, 1, 0, 140, 39}, // a read while BA is low waits for the end
        {100, 1, 1, 100, 0},  // a write still runs until the DMA starts
        {103, 1, 1, 140, 37},
        {99, 3, 1, 141, 40},  // its second cycle (a read) waits, then the write follows
        {140, 2, 0, 141, 0},
    };
    for (const Case& c : cases) {
        Emu6502 emu = emu_new(VideoStandard::pal);
        emu.next_line = 1000; // keep the raster's own windows out of the way
        emu.next_sprite_line = 1000;
        emu.windows.push_back({100, 103, 140});
        emu.clock = c.clock;
        EXPECT_EQ(emu_tick(emu, c.cycles, c.writes), c.access) << c.clock;
        EXPECT_EQ(emu.stolen, c.stolen) << c.clock;
        EXPECT_EQ(emu.clock, c.access + 1) << c.clock;
    }
}

// Spending k cycles at once must equal spending them one by one, around line starts, sprite
// fetches and badlines alike.
TEST(EmuVic, TickOfManyCyclesEqualsSingleCycles) {
    for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
        Emu6502 base = emu_new(standard);
        base.vic[0x15] = 0x89;
        base.vic[0x01] = 51;
        base.vic[0x07] = 52;
        base.vic[0x0F] = 51;
        const std::uint64_t from = cycles_per_line(standard) * 50;
        for (std::uint64_t start = from; start < from + 4 * cycles_per_line(standard); ++start) {
            Emu6502 prepared = base;
            // The VIC must already have handled everything before the starting cycle; both copies
            // then meet the events of the tick itself in the same state.
            emu_vic_advance(prepared, start - 1); // as after the previous instruction
            prepared.clock = start;
            for (const auto& [k, writes] : {std::pair{2u, 0u}, {3u, 1u}, {6u, 2u}, {7u, 0u}, {8u, 2u}}) {
                Emu6502 many = prepared;
                Emu6502 single = prepared;
                const std::uint64_t at = emu_tick(many, k, writes);
                std::uint64_t last = 0;
                // The last `writes` of the k single cycles are ticked as writes, matching the
                // order inside one large tick: for k = 3 and one write, j = 0 and 1 are reads and
                // j = 2 is the write.
                for (unsigned j = 0; j < k; ++j) last = emu_tick(single, 1, j + writes >= k ? 1 : 0);
                ASSERT_EQ(at, last) << start << " " << k;
                ASSERT_EQ(many.clock, single.clock) << start << " " << k;
                ASSERT_EQ(many.stolen, single.stolen) << start << " " << k;
            }
        }
    }
}

TEST(EmuVic, JmpSelfLosesFortyThreeCyclesOnEachBadline) {
    for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
        Emu6502 emu = emu_new(standard);
        emu_load_prg(emu, prg_with_code({0x4C, 0x0D, 0x08}));
        const std::uint64_t f = frame_cycles(standard);
        while (emu.clock < 4 * f) emu_step(emu);
        // Four frames pass first, then one is measured. The loops may overshoot the frame boundary
        // by part of an instruction, which does no harm because no badline lies near it.
        const std::uint64_t before = emu.stolen;
        while (emu.clock < 5 * f) emu_step(emu);
        // All three cycles of the jmp are reads, so it is stopped as soon as BA goes low at cycle
        // 11 and waits until 54: 43 cycles on each of 25 badlines.
        EXPECT_EQ(emu.stolen - before, 25u * 43u);
    }
}

TEST(EmuVic, FirstBadlineStallsFromCycleElevenToFiftyFour) {
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu_load_prg(emu, prg_with_code({0x4C, 0x0D, 0x08}));
    const std::uint64_t h = 51 * 63;
    while (emu.clock <= h + 11) emu_step(emu);
    EXPECT_EQ(emu.stolen, 43u);
    EXPECT_GE(emu.clock, h + 54);
    EXPECT_EQ(emu.last_badline, 51u);
}

TEST(EmuVic, DisplayOffBeforeLine48MeansNoBadlines) {
    // lda #$0B : sta $D011 : jmp *
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu_load_prg(emu, prg_with_code({0xA9, 0x0B, 0x8D, 0x11, 0xD0, 0x4C, 0x12, 0x08}));
    while (emu.clock < 2 * kPalFrameCycles) emu_step(emu);
    EXPECT_EQ(emu.stolen, 0u);
}

TEST(EmuVic, YscrollWriteMakesABadlineFromTheNextCycle) {
    Emu6502 emu = emu_new(VideoStandard::pal);
    const std::uint64_t h = 100 * 63; // line 100: (100 & 7) = 4, not the default 3
    emu_vic_advance(emu, h + 20);
    // Without the display enable latched earlier in the frame, no scroll value could make a
    // badline, and the checks below would prove nothing.
    ASSERT_TRUE(emu.den_latch);
    emu.windows.clear();
    emu_write(emu, 0xD011, 0x1C, h + 20);
    ASSERT_EQ(emu.windows.size(), 1u);
    EXPECT_EQ(emu.windows[0].ba_start, h + 21);
    EXPECT_EQ(emu.windows[0].dma_start, h + 24);
    EXPECT_EQ(emu.windows[0].end, h + 54);
    EXPECT_EQ(emu.last_badline, 100u);
    emu_write(emu, 0xD011, 0x1C, h + 30); // once a line
    EXPECT_EQ(emu.windows.size(), 1u);

    Emu6502 early = emu_new(VideoStandard::pal);
    emu_vic_advance(early, h + 2);
    early.windows.clear();
    emu_write(early, 0xD011, 0x1C, h + 2);
    ASSERT_EQ(early.windows.size(), 1u);
    // A match made before cycle 11 waits for the usual start, so the window begins at h + 11 and
    // not at h + 3.
    EXPECT_EQ(early.windows[0].ba_start, h + 11);

    Emu6502 late = emu_new(VideoStandard::pal);
    emu_vic_advance(late, h + 54);
    late.windows.clear();
    emu_write(late, 0xD011, 0x1C, h + 54);
    // From cycle 54 on, where a badline's stall would end, a match no longer adds a window.
    EXPECT_TRUE(late.windows.empty());
}

// Raster interrupt at line 100 into $2000 while nops run from $1000.
Emu6502 nops_with_raster_irq(bool interrupts_masked) {
    Emu6502 emu = machine_with({});
    // The fill covers $2000 as well, so it has to come before the jmp is stored there.
    std::fill(emu.ram.begin() + 0x1000, emu.ram.begin() + 0x8000, std::uint8_t{0xEA});
    emu.ram[0xFFFE] = 0x00;
    emu.ram[0xFFFF] = 0x20;
    emu.ram[0x2000] = 0x4C; // jmp *
    emu.ram[0x2001] = 0x00;
    emu.ram[0x2002] = 0x20;
    emu.vic[0x12] = 100;
    emu.vic[0x1A] = 0x01;
    // The masked variant relies on the interrupt-disable flag being set in a new machine; only the
    // other one clears it.
    if (!interrupts_masked) emu.p &= static_cast<std::uint8_t>(~0x04);
    return emu;
}

TEST(EmuIrq, RasterInterruptIsTakenTwoCyclesAfterTheLineStarts) {
    Emu6502 emu = nops_with_raster_irq(false);
    while (emu.pc < 0x2000) emu_step(emu);
    const std::uint64_t h = 100 * 63;
    // The line starts at cycle 6300, which is also the end of a nop. The flag is too fresh to be
    // seen there, so one more nop runs, and the seven cycles of interrupt entry follow.
    EXPECT_EQ(emu.clock, h + 2 + 7); // nops end at h + 2; the flag is older than one cycle then
    EXPECT_EQ(emu.p & 0x04, 0x04);
    // The entry pushes the high byte, the low byte and then the status, from $1FF downwards. The
    // pushed address is that of the next nop: $1000 + 6302 / 2 = $1C4F.
    const std::uint16_t pushed_pc = static_cast<std::uint16_t>(emu.ram[0x1FE] | (emu.ram[0x1FF] << 8));
    EXPECT_EQ(pushed_pc, 0x1000 + (h + 2) / 2);
    EXPECT_EQ(emu.ram[0x1FD] & 0x30, 0x20); // B clear, bit 5 set
    EXPECT_EQ(emu_read(emu, 0xD019, emu.clock), 0xF1);
    EXPECT_TRUE(emu_is_idle(emu)); // the flag is still pending, but I is set
}

TEST(EmuIrq, NoInterruptWhileMasked) {
    Emu6502 emu = nops_with_raster_irq(true);
    while (emu.clock < 120 * 63) emu_step(emu);
    EXPECT_LT(emu.pc, 0x2000);
    // Masking in the CPU does not stop the VIC from latching its flag.
    EXPECT_EQ(emu.irq_flags, 0x01);
}

TEST(EmuIrq, AcknowledgeClearsTheFlag) {
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu.irq_flags = 0x01;
    emu.vic[0x1A] = 0x01;
    EXPECT_EQ(emu_read(emu, 0xD019, 0), 0xF1);
    // Writing a 1 to a flag's bit clears it; after that the summary bit 7 is gone as well, leaving
    // $70.
    emu_write(emu, 0xD019, 0x01, 0);
    EXPECT_EQ(emu.irq_flags, 0x00);
    EXPECT_EQ(emu_read(emu, 0xD019, 0), 0x70);
}

// The machine's bus with the CPU's writes recorded on their way, each with the VIC's latched
// interrupt flags right after it.
struct RecordingBus {
    struct Write {
        std::uint16_t address;
        std::uint8_t value;
        std::uint64_t cycle;
        std::uint8_t irq_flags;
        // The defaulted comparison lets whole vectors of writes be compared in one expectation.
        bool operator==(const Write&) const = default;
    };
    // This is a reference to the machine's own bus, so recorded writes also take effect there, and
    // the machine must outlive the recorder.
    C64Bus& bus;
    std::vector<Write> writes;

    std::uint8_t peek(std::uint16_t address) { return bus.peek(address); }
    void poke(std::uint16_t address, std::uint8_t value) { bus.poke(address, value); }
    std::uint64_t tick(unsigned k, unsigned trailing_writes) { return bus.tick(k, trailing_writes); }
    std::uint8_t read(std::uint16_t address, std::uint64_t t) { return bus.read(address, t); }
    void write(std::uint16_t address, std::uint8_t value, std::uint64_t t) {
        // The write goes through before it is recorded; the other way round the entry would hold
        // the flags from before the acknowledgement.
        bus.write(address, value, t);
        writes.push_back({address, value, t, bus.irq_flags});
    }
    bool irq() { return bus.irq(); }
};

// A read-modify-write instruction writes the byte it read back unchanged, then the result: on
// $D019 the first write, of the flags read ($F1), is what acknowledges the raster interrupt.
TEST(EmuIrq, ReadModifyWriteWritesTheUnchangedByteFirst) {
    using Write = RecordingBus::Write;
    // The cycles count from the start of the instruction, beginning at 0: inc absolute takes six,
    // so its two writes fall on 4 and 5.
    struct Case { const char* name; Bytes code; std::vector<Write> writes; };
    // In the read-modify-write rows on $D019 the second value ($F2, $E2, $78 or $F0) has bit 0
    // clear and could not acknowledge anything, yet the flags are already 0 after the first write.
    // The results of rol and ror also depend on the carry being clear in a new machine.
    const Case cases[] = {
        {"sta $D019", {0x8D, 0x19, 0xD0}, {{0xD019, 0x01, 3, 0}}},
        {"inc $D019", {0xEE, 0x19, 0xD0}, {{0xD019, 0xF1, 4, 0}, {0xD019, 0xF2, 5, 0}}},
        {"asl $D019", {0x0E, 0x19, 0xD0}, {{0xD019, 0xF1, 4, 0}, {0xD019, 0xE2, 5, 0}}},
        {"lsr $D019", {0x4E, 0x19, 0xD0}, {{0xD019, 0xF1, 4, 0}, {0xD019, 0x78, 5, 0}}},
        {"rol $D019", {0x2E, 0x19, 0xD0}, {{0xD019, 0xF1, 4, 0}, {0xD019, 0xE2, 5, 0}}},
        {"ror $D019", {0x6E, 0x19, 0xD0}, {{0xD019, 0xF1, 4, 0}, {0xD019, 0x78, 5, 0}}},
        {"dec $D019,x", {0xDE, 0x19, 0xD0}, {{0xD019, 0xF1, 5, 0}, {0xD019, 0xF0, 6, 0}}},
        {"dcp $D019", {0xCF, 0x19, 0xD0}, {{0xD019, 0xF1, 4, 0}, {0xD019, 0xF0, 5, 0}}},
        {"isc ($10),y", {0xF3, 0x10}, {{0xD019, 0xF1, 6, 0}, {0xD019, 0xF2, 7, 0}}},
        // In RAM alike; the flag stays.
        {"inc $20", {0xE6, 0x20}, {{0x0020, 0x41, 3, 1}, {0x0020, 0x42, 4, 1}}},
    };
    for (const Case& c : cases) {
        Emu6502 emu = machine_with(c.code);
        emu.clock = 1000;
        emu.vic[0x12] = 100; // the compare line stays away
        emu.vic[0x1A] = 0x01;
        emu.irq_flags = 0x01; // pending; I is set, so no interrupt is taken
        emu.ram[0x10] = 0x19; // ($10) = $D019
        emu.ram[0x11] = 0xD0;
        emu.ram[0x20] = 0x41;
        emu.a = 0x01;
        RecordingBus recorder{emu, {}};
        // The instruction is run through cpu_step directly, since that takes the bus as an
        // argument and so lets the recorder stand between the CPU and the machine.
        cpu_step(emu, recorder);
        std::vector<Write> expected = c.writes;
        for (Write& w : expected) w.cycle += 1000;
        EXPECT_EQ(recorder.writes, expected) << c.name;
        EXPECT_EQ(emu.irq_flags, c.writes.back().irq_flags) << c.name;
    }
}

TEST(EmuIdle, JmpSelfIsIdleUnlessAnInterruptIsDue) {
    Emu6502 emu = machine_with({0x4C, 0x00, 0x10});
    EXPECT_TRUE(emu_is_idle(emu));
    emu.p &= static_cast<std::uint8_t>(~0x04);
    emu.vic[0x1A] = 0x01;
    emu.irq_flags = 0x01;
    emu.clock = 500;
    emu.irq_raised_at = 499; // raised last cycle: the jmp runs first
    EXPECT_TRUE(emu_is_idle(emu));
    // Two cycles old, the interrupt is taken before the next jmp, so the loop cannot be treated as
    // idle and skipped over.
    emu.irq_raised_at = 498;
    EXPECT_FALSE(emu_is_idle(emu));
    emu.p |= 0x04;
    EXPECT_TRUE(emu_is_idle(emu));
    // Idle means a jump to its own address: this one sits at $1000 and goes to $1003.
    Emu6502 other = machine_with({0x4C, 0x03, 0x10}); // a jmp elsewhere
    EXPECT_FALSE(emu_is_idle(other));
}

TEST(EmuTimer, CountsDownEachCycleAndReloads) {
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu_write(emu, 0xDD04, 0xFF, 0);
    emu_write(emu, 0xDD05, 0xFF, 0);
    // Bit 0 starts the timer and bit 4 loads it from the latch. The value at the cycle of the
    // write is the full latch, and it falls by one with each cycle after that.
    emu_write(emu, 0xDD0E, 0x11, 1000);
    for (const std::uint64_t n : {0u, 1u, 100u, 20000u, 65535u}) {
        const std::uint16_t value = static_cast<std::uint16_t>(0xFFFF - n);
        EXPECT_EQ(emu_read(emu, 0xDD04, 1000 + n), value & 0xFF) << n;
        EXPECT_EQ(emu_read(emu, 0xDD05, 1000 + n), value >> 8) << n;
    }
    EXPECT_EQ(emu_read(emu, 0xDD05, 999), 0xFF); // before its start: not yet counting

    // A latch of 9 gives a period of ten cycles: 9 at cycle 2000, 0 at 2009 and 9 again at 2010.
    emu_write(emu, 0xDD04, 9, 2000);
    emu_write(emu, 0xDD05, 0, 2000);
    emu_write(emu, 0xDD0E, 0x11, 2000);
    EXPECT_EQ(emu_timer_value(emu.timer, 2009), 0);
    EXPECT_EQ(emu_timer_value(emu.timer, 2010), 9);
    // Stopped three cycles after the load, it holds 9 - 3 = 6. The restart below leaves bit 4
    // clear, so it goes on from 6 and not from the latch, reaching 4 two cycles later.
    emu_write(emu, 0xDD0E, 0x00, 2003); // stopped: holds its value
    EXPECT_EQ(emu_timer_value(emu.timer, 5000), 6);
    emu_write(emu, 0xDD0E, 0x01, 5000); // continues from there
    EXPECT_EQ(emu_timer_value(emu.timer, 5002), 4);
}

TEST(EmuMeasure, JmpSelfIsAllIdle) {
    for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
        const StandardUse use = emu_measure_standard(prg_with_code({0x4C, 0x0D, 0x08}), standard);
        EXPECT_EQ(use.frame, frame_cycles(standard));
        EXPECT_EQ(use.kernel, 0u);
        // For a program that only idles, the frame divides into free time and the VIC's stalls,
        // with nothing for the kernel.
        EXPECT_EQ(use.left + use.vic, use.frame);
        // The most the badlines can take is 25 x 43 = 1075 cycles; a measured value up to five
        // lower is accepted.
        EXPECT_GE(use.vic, 1070u);
        EXPECT_LE(use.vic, 25u * 43u);
    }
}

TEST(EmuMeasure, ProgramThatNeverIdlesUsesTheWholeFrame) {
    // loop: inc $02 : jmp loop
    const Bytes prg = prg_with_code({0xE6, 0x02, 0x4C, 0x0D, 0x08});
    for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
        const StandardUse use = emu_measure_standard(prg, standard);
        // The jmp goes back to the inc and not to itself, so no part of the loop counts as idle.
        // The kernel's share already fills the frame, which means the VIC's stalls, though
        // reported above zero, are contained in it and not added to it.
        EXPECT_EQ(use.kernel, use.frame);
        EXPECT_EQ(use.left, 0u);
        EXPECT_GT(use.vic, 0u);
    }
}

TEST(EmuMeasure, RasterInterruptTimeCountsAsKernel) {
    // sei, vector $FFFE -> handler, raster line 200, enable, display off, cli, jmp *;
    // handler: ldx #200 : dex : bne * : acknowledge : rti (200 x 5 cycles and some).
    const Bytes code = {
        0x78,                         // $080D sei
        0xA9, 0x2B, 0x8D, 0xFE, 0xFF, // lda #<handler : sta $FFFE
        0xA9, 0x08, 0x8D, 0xFF, 0xFF, // lda #>handler : sta $FFFF
        0xA9, 200, 0x8D, 0x12, 0xD0,  // lda #200 : sta $D012
        0xA9, 0x0B, 0x8D, 0x11, 0xD0, // lda #$0B : sta $D011
        0xA9, 0x01, 0x8D, 0x1A, 0xD0, // lda #1 : sta $D01A
        0x58,                         // cli
        0x4C, 0x28, 0x08,             // $0828 jmp *
        0xA2, 200,                    // $082B handler: ldx #200
        0xCA, 0xD0, 0xFD,             // dex : bne *-1
        0xA9, 0x01, 0x8D, 0x19, 0xD0, // lda #1 : sta $D019
        0x40,                         // rti
    };
    const StandardUse use = emu_measure_standard(prg_with_code(code), VideoStandard::pal);
    // 7 entry + 2 + 200 x 5 - 1 + 6 + 6 = 1020 cycles; scaling to the frame may round it down.
    EXPECT_GE(use.kernel, 1019u);
    EXPECT_LE(use.kernel, 1020u);
    // With the display off and no sprites enabled nothing is stolen, so kernel and free time alone
    // make up the frame.
    EXPECT_EQ(use.vic, 0u);
    EXPECT_EQ(use.kernel + use.left, use.frame);
}

} // namespace
} // namespace vardello
