// The raced programs' facts, own-code note, memory notes, depends text and picture segment.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewers/raced_texts.hpp"

namespace vardello {
namespace {

TEST(RacedTexts, FactsAt64MhzFor320By200) {
    const std::vector<std::string> facts = raced_viewer_facts(Clock::mhz64, 320, 200, 44);
    // A line's zero-page pairs take a byte for 8 pixels: 320 / 8 = 40 bytes, $B0 to $D7. With the
    // free-time count kept, the budget runs only to the frame's last line: 311 - 251 = 60 lines
    // PAL, 262 - 251 = 11 NTSC.
    const std::vector<std::string> expected = {
        "Zero page: $02 the line, $03 the border color (0), $04 the standard (0 NTSC, 1 PAL), $05-$07 the free-time "
        "count and the speed test, $B0-$D7 a line's zero-page pairs.",
        "Out, for checks: $0340-$0342 the last frame's free-time count (17 cycles a count), $0343 a frame counter, "
        "$0344 the $D031 value, $0345 the speed test's count, $0346 0 racing (1 or 2: the message shown).",
        "$01 = $35: BASIC and the KERNAL switched out, I/O in. sei and no cli: no IRQ ever (the CIA interrupts off, the "
        "IRQ vector unset); the NMI vector ($FFFA) points at mx_rti (RESTORE does nothing).",
        "The turbo registers: $D031 = $8F: 64 MHz, badline timing off (Turbo Control set to C64U Turbo Registers); "
        "$D030 and $D07A/$D07B are never written.",
        "The display blanked ($D011 = $0B): all border, no badlines, the VIC never takes the bus; the picture is $D020 "
        "writes, a pixel each, as the beam passes. No sprites.",
        "When the speed is wrong it shows a message on the text screen (VIC bank 0, $0400, the character ROM) and "
        "stops.",
        "Each frame from line 44 the CPU is the picture's: the sync, then lines 51-250 (a loop pass a raster line "
        "each). It never returns.",
        "Code of your own: at mx_end, reached as the picture's last line ends (line 251): replace the free-time count "
        "(from mx_end to its jmp mx_go) with your code and a jmp mx_frame, which waits for line 44 (the next frame's "
        "sync): your code must end before line 44, or a frame is skipped (all black); budget about 105 lines PAL "
        "(416,745 cycles), 56 NTSC (229,320 cycles). Or keep the count after your code: it first waits for line 256, "
        "so your code must then end before the frame's last line (311 PAL, 262 NTSC); budget about 60 lines PAL "
        "(238,140 cycles), 11 NTSC (45,045 cycles). It may use A, X, Y, the stack, and zero page but $02-$07 and "
        "$B0-$D7; keep the interrupts off (sei), the display blanked and the sprites off.",
    };
    EXPECT_EQ(facts, expected);
    // The note can also be had on its own. It must stay the same string as the last fact, or the
    // two places would give different budgets.
    EXPECT_EQ(raced_own_code_note(Clock::mhz64, 320, 200, 44), expected[7]);
}

// At 48 MHz the texts have no free-time count: the speed test needs just $05-$06, the out values
// start at $0343 instead of $0340, and the own-code text offers no variant that keeps the count.
TEST(RacedTexts, FactsAt48MhzFor384By100) {
    const std::vector<std::string> facts = raced_viewer_facts(Clock::mhz48, 384, 100, 98);
    // This must stop the test, because the indexes up to 7 below would read past the end of a
    // shorter list.
    ASSERT_EQ(facts.size(), 8u);
    // The wider line needs 384 / 8 = 48 bytes, which moves the end of the pairs from $D7 to $DF.
    EXPECT_EQ(facts[0], "Zero page: $02 the line, $03 the border color (0), $04 the standard (0 NTSC, 1 PAL), $05-$06 "
                        "the speed test, $B0-$DF a line's zero-page pairs.");
    EXPECT_EQ(facts[1], "Out, for checks: $0343 a frame counter, $0344 the $D031 value, $0345 the speed test's count, "
                        "$0346 0 racing (1 or 2: the message shown).");
    EXPECT_EQ(facts[3], "The turbo registers: $D031 = $8F; then $8E (48 MHz) when the speed test finds $8F running at "
                        "64 MHz (a C64 Ultimate or Ultimate 64 Elite-II); else $8F stays (Turbo Control set to C64U "
                        "Turbo Registers); $D030 and $D07A/$D07B are never written.");
    // A lower picture is centered in the 200 lines that start at 51: 51 + (200 - 100) / 2 = 101,
    // so its last line is 200.
    EXPECT_EQ(facts[6], "Each frame from line 98 the CPU is the picture's: the sync, then lines 101-200 (a loop pass a "
                        "raster line each). It never returns.");
    EXPECT_EQ(facts[7], "Code of your own: at mx_end, reached as the picture's last line ends (line 201): put your code "
                        "before its jmp mx_frame, which waits for line 98 (the next frame's sync): your code must end "
                        "before line 98, or a frame is skipped (all black); budget about 209 lines PAL (618,849 "
                        "cycles), 160 NTSC (488,800 cycles). It may use A, X, Y, the stack, and zero page but $02-$07 "
                        "and $B0-$DF; keep the interrupts off (sei), the display blanked and the sprites off.");
}

TEST(RacedTexts, Budget) {
    // The arguments are the cycles a raster line on PAL and NTSC, then the lines on each. Zero
    // lines are still written out, not dropped.
    EXPECT_EQ(raced_budget_text(3969, 4095, 0, 1), "about 0 lines PAL (0 cycles), 1 NTSC (4,095 cycles)");
    // Commas go into the cycles but not into the line count: 1000 stays plain beside 2,961,000.
    EXPECT_EQ(raced_budget_text(2961, 3055, 1000, 263), "about 1000 lines PAL (2,961,000 cycles), 263 NTSC (803,465 cycles)");
}

TEST(RacedTexts, MemoryNotesAndDependsText) {
    struct Case {
        Clock clock;
        std::uint64_t w, lines;
        Chunky chunky;
        // The first address of the out values depends on the clock: $0340 at 64 MHz, $0343 at 48
        // MHz. The third case changes just the chunky size and keeps $0340.
        std::uint16_t first_out;
        std::string depends;
    };
    const Case cases[] = {
        {Clock::mhz64, 320, 200, Chunky::c2x2, 0x0340,
         "only the picture block: the code and tables are the same for any picture of the same size (320 x 200 hires "
         "pixels), band and chunky blocks (2 x 2) at 64 MHz"},
        {Clock::mhz48, 384, 100, Chunky::c4x4, 0x0343,
         "only the picture block: the code and tables are the same for any picture of the same size (384 x 100 hires "
         "pixels), band and chunky blocks (4 x 4) at 48 MHz"},
        {Clock::mhz64, 320, 200, Chunky::c2x1, 0x0340,
         "only the picture block: the code and tables are the same for any picture of the same size (320 x 200 hires "
         "pixels), band and chunky blocks (2 x 1) at 64 MHz"},
    };
    for (const Case& c : cases) {
        C64Program program;
        // The note already in the program must not survive: the three expected notes replace the
        // list, they are not added to it.
        program.notes = {{0x1000, 0x1001, "an old note"}};
        const C64Program noted = raced_viewer_memory_notes(program, c.clock, c.w, c.lines, c.chunky);
        EXPECT_EQ(noted.notes, (std::vector<MemoryNote>{
                                   {c.first_out, 0x0346, "the viewer's out values"},
                                   {0x0400, 0x07E7, "the message screen (only when the speed is wrong)"},
                                   {0xFFFA, 0xFFFB, "the NMI vector"},
                               }));
        EXPECT_EQ(noted.depends, c.depends);
    }
}

TEST(RacedTexts, PictureSegment) {
    // 512 bytes from $3400 fill two whole pages, as the page-aligned note says.
    const std::vector<std::uint8_t> data(512, 0x5A);
    const ProgramSegment segment = raced_picture_segment(0x3400, data);
    EXPECT_EQ(segment.name, "picture");
    EXPECT_EQ(segment.address, 0x3400);
    EXPECT_EQ(segment.note, "the picture (512 bytes, page-aligned): its chunks' nybble pairs, column-major, the left "
                            "pixel in the low nybble; the routines read it at picture+offset,y");
    EXPECT_EQ(segment.rule, "the routines' reads at picture+offset,y must not cross a page");
    const auto* body = std::get_if<DataBody>(&segment.body);
    // get_if gives null when the body is of another kind, so the test must stop here before the
    // pointer is used.
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->bytes, data);
    EXPECT_EQ(body->per_line, 16u);
    EXPECT_TRUE(body->labels.empty());
}

} // namespace
} // namespace vardello
