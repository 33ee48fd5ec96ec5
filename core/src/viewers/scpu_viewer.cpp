/*
 * Builds a multicolour bitmap viewer for a SuperCPU that gives the cells of a line their own
 * backgrounds by writing $D021 as the beam passes. The start-up code tests the machine, copies the
 * picture to where the VIC reads it and turns the display on. It then joins the between-frames
 * code at `apply`, which patches the jumps in the kernels and enters one; a kernel draws one frame
 * and leaves for `keys`. Zero page $02-$05 carries the state between these parts. The kernels must
 * be emitted before the between-frames code, which needs the jump labels they return.
 */
#include "viewers/scpu_viewer.hpp"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vardello {
namespace {

using enum AddrMode;

// The SYS number below must name this same address: $080D is 2061.
constexpr std::uint16_t kCodeAddress = 0x080D;
constexpr std::uint16_t kSys = 2061;
constexpr std::uint16_t kScreenAddress = 0x0C00;
constexpr std::uint16_t kColourRamAddress = 0x1000;
constexpr std::uint16_t kBitmapAddress = 0x2000;
constexpr std::uint16_t kBackgroundsAddress = 0x4000;
// The lead colours follow straight after the 39 column tables: $4000 + 39 * 256 = $6700. The whole
// block ends at $67C8, below the kernels.
constexpr std::uint16_t kLeadAddress = 0x6700;
constexpr std::uint16_t kKernelsAddress = 0x6800;
// The same offset in bank 2 as $0C00 in bank 0, so one $D018 value serves both, and going from the
// picture to the test pattern is only a change of bank.
constexpr std::uint16_t kTestScreenAddress = 0x8C00;
constexpr std::size_t kLines = 200;
constexpr std::size_t kColumns = 40;
constexpr std::size_t kBackgroundsBlockSize = 39 * 256 + kLines + 1;  // 10,185
// The count of skipped slots starts at 4 - nudge, so it lies in 0-8, the same range the + and -
// keys keep to.
constexpr int kMostNudge = 4;
constexpr unsigned kBadlineSlots = 20;

constexpr std::string_view kNeedsSupercpu = "THIS PICTURE NEEDS A SUPERCPU.";
constexpr std::string_view kAtOneMhz = "THE SUPERCPU RUNS AT 1 MHZ...";

void op(Asm& a, std::string_view mnemonic) { asm_op(a, mnemonic, Imp, Operand::none()); }
void abs(Asm& a, std::string_view mnemonic, std::uint16_t address) { asm_op_addr(a, mnemonic, Abs, address); }
void zp(Asm& a, std::string_view mnemonic, std::uint8_t address) { asm_op_byte(a, mnemonic, Zp, address); }
void to(Asm& a, std::string_view mnemonic, std::string_view label) {
    const AddrMode mode = mnemonic == "jmp" || mnemonic == "jsr" ? Abs : Rel;
    asm_op_label(a, mnemonic, mode, label);
}

// Message bytes: the text's characters (the same codes in PETSCII for capitals, digits and
// signs), $0D at each line's end.
std::vector<std::uint8_t> message_bytes(std::initializer_list<std::string_view> lines) {
    std::vector<std::uint8_t> out;
    for (const std::string_view line : lines) {
        out.insert(out.end(), line.begin(), line.end());
        out.push_back(0x0D);
    }
    out.push_back(0x00);
    return out;
}

void emit_start(Asm& a, std::uint8_t test, int nudge) {
    asm_label(a, "start");
    asm_comment(a, "a 65816 and the SuperCPU's registers? (else a message and back to BASIC)");
    // The carry tells the CPUs apart: cleared here, it gets set only where $E2 $01 runs as sep
    // #$01, so the bcc takes a 6510 to the message.
    op(a, "clc");
    asm_comment(a, "sep #$01 on a 65816 (the carry set); a two-byte nop on a 6510");
    const std::array<std::uint8_t, 2> sep = {0xE2, 0x01};
    asm_bytes(a, sep, 16);
    to(a, "bcc", "none");
    abs(a, "lda", 0xD0BC);
    to(a, "bpl", "found");

    asm_label(a, "none");
    asm_imm(a, "ldx", 0x00);
    asm_label(a, "say");
    asm_op_label(a, "lda", Absx, "msg");
    to(a, "beq", "said");
    abs(a, "jsr", 0xFFD2);
    op(a, "inx");
    to(a, "bne", "say");
    asm_label(a, "said");
    op(a, "rts");

    asm_label(a, "found");
    op(a, "sei");
    abs(a, "sta", 0xD07B);
    abs(a, "bit", 0xD0B8);
    to(a, "bvc", "turbo");
    op(a, "cli");
    // $20 is where the second message starts: the first has 30 characters, a $0D and a 0, 32 bytes
    // in all. A change to its text must change this number.
    asm_imm(a, "ldx", 0x20);
    to(a, "jmp", "say");

    asm_label(a, "turbo");
    asm_comment(a, "20 MHz: the interrupts and the ROMs off, every write mirrored to the C64's RAM, the VIC's bytes "
                   "written back, the test pattern made");
    asm_imm(a, "lda", 0x0B);
    abs(a, "sta", 0xD011);
    // Once $01 switches the ROMs out, the CPU takes both vectors from RAM, so they are set before
    // that.
    for (const std::uint16_t vector : {0xFFFA, 0xFFFE}) {
        asm_op(a, "lda", Imm, Operand::lo("rti"));
        abs(a, "sta", vector);
        asm_op(a, "lda", Imm, Operand::hi("rti"));
        abs(a, "sta", static_cast<std::uint16_t>(vector + 1));
    }
    asm_imm(a, "lda", 0x35);
    abs(a, "sta", 0x0001);
    asm_imm(a, "lda", 0x7F);
    abs(a, "sta", 0xDC0D);
    abs(a, "sta", 0xDD0D);
    abs(a, "lda", 0xDC0D);
    abs(a, "lda", 0xDD0D);
    asm_imm(a, "lda", 0x00);
    for (const std::uint16_t r : {0xD015, 0xD01A, 0xD017, 0xD01D, 0xD020, 0xDC03}) abs(a, "sta", r);
    asm_imm(a, "lda", 0xFF);
    for (const std::uint16_t r : {0xD019, 0xDC02, 0xD07E, 0xD077, 0xD07F}) abs(a, "sta", r);

    // Each byte from $0C00 to $3FFF is read and stored back, since a write is what reaches the
    // C64's RAM, where the VIC fetches. The backgrounds from $4000 up are read by the CPU only and
    // need no copy.
    asm_imm(a, "ldy", 0x00);
    zp(a, "sty", 0xFB);
    asm_imm(a, "lda", 0x0C);
    zp(a, "sta", 0xFC);
    asm_label(a, "mirror");
    asm_op_byte(a, "lda", Indy, 0xFB);
    asm_op_byte(a, "sta", Indy, 0xFB);
    op(a, "iny");
    to(a, "bne", "mirror");
    zp(a, "inc", 0xFC);
    zp(a, "lda", 0xFC);
    asm_imm(a, "cmp", 0x40);
    to(a, "bne", "mirror");

    asm_imm(a, "ldx", 0x00);
    asm_label(a, "colors");
    for (std::uint16_t page = 0; page < 4; ++page) {
        asm_op_addr(a, "lda", Absx, static_cast<std::uint16_t>(kColourRamAddress + page * 0x100));
        asm_op_addr(a, "sta", Absx, static_cast<std::uint16_t>(0xD800 + page * 0x100));
    }
    op(a, "inx");
    to(a, "bne", "colors");

    // Y is still 0 from the mirror loop and $FB is unchanged, so this fills $A000-$BFFF. X does
    // the page test so that A keeps $11, whose bit pairs alternate between the background and the
    // screen's high nybble.
    asm_imm(a, "lda", 0xA0);
    zp(a, "sta", 0xFC);
    asm_imm(a, "lda", 0x11);
    asm_label(a, "tbits");
    asm_op_byte(a, "sta", Indy, 0xFB);
    op(a, "iny");
    to(a, "bne", "tbits");
    zp(a, "inc", 0xFC);
    zp(a, "ldx", 0xFC);
    asm_imm(a, "cpx", 0xC0);
    to(a, "bne", "tbits");

    asm_imm(a, "ldx", 0x27);
    asm_label(a, "tscreen");
    asm_op_label(a, "lda", Absx, "tcols");
    for (std::uint16_t row = 0; row < 25; ++row)
        asm_op_addr(a, "sta", Absx, static_cast<std::uint16_t>(kTestScreenAddress + 40 * row));
    op(a, "dex");
    to(a, "bpl", "tscreen");

    for (const std::uint16_t r : {0xDD02, 0xDD00}) {
        abs(a, "lda", r);
        asm_imm(a, "ora", 0x03);
        abs(a, "sta", r);
    }
    asm_imm(a, "lda", 0x38);
    abs(a, "sta", 0xD018);
    asm_imm(a, "lda", 0x19);
    abs(a, "sta", 0xD016);
    abs(a, "lda", kLeadAddress);
    abs(a, "sta", 0xD021);

    asm_label(a, "t1");
    abs(a, "bit", 0xD011);
    to(a, "bpl", "t1");
    // Keeps the last $D012 value after which bit 8 of the line was still set. Reading $D011 second
    // means that a value from the next frame is thrown away. PAL ends near $37 and NTSC near 6, so
    // the bound of $10 below separates them.
    asm_label(a, "t2");
    abs(a, "lda", 0xD012);
    abs(a, "ldx", 0xD011);
    to(a, "bpl", "t3");
    zp(a, "sta", 0xFD);
    to(a, "jmp", "t2");
    asm_label(a, "t3");
    asm_imm(a, "lda", 0x3B);
    abs(a, "sta", 0xD011);

    asm_imm(a, "ldx", 0x01);
    zp(a, "lda", 0xFD);
    asm_imm(a, "cmp", 0x10);
    to(a, "bcc", "is_ntsc");
    op(a, "dex");
    asm_label(a, "is_ntsc");
    zp(a, "stx", 0x02);

    asm_imm(a, "lda", static_cast<std::uint8_t>(kMostNudge - nudge));
    zp(a, "sta", 0x04);
    // $03 is toggled with eor #$01 and tested against 0, so `test` must be 0 or 1.
    asm_imm(a, "lda", test);
    zp(a, "sta", 0x03);
    asm_imm(a, "lda", 0x00);
    zp(a, "sta", 0x05);
    // Skips the key scan but not the patching, which the kernels need before their first frame.
    to(a, "jmp", "apply");

    asm_label(a, "rti");
    op(a, "rti");

    asm_label(a, "msg");
    asm_comment(a, fmt::format("\"{}\", then \"{}\" (PETSCII, each ending in 0)", kNeedsSupercpu, kAtOneMhz));
    asm_bytes(a, message_bytes({kNeedsSupercpu}), 16);
    asm_bytes(a,
              message_bytes({"THE SUPERCPU RUNS AT 1 MHZ: SET IT TO", "TURBO (ITS SPEED SWITCH) AND RUN THIS", "AGAIN."}),
              16);

    asm_label(a, "tcols");
    asm_comment(a, "the test pattern's screen: each column's color in the high nybble");
    std::vector<std::uint8_t> columns(kColumns);
    // The colours 1 and 6 match the backgrounds the test kernel writes for cells 1-39. When a
    // write lands on its column, both kinds of pixel in the cell get one colour; a shifted write
    // shows as stripes.
    for (std::size_t x = 0; x < kColumns; ++x) columns[x] = x % 2 == 0 ? 0x10 : 0x60;
    asm_bytes(a, columns, kColumns);
}

void emit_between_frames(Asm& a, const std::vector<ScpuJumpPair>& jumps, const std::string& pal_name,
                         const std::string& ntsc_name) {
    asm_comment(a, "between frames, the keys: + a write more, - a write fewer (the backgrounds 8 pixels right or left), "
                   "T the test pattern or the picture");
    asm_label(a, "keys");
    // The row select is active low: $DF picks the row with + (bit 0) and - (bit 3), $FB the one
    // with T (bit 6). The bits don't overlap, so one byte holds the three keys.
    asm_imm(a, "lda", 0xDF);
    abs(a, "sta", 0xDC00);
    abs(a, "lda", 0xDC01);
    asm_imm(a, "eor", 0xFF);
    asm_imm(a, "and", 0x09);
    zp(a, "sta", 0x06);
    asm_imm(a, "lda", 0xFB);
    abs(a, "sta", 0xDC00);
    abs(a, "lda", 0xDC01);
    asm_imm(a, "eor", 0xFF);
    asm_imm(a, "and", 0x40);
    zp(a, "ora", 0x06);
    asm_imm(a, "ldx", 0xFF);
    abs(a, "stx", 0xDC00);
    op(a, "tax");
    // Keeps only the keys newly pressed: changed since the last frame and down now. With + held
    // ($01) and T added ($41), the eor gives $40 and the and leaves $40, so + doesn't repeat.
    zp(a, "eor", 0x05);
    zp(a, "stx", 0x05);
    zp(a, "and", 0x05);
    zp(a, "sta", 0x06);

    asm_op(a, "lsr", Acc, Operand::none());
    to(a, "bcc", "k_minus");
    // One slot fewer skipped is one write more. $04 stops at 0 here and at 8 below, so the jumps
    // stay inside the slots.
    zp(a, "lda", 0x04);
    to(a, "beq", "k_minus");
    zp(a, "dec", 0x04);
    asm_label(a, "k_minus");
    zp(a, "lda", 0x06);
    asm_imm(a, "and", 0x08);
    to(a, "beq", "k_test");
    zp(a, "lda", 0x04);
    asm_imm(a, "cmp", 0x08);
    to(a, "bcs", "k_test");
    zp(a, "inc", 0x04);
    asm_label(a, "k_test");
    zp(a, "lda", 0x06);
    asm_imm(a, "and", 0x40);
    to(a, "beq", "apply");
    zp(a, "lda", 0x03);
    asm_imm(a, "eor", 0x01);
    zp(a, "sta", 0x03);

    asm_comment(a, "every kernel's two jumps into its slots (self-modified): 3 bytes a slot skipped");
    asm_label(a, "apply");
    // A sta is 3 bytes, so the offset is 3 * $04. The asl leaves the carry clear because $04 is at
    // most 8, so the adc needs no clc. With $04 = 4 the jumps land 12 bytes in, and 16 of 20 slots
    // run.
    zp(a, "lda", 0x04);
    asm_op(a, "asl", Acc, Operand::none());
    zp(a, "adc", 0x04);
    zp(a, "sta", 0x06);
    // The carry goes on into the high byte, so a run of slots may cross a page. The kernels are
    // patched together, as T can change which one runs next.
    for (const ScpuJumpPair& pair : jumps) {
        asm_op(a, "lda", Imm, Operand::lo(pair.slots));
        op(a, "clc");
        zp(a, "adc", 0x06);
        asm_op(a, "sta", Abs, Operand::off(pair.jump, 1));
        asm_op(a, "lda", Imm, Operand::hi(pair.slots));
        asm_imm(a, "adc", 0x00);
        asm_op(a, "sta", Abs, Operand::off(pair.jump, 2));
    }

    abs(a, "lda", 0xDD00);
    asm_imm(a, "and", 0xFC);
    asm_imm(a, "ora", 0x03);
    // Bits %11 select bank 0; the eor turns them into %01, bank 2.
    zp(a, "ldx", 0x03);
    to(a, "beq", "k_bank");
    asm_imm(a, "eor", 0x02);
    asm_label(a, "k_bank");
    abs(a, "sta", 0xDD00);

    zp(a, "ldx", 0x02);
    zp(a, "lda", 0x03);
    to(a, "bne", "k_t");
    asm_imm(a, "cpx", 0x00);
    to(a, "bne", "k_n");
    asm_op_label_owned(a, "jmp", Abs, "frame_" + pal_name);
    asm_label(a, "k_n");
    asm_op_label_owned(a, "jmp", Abs, "frame_" + ntsc_name);
    asm_label(a, "k_t");
    asm_imm(a, "cpx", 0x00);
    to(a, "bne", "k_tn");
    asm_op_label_owned(a, "jmp", Abs, "frame_" + pal_name + "_t");
    asm_label(a, "k_tn");
    asm_op_label_owned(a, "jmp", Abs, "frame_" + ntsc_name + "_t");
}

void emit_test_lead(Asm& a) {
    asm_align(a, 256);
    asm_label(a, "tlead");
    asm_table_page_check(a, "tlead", "the test kernels' indexed reads of tlead must not cross a page (slow on the SuperCPU)");
    asm_comment(a, "the test pattern's lead colors (line y's first column and cell 0; a badline's color), on a page of "
                   "its own");
    std::vector<std::uint8_t> lead(kLines + 1);
    for (std::size_t y = 0; y < kLines; ++y) lead[y] = y % 8 == 0 ? 0x0B : 0x01;
    lead[kLines] = 0x0B;
    asm_bytes(a, lead, 16);
}

Result<C64Program> too_far(std::uint16_t end, std::string_view what, std::uint16_t limit) {
    return std::unexpected(EngineError::message(
        fmt::format("the SuperCPU viewer's code reaches ${:04X}, past {} at ${:04X}", end, what, limit)));
}

std::vector<std::string> facts() {
    return {
        "Needs a SuperCPU at 20 MHz (its speed switch at Turbo): it writes $D07B (20 MHz) and $D07E / $D077 / $D07F "
        "(every write mirrored to the C64's RAM); without one, or at 1 MHz, it prints a message and returns to BASIC.",
        "Documented opcodes only (a 65816 runs the 6510's undocumented ones as other instructions); the $E2 $01 byte "
        "pair at the start is the 65816 test.",
        "Zero page: $02 the chip (0 PAL, 1 NTSC), $03 the test pattern on, $04 the slots skipped, $05 the keys last "
        "frame, $06 a temporary, $FB-$FD pointers.",
        "$01 = $35: BASIC and the KERNAL switched out, I/O in. The IRQ and NMI vectors point at `rti`; the CIA and VIC "
        "interrupts off; CIA 1's ports set for the keyboard.",
        "VIC bank 0: the screen at $0C00, the bitmap at $2000 ($D018 = $38, $D016 = $19); the test pattern in bank 2 "
        "($8C00, $A000).",
        "The kernels poll $D012 for each line, then write $D021 once a phi2 cycle (lines 51-250, the whole display "
        "window): no time is free in them.",
        "It never returns once running: between frames it reads the keys (+, -, T) and waits for the lower border.",
    };
}

} // namespace

