/*
 * Tests how segments (a BASIC line, assembled code, data) are linked into one prg image: two load
 * address bytes, then memory from $0801 to the end of the last piece. Helpers build code of an
 * exact length and turn a link into its error text, so that overlaps can be checked to the byte.
 * The later tests follow a linked program on to its layout, its memory notes and the free ranges
 * worked out from both.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "prg/program.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;

std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t value) { return std::vector<std::uint8_t>(n, value); }

// Fills the code with length bytes of $EA, so the segment ends at origin + length, which the
// overlap tests rely on.
ProgramSegment code_of_length(std::uint16_t origin, std::size_t length) {
    Asm a = asm_new(origin, false);
    asm_bytes_16(a, bytes_of(length, 0xEA));
    auto segment = code_segment("the viewer", std::move(a));
    EXPECT_TRUE(segment.has_value());
    return std::move(*segment);
}

// Success comes back as "(linked)", so cases that must link and cases that must fail share one
// string comparison.
std::string program_link_error(std::vector<ProgramSegment> segments) {
    auto program = link_program(std::move(segments), {});
    if (program) return "(linked)";
    EXPECT_EQ(program.error().kind(), EngineError::Kind::Message);
    return program.error().detail();
}

TEST(Program, BasicLineMatchesAcme) {
    const auto program = link_program({basic_segment(2061)}, {"a fact."});
    ASSERT_TRUE(program.has_value());
    // Load address $0801, pointer to the next line, line number 10, the SYS token $9E, the digits
    // "2061", a zero to end the line and a zero pointer to end the program. The line takes 2 + 2 +
    // 1 + 4 + 1 = 10 bytes, so the pointer is $0801 + 10 = $080B.
    const std::vector<std::uint8_t> expected = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E,
                                                0x32, 0x30, 0x36, 0x31, 0x00, 0x00, 0x00};
    EXPECT_EQ(program->prg, expected);
    EXPECT_EQ(program->facts, std::vector<std::string>{"a fact."});
    EXPECT_EQ(program->segments.front().note, "the BASIC line: 10 SYS 2061");

    ASSERT_TRUE(testing::find_tool("acme")) << testing::missing_tool_text("acme", "acme");
    // The values have one, four and five digits, which moves the next-line pointer; acme works
    // that pointer out from its own label.
    for (const unsigned sys : {2061u, 9u, 0u, 65535u, 49152u}) {
        SCOPED_TRACE(sys);
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        testing::write_text(dir.file("basic.a"), fmt::format("* = $0801\n"
                                                             "    !word next, 10\n"
                                                             "    !byte $9e\n"
                                                             "    !text \"{}\"\n"
                                                             "    !byte 0\n"
                                                             "next\n"
                                                             "    !word 0\n",
                                                             sys));
        ASSERT_EQ(testing::run_in(dir, "acme -f cbm -o basic.prg basic.a"), 0) << testing::read_text(dir.file("tool.log"));
        const auto prg = link_program({basic_segment(static_cast<std::uint16_t>(sys))}, {});
        ASSERT_TRUE(prg.has_value());
        EXPECT_EQ(prg->prg, testing::read_bytes(dir.file("basic.prg")));
    }
    // One digit gives 9 bytes and a pointer to $0808; five digits give 13 bytes and $080C.
    EXPECT_EQ(basic_sys_line(9).size(), 9u);
    EXPECT_EQ(basic_sys_line(9)[0], 0x08);
    EXPECT_EQ(basic_sys_line(65535).size(), 13u);
    EXPECT_EQ(basic_sys_line(65535)[0], 0x0C);
}

TEST(Program, StartAndOverlapFailures) {
    EXPECT_EQ(program_link_error({}), "a program starts at $0801");
    EXPECT_EQ(program_link_error({data_segment(0x0800, "early", "x", bytes_of(4, 1), 16), basic_segment(2061)}),
              "a program starts at $0801");
    // An end is the address after the last byte: code up to $4001 covers $4000 and fails, while
    // the next case, one byte shorter, ends at $4000 and just touches the screen.
    EXPECT_EQ(program_link_error({basic_segment(2061), code_of_length(0x080D, 0x4001 - 0x080D),
                          data_segment(0x4000, "screen", "the screen", bytes_of(1000, 0), 40)}),
              "code reaches $4001, past screen at $4000");
    EXPECT_EQ(program_link_error({basic_segment(2061), code_of_length(0x080D, 0x4000 - 0x080D),
                          data_segment(0x4000, "screen", "the screen", bytes_of(1000, 0), 40)}),
              "(linked)");
    // Two pieces at one address keep their listing order: the first listed reaches past the second.
    EXPECT_EQ(program_link_error({basic_segment(2061), data_segment(0x5000, "first", "", bytes_of(2, 1), 16),
                          data_segment(0x5000, "second", "", bytes_of(3, 2), 16)}),
              "first reaches $5002, past second at $5000");
    // The BASIC line is 12 bytes for SYS 2061: code at $080C overlaps it.
    EXPECT_EQ(program_link_error({basic_segment(2061), code_of_length(0x080C, 4)}), "basic reaches $080D, past code at $080C");
    // An end at $10000 is written with five digits.
    EXPECT_EQ(program_link_error({basic_segment(2061), data_segment(0xFFF0, "top", "", bytes_of(16, 1), 16),
                          data_segment(0xFFF8, "vectors", "", bytes_of(8, 1), 16)}),
              "top reaches $10000, past vectors at $FFF8");
    // The code's link error comes up unchanged.
    Asm a = asm_new(0x080D, false);
    asm_op_label(a, "jmp", AddrMode::Abs, "main");
    const auto code = code_segment("the viewer", a);
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error(), EngineError::message("no label main"));
}

TEST(Program, ImageHasZeroGapsAndCodePieces) {
    Asm a = asm_new(0x080D, false);
    asm_op(a, "rts", AddrMode::Imp, Operand::none());
    asm_org(a, "kernels", 0x8000);
    asm_op_addr(a, "jmp", AddrMode::Abs, 0x080D);
    auto code = code_segment("the viewer", std::move(a));
    ASSERT_TRUE(code.has_value());
    std::vector<ProgramSegment> segments;
    // The segments are listed out of address order, so the layout below shows that pieces are
    // sorted by address while keeping their index in this list.
    segments.push_back(data_segment(0x6000, "bitmap", "", bytes_of(8000, 0x55), 16));
    segments.push_back(basic_segment(2061));
    segments.push_back(std::move(*code));
    segments.push_back(data_segment(0x4000, "screen", "", bytes_of(1000, 0x12), 40));

    // The filler before the Org address belongs to no piece.
    const std::vector<ProgramPiece> expected_layout = {
        {12, 1, 0, 0x0801}, {1, 2, 0, 0x080D}, {1000, 3, 0, 0x4000}, {8000, 0, 0, 0x6000}, {3, 2, 1, 0x8000},
    };
    // Each row is length, index in the segment list, piece within that segment, and address: the
    // code's jmp at $8000 is {3, 2, 1, 0x8000}. The layout is taken before link_program, which is
    // handed the list by move.
    EXPECT_EQ(program_layout(segments), expected_layout);

    const auto program = link_program(std::move(segments), {});
    ASSERT_TRUE(program.has_value());
    ASSERT_EQ(program->prg.size(), 2u + 0x8003 - 0x0801);
    // Skips the two load address bytes: $080D is at index 2 + $080D - $0801 = 14.
    auto at = [&](std::size_t address) { return program->prg[2 + address - 0x0801]; };
    EXPECT_EQ(at(0x080D), 0x60);
    EXPECT_EQ(at(0x080E), 0x00);
    EXPECT_EQ(at(0x3FFF), 0x00);
    EXPECT_EQ(at(0x4000), 0x12);
    // 1000 bytes from $4000 end at $43E7, and 8000 bytes from $6000 end at $7F3F; the byte after
    // each is a zero of the gap.
    EXPECT_EQ(at(0x43E7), 0x12);
    EXPECT_EQ(at(0x43E8), 0x00);
    EXPECT_EQ(at(0x6000), 0x55);
    EXPECT_EQ(at(0x7F3F), 0x55);
    EXPECT_EQ(at(0x7F40), 0x00);
    EXPECT_EQ(at(0x8000), 0x4C);
    EXPECT_EQ(at(0x8002), 0x08);
    EXPECT_TRUE(program->notes.empty());
    EXPECT_TRUE(program->depends.empty());

    const auto bitmap_only = link_program({basic_segment(2061), data_segment(0x6000, "bitmap", "", bytes_of(8000, 1), 16)}, {});
    ASSERT_TRUE(bitmap_only.has_value());
    // The image stops after its last piece, with no filler up to a fixed size.
    EXPECT_EQ(bitmap_only->prg.size(), 2u + 0x7F40 - 0x0801);
}

TEST(Program, LabelsNotesAndFreeRanges) {
    auto labelled = data_segment_with_labels(data_segment(0x5000, "charset", "", bytes_of(16, 0), 8),
                                             {{8, "glyph 0"}, {8, "glyph 1"}});
    EXPECT_EQ(std::get<DataBody>(labelled.body).labels.size(), 2u);
    auto basic = data_segment_with_labels(basic_segment(2061), {{8, "glyph 0"}});
    EXPECT_TRUE(std::holds_alternative<BasicBody>(basic.body));

    // Holes of 15 and 16 bytes between the pieces.
    auto program = link_program({basic_segment(2061), data_segment(0x0900, "a", "", bytes_of(0x10, 1), 16),
                                 data_segment(0x091F, "b", "", bytes_of(0x11, 1), 16),
                                 data_segment(0x0940, "c", "", bytes_of(0xC0, 1), 16)},
                                {});
    ASSERT_TRUE(program.has_value());
    auto noted = program_with_memory_notes(std::move(*program), {{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}, {0x3000, 0x3000, "one byte"}},
                                           "everything");
    EXPECT_EQ(noted.depends, "everything");
    ASSERT_EQ(noted.notes.size(), 2u);
    EXPECT_EQ(noted.notes[0], (MemoryNote{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}));
    // The 15 bytes $0910-$091E are left out and the 16 bytes $0930-$093F are listed, so a hole of
    // 16 bytes is enough to count. The note on $3000 splits its range in two, the note on $FFFA
    // ends the last one at $FFF9, and $D000-$DFFF isn't offered.
    const std::vector<FreeRange> expected = {
        {0x0200, 0x0800}, {0x080D, 0x08FF}, {0x0930, 0x093F}, {0x0A00, 0x2FFF}, {0x3001, 0xCFFF}, {0xE000, 0xFFF9},
    };
    EXPECT_EQ(program_free_ranges(noted), expected);
    // A note's last address is inclusive, so equal ends mean one byte, and an end below the start
    // throws.
    EXPECT_THROW(program_with_memory_notes(noted, {{0x2000, 0x1FFF, "backwards"}}, ""), InternalError);
}

} // namespace
} // namespace vardello
