// The raster-time report: measured viewers, the raced modes' computed frame use, sprites per
// line and the JSON forms; and the assembler's video standard test run in the timing emulator.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "prg/asm.hpp"
#include "prg/emu.hpp"
#include "prg/program.hpp"
#include "viewers/bitmap_viewer.hpp"
#include "viewers/usage.hpp"

namespace vardello {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A program at $080D behind the BASIC line: the given code, then `end: jmp end`.
template <class Emit>
Bytes linked_prg(Emit emit) {
    // The origin is the address the BASIC line starts ($080D is 2061 in decimal), so the first
    // emitted byte is the entry point. The label `end` is defined after the emitted code, so an
    // emitter can branch forward to it, as the PAL branch of the mixed test below does.
    Asm code = asm_new(0x080D, false);
    emit(code);
    asm_label(code, "end");
    asm_op_label(code, "jmp", AddrMode::Abs, "end");
    Result<ProgramSegment> segment = code_segment("code", std::move(code));
    EXPECT_TRUE(segment.has_value());
    std::vector<ProgramSegment> segments;
    segments.push_back(basic_segment(2061));
    segments.push_back(std::move(*segment));
    Result<C64Program> program = link_program(std::move(segments), {});
    EXPECT_TRUE(program.has_value());
    return program->prg;
}

// Each standard gets a fresh emulator, stepped until the program sits in its closing jump or five
// frames of cycles have passed.
TEST(VideoStandardTest, LeavesXZeroOnPalAndOneOnNtsc) {
    const Bytes prg = linked_prg([](Asm& code) { asm_emit_video_standard_test(code); });
    for (const auto& [standard, x] : {std::pair{VideoStandard::pal, 0}, std::pair{VideoStandard::ntsc, 1}}) {
        Emu6502 emu = emu_new(standard);
        emu_load_prg(emu, prg);
        while (!emu_is_idle(emu) && emu.clock < 5 * frame_cycles(standard)) emu_step(emu);
        // X is the test's result only once the program has reached `end`. A run cut off by the
        // five-frame limit stops here instead of comparing a half-finished X.
        ASSERT_TRUE(emu_is_idle(emu));
        EXPECT_EQ(emu.x, x);
    }
}

// With an empty emitter the program is just `end: jmp end`, so no cycle falls outside the idle
// loop: the kernel's share must be 0 and the frame splits between the VIC and what is left.
TEST(MeasureViewerTiming, JmpSelfKeepsTheWholeFrameIdle) {
    const ClockUse use = measure_viewer_timing(linked_prg([](Asm&) {}), "An idle loop.");
    EXPECT_EQ(use.clock, "1 MHz");
    EXPECT_EQ(use.per_phi2, 1u);
    EXPECT_FALSE(use.whole);
    EXPECT_EQ(use.how, "An idle loop. Counted by running the viewer's code on a model of the C64: the cycles outside "
                       "its idle loop are the kernel's (the VIC's cycles in them too); the idle loop's, less the "
                       "VIC's, are left.");
    for (const StandardUse& standard : {use.pal, use.ntsc}) {
        EXPECT_EQ(standard.kernel, 0u);
        EXPECT_EQ(standard.left + standard.vic, standard.frame);
    }
    // PAL has 312 lines of 63 cycles, 19,656 in all; NTSC has 263 lines of 65, which gives 17,095.
    EXPECT_EQ(use.pal.frame, 19656u);
    EXPECT_EQ(use.ntsc.frame, 17095u);
}

// The caller's sentence goes in front of the fixed text with a space between. With an empty or
// blank sentence that space would come first, so the joined text has to be trimmed at its start.
TEST(MeasureViewerTiming, HowTextLosesLeadingWhiteSpace) {
    const Bytes prg = linked_prg([](Asm&) {});
    EXPECT_EQ(measure_viewer_timing(prg, "").how.substr(0, 10), "Counted by");
    EXPECT_EQ(measure_viewer_timing(prg, " \t\n").how.substr(0, 10), "Counted by");
    // A no-break space and an ideographic space: trimming must know Unicode white space and remove
    // whole multi-byte characters. What remains, "x Counted by", is 12 bytes long.
    EXPECT_EQ(measure_viewer_timing(prg, "\u00A0\u3000x").how.substr(0, 12), "x Counted by");
}

TEST(MeasureViewerTiming, NeverIdleIsWhole) {
    const Bytes prg = linked_prg([](Asm& code) {
        asm_label(code, "loop");
        // The extra instruction keeps this from being an idle loop: without it the jmp would
        // target itself, which is what counts as idle.
        asm_op_addr(code, "inc", AddrMode::Abs, 0x0400);
        asm_op_label(code, "jmp", AddrMode::Abs, "loop");
    });
    const ClockUse use = measure_viewer_timing(prg, "");
    EXPECT_TRUE(use.whole);
    // A program that never idles is charged the full frame on both standards, which leaves nothing
    // over.
    EXPECT_EQ(use.pal.kernel, use.pal.frame);
    EXPECT_EQ(use.ntsc.kernel, use.ntsc.frame);
    EXPECT_EQ(use.pal.left, 0u);
    EXPECT_EQ(use.ntsc.left, 0u);
}

TEST(MeasureViewerTiming, IdleOnPalButNotOnNtscIsNotWhole) {
    // The video standard test, then on NTSC (X = 1) a busy loop, on PAL the idle jmp.
    const Bytes prg = linked_prg([](Asm& code) {
        asm_emit_video_standard_test(code);
        asm_op_label(code, "beq", AddrMode::Rel, "end"); // dex left Z set on PAL
        // Only NTSC falls through to here, since PAL has branched to the idle jump.
        asm_label(code, "busy");
        asm_op_addr(code, "inc", AddrMode::Abs, 0x0400);
        asm_op_label(code, "jmp", AddrMode::Abs, "busy");
    });
    const ClockUse use = measure_viewer_timing(prg, "");
    // `whole` needs both standards to be busy throughout. The NTSC figures alone look like a whole
    // frame, but time left on PAL is enough to make it false.
    EXPECT_FALSE(use.whole);
    EXPECT_GT(use.pal.left, 0u);
    EXPECT_EQ(use.ntsc.left, 0u);
    EXPECT_EQ(use.ntsc.kernel, use.ntsc.frame);
}

TEST(MeasureViewerTiming, PlainBitmapViewersIdleWithTheDisplayOn) {
    // 8000 bytes are 40 × 25 cells of 8 bytes; the screen and the colors have one byte per cell.
    const Bytes bitmap(8000, 0x55);
    const Bytes screen(1000, 0x12);
    const Bytes colors(1000, 0x03);
    // The colors are handed over only in the multicolor pass; the other pass gets no value at all,
    // not an empty span.
    for (const bool multicolor : {false, true}) {
        Result<C64Program> program =
            build_bitmap_viewer(bitmap, screen, multicolor ? std::optional<std::span<const std::uint8_t>>(colors)
                                                           : std::nullopt,
                                0, 0);
        ASSERT_TRUE(program.has_value());
        const ClockUse use = measure_viewer_timing(program->prg, "A plain bitmap.");
        EXPECT_FALSE(use.whole);
        for (const StandardUse& standard : {use.pal, use.ntsc}) {
            // The viewer's set-up runs before its idle loop, and a kernel share of 0 shows that it
            // is not charged to the frame.
            EXPECT_EQ(standard.kernel, 0u) << multicolor;
            EXPECT_EQ(standard.left + standard.vic, standard.frame) << multicolor;
            // 25 badlines of 43 cycles each, scaled from a count slightly over a frame.
            EXPECT_GE(standard.vic, 1070u) << multicolor;
            // The upper limit is 25 × 43 = 1075, so the scaling may lose at most five cycles
            // against the lower limit of 1070.
            EXPECT_LE(standard.vic, 25u * 43u) << multicolor;
        }
    }
}

// Measurements share only the read-only decode table: side by side on many threads they give
// what one thread gives.
TEST(MeasureViewerTiming, SameOnOneThreadAndMany) {
    const Bytes prg = linked_prg([](Asm& code) {
        asm_emit_video_standard_test(code);
        asm_label(code, "busy");
        // Counts $02 down until it is zero, so the busy part ends after at most 256 passes (256
        // when it starts at 0, as the first dec gives $FF) and the program then falls into the
        // idle jump.
        asm_op_byte(code, "dec", AddrMode::Zp, 0x02);
        asm_op_label(code, "bne", AddrMode::Rel, "busy");
    });
    const auto measure_all = [&] {
        // Eight measurements of the same program, with the index ignored, so that a difference
        // between them could come only from running side by side.
        return parallel::map(8, [&](std::size_t) { return measure_viewer_timing(prg, "Busy, then idle."); });
    };
    const std::vector<ClockUse> one = parallel::with_threads(1, measure_all);
    const std::vector<ClockUse> many = parallel::with_threads(8, measure_all);
    EXPECT_EQ(one, many);
    // Also compares the copies with each other, which the comparison of the two lists position by
    // position does not do.
    for (const ClockUse& use : many) EXPECT_EQ(use, one.front());
}

TEST(RacedFrameUse, FiguresFollowFromTheLineCount) {
    const ClockUse use = raced_frame_use(200, Clock::mhz64);
    EXPECT_EQ(use.clock, "64 MHz");
    EXPECT_EQ(use.per_phi2, 63u);
    EXPECT_EQ(use.pal, (StandardUse{1238328, 821591, 416737, 0}));
    EXPECT_EQ(use.ntsc, (StandardUse{1076985, 847673, 229312, 0}));
    EXPECT_FALSE(use.whole);
    EXPECT_EQ(use.how,
              "Each of the picture's 200 lines is a loop exactly a raster line long (3,969 turbo cycles PAL, "
              "4,095 NTSC), after a sync of 7 lines; the screen is blanked, so the VIC takes nothing. The time "
              "from the picture's end to the next frame's sync is free (the viewer counts it, at $0340). The "
              "kernel's lines include the cycles they wait          for the line's end: only cycle-exact code "
              "could use those.");

    // Without picture lines the fixed cost stays: the 7 sync lines and the 8 cycles.
    const ClockUse none = raced_frame_use(0, Clock::mhz64);
    EXPECT_EQ(none.pal.kernel, 3969u * 7u + 8u);

    const ClockUse at48 = raced_frame_use(100, Clock::mhz48);
    EXPECT_EQ(at48.clock, "48 MHz");
    EXPECT_EQ(at48.per_phi2, 47u);
    // At 48 MHz a PAL line is 63 × 47 = 2961 cycles, the sync takes 3 lines instead of 7, and the
    // fixed term is 5 cycles less rather than 8 more: 2961 × 103 - 5 = 304,978.
    EXPECT_EQ(at48.pal, (StandardUse{923832, 2961u * 103u - 5u, 923832 - (2961u * 103u - 5u), 0}));
    EXPECT_EQ(at48.ntsc, (StandardUse{803465, 3055u * 103u - 5u, 803465 - (3055u * 103u - 5u), 0}));
    EXPECT_EQ(at48.how,
              "Each of the picture's 100 lines is a loop exactly a raster line long (2,961 turbo cycles PAL, "
              "3,055 NTSC), after a sync of 3 lines; the screen is blanked, so the VIC takes nothing. The time "
              "from the picture's end to the next frame's sync is free. The kernel's lines include the cycles "
              "they wait          for the line's end: only cycle-exact code could use those.");

    // More lines than a frame holds: nothing left, never negative.
    const ClockUse over = raced_frame_use(400, Clock::mhz64);
    EXPECT_EQ(over.pal.left, 0u);
    // The kernel's figure is not capped at the frame: 3969 × 407 + 8 = 1,615,391 against a frame
    // of 1,238,328. Only what is left stops at 0.
    EXPECT_EQ(over.pal.kernel, 3969u * 407u + 8u);
    // A line count this large would overflow 64 bits, so the sum must stick at the maximum instead
    // of wrapping to a small number.
    EXPECT_EQ(raced_frame_use(UINT64_MAX, Clock::mhz64).pal.kernel, UINT64_MAX);
}

TEST(ClockUseJson, KeysInByteOrderAndUnsignedNumbers) {
    const nlohmann::json value = clock_use_to_value(raced_frame_use(200, Clock::mhz64));
    // The library's default object type keeps its keys sorted, so iteration and dump give this
    // order whatever order the fields were set in.
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"clock", "how", "ntsc", "pal", "per_phi2", "whole"}));
    std::vector<std::string> pal_keys;
    for (auto it = value["pal"].begin(); it != value["pal"].end(); ++it) pal_keys.push_back(it.key());
    EXPECT_EQ(pal_keys, (std::vector<std::string>{"frame", "kernel", "left", "vic"}));
    EXPECT_TRUE(value["per_phi2"].is_number_unsigned());
    // The library tells signed from unsigned integers, and a plain int 0 would be stored as
    // signed. This field is 0 here, so it shows that the type holds for zero too.
    EXPECT_TRUE(value["ntsc"]["vic"].is_number_unsigned());
    const std::string text = value.dump();
    EXPECT_EQ(text.substr(0, 18), "{\"clock\":\"64 MHz\",");
    // The search starts at "ntsc" because the long "how" text stands between it and the clock
    // checked above.
    EXPECT_NE(text.find("\"ntsc\":{\"frame\":1076985,\"kernel\":847673,\"left\":229312,\"vic\":0},"
                        "\"pal\":{\"frame\":1238328,\"kernel\":821591,\"left\":416737,\"vic\":0},"
                        "\"per_phi2\":63,\"whole\":false}"),
              std::string::npos);
}