bool scpu_chips_time_alike(const ScpuChip& a, const ScpuChip& b) { return a.delay == b.delay && a.nops == b.nops; }

std::array<ScpuChip, 2> scpu_viewer_chips() { return {ScpuChip{"pal", 16, 4}, ScpuChip{"ntsc", 16, 4}}; }

// Emits one kernel and returns the labels of its two jumps and slot runs for `apply` to patch. The
// labels carry the chip's name, and _t for the test pattern, so that several kernels fit in one
// program.
std::array<ScpuJumpPair, 2> emit_scpu_kernel(Asm& a, const ScpuChip& chip, ScpuKernelKind kind) {
    const bool test = kind == ScpuKernelKind::test_pattern;
    const std::string n = chip.name + (test ? "_t" : "");
    auto name = [&](std::string_view role) { return fmt::format("{}_{}", role, n); };
    auto lead = [&](std::uint16_t plus) {
        if (test)
            asm_op(a, "lda", Absy, plus == 0 ? Operand::label("tlead") : Operand::off("tlead", plus));
        else
            asm_op_addr(a, "lda", Absy, static_cast<std::uint16_t>(kLeadAddress + plus));
    };
    // The lead colour is in A before the poll starts, so the first write can follow soon after the
    // line in X comes up; the nops set the gap between them.
    auto poll = [&](const std::string& label) {
        asm_label_owned(a, label);
        abs(a, "cpx", 0xD012);
        asm_op_label_owned(a, "bne", Rel, label);
        for (unsigned i = 0; i < chip.nops; ++i) op(a, "nop");
    };
    auto slots = [&](const std::string& jump, const std::string& target, unsigned count) {
        asm_label_owned(a, jump);
        asm_op_label_owned(a, "jmp", Abs, target);
        asm_label_owned(a, target);
        for (unsigned i = 0; i < count; ++i) abs(a, "sta", 0xD021);
    };
    auto next_lead = [&] {
        lead(1);
        abs(a, "sta", 0xD021);
        op(a, "inx");
        op(a, "iny");
    };

    asm_comment(a, fmt::format("cycle-exact: the {} kernel ({}), timed by the phi2 cycles of its $D021 writes after each "
                               "line's $D012 poll; the jmp into the sta slots is set by `apply`",
                               chip.name == "pal" ? "PAL" : "NTSC", test ? "the test pattern" : "the picture"));
    asm_label_owned(a, name("frame"));
    asm_label_owned(a, name("f1"));
    abs(a, "bit", 0xD011);
    asm_op_label_owned(a, "bpl", Rel, name("f1"));
    asm_label_owned(a, name("f2"));
    abs(a, "bit", 0xD011);
    asm_op_label_owned(a, "bmi", Rel, name("f2"));
    asm_imm(a, "ldx", 0x33);
    asm_imm(a, "ldy", 0x00);

    asm_label_owned(a, name("bad"));
    lead(0);
    poll(name("bp"));
    slots(name("bj"), name("bs"), kBadlineSlots);
    next_lead();

    asm_label_owned(a, name("reg"));
    lead(0);
    poll(name("rp"));
    // A delay of 16 gives 20 slots, and skipping 4, as a nudge of 0 does, leaves 16 writes before
    // cell 1's.
    slots(name("rj"), name("rs"), chip.delay + 4);
    // Cell c's table lies at $3F00 + $100 * c: $4000 for cell 1 and $6600 for cell 39. The load
    // and store are written out for each cell, as the counting of a loop would take time between
    // the writes.
    for (std::uint16_t c = 1; c < kColumns; ++c) {
        if (test)
            asm_imm(a, "lda", c % 2 == 1 ? 0x06 : 0x01);
        else
            asm_op_addr(a, "lda", Absy, static_cast<std::uint16_t>(0x3F00 + 0x100 * c));
        abs(a, "sta", 0xD021);
    }
    next_lead();
    // Y has already moved on: a multiple of 8 means that a badline comes next, or the end at 200.
    // The cell writes are too long for a branch back, so it goes by jmp.
    op(a, "tya");
    asm_imm(a, "and", 0x07);
    asm_op_label_owned(a, "beq", Rel, name("row"));
    asm_op_label_owned(a, "jmp", Abs, name("reg"));
    asm_label_owned(a, name("row"));
    asm_imm(a, "cpy", static_cast<std::uint8_t>(kLines));
    asm_op_label_owned(a, "beq", Rel, name("done"));
    asm_op_label_owned(a, "jmp", Abs, name("bad"));
    asm_label_owned(a, name("done"));
    to(a, "jmp", "keys");
    return {ScpuJumpPair{name("bj"), name("bs")}, ScpuJumpPair{name("rj"), name("rs")}};
}

