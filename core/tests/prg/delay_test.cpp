// The cycle-exact delays: their listings, their stops, and their lengths counted by an outside
// counter (cc65's sim65) and, for every length of a wide sweep, by the project's emulator.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "listing_text.hpp"
#include "prg/delay.hpp"
#include "prg/emu.hpp"
#include "sim65_run.hpp"

namespace vardello {
namespace {

// Tail accepts 11 to 1285 cycles; the other two start at 12 and go far beyond. Only delay may
// change Y, which decides what the counted programs below can check.
enum class Emitter { tail, delay, keep_y };

const char* emitter_name(Emitter e) {
    switch (e) {
    case Emitter::tail: return "emit_delay_tail";
    case Emitter::delay: return "emit_delay";
    case Emitter::keep_y: return "emit_delay_keep_y";
    }
    return "";
}

void emit(Asm& a, Emitter e, std::int64_t n) {
    switch (e) {
    case Emitter::tail: emit_delay_tail(a, n); break;
    case Emitter::delay: emit_delay(a, n); break;
    case Emitter::keep_y: emit_delay_keep_y(a, n); break;
    }
}

constexpr std::uint16_t kOrigin = 0x1000; // page-aligned, as the raced programs place their delays

// A fresh Asm each time, so the label numbers in the listings start at 1.
Asm delay_asm(Emitter e, std::int64_t n) {
    Asm a = asm_new(kOrigin, false);
    emit(a, e, n);
    return a;
}

std::vector<std::uint8_t> delay_linked(const Asm& a) {
    auto bytes = asm_link(a);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(Delay, ListingsOfTheWorkedLengths) {
    struct Case {
        Emitter e;
        std::int64_t n;
        std::vector<std::string> listing;
    };
    const std::string loop_check = "(other line)"; // the delay loop's page record
    // A loop of X rounds costs 5X + 1 cycles: two for ldx, five a round, one less for the last
    // branch. For tail 11 that is 6, plus clc and a taken bcc to the next instruction, 5 cycles
    // that make the odd length. For 6300, six outer rounds of 1001 + 5 cycles, plus 2 for ldy and
    // less 1 at the end, make 6037; 51 inner rounds give 256, and the last three instructions 7.
    const Case cases[] = {
        {Emitter::tail, 11, {"ldx #$01", "dl.1:", "dex", "bne dl.1", loop_check, "clc", "bcc $1008"}},
        {Emitter::tail, 12, {"ldx #$01", "dl.1:", "dex", "bne dl.1", loop_check, "nop", "nop", "nop"}},
        {Emitter::delay, 6300, {"ldy #$06", "dy.1:", "ldx #$C8", "dx.2:", "dex", "bne dx.2", "dey", "bne dy.1", loop_check,
                                "ldx #$33", "dl.3:", "dex", "bne dl.3", loop_check, "clc", "bcc $1012", "nop"}},
        {Emitter::delay, 1025, {"ldx #$CB", "dl.1:", "dex", "bne dl.1", loop_check, "clc", "bcc $1008", "nop", "nop"}},
        {Emitter::keep_y, 2022, {"ldx #$C8", "df.1:", "dex", "bne df.1", loop_check, "ldx #$C8", "df.2:", "dex",
                                 "bne df.2", loop_check, "ldx #$02", "dl.3:", "dex", "bne dl.3", loop_check, "clc",
                                 "bcc $1012", "nop", "nop"}},
        {Emitter::keep_y, 2021, {"ldx #$C8", "df.1:", "dex", "bne df.1", loop_check, "ldx #$CA", "dl.2:", "dex",
                                 "bne dl.2", loop_check, "clc", "bcc $100D", "nop", "nop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", emitter_name(c.e), c.n));
        const Asm a = delay_asm(c.e, c.n);
        EXPECT_EQ(testing::listing_text(a), c.listing);
    }
}

TEST(Delay, EveryLoopCarriesItsPageRule) {
    const Asm a = delay_asm(Emitter::delay, 6300);
    std::vector<std::string> checked;
    for (const AsmLine& line : a.lines) {
        if (const auto* check = std::get_if<AsmBranchPageLine>(&line)) {
            EXPECT_EQ(check->kind, 0);
            EXPECT_EQ(check->text, "a delay loop: a branch across a page takes a cycle more");
            checked.push_back(check->label);
        }
    }
    // The inner loop dx.2 has no record of its own: it lies wholly between dy.1 and that label's
    // branch, so if the outer loop stays in one page, so does the inner.
    EXPECT_EQ(checked, (std::vector<std::string>{"dy.1", "dl.3"}));
}

TEST(Delay, LabelsCountOnFromTheAsmsCounter) {
    Asm a = asm_new(kOrigin, false);
    a.label_counter = 41;
    // Takes one label, dl.42. The 1100 cycles below need a full loop and a tail, df.43 and dl.44,
    // so the counter moves on by three in all. Numbers that carry on keep labels distinct when one
    // program holds several delays.
    emit_delay_tail(a, 20);
    emit_delay_keep_y(a, 1100);
    EXPECT_EQ(a.label_counter, 44u);
    for (const char* label : {"dl.42", "df.43", "dl.44"}) EXPECT_TRUE(a.labels.contains(label)) << label;
}

TEST(Delay, LengthsOutOfRangeStopWithoutEmitting) {
    struct Case {
        Emitter e;
        std::int64_t n;
        std::string message;
    };
    // 10 and 1286 are the direct neighbours of the accepted range of a tail, and 11 is the one
    // below the shortest delay of the other two.
    const Case cases[] = {
        {Emitter::tail, 10, "a delay tail of 10 cycles"},
        {Emitter::tail, 1286, "a delay tail of 1286 cycles"},
        {Emitter::tail, -3, "a delay tail of -3 cycles"},
        {Emitter::delay, 11, "a delay of 11 cycles"},
        {Emitter::keep_y, 11, "a delay of 11 cycles"},
        {Emitter::delay, -100, "a delay of -100 cycles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", emitter_name(c.e), c.n));
        Asm a = asm_new(kOrigin, false);
        try {
            emit(a, c.e, c.n);
            ADD_FAILURE() << "no stop";
        } catch (const InternalError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // The length must be checked before the first append: a stop leaves no bytes, no lines and
        // no used label number.
        EXPECT_TRUE(a.code.empty());
        EXPECT_TRUE(a.lines.empty());
        EXPECT_EQ(a.label_counter, 0u);
    }
}

struct Length {
    Emitter e;
    std::int64_t n;
};

// The worked lengths, the edges of each emitter's loops, and longer waits.
std::vector<Length> counted_lengths() {
    std::vector<Length> lengths;
    // One round and up to nine cycles of filler reach 15, so 16 is the first length with a second
    // round. The upper end is 255 rounds, 1276 cycles, plus nine: 1285.
    for (const std::int64_t n : {11, 12, 15, 16, 1284, 1285}) lengths.push_back({Emitter::tail, n});
    for (const Emitter e : {Emitter::delay, Emitter::keep_y}) {
        // For keep_y, 2021 leaves 1020 after one full loop of 1001, which the tail takes alone,
        // while 2022 leaves 1021 and gets a second full loop and a tail of 20.
        for (const std::int64_t n : {12, 1020, 1021, 1025, 1026, 2021, 2022, 6300}) lengths.push_back({e, n});
    }
#if !defined(VARDELLO_SANITIZED)
    // With 11 and 12 above, these lengths leave every remainder modulo five, the part that a loop
    // of five-cycle rounds hands to the filler.
    for (std::int64_t n = 13; n <= 21; ++n) lengths.push_back({Emitter::tail, n});
    for (const Emitter e : {Emitter::delay, Emitter::keep_y}) {
        for (const std::int64_t n : {13, 14, 17, 19, 1031, 1032, 2027, 2028, 3033, 4045, 5003, 7777, 9999, 12345, 20000,
                                     65000})
            lengths.push_back({e, n});
    }
    lengths.push_back({Emitter::delay, 200000});
    // A fixed seed: a failing length comes up again on the next run with the same standard
    // library.
    std::mt19937 random(26);
    for (int i = 0; i < 30; ++i) {
        lengths.push_back({Emitter::tail, std::uniform_int_distribution<std::int64_t>(11, 1285)(random)});
        lengths.push_back({Emitter::delay, std::uniform_int_distribution<std::int64_t>(12, 30000)(random)});
        lengths.push_back({Emitter::keep_y, std::uniform_int_distribution<std::int64_t>(12, 30000)(random)});
    }
#endif
    return lengths;
}

// lda #$5A; ldy #$C3 (4 cycles), the delay from $1000, then tya (2 cycles) unless the delay
// may change Y: sim65's exit status is A, so it shows that A, and Y where kept, survive.
testing::Sim65Program counted_program(const Length& length) {
    const Asm a = delay_asm(length.e, length.n);
    std::string source = "  lda #$5A\n  ldy #$C3\n" + testing::ca65_bytes(delay_linked(a));
    // Moves Y into A, so for these emitters the exit status reports Y.
    if (length.e != Emitter::delay) source += "  tya\n";
    source += "  jmp $FFF9\n";
    // The two loads take four bytes, so starting at $0FFC puts the delay exactly on $1000, the
    // address it was linked for.
    return {static_cast<std::uint16_t>(kOrigin - 4), source};
}

TEST(Delay, Sim65CountsExactlyTheRequestedCycles) {
    const std::vector<Length> lengths = counted_lengths();
    std::vector<testing::Sim65Program> programs;
    for (const Length& length : lengths) programs.push_back(counted_program(length));
    const std::vector<testing::Sim65Run> runs = testing::run_in_sim65(programs);
    // Runs are matched to lengths by index, so a differing count has to stop the test before the
    // loop.
    ASSERT_EQ(runs.size(), lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const Length& l = lengths[i];
        SCOPED_TRACE(fmt::format("{} {}: {}", emitter_name(l.e), l.n, runs[i].log));
        const bool keeps_y = l.e != Emitter::delay;
        ASSERT_TRUE(runs[i].cycles.has_value());
        // Four cycles for the loads, the delay, and two for tya where present; the closing jmp
        // isn't in the count. A delay of 6300 must show 6304, and a keep_y of 2022 must show 2028.
        EXPECT_EQ(static_cast<std::int64_t>(*runs[i].cycles), 4 + l.n + (keeps_y ? 2 : 0));
        EXPECT_EQ(runs[i].status, keeps_y ? 0xC3 : 0x5A);
    }
}

// The cycles the emulator spends from $1000 to the end of the delay's code.
std::uint64_t emulated_cycles(const Asm& a) {
    const std::vector<std::uint8_t> bytes = delay_linked(a);
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu.vic[0x11] = 0x0B; // display blanked: nothing stalls
    std::copy(bytes.begin(), bytes.end(), emu.ram.begin() + kOrigin);
    emu.pc = kOrigin;
    const auto end = static_cast<std::uint16_t>(kOrigin + bytes.size());
    // The step limit only ends a run that misses the end address, which the check after it then
    // reports. A sweep length of 6400 needs at most 3200 steps, as no instruction takes fewer than
    // two cycles.
    for (std::size_t steps = 0; emu.pc != end && steps < 1'000'000; ++steps) emu_step(emu);
    EXPECT_EQ(emu.pc, end);
    return emu.clock;
}

// Every length of the sweep, in the emulator (whose instruction timing the sim65 comparison of
// the emulator's own tests checks).
TEST(Delay, EveryLengthOfASweepInTheEmulator) {
#if defined(VARDELLO_SANITIZED)
    // 37 isn't a multiple of five, so the sampled lengths still pass through every remainder of
    // the five-cycle round: 11, 48, 85, 122 and 159 leave 1, 3, 0, 2 and 4.
    constexpr std::int64_t kStep = 37;
    constexpr std::int64_t kLongest = 4000;
#else
    constexpr std::int64_t kStep = 1;
    constexpr std::int64_t kLongest = 6400;
#endif
    for (std::int64_t n = 11; n <= 1285; n += kStep) {
        // ASSERT, so the sweep ends at the first wrong length and doesn't report thousands that
        // share one cause.
        ASSERT_EQ(emulated_cycles(delay_asm(Emitter::tail, n)), static_cast<std::uint64_t>(n)) << "tail " << n;
    }
    for (const Emitter e : {Emitter::delay, Emitter::keep_y}) {
        // Starts at 12, because both emitters throw on 11.
        for (std::int64_t n = 12; n <= kLongest; n += kStep) {
            ASSERT_EQ(emulated_cycles(delay_asm(e, n)), static_cast<std::uint64_t>(n)) << emitter_name(e) << " " << n;
        }
    }
}

} // namespace
} // namespace vardello
