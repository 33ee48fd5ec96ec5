/*
 * Builds machine code that paints a picture by writing the border colour in step with the beam.
 * The layout is checked and the line timing worked out first; the emitters then append to one Asm
 * and find each other's parts by label. At run time a frame loop waits for the sync's line and
 * enters the PAL or NTSC sync, whose line loop calls one routine per picture line. One RacedTiming
 * feeds the delays on both sides of that call, so a cycle changed in an emitter must change in the
 * sums of raced_timing too.
 */
#include "viewers/raced_viewer.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "prg/delay.hpp"
#include "viewers/raced_texts.hpp"
#include "viewers/speed_check.hpp"
#include "viewers/viewer_start.hpp"

namespace vardello {
namespace {

using enum AddrMode;

constexpr std::uint16_t kCodeOrigin = 0x0810; // right after the BASIC line 10 SYS 2064
constexpr std::size_t kIoStart = 0xD000;       // a .prg can't load past the I/O area
constexpr std::uint8_t kCopyStart = 0xB0;      // a line's zero-page copy, one byte a column
// A first-write delay this large fails every fit check; it keeps the sums in range.
constexpr std::uint64_t kDelayCap = 1'000'000;

// One standard's sync and line loop.
struct Standard {
    std::string_view label;
    std::uint64_t line = 0; // L
    std::uint64_t d1 = 0;
    std::int64_t wait = 0;  // E
};

void nops(Asm& a, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) implied(a, "nop");
}

void zero_page(Asm& a, std::string_view mnemonic, std::uint8_t address) { asm_op_byte(a, mnemonic, Zp, address); }

void absolute(Asm& a, std::string_view mnemonic, std::uint16_t address) { asm_op_addr(a, mnemonic, Abs, address); }

// A branch to the next instruction: always taken, 3 cycles.
void branch_to_next(Asm& a, std::string_view mnemonic) { asm_op_num(a, mnemonic, Rel, a.here() + 2u); }

// picture+offset,y
void picture_read(Asm& a, std::string_view mnemonic, std::size_t offset) {
    asm_op(a, mnemonic, Absy, Operand::off("picture", offset));
}

// A wait that leaves X and Y alone: bit $FF when the count is odd, then nops.
void plain_wait(Asm& a, std::uint64_t cycles) {
    // bit takes 3 cycles and leaves an even rest: 7 becomes one bit and two nops. The count must
    // not be 1, as the subtraction would wrap.
    if (cycles % 2 != 0) {
        zero_page(a, "bit", 0xFF);
        cycles -= 3;
    }
    nops(a, cycles / 2);
}

// Writes the byte in X as two pixels: the low nybble, then mx_hi's high nybble.
void write_left(Asm& a) { absolute(a, "stx", 0xD020); }
// The VIC uses only the low four bits of $D020, so the left pixel needs no masking and only this
// one goes through the table. With $A7 in X the left pixel is 7 and the right one 10. This half
// takes 8 cycles as long as mx_hi starts on a page; it overwrites A and keeps X.
void write_right(Asm& a) {
    asm_op_label(a, "lda", Absx, "mx_hi");
    absolute(a, "sta", 0xD020);
}

bool at48(Clock clock) { return clock == Clock::mhz48; }

// Sets the machine state the timed code relies on. sei holds off the IRQ, but an NMI can't be
// masked, so its vector is aimed at a bare rti, mx_rti, which the emitter of the frame's end has
// to define.
void emit_start(Asm& a, Clock clock) {
    asm_label(a, "start");
    asm_comment(a, at48(clock) ? "the ROMs, the interrupts and the display off, the turbo on ($D031 = $8F; the speed "
                                 "is chosen after the hold)"
                               : "the ROMs, the interrupts and the display off, the turbo on ($D031 = $8F: 64 MHz, "
                                 "badline timing off)");
    implied(a, "sei");
    asm_imm(a, "lda", 0x35);
    zero_page(a, "sta", 0x01);
    asm_op(a, "lda", Imm, Operand::lo("mx_rti"));
    absolute(a, "sta", 0xFFFA);
    asm_op(a, "lda", Imm, Operand::hi("mx_rti"));
    absolute(a, "sta", 0xFFFB);
    asm_imm(a, "lda", 0x7F);
    absolute(a, "sta", 0xDC0D);
    absolute(a, "sta", 0xDD0D);
    absolute(a, "lda", 0xDC0D);
    absolute(a, "lda", 0xDD0D);
    asm_imm(a, "lda", 0x8F);
    absolute(a, "sta", 0xD031);
    asm_imm(a, "lda", 0x00);
    zero_page(a, "sta", 0x03);
    for (const std::uint16_t reg : {0xD020, 0xD021, 0xD015}) absolute(a, "sta", reg);
    // The out values: at 48 MHz there is no free-time count at $0340-$0342.
    for (std::uint16_t out = at48(clock) ? 0x0343 : 0x0340; out <= (at48(clock) ? 0x0345 : 0x0343); ++out)
        absolute(a, "sta", out);
    asm_imm(a, "lda", 0x0B);
    absolute(a, "sta", 0xD011);
}

// 320 frames at 1 MHz before the speed is tested: the turbo holds off that long after a reset.
void emit_reset_hold(Asm& a) {
    asm_comment(a, "the turbo's reset hold: 320 frames (5.3 s NTSC, 6.4 s PAL) at 1 MHz");
    // X runs down from 64 and then, having wrapped, through 256, with Y counting the two rounds:
    // 64 + 256 = 320 frames.
    asm_imm(a, "ldx", 0x40);
    asm_imm(a, "ldy", 0x02);
    asm_label(a, "mx_hold");
    asm_label(a, "mx_h1");
    absolute(a, "lda", 0xD011);
    asm_op_label(a, "bmi", Rel, "mx_h1");
    absolute(a, "lda", 0xD012);
    asm_imm(a, "cmp", 0x64);
    asm_op_label(a, "bne", Rel, "mx_h1");
    asm_label(a, "mx_h2");
    absolute(a, "lda", 0xD012);
    asm_imm(a, "cmp", 0x64);
    asm_op_label(a, "beq", Rel, "mx_h2");
    implied(a, "dex");
    asm_op_label(a, "bne", Rel, "mx_hold");
    implied(a, "dey");
    asm_op_label(a, "bne", Rel, "mx_hold");
    asm_op_label(a, "jsr", Abs, "mx_check");
}

// $04 = 1 on PAL (the frame's last line 311, low byte $37), 0 on NTSC (262, low byte 6).
void emit_standard_test(Asm& a) {
    asm_comment(a, "the standard by the frame's last line (262 NTSC, 311 PAL), then each frame from line T");
    asm_label(a, "mx_s1");
    absolute(a, "lda", 0xD011);
    asm_op_label(a, "bpl", Rel, "mx_s1");
    asm_imm(a, "ldx", 0x00);
    asm_label(a, "mx_s2");
    absolute(a, "lda", 0xD012);
    zero_page(a, "stx", 0x05);
    zero_page(a, "cmp", 0x05);
    asm_op_label(a, "bcc", Rel, "mx_s3");
    implied(a, "tax");
    asm_label(a, "mx_s3");
    absolute(a, "lda", 0xD011);
    asm_op_label(a, "bmi", Rel, "mx_s2");
    asm_imm(a, "lda", 0x00);
    asm_imm(a, "cpx", 0x20);
    asm_op_label(a, "bcc", Rel, "mx_s4");
    asm_imm(a, "lda", 0x01);
    asm_label(a, "mx_s4");
    zero_page(a, "sta", 0x04);
}

void emit_frame_loop(Asm& a, Clock clock, const RacedTiming& t, std::size_t w, std::size_t lines) {
    asm_label(a, "mx_frame");
    absolute(a, "lda", 0xD011);
    asm_op_label(a, "bmi", Rel, "mx_frame");
    absolute(a, "lda", 0xD012);
    asm_imm(a, "cmp", static_cast<std::uint8_t>(t.sync_line));
    asm_op_label(a, "bne", Rel, "mx_frame");
    // The free-time count already ends on the sync's line, so it comes back here and skips the
    // poll.
    if (!at48(clock)) asm_label(a, "mx_go");
    zero_page(a, "lda", 0x04);
    asm_op_label(a, "beq", Rel, "mx_go_n");
    asm_op_label(a, "jmp", Abs, "mx_spal");
    asm_label(a, "mx_go_n");
    asm_op_label(a, "jmp", Abs, "mx_sntsc");
    asm_comment(a, raced_own_code_note(clock, w, lines, t.sync_line));
    asm_comment(a, at48(clock) ? "here: the frame counted at $0343, then the wait for the sync's line"
                               : "here: the frame's free time, counted (17 cycles a count) to $0340: to line 256, "
                                 "past it, then to the sync's line");
}

// From mx_end to the next frame's sync line, counting passes of 17 cycles in $05-$07.
Result<void> emit_free_time_count(Asm& a, const RacedTiming& t) {
    asm_label(a, "mx_end");
    asm_imm(a, "lda", 0x00);
    for (const std::uint8_t out : {0x05, 0x06, 0x07}) zero_page(a, "sta", out);
    const std::uint16_t first = a.here();
    for (int k = 0; k < 3; ++k) {
        const std::string loop = fmt::format("mx_f{}", k);
        const std::string test = fmt::format("mx_f{}s", k);
        asm_label(a, loop);
        zero_page(a, "inc", 0x05);
        asm_op_label(a, "bne", Rel, test);
        zero_page(a, "inc", 0x06);
        asm_op_label(a, "bne", Rel, test);
        zero_page(a, "inc", 0x07);
        asm_label(a, test);
        // Both tests take 6 cycles.
        if (k < 2) {
            // The inc's 5 cycles, a taken bne's 3, the 6 here and the loop branch's 3 make the 17;
            // a pass that carries into $06 takes 7 more.
            implied(a, "nop");
            absolute(a, "bit", 0xD011);
            asm_op_label(a, k == 0 ? "bpl" : "bmi", Rel, loop);
        } else {
            absolute(a, "lda", 0xD012);
            asm_imm(a, "cmp", static_cast<std::uint8_t>(t.sync_line));
            asm_op_label(a, "bne", Rel, loop);
        }
    }
    asm_branch_page_check(a, "mx_f0", 0, "the free-time count: a branch across a page takes a cycle more");
    // Only the loops have to share a page, so `first` is taken after the zeroing stores. The
    // address compared is the one after the last branch, so loops that end on a page's last byte
    // are refused as well.
    if ((first >> 8) != (a.here() >> 8)) return std::unexpected(EngineError::message("the free-time count must sit in one page"));
    zero_page(a, "lda", 0x05);
    absolute(a, "sta", 0x0340);
    zero_page(a, "lda", 0x06);
    absolute(a, "sta", 0x0341);
    zero_page(a, "lda", 0x07);
    absolute(a, "sta", 0x0342);
    absolute(a, "inc", 0x0343);
    asm_op_label(a, "jmp", Abs, "mx_go");
    asm_label(a, "mx_rti");
    implied(a, "rti");
    return {};
}

// The 48 MHz end of a frame. It must define the same mx_end and mx_rti as the free-time count
// does, since the line loops and the NMI vector refer to them.
void emit_frame_end(Asm& a) {
    asm_label(a, "mx_end");
    absolute(a, "inc", 0x0343);
    asm_op_label(a, "jmp", Abs, "mx_frame");
    asm_label(a, "mx_rti");
    implied(a, "rti");
}

// 64 MHz: four $D012 tests a line apart close in on a line's start, then the display is
// blanked again on a line of its own.
void emit_sync_64(Asm& a, const std::string& s, std::int64_t line, std::uint64_t g) {
    absolute(a, "lda", 0xD012);
    asm_label_owned(a, s + ".w0");
    absolute(a, "cmp", 0xD012);
    asm_op_label_owned(a, "beq", Rel, s + ".w0");
    emit_delay(a, line - 14);
    // A read that already sees line g + 46 + k takes the branch and comes earlier on the next
    // line; one that still sees the line before falls through and comes later. From read to read
    // the first step is L - 4 or L + 4 cycles, the second L - 2 or L + 2, the third L - 1 or L +
    // 1, so the steps halve towards the line's start.
    for (std::uint64_t k = 0; k < 4; ++k) {
        const std::string target = fmt::format("{}.t{}", s, k);
        absolute(a, "lda", 0xD012);
        asm_imm(a, "cmp", static_cast<std::uint8_t>(g + 46 + k));
        asm_op_label(a, "beq", Rel, target);
        // The fall-through paths cost 8, 4, 2 and 1 cycles more than the taken branch's 3: for k =
        // 0 that is 2 + 3 + 6 = 11. The bne can't fail, as Z is clear here.
        switch (k) {
        case 0: branch_to_next(a, "bne"); nops(a, 3); break;
        case 1: branch_to_next(a, "bne"); nops(a, 1); break;
        case 2: branch_to_next(a, "bne"); break;
        default: nops(a, 1); break;
        }
        asm_label_owned(a, target);
        if (k == 0) emit_delay(a, line - 4 - 9);
        if (k == 1) emit_delay(a, line - 2 - 9);
        if (k == 2) emit_delay(a, line - 1 - 9);
    }
    // The last test reads near the start of line g + 49. Its compare and branch (5), this delay,
    // the $D011 store (6), the next delay and the zeroing of $02 (5) make 2L + 3 cycles, which
    // brings the line loop to line g + 51, the picture's first.
    emit_delay(a, line - 4);
    asm_imm(a, "lda", 0x0B);
    absolute(a, "sta", 0xD011);
    emit_delay(a, line - 9);
}

// 48 MHz: a $D012 poll, then a CIA read, which waits for phi2 and so puts the CPU on it.
void emit_sync_48(Asm& a, const std::string& s, std::int64_t line) {
    absolute(a, "lda", 0xD012);
    asm_label_owned(a, s + ".w0");
    absolute(a, "cmp", 0xD012);
    asm_op_label_owned(a, "beq", Rel, s + ".w0");
    emit_delay_tail(a, 20);
    absolute(a, "lda", 0xDC00);
    // The poll starts on line g + 48 and ends on g + 49, so just under two lines remain to the
    // picture's first at g + 51. On PAL this delay is 2 * 2961 - 60 = 5862 cycles.
    emit_delay(a, 2 * line - 60);
}

// One standard's block. Starting it on a page gives its branches 256 bytes before one could cross
// a page and take a cycle more; a block that outgrows them is refused at the end.
Result<void> emit_sync_and_line_loop(Asm& a, Clock clock, const Standard& standard, const RacedTiming& t,
                                     std::size_t lines) {
    const std::string s(standard.label);
    const auto line = static_cast<std::int64_t>(standard.line);
    asm_align(a, 256);
    const std::uint16_t first = a.here();
    asm_label_owned(a, s);
    if (at48(clock)) {
        asm_comment(a, fmt::format("cycle-exact from here to the end of the page: the sync (a $D012 poll, then a CIA "
                                   "read that puts the CPU on phi2), then the line loop, each pass exactly a raster "
                                   "line ({} cycles)",
                                   standard.line));
        emit_sync_48(a, s, line);
    } else {
        asm_comment(a, fmt::format("cycle-exact from here to the end of the page: the sync (four $D012 tests a line "
                                   "of {} cycles apart), then the line loop, each pass exactly a raster line",
                                   standard.line));
        emit_sync_64(a, s, line, (t.first_line - 51));
    }
    asm_imm(a, "lda", 0x00);
    zero_page(a, "sta", 0x02);

    const std::string pass = s + ".l";
    const std::string call = s + ".js";
    asm_comment(a, "a picture line: its routine (from mx_kl / mx_kh by the line) jsr'd at the same cycle every line");
    asm_label_owned(a, pass);
    // Waits the part of D1 beyond the shared lead. With D1 100 on NTSC and 130 on PAL the lead is
    // 100, so this is 17 cycles on NTSC and 47 on PAL, and the routine waits 83 on both. The 17
    // moved here from the routine keeps this delay from falling to 0 where D1 equals the lead.
    emit_delay_keep_y(a, static_cast<std::int64_t>(standard.d1 - t.lead) + 17);
    zero_page(a, "ldx", 0x02);
    asm_op_label(a, "ldy", Absx, "mx_row");
    asm_op_label(a, "lda", Absx, "mx_kl");
    // The jsr's operand lies at call + 1 and call + 2. A patched jsr takes the same time whichever
    // band the line belongs to; Y, loaded above, must survive until the routine's reads.
    asm_op(a, "sta", Abs, Operand::off(call, 1));
    asm_op_label(a, "lda", Absx, "mx_kh");
    asm_op(a, "sta", Abs, Operand::off(call, 2));
    asm_label_owned(a, call);
    // The two stores above put the line's routine in place of $FFFF.
    absolute(a, "jsr", 0xFFFF);
    // Pads the pass to a full raster line. The tail after it is inc 5, lda 3, cmp 2 and a taken
    // bne 3, the 13 cycles raced_timing allows for.
    emit_delay_keep_y(a, standard.wait);
    zero_page(a, "inc", 0x02);
    zero_page(a, "lda", 0x02);
    asm_imm(a, "cmp", static_cast<std::uint8_t>(lines));
    asm_op_label(a, "bne", Rel, pass);
    asm_op_label(a, "jmp", Abs, "mx_end");
    asm_branch_page_check(a, s, 1, "the sync and the line loop: a branch across a page takes a cycle more");
    const auto last = static_cast<std::uint16_t>(a.here() - 1);
    if ((first >> 8) != (last >> 8))
        return std::unexpected(EngineError::message(fmt::format("{}: the sync and line loop must sit in one page", s)));
    return {};
}

// The columns' writes of one line, 63 cycles a column at 64 MHz.
void emit_writes_64(Asm& a, const BandLayout& band, std::uint64_t columns) {
    const auto read = [&](std::size_t j) { return band.offset + j * band.stride; };
    for (std::uint64_t q = 0; q < columns; ++q) {
        const auto copy = static_cast<std::uint8_t>(kCopyStart + q);
        if (band.hires) {
            // 16, 16, 16 and 15 cycles.
            for (std::size_t i = 0; i < 4; ++i) {
                // Four reads from the picture would make 64 cycles; the zero-page read of the
                // copied byte is one shorter and brings the column to 63. Without it each column
                // would fall a cycle further behind the beam.
                if (i == 3) zero_page(a, "ldx", copy);
                else picture_read(a, "ldx", read(4 * q + i));
                write_left(a);
                write_right(a);
            }
        } else if (band.block_w == 2) {
            // 32 and 31 cycles.
            for (std::size_t i = 0; i < 2; ++i) {
                if (i == 1) zero_page(a, "ldx", copy);
                else picture_read(a, "ldx", read(2 * q));
                write_left(a);
                nops(a, 4);
                write_right(a);
                nops(a, 4);
            }
        } else {
            picture_read(a, "ldx", read(q));
            write_left(a);
            nops(a, 12);
            write_right(a);
            zero_page(a, "bit", 0xFF);
            nops(a, 10);
        }
    }
}

// 47 cycles a column at 48 MHz; a hires band shows Hires 240's three bytes a column.
void emit_writes_48(Asm& a, const BandLayout& band, std::uint64_t columns) {
    const auto read = [&](std::size_t j) { return band.offset + j * band.stride; };
    for (std::uint64_t q = 0; q < columns; ++q) {
        if (band.hires) {
            // 16, 15 and 16 cycles.
            for (std::size_t i = 0; i < 3; ++i) {
                if (i == 1) zero_page(a, "ldx", static_cast<std::uint8_t>(kCopyStart + q));
                else picture_read(a, "ldx", read(3 * q + i));
                write_left(a);
                write_right(a);
            }
        } else if (band.block_w == 2) {
            // 24 and 23 cycles.
            picture_read(a, "ldx", read(2 * q));
            write_left(a);
            nops(a, 2);
            write_right(a);
            nops(a, 2);
            // This second byte needs no zero-page copy: its closing bit makes the half 23 cycles,
            // and 24 + 23 is the column's 47.
            picture_read(a, "ldx", read(2 * q + 1));
            write_left(a);
            nops(a, 2);
            write_right(a);
            zero_page(a, "bit", 0xFF);
        } else {
            picture_read(a, "ldx", read(q));
            write_left(a);
            nops(a, 8);
            write_right(a);
            zero_page(a, "bit", 0xFF);
            nops(a, 6);
        }
    }
}

// 7c cycles before the first write: the zero-page copy of the bytes the writes read from there,
// or a wait as long.
void emit_copy(Asm& a, Clock clock, const BandLayout& band, std::uint64_t columns) {
    std::size_t per_column = 0; // bytes a column; the copied one is at `copied` in each
    std::size_t copied = 0;
    if (band.hires) {
        // `copied` must name the byte that the write loops take from zero page: at 64 MHz, column
        // 2 of a hires band copies byte column 4 * 2 + 3 = 11 to $B2.
        per_column = at48(clock) ? 3 : 4;
        copied = at48(clock) ? 1 : 3;
    } else if (band.block_w == 2 && !at48(clock)) {
        per_column = 2;
        copied = 1;
    } else {
        // Nothing to copy, but the lda's 4 and sta's 3 cycles a column must still pass, so that
        // each band's first write falls on the same cycle: 40 columns wait 280.
        plain_wait(a, 7 * columns);
        return;
    }
    for (std::uint64_t q = 0; q < columns; ++q) {
        picture_read(a, "lda", band.offset + (per_column * q + copied) * band.stride);
        zero_page(a, "sta", static_cast<std::uint8_t>(kCopyStart + q));
    }
}

// Emits the routine of one band, called with Y holding the row. Its length must not depend on the
// kind of band, as the wait after the call is the same for every line. One routine serves both
// standards, so it can use only the shared lead.
void emit_line_routine(Asm& a, Clock clock, std::size_t index, const BandLayout& band, const RacedTiming& t) {
    asm_align(a, 256);
    asm_label_owned(a, fmt::format("mx_r{}", index));
    const std::string kind = band.hires ? std::string(at48(clock) ? "Hires 240" : "hires")
                                        : fmt::format("chunky {}-wide", band.block_w);
    asm_comment(a, at48(clock) ? fmt::format("cycle-exact: a {} line's routine (Y the row in its chunk): a delay, the "
                                             "zero-page copy (or a wait as long), then a $D020 write a pixel as the "
                                             "beam passes",
                                             kind)
                               : fmt::format("cycle-exact: a {} line's routine (Y the row in its chunk): a delay, the "
                                             "zero-page copy, then a $D020 write a pixel as the beam passes",
                                             kind));
    emit_delay_keep_y(a, static_cast<std::int64_t>(t.lead) - 17);
    emit_copy(a, clock, band, t.columns);
    if (at48(clock)) {
        emit_writes_48(a, band, t.columns);
        // The border colour back after the last pixel: 29 cycles with the rts.
        absolute(a, "ldx", 0x0003);
        absolute(a, "stx", 0xD020);
        zero_page(a, "bit", 0xFF);
        nops(a, 6);
    } else {
        emit_writes_64(a, band, t.columns);
        zero_page(a, "lda", 0x03);
        absolute(a, "sta", 0xD020);
    }
    implied(a, "rts");
}

// The layout's bands and lines must address the data the way the routines read it.
void check_layout(const RacedPicture& picture, Clock clock) {
    ensure(picture.line_refs.size() == picture.lines, "a raced picture needs one line reference a line");
    const std::size_t columns = picture.w / 8;
    for (const BandLayout& band : picture.bands) {
        ensure(band.hires || band.block_w == 2 || band.block_w == 4, "a raced chunky band is 2 or 4 pixels a block");
        const std::size_t per_column = band.hires ? (at48(clock) ? 3 : 4) : (band.block_w == 2 ? 2 : 1);
        // An indexed read across a page would take a cycle more. With the data on a page and a
        // stride of 64, say, columns start at 0, 64, 128 and 192 in a page and none runs over its
        // end. The limit of 256 also lets the row fit in Y.
        ensure(band.stride >= 1 && band.stride <= 256 && band.offset % 256 == 0 && 256 % band.stride == 0,
               "a raced band's columns must each sit in one page of the data");
        ensure(band.offset + per_column * columns * band.stride <= picture.data.size(),
               "a raced band reaches past the picture's data");
    }
    for (const LineRef& ref : picture.line_refs) {
        ensure(ref.band < picture.bands.size() && ref.row < picture.bands[ref.band].stride,
               "a raced line refers to no row of its band");
    }
}

} // namespace