std::vector<std::uint8_t> scpu_backgrounds_block(std::span<const std::uint8_t> data) {
    ensure(data.size() == kScpuDataSize, "SuperCPU data is 18,000 bytes");
    auto bg = [&](std::size_t y, std::size_t c) {
        return static_cast<std::uint8_t>(data[kScpuBackgroundsOffset + kColumns * y + c] & 15);
    };
    std::vector<std::uint8_t> block(kBackgroundsBlockSize, 0);
    // Turns rows of 40 cells into a table per column: y = 10, c = 3 goes to 2 * 256 + 10 = 522, at
    // $420A, which the kernel reads as $4200,y. The 56 bytes after each column's 200 stay 0.
    for (std::size_t c = 1; c < kColumns; ++c)
        for (std::size_t y = 0; y < kLines; ++y) block[(c - 1) * 256 + y] = bg(y, c);
    const std::size_t lead = kLeadAddress - kBackgroundsAddress;
    for (std::size_t y = 0; y < kLines; ++y) block[lead + y] = bg(y, 0);
    block[lead + kLines] = bg(0, 0);
    return block;
}

Result<C64Program> build_scpu_viewer(std::span<const std::uint8_t> data, std::span<const ScpuChip, 2> chips,
                                     std::uint8_t test, int nudge) {
    if (nudge < -kMostNudge || nudge > kMostNudge)
        return std::unexpected(
            EngineError::message(fmt::format("a nudge of {} writes: at most {} either way", nudge, kMostNudge)));
    // With a delay of 5 a line has 9 slots and at most 8 are skipped, so one write is left.
    if (chips[0].delay < 5 || chips[1].delay < 5)
        return std::unexpected(EngineError::message("a chip's delay must leave room for the nudge"));
    ensure(data.size() == kScpuDataSize, "SuperCPU data is 18,000 bytes");

    Asm a = asm_new(kCodeAddress, true);
    emit_start(a, test, nudge);
    if (kCodeAddress + a.code.size() > kScreenAddress)
        return too_far(static_cast<std::uint16_t>(kCodeAddress + a.code.size()), "the screen", kScreenAddress);

    asm_org(a, "kernels", kKernelsAddress);
    asm_comment(a, "the kernels: the picture's and the test pattern's for each chip (one when the two time alike)");
    // With equal timing the second chip's kernels would be duplicates. The chips of
    // scpu_viewer_chips are both 16 and 4, so NTSC then runs the kernels labelled pal.
    const bool alike = scpu_chips_time_alike(chips[0], chips[1]);
    std::vector<ScpuJumpPair> jumps;
    for (const ScpuKernelKind kind : {ScpuKernelKind::picture, ScpuKernelKind::test_pattern})
        for (std::size_t row = 0; row < (alike ? 1u : 2u); ++row)
            for (ScpuJumpPair& pair : emit_scpu_kernel(a, chips[row], kind)) jumps.push_back(std::move(pair));
    emit_between_frames(a, jumps, chips[0].name, alike ? chips[0].name : chips[1].name);
    emit_test_lead(a);
    if (kCodeAddress + a.code.size() > kTestScreenAddress)
        return too_far(static_cast<std::uint16_t>(kCodeAddress + a.code.size()), "the test pattern", kTestScreenAddress);

    auto code = code_segment("the start-up code and messages", std::move(a));
    if (!code) return std::unexpected(code.error());

    std::vector<DataLabel> labels;
    // The label lengths must add up to the block's size: 39 * 256 + 201 = 10,185.
    for (std::size_t k = 1; k < kColumns; ++k)
        labels.push_back({256, fmt::format("cell {}'s backgrounds ($D021), a byte a line (200 used)", k)});
    labels.push_back({kLines + 1, fmt::format("the lead colors at ${:04X}: line y's first column and cell 0 (a badline's "
                                              "one color); [200] is line 0's again",
                                              kLeadAddress)});
    ProgramSegment backgrounds = data_segment_with_labels(
        data_segment_owned(kBackgroundsAddress, "backgrounds",
                           "each 4 x 1 cell's background, a table a cell column on a page of its own (an indexed read "
                           "across a page is slow on the SuperCPU), then the lead colors",
                           scpu_backgrounds_block(data), 40),
        std::move(labels));
    backgrounds.rule = "each table on a page of its own (slow on the SuperCPU across one)";

    std::vector<ProgramSegment> segments;
    segments.push_back(basic_segment(kSys));
    segments.push_back(std::move(*code));
    segments.push_back(data_segment(kScreenAddress, "screen",
                                    "the screen (VIC bank 0): bits %01 the high nybble, %10 the low",
                                    data.subspan(kScpuScreenOffset, 1000), 40));
    segments.push_back(data_segment(kColourRamAddress, "color_ram",
                                    "color RAM's bytes (bits %11), copied to $D800",
                                    data.subspan(kScpuColourRamOffset, 1000), 40));
    segments.push_back(data_segment(kBitmapAddress, "bitmap", "the multicolor bitmap, cell by cell",
                                    data.subspan(kScpuBitmapOffset, 8000), 16));
    segments.push_back(std::move(backgrounds));

    auto program = link_program(std::move(segments), facts());
    if (!program) return std::unexpected(program.error());
    return scpu_viewer_notes(std::move(*program));
}

C64Program scpu_viewer_notes(C64Program program) {
    // The start-up code fills these ranges at run time and no segment covers them, so they are
    // listed by hand. The screen's 1000 bytes end at $8FE7.
    return program_with_memory_notes(std::move(program),
                                     {{0x8C00, 0x8FE7, "the test pattern's screen"},
                                      {0xA000, 0xBFFF, "the test pattern's bitmap"},
                                      {0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}},
                                     "the screen, color_ram, bitmap and backgrounds blocks: the code is the same for "
                                     "any picture");
}

} // namespace vardello
