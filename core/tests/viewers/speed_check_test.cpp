// The raced programs' speed test, speed check and message screens: listings, screen codes, and
// the routines run in the emulator.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "prg/emu.hpp"
#include "viewers/message_screen.hpp"
#include "viewers/speed_check.hpp"

namespace vardello {
namespace {

using enum AddrMode;

// Assembles the 6502 routines that time a raced program's CPU against phi2, judge the count and,
// when it is wrong, show a text screen. The tests that run code put a routine and, where needed, a
// small driver at $1000, let the emulator step until it idles, then look at its registers and
// memory. The parts meet at fixed places: `mx.speed` returns the count in A with its high byte in
// $06, the check falls through or goes to `mx.fail`, and $0344 to $0346 keep the turbo value, the
// last count and the outcome.
constexpr std::uint16_t kCheckOrigin = 0x1000;

// Links the Asm into a blanked machine and runs it from its origin until it idles in a jmp to
// itself.
Emu6502 run_until_idle(const Asm& a) {
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a link error
    // the machine goes back to the caller unrun.
    const auto bytes = asm_link(a);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().detail());
    Emu6502 emu = emu_new(VideoStandard::pal);
    // $0B has bit 4, the display enable, clear. The $1B that RunsToItsTextScreen later finds in
    // $D011 must therefore come from the routine itself.
    emu.vic[0x11] = 0x0B;
    if (!bytes) return emu;
    std::copy(bytes->begin(), bytes->end(), emu.ram.begin() + a.origin);
    emu.pc = a.origin;
    // The step limit makes a routine that never settles fail the expectation below instead of
    // hanging the test.
    for (int steps = 0; !emu_is_idle(emu) && steps < 200'000; ++steps) emu_step(emu);
    EXPECT_TRUE(emu_is_idle(emu));
    return emu;
}

// Reads as the CPU would at the machine's present clock, so $Dxxx addresses give the I/O
// registers. Tests that want plain RAM index `emu.ram` directly.
std::uint8_t peek(const Emu6502& emu, std::uint16_t address) { return emu_read(emu, address, emu.clock); }

// Lets the InternalError of a character without a code pass through, which TheMessagesOfBothClocks
// relies on.
std::vector<std::uint8_t> codes_of(std::string_view text) {
    std::vector<std::uint8_t> codes;
    for (const char c : text) codes.push_back(message_screen_code(c));
    return codes;
}

TEST(MessageScreen, ScreenCodes) {
    // Letters lose 64 ('A' is 65 and becomes 1, '@' becomes 0), while characters from space to '?'
    // keep their ASCII value.
    const std::pair<char, std::uint8_t> cases[] = {{'A', 1},  {'M', 13}, {'Z', 26}, {' ', 32}, {'0', 48},
                                                   {'?', 63}, {'@', 0},  {'\'', 39}, {'.', 46}, {'(', 40}};
    for (const auto& [c, code] : cases) EXPECT_EQ(message_screen_code(c), code) << c;
    // The characters that must stop the generation include '[', the one straight after 'Z', so the
    // range of letters has to end exactly there.
    for (const char c : {'a', '[', '\n', '_'}) {
        try {
            message_screen_code(c);
            ADD_FAILURE() << "no stop for " << c;
        } catch (const InternalError& error) {
            EXPECT_EQ(std::string(error.what()), fmt::format("no screen code for \"{}\" in a viewer's message", c));
        }
    }
}

TEST(MessageScreen, ALineOfFortyCharactersStopsTheGeneration) {
    const std::string long_line(40, 'A');
    const std::string_view lines[] = {"OK", long_line};
    Asm a = asm_new(kCheckOrigin, false);
    try {
        emit_message_screen(a, "m", lines);
        ADD_FAILURE() << "no stop";
    } catch (const InternalError& error) {
        EXPECT_EQ(std::string(error.what()), "a message line of 40 characters");
    }
    // The first line, OK, fits, so empty code means that no part of the message was emitted before
    // the long line was refused.
    EXPECT_TRUE(a.code.empty());
    const std::string longest(39, 'A');
    const std::string_view fits[] = {longest};
    emit_message_screen(a, "m", fits);
    EXPECT_FALSE(a.code.empty());
}

TEST(MessageScreen, TheMessagesOfBothClocks) {
    for (const Clock clock : {Clock::mhz64, Clock::mhz48}) {
        EXPECT_EQ(wrong_speed_message(clock, 1).size(), 9u);
        EXPECT_EQ(wrong_speed_message(clock, 2).size(), 7u);
        for (const int message : {1, 2}) {
            for (const std::string_view line : wrong_speed_message(clock, message)) {
                // The same limit that emit_message_screen enforces: 39 characters pass and 40 stop
                // it.
                EXPECT_LT(line.size(), 40u) << line;
                EXPECT_NO_THROW(codes_of(line)) << line;
            }
        }
    }
    EXPECT_EQ(wrong_speed_message(Clock::mhz64, 1)[0], "THIS PICTURE IS RACED AT 64 MHZ.");
    EXPECT_EQ(wrong_speed_message(Clock::mhz64, 2)[6], "ULTIMATE 64 TOPS OUT AT 48 MHZ.)");
    EXPECT_EQ(wrong_speed_message(Clock::mhz48, 1)[8], "THE ULTIMATE 64 ELITE-II.");
    // Row 0 of the 48 MHz message 2: 38 characters, its apostrophe keeping code 39.
    const std::string_view row0 = wrong_speed_message(Clock::mhz48, 2)[0];
    EXPECT_EQ(row0, "48 MHZ ON THIS MACHINE ISN'T 47 CYCLES");
    EXPECT_EQ(row0.size(), 38u);
    // Index 26 is the apostrophe: "48 MHZ ON THIS MACHINE " takes 0 to 22 and "ISN" 23 to 25.
    EXPECT_EQ(codes_of(row0)[26], 39);
}

// The routine's loops and texts: one copy loop and one text block a non-empty line.
TEST(MessageScreen, MessageTwoHasSixCopyLoopsAndSixTexts) {
    struct Case {
        Clock clock;
        // The index of the message's one empty line, which gets neither a loop nor a text.
        std::size_t blank;
    };
    for (const Case& c : {Case{Clock::mhz64, 1}, Case{Clock::mhz48, 2}}) {
        SCOPED_TRACE(c.blank);
        Asm a = asm_new(kCheckOrigin, false);
        emit_message_screen(a, "mx.ms", wrong_speed_message(c.clock, 2));
        std::size_t loops = 0;
        std::vector<std::string> texts;
        std::vector<std::string> comments;
        for (const AsmLine& line : a.lines) {
            if (const auto* label = std::get_if<AsmLabelLine>(&line)) {
                if (label->name.starts_with("mx.ms.l")) ++loops;
                if (label->name.starts_with("mx.ms.t")) texts.push_back(label->name);
            }
            if (const auto* comment = std::get_if<AsmCommentLine>(&line)) comments.push_back(comment->text);
        }
        EXPECT_EQ(loops, 6u);
        std::vector<std::string> expected;
        // Labels are numbered by row and not by text: with row 1 blank the texts are t0, t2, t3,
        // t4, t5 and t6.
        for (std::size_t i = 0; i < 7; ++i) {
            if (i != c.blank) expected.push_back(fmt::format("mx.ms.t{}", i));
        }
        EXPECT_EQ(texts, expected);
        EXPECT_FALSE(a.labels.contains(fmt::format("mx.ms.l{}", c.blank)));
        // ASSERT, because the next line indexes the first comment.
        ASSERT_EQ(comments.size(), 6u);
        EXPECT_EQ(comments[0], fmt::format("\"{}\" (screen codes)", wrong_speed_message(c.clock, 2)[0]));
        for (const char* label : {"mx.ms.clr", "mx.ms.stop"}) EXPECT_TRUE(a.labels.contains(label)) << label;
    }
}

TEST(MessageScreen, RunsToItsTextScreen) {
    Asm a = asm_new(kCheckOrigin, false);
    const auto message = wrong_speed_message(Clock::mhz64, 1);
    emit_message_screen(a, "mx.mr", message);
    const Emu6502 emu = run_until_idle(a);
    EXPECT_EQ(emu.pc, a.labels.at("mx.mr.stop"));
    for (std::size_t row = 0; row < message.size(); ++row) {
        SCOPED_TRACE(row);
        const auto at = static_cast<std::uint16_t>(0x0451 + 40 * row);
        const std::vector<std::uint8_t> codes = codes_of(message[row]);
        // Compares columns 1 to 38, so the cells after a short line must hold spaces, as must the
        // whole row of an empty one.
        for (std::size_t i = 0; i < 38; ++i) {
            EXPECT_EQ(peek(emu, static_cast<std::uint16_t>(at + i)), i < codes.size() ? codes[i] : 0x20) << i;
        }
    }
    EXPECT_EQ(peek(emu, 0x0451), 20);  // "T"
    EXPECT_EQ(peek(emu, 0x0479), 0x20); // row 3 blank
    EXPECT_EQ(peek(emu, 0x0591), 21);  // "U" of the last line
    EXPECT_EQ(peek(emu, 0x0400), 0x20);
    EXPECT_EQ(peek(emu, 0x07E7), 0x20);
    EXPECT_EQ(peek(emu, 0xD800), 1);
    EXPECT_EQ(peek(emu, 0xDBE7), 1);
    EXPECT_EQ(peek(emu, 0xD018), 0x15);
    EXPECT_EQ(peek(emu, 0xD016), 0x08);
    // Bit 7 of $D011 is the raster line's ninth bit and depends on the moment of reading, so it is
    // masked out.
    EXPECT_EQ(peek(emu, 0xD011) & 0x7F, 0x1B);
    EXPECT_EQ(peek(emu, 0xD020), 0);
    EXPECT_EQ(peek(emu, 0xD021), 0);
    EXPECT_EQ(peek(emu, 0xD015), 0);
    // %11 in $DD00 selects VIC bank 0, where the screen at $0400 lies. The same bits in $DD02 must
    // be outputs for the port to drive them.
    EXPECT_EQ(peek(emu, 0xDD00) & 3, 3);
    EXPECT_EQ(peek(emu, 0xDD02) & 3, 3);
}

// A driver around the check: A = the count, $06 = the high byte; $10 = 1 when the check let it
// through, 2 when it branched to mx.fail.
TEST(SpeedCheck, PassesOnlyInsideItsBoundsWithTheHighByteFF) {
    struct Case {
        std::uint8_t low, high, count, high_byte;
        bool passes;
    };
    // Both bounds are inclusive: with 99 to 101, the counts 99 and 101 pass while 98 and 102 fail.
    // A count of 100 still fails when the high byte is $FE or $00.
    const Case cases[] = {
        {99, 101, 98, 0xFF, false},  {99, 101, 99, 0xFF, true},    {99, 101, 100, 0xFF, true},
        {99, 101, 101, 0xFF, true},  {99, 101, 102, 0xFF, false},  {99, 101, 100, 0xFE, false},
        {99, 101, 100, 0x00, false}, {133, 135, 132, 0xFF, false}, {133, 135, 133, 0xFF, true},
        {133, 135, 135, 0xFF, true}, {133, 135, 136, 0xFF, false}, {133, 135, 134, 0xE7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}-{}: {} ${:02X}", c.low, c.high, c.count, c.high_byte));
        Asm a = asm_new(kCheckOrigin, false);
        asm_imm(a, "lda", c.high_byte);
        asm_op_byte(a, "sta", Zp, 0x06);
        asm_imm(a, "lda", c.count);
        // A passing count runs on into the `ldx #1` that follows, and a failing one reaches
        // `mx.fail`, so X tells the two ways apart.
        emit_speed_check(a, c.low, c.high);
        asm_imm(a, "ldx", 1);
        asm_op_label(a, "jmp", Abs, "done");
        asm_label(a, "mx.fail");
        asm_imm(a, "ldx", 2);
        asm_label(a, "done");
        asm_op_byte(a, "stx", Zp, 0x10);
        asm_label(a, "idle");
        asm_op_label(a, "jmp", Abs, "idle");
        const Emu6502 emu = run_until_idle(a);
        EXPECT_EQ(emu.ram[0x10], c.passes ? 1 : 2);
        // The count must be in $0345 whichever way the check went.
        EXPECT_EQ(emu.ram[0x0345], c.count);
    }
}

TEST(SpeedCheck, TheTestCountsThePhi2CyclesBetweenItsTwoReadings) {
    Asm a = asm_new(kCheckOrigin, false);
    asm_op_label(a, "jsr", Abs, "mx.speed");
    asm_label(a, "idle");
    asm_op_label(a, "jmp", Abs, "idle");
    ASSERT_TRUE(emit_speed_test_block(a).has_value());
    const std::uint16_t speed = static_cast<std::uint16_t>(a.labels.at("mx.speed"));
    // The routine has to start on a page boundary, although the driver in front of it is just six
    // bytes long.
    EXPECT_EQ(speed % 256, 0);
    const Emu6502 emu = run_until_idle(a);
    // At 1 MHz a phi2 cycle is a CPU cycle: between the two reads lie the sta (3), the delay,
    // the lda (3), sec (2) and the sbc (4).
    EXPECT_EQ(emu.a, (kSpeedTestCycles + 12) % 256);
    EXPECT_EQ(emu.x, 0);
    // emit_speed_check demands $FF here, so a 1 MHz machine fails on the high byte whatever its
    // low byte happens to be.
    EXPECT_NE(emu.ram[0x06], 0xFF); // more than 256 counts
    EXPECT_FALSE(emu.timer.running);
}

// The 48 MHz choice with a stand-in speed test that returns the counts of a table in turn.
TEST(SpeedCheck, At48MhzTheFirstCountChoosesTheTurboValue) {
    struct Case {
        std::uint8_t first, second;
        std::uint8_t d031;   // the value $D031 keeps
        std::uint8_t out;    // $0346: 0 racing, $EE the stand-in failure
    };
    // A first count up to 116 switches to $8E and one from 117 keeps $8F, 117 being halfway
    // between the 100 and 134 of the two speeds. The second count must then lie within 133 to 135,
    // so 136 fails even though $8F was kept.
    const Case cases[] = {
        {100, 134, 0x8E, 0},    // $8F ran 63 cycles a phi2: $8E, then 47
        {116, 133, 0x8E, 0},
        {117, 134, 0x8F, 0},    // $8F already runs 47 a phi2
        {134, 135, 0x8F, 0},
        {100, 100, 0x8E, 0xEE}, // still the wrong speed
        {134, 136, 0x8F, 0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} then {}", c.first, c.second));
        Asm a = asm_new(kCheckOrigin, false);
        asm_op_label(a, "jsr", Abs, "mx_check");
        asm_label(a, "idle");
        asm_op_label(a, "jmp", Abs, "idle");
        emit_raced_speed_check(a, Clock::mhz48);
        asm_label(a, "mx.speed");
        // $10 is the index of the next count and starts at 0. The table has two entries, so a
        // third measurement would read the code behind it.
        asm_op_byte(a, "ldy", Zp, 0x10);
        asm_op_label(a, "lda", Absy, "counts");
        asm_op_byte(a, "inc", Zp, 0x10);
        asm_imm(a, "ldx", 0xFF);
        asm_op_byte(a, "stx", Zp, 0x06);
        asm_imm(a, "ldx", 0x00);
        asm_op(a, "rts", Imp, Operand::none());
        asm_label(a, "counts");
        const std::uint8_t counts[] = {c.first, c.second};
        asm_bytes(a, counts, 2);
        // Overwrites $0346 and stops here, so a 0 found there means that the check returned to
        // `idle`.
        asm_label(a, "mx.fail");
        asm_imm(a, "lda", 0xEE);
        asm_op_addr(a, "sta", Abs, 0x0346);
        asm_label(a, "stop");
        asm_op_label(a, "jmp", Abs, "stop");
        const Emu6502 emu = run_until_idle(a);
        EXPECT_EQ(emu.vic[0x31], c.d031);
        EXPECT_EQ(emu.ram[0x0344], c.d031);
        // The second count in $0345 shows that the speed was measured again after the choice, also
        // when the turbo value stayed as it was.
        EXPECT_EQ(emu.ram[0x0345], c.second);
        EXPECT_EQ(emu.ram[0x0346], c.out);
    }
}

TEST(SpeedCheck, WrongSpeedShowsMessageOneOnlyWhenTheTurboRegisterReadsFF) {
    // $00 stands beside $8F to show that any value tried other than $FF leads to message 2, not
    // just a plausible turbo setting.
    for (const std::uint8_t d031 : {std::uint8_t{0xFF}, std::uint8_t{0x8F}, std::uint8_t{0x00}}) {
        SCOPED_TRACE(d031);
        Asm a = asm_new(kCheckOrigin, false);
        asm_imm(a, "lda", d031);
        asm_op_addr(a, "sta", Abs, 0xD031);
        emit_wrong_speed_screens(a, wrong_speed_message(Clock::mhz48, 1), wrong_speed_message(Clock::mhz48, 2));
        const Emu6502 emu = run_until_idle(a);
        const int message = d031 == 0xFF ? 1 : 2;
        EXPECT_EQ(emu.ram[0x0346], message);
        // Each screen idles at its own stop label, so the program counter tells which of the two
        // ran.
        EXPECT_EQ(emu.pc, a.labels.at(message == 1 ? "mx.mr.stop" : "mx.ms.stop"));
        const std::vector<std::uint8_t> codes = codes_of(wrong_speed_message(Clock::mhz48, message)[0]);
        for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(emu.ram[0x0451 + i], codes[i]) << i;
    }
}

} // namespace
} // namespace vardello