RacedTiming raced_timing(Clock clock, std::size_t w, std::size_t lines, std::uint64_t d1_ntsc, std::uint64_t d1_pal) {
    RacedTiming t;
    const std::uint64_t g = lines < 200 ? (200 - lines) / 2 : 0;
    t.columns = w / 8;
    t.sync_line = (at48(clock) ? 48 : 44) + g;
    t.first_line = g + 51;
    t.last_line = g + 50 + lines;
    t.pal_line = at48(clock) ? 2961 : 3969;
    t.ntsc_line = at48(clock) ? 3055 : 4095;
    const std::uint64_t d1n = std::min(d1_ntsc, kDelayCap);
    const std::uint64_t d1p = std::min(d1_pal, kDelayCap);
    t.lead = std::min(d1n, d1p);
    const std::uint64_t per_column = at48(clock) ? 54 : 70;
    // Each pass: the lead-in, 29 cycles to the jsr, the routine, E, 13 cycles to the branch.
    t.routine = at48(clock) ? per_column * t.columns + t.lead + 12 : per_column * t.columns + t.lead - 4;
    // What a pass costs apart from the columns, D1 and E. With the 17 cycles waited before the
    // call, the sums are 17 + 29 + 12 + 13 = 71 and 17 + 29 - 4 + 13 = 55.
    const std::int64_t fixed = at48(clock) ? 71 : 55;
    const auto work = static_cast<std::int64_t>(per_column * t.columns);
    // Signed, because a large D1 takes it below zero. For 320 pixels at 64 MHz on PAL, 3969 - 55 -
    // 2800 leaves 1114 cycles for D1 and the wait together.
    t.pal_wait = static_cast<std::int64_t>(t.pal_line) - fixed - work - static_cast<std::int64_t>(d1p);
    t.ntsc_wait = static_cast<std::int64_t>(t.ntsc_line) - fixed - work - static_cast<std::int64_t>(d1n);
    return t;
}