TEST(SpriteLineUse, CountsBandsAndTheBusiestLine) {
    // A span is a top line and a height, `n` the number of picture lines. A band is its first
    // line, its last line (inclusive) and the number of sprites on each line between.
    struct Case {
        std::vector<SpriteSpan> spans;
        std::size_t n;
        std::vector<SpriteBand> bands;
        std::uint64_t most;
    };
    // Spans are clipped to the picture: top -5 with height 21 covers -5 to 15 and becomes 0 to 15.
    // Touching stretches with equal counts merge (0 to 20 and 21 to 41 give one band), while a
    // single empty line, 5 in the fifth case, keeps them apart. Spans wholly outside or of height
    // 0 give no band.
    const Case cases[] = {
        {{{-5, 21}, {190, 21}}, 200, {{0, 15, 1}, {190, 199, 1}}, 1},
        {{{10, 21}, {10, 21}}, 200, {{10, 30, 2}}, 2},
        {{{0, 21}, {21, 21}}, 200, {{0, 41, 1}}, 1},
        {{{0, 21}, {10, 21}}, 200, {{0, 9, 1}, {10, 20, 2}, {21, 30, 1}}, 2},
        {{{0, 5}, {6, 5}}, 200, {{0, 4, 1}, {6, 10, 1}}, 1},
        {{{-30, 21}, {200, 21}, {5, 0}}, 200, {}, 0},
        {{{0, 21}}, 0, {}, 0},
        {{}, 200, {}, 0},
    };
    for (const Case& c : cases) {
        const SpritePlanSummary summary = sprite_line_use(8, c.spans, c.n, {"the sheet's sprites"});
        EXPECT_EQ(summary.bands, c.bands) << c.spans.size();
        EXPECT_EQ(summary.most, c.most) << c.spans.size();
        // Every span counts as placed, even one that is never visible: the sixth case has three
        // placed and no bands.
        EXPECT_EQ(summary.placed, c.spans.size());
        EXPECT_EQ(summary.hardware, 8u);
        EXPECT_EQ(summary.roles, std::vector<std::string>{"the sheet's sprites"});
    }
}

TEST(SpritePlanJson, KeysInBytewiseOrder) {
    // The fields are set in another order than the expected keys, so the output order cannot come
    // from the order of assignment.
    SpritePlanSummary summary;
    summary.roles = {"3 hires", "2 placed by pins"};
    summary.bands = {{0, 20, 1}, {21, 40, 2}};
    summary.hardware = 2;
    summary.placed = 3;
    summary.most = 2;
    EXPECT_EQ(sprite_plan_json(summary).dump(), R"({"bands":[[0,20,1],[21,40,2]],"hardware":2,"most":2,"placed":3,)"
                                                R"("roles":["3 hires","2 placed by pins"]})");
    // Empty lists must come out as [] and not as null.
    EXPECT_EQ(sprite_plan_json({}).dump(), R"({"bands":[],"hardware":0,"most":0,"placed":0,"roles":[]})");
}

} // namespace
} // namespace vardello