Result<void> check_raced_picture_size(std::size_t w, std::size_t lines) {
    if (w != 320 && w != 384)
        return std::unexpected(EngineError::message(fmt::format("a raced picture is 320 or 384 wide, not {}", w)));
    if (lines == 0 || lines > 200)
        return std::unexpected(EngineError::message(fmt::format("a raced picture has 1-200 lines, not {}", lines)));
    return {};
}

// Band numbers become label names here, so the program that calls this must also define mx_r{band}
// for each band a line uses.
void emit_raced_tables(Asm& a, std::span<const LineRef> lines) {
    constexpr std::string_view kRule = "the line loop's and routines' indexed reads must not cross a page";
    asm_align(a, 256);
    asm_comment(a, "the tables, each from a page's start (an indexed read across a page takes a cycle more): a byte's "
                   "high nybble; each line's row in its chunk; each line's routine");
    std::vector<std::uint8_t> high(256);
    for (std::size_t i = 0; i < high.size(); ++i) high[i] = static_cast<std::uint8_t>(i / 16);
    asm_label(a, "mx_hi");
    asm_bytes_16(a, high);
    asm_table_page_check(a, "mx_hi", kRule);

    std::vector<std::uint8_t> rows;
    std::vector<Operand> low_bytes;
    std::vector<Operand> high_bytes;
    for (const LineRef& ref : lines) {
        rows.push_back(static_cast<std::uint8_t>(ref.row));
        low_bytes.push_back(Operand::lo(fmt::format("mx_r{}", ref.band)));
        high_bytes.push_back(Operand::hi(fmt::format("mx_r{}", ref.band)));
    }
    // mx_hi fills exactly 256 bytes, so this table starts on a page without an align. It may be
    // shorter than a page itself, so the next one needs the align.
    asm_label(a, "mx_row");
    asm_bytes_16(a, rows);
    asm_table_page_check(a, "mx_row", kRule);
    asm_align(a, 256);
    asm_label(a, "mx_kl");
    asm_byte_exprs(a, std::move(low_bytes));
    asm_table_page_check(a, "mx_kl", kRule);
    asm_align(a, 256);
    asm_label(a, "mx_kh");
    asm_byte_exprs(a, std::move(high_bytes));
    asm_table_page_check(a, "mx_kh", kRule);
}

// The size and layout are checked before any code is emitted, and so are the waits, since the
// delay emitters rely on them. The blocks are then appended in memory order, with the picture on
// the first page after them.
Result<C64Program> build_raced_viewer(Clock clock, const RacedPicture& picture, std::uint64_t d1_ntsc,
                                      std::uint64_t d1_pal) {
    if (auto size = check_raced_picture_size(picture.w, picture.lines); !size) return std::unexpected(size.error());
    check_layout(picture, clock);
    const RacedTiming t = raced_timing(clock, picture.w, picture.lines, d1_ntsc, d1_pal);
    // The routines' lead-in delay of m - 17 cycles needs 12 at least.
    if (at48(clock) && t.lead < 29)
        return std::unexpected(EngineError::message("the first write's delay D1 must be 29 cycles or more"));
    if (t.pal_wait < 12 || t.ntsc_wait < 12)
        return std::unexpected(EngineError::message(fmt::format("D1 {} / {} doesn't fit a line", d1_ntsc, d1_pal)));

    Asm a = asm_new(kCodeOrigin, false);
    emit_start(a, clock);
    emit_reset_hold(a);
    emit_standard_test(a);
    emit_frame_loop(a, clock, t, picture.w, picture.lines);
    if (at48(clock)) {
        emit_frame_end(a);
    } else if (auto count = emit_free_time_count(a, t); !count) {
        return std::unexpected(count.error());
    }
    if (auto speed = emit_speed_test_block(a); !speed) return std::unexpected(speed.error());
    emit_raced_speed_check(a, clock);
    emit_wrong_speed_screens(a, wrong_speed_message(clock, 1), wrong_speed_message(clock, 2));
    const Standard standards[] = {
        {"mx_sntsc", t.ntsc_line, std::min(d1_ntsc, kDelayCap), t.ntsc_wait},
        {"mx_spal", t.pal_line, std::min(d1_pal, kDelayCap), t.pal_wait},
    };
    for (const Standard& standard : standards) {
        if (auto loop = emit_sync_and_line_loop(a, clock, standard, t, picture.lines); !loop)
            return std::unexpected(loop.error());
    }
    for (std::size_t k = 0; k < picture.bands.size(); ++k) emit_line_routine(a, clock, k, picture.bands[k], t);
    emit_raced_tables(a, picture.line_refs);

    asm_align(a, 256);
    // The label picture marks the end of the code and adds no bytes; the data goes into a segment
    // of its own at this address. It has to be read before the Asm is moved into the code segment.
    const std::size_t start = asm_code_end(a);
    asm_label(a, "picture");
    const std::size_t end = start + picture.data.size();
    if (end > kIoStart)
        return std::unexpected(EngineError::message(fmt::format(
            "the picture and its kernels need ${:04X} bytes of RAM, past $D000 (a .prg can't load past the I/O area): "
            "make the hires band or the picture smaller, or the blocks bigger",
            end)));

    std::vector<ProgramSegment> segments;
    segments.push_back(basic_segment(kCodeOrigin));
    auto code = code_segment("the viewer, its line routines (mx_r0...) and tables", std::move(a));
    if (!code) return std::unexpected(code.error());
    segments.push_back(std::move(*code));
    segments.push_back(raced_picture_segment(static_cast<std::uint16_t>(start), picture.data));
    auto program = link_program(std::move(segments), raced_viewer_facts(clock, picture.w, picture.lines, t.sync_line));
    if (!program) return std::unexpected(program.error());
    return raced_viewer_memory_notes(std::move(*program), clock, picture.w, picture.lines, picture.chunky);
}

} // namespace vardello
