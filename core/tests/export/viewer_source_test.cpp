// The viewer source's own rules on hand-made programs: names, operand forms, byte lines,
// comment wrapping, file names, the entry label; and ACME assembling a small program to its
// .prg with the layout checks that fail the build.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/viewer_source.hpp"
#include "external_tool.hpp"
#include "prg/asm.hpp"
#include "prg/program.hpp"
#include "settings/catalogue.hpp"

namespace vardello {
namespace {

using enum AddrMode;

// Sets just the format and the size and leaves the other settings at their defaults. The tests
// below hand this conversion to the writer, and its three values show up in the header they check,
// "Hires bitmap, 320 x 200".
Conversion hires_conversion() {
    Conversion c;
    c.settings.format = Mode::hires;
    c.settings.w = 320;
    c.settings.h = 200;
    return c;
}

// BASIC line, code at $080D that reads a table at $0A00 (a data segment named like its label),
// and one data byte right after it, at $0A03.
C64Program small_program(const std::function<void(Asm&)>& body = {}) {
    // Without a body the code is 17 bytes, $080D to $081D. A body goes between the loop and the
    // closing jmp, so its labels can use "loop", and what it adds must still end below the table
    // at $0A00.
    Asm a = asm_new(0x080D, false);
    asm_label(a, "start");
    asm_comment(a, "the border");
    asm_op_addr(a, "lda", Abs, 0xD020);
    asm_imm(a, "lda", 0x0A);
    asm_op_u8(a, "sta", Zp, 0xFB);
    asm_set(a, "ptr", 0xFB);
    asm_op_label(a, "sta", Zp, "ptr");
    asm_op_label(a, "lda", Absx, "table");
    asm_label(a, "loop");
    asm_op_label(a, "bne", Rel, "loop");
    if (body) body(a);
    asm_op(a, "jmp", Abs, Operand::label("start"));
    asm_label(a, "table");
    const std::vector<std::uint8_t> table = {1, 2, 3};
    // The label after the jmp only gives "table" an address inside the code. The copy moves it to
    // $0A00, so the operand of lda table,x points at the data segment of the same name.
    Asm code = a;
    code.labels["table"] = 0x0A00;
    auto segment = code_segment("the viewer", std::move(code));
    // ASSERT_TRUE can't be used here because it returns without a value, and this function returns
    // a program. A failed link throws instead, which gtest reports as a failure of the calling
    // test.
    EXPECT_TRUE(segment);
    ProgramSegment data = data_segment(0x0A00, "table", "a table", table, 16);
    ProgramSegment one = data_segment(0x0A03, "one", "", std::vector<std::uint8_t>{7}, 16);
    // The segments stand in address order with the BASIC line first; the Refusals test relies on
    // that when it erases the first one and takes the next as code.
    auto program = link_program({basic_segment(0x080D), std::move(*segment), std::move(data), std::move(one)},
                                {"It needs nothing.", "It needs nothing more, said at some length so that the "
                                 "fact runs past the end of one comment line and goes on in the next one."});
    if (!program) throw std::runtime_error(engine_error_display(program.error()));
    return *program;
}

// A failed write is reported here and gives an empty string, so the caller's own checks fail on it
// instead of reading a missing value.
std::string source_of(const C64Program& program, AsmDialect dialect, std::optional<std::string> file = "v.asm") {
    const auto text = write_viewer_source(hires_conversion(), program, dialect, file);
    EXPECT_TRUE(text) << engine_error_display(text.error());
    return text ? *text : std::string();
}

// Needs a line feed on both sides, so a match is a whole line with its exact indentation and no
// trailing comment. The first line of the text can't match, which is why the header is checked
// with starts_with.
bool has_line(const std::string& text, std::string_view line) {
    return text.find("\n" + std::string(line) + "\n") != std::string::npos;
}

TEST(ViewerSource, LabelNames) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {{"2nd"}, {"_2nd"}},           {{"lda"}, {"lda_"}},
        {{"X"}, {"X_"}},               {{"basic_next"}, {"basic_next_"}},
        {{"a-b", "a_b"}, {"a_b", "a_b_2"}}, {{"Screen", "screen"}, {"Screen", "screen_2"}},
        {{"\u00e9"}, {"_"}},
    };
    for (const Case& c : cases) {
        // The set starts afresh for each case but is shared by the names within it: "a-b" takes
        // "a_b" first, so the real "a_b" that follows has to become "a_b_2".
        std::set<std::string, std::less<>> in_use = extra_reserved_words();
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(unique_label_name(in_use, c.names[i]), c.written[i]);
    }
}

TEST(ViewerSource, ByteLinesAndFills) {
    const auto lines = [](std::vector<std::uint8_t> bytes, std::size_t per_line) {
        std::string out;
        write_byte_lines(out, AsmDialect::kickass, bytes, per_line);
        return out;
    };
    // Eight zeros are the shortest run tested that becomes a fill; seven stay written out as
    // bytes.
    EXPECT_EQ(lines(std::vector<std::uint8_t>(8, 0), 16), "    .fill 8, 0\n");
    EXPECT_EQ(lines(std::vector<std::uint8_t>(7, 0), 16), "    .byte $00,$00,$00,$00,$00,$00,$00\n");
    std::vector<std::uint8_t> ones(9, 0);
    // Eight zeros followed by another value stay plain bytes: the run isn't split off into a fill
    // of its own.
    ones[8] = 0xA0;
    EXPECT_EQ(lines(ones, 16), "    .byte $00,$00,$00,$00,$00,$00,$00,$00,$a0\n");
    // Values a line by the bytes-per-line setting.
    const std::pair<std::size_t, std::size_t> widths[] = {{0, 16}, {20, 20}, {21, 16}, {22, 11},
                                                          {40, 20}, {41, 16}, {42, 16}};
    // 100 values are more than the widest setting tried, 42, so the first line is a full one. The
    // widths fit this pattern: 20 is used as it is, 22 and 40 are halved to 11 and 20, and 0, the
    // odd 21 and 41, and 42, whose half is above 20, fall back to 16.
    const std::vector<std::uint8_t> many(100, 0x0F);
    for (const auto& [per_line, n] : widths) {
        const std::string text = lines(many, per_line);
        const std::string first = text.substr(0, text.find('\n'));
        // Each value is written with one dollar sign and the directive has none, so counting the
        // signs counts the values on the line.
        EXPECT_EQ(std::count(first.begin(), first.end(), '$'), static_cast<std::ptrdiff_t>(n)) << per_line;
    }
    std::string acme;
    write_byte_lines(acme, AsmDialect::acme, std::vector<std::uint8_t>(10, 0), 16);
    EXPECT_EQ(acme, "    !fill 10, 0\n");
}

TEST(ViewerSource, CommentsWrapAt110Bytes) {
    // The line so far and the next word, 100 + 10 bytes, fit; one more byte breaks before it.
    const std::string fits = std::string(100, 'a') + " " + std::string(10, 'b');
    std::string out;
    write_comment(out, AsmDialect::acme, "", fits);
    // The text is 111 bytes with the blank between the words, so neither that blank nor the
    // comment sign counts towards the 110.
    EXPECT_EQ(out, "; " + fits + "\n");
    out.clear();
    write_comment(out, AsmDialect::acme, "", fits + "b");
    EXPECT_EQ(out, "; " + std::string(100, 'a') + "\n; " + std::string(11, 'b') + "\n");
    // The continuation keeps the line's indentation, two more after a bullet; two blanks survive.
    out.clear();
    write_comment(out, AsmDialect::kickass, "    ", "  - " + std::string(103, 'c') + " d  e");
    // The text up to the last c is 4 + 103 = 107 bytes, so by itself it would leave room for "d".
    // The break before it shows that the four blanks of indentation take up room as well.
    EXPECT_EQ(out, "    //   - " + std::string(103, 'c') + "\n    //     d  e\n");
    out.clear();
    write_comment(out, AsmDialect::kickass, "", "");
    // An empty text still writes its line, as the bare comment sign without a trailing blank.
    EXPECT_EQ(out, "//\n");
    out.clear();
    write_comment(out, AsmDialect::acme, "", "a\n");
    // A line feed at the end of the text opens one more line, which is written as a bare comment
    // sign.
    EXPECT_EQ(out, "; a\n;\n");
}

TEST(ViewerSource, AsciiFolding) {
    // Characters with a plain counterpart are replaced by it, which can be longer than one
    // character, as the three dots are. The others become one question mark per character, not per
    // UTF-8 byte.
    EXPECT_EQ(ascii_text("Chunky 160 \u00d7 200 \u2013 \u201cx\u201d \u2026 \u25b8 \u00e9 \u4e2d"),
              "Chunky 160 x 200 - \"x\" ... > ? ?");
    // A byte that isn't valid UTF-8 gives one question mark and the text after it is kept. The
    // literal is split because "\xffb" would be read as a single, longer hex escape.
    EXPECT_EQ(ascii_text(std::string("a\xff") + "b"), "a?b");
}

TEST(ViewerSource, OperandForms) {
    const C64Program program = small_program([](Asm& a) {
        // The three values cover the cases the operand rules tell apart: "buf" lies in the zero
        // page but is used with absolute addressing, "far" doesn't fit in a byte, and "near" does.
        asm_set(a, "buf", 0x0002);
        asm_set(a, "far", 0x1234);
        asm_set(a, "near", 0x00FE);
        asm_op_label(a, "lda", Abs, "buf");
        asm_op_addr(a, "inc", Abs, 0x0010);
        asm_op_addr(a, "jmp", Abs, 0x0010);
        asm_op(a, "lda", Imm, Operand::label("far"));
        asm_op(a, "lda", Imm, Operand::label("near"));
        asm_op(a, "lda", Imm, Operand::lo("far"));
        asm_op(a, "lda", Imm, Operand::hi("far"));
        asm_op(a, "lda", Imm, Operand::off("far", 2));
        // The offset is passed unsigned, so minus three goes in as its two's complement and has to
        // come out again as "far-3".
        asm_op(a, "sta", Absy, Operand::off("far", static_cast<std::uint64_t>(-3)));
        const std::uint16_t here = a.here();
        // The branch target is given as an address, three bytes before the branch's own opcode.
        // The source writes it relative to the instruction, "*-3"; the next branch aims at itself
        // and gives "*+0".
        asm_op(a, "bne", Rel, Operand::num(here - 3u));
        const std::uint16_t self = a.here();
        asm_op(a, "beq", Rel, Operand::num(self));
        asm_byte_exprs(a, {Operand::num(5), Operand::lo("far"), Operand::label("near")});
        asm_op(a, "alr", Imm, Operand::num(1));
        asm_op(a, "top", Abs, Operand::num(0x12));
        asm_op(a, "dop", Zp, Operand::num(0x12));
    });
    const std::string kick = source_of(program, AsmDialect::kickass);
    const std::string acme = source_of(program, AsmDialect::acme);
    // Both dialects share the same operand texts apart from the mark that forces an operand's
    // size, so one loop checks both with their own marks.
    for (const auto& [text, zp, abs] : {std::tuple{&kick, ".zp", ".abs"}, std::tuple{&acme, "+1", "+2"}}) {
        EXPECT_TRUE(has_line(*text, "    lda $d020"));
        EXPECT_TRUE(has_line(*text, "    lda #$0a"));
        EXPECT_TRUE(has_line(*text, "    sta $fb"));
        EXPECT_TRUE(has_line(*text, fmt::format("    sta{} ptr", zp)));
        // The mark is needed because the assembler would pick the two-byte zero page form for
        // address $0002, and everything after it would move down by a byte.
        EXPECT_TRUE(has_line(*text, fmt::format("    lda{} buf", abs)));
        EXPECT_TRUE(has_line(*text, fmt::format("    inc{} $0010", abs)));
        // jmp has no zero page form, so the low address needs no mark here, unlike the inc above.
        EXPECT_TRUE(has_line(*text, "    jmp $0010"));
        // "far" is $1234 and needs its low byte taken to serve as an immediate value. "near" is
        // $00FE, fits in a byte and stays a bare name.
        EXPECT_TRUE(has_line(*text, "    lda #<(far)"));
        EXPECT_TRUE(has_line(*text, "    lda #near"));
        EXPECT_TRUE(has_line(*text, "    lda #<far"));
        EXPECT_TRUE(has_line(*text, "    lda #>far"));
        EXPECT_TRUE(has_line(*text, "    lda #<(far+2)"));
        EXPECT_TRUE(has_line(*text, "    sta far-3,y"));
        EXPECT_TRUE(has_line(*text, "    bne *-3"));
        EXPECT_TRUE(has_line(*text, "    beq *+0"));
        // The data segment named like the code's label writes it, once; the code's operand names it.
        EXPECT_TRUE(has_line(*text, "    lda table,x"));
        const std::string label = text == &kick ? "\ntable:\n" : "\ntable\n";
        // The first and the last match being the same position means there is no second label
        // line. The check after it rules out that both searches simply found nothing.
        EXPECT_EQ(text->find(label), text->rfind(label));
        EXPECT_NE(text->find(label), std::string::npos);
    }
    // In a byte list a plain label is reduced to its low byte even when it fits, so "near" is
    // wrapped here although the immediate operand above isn't.
    EXPECT_TRUE(has_line(kick, "    .byte $05,<far,<(near)"));
    EXPECT_TRUE(has_line(acme, "    !byte $05,<far,<(near)"));
    // The assemblers have different names for the undocumented opcodes: alr is asr in ACME, while
    // top and dop are forms of nop in KickAssembler, where the absolute one also needs its size
    // mark.
    EXPECT_TRUE(has_line(kick, "    alr #$01"));
    EXPECT_TRUE(has_line(acme, "    asr #$01"));
    EXPECT_TRUE(has_line(kick, "    nop.abs $0012"));
    EXPECT_TRUE(has_line(acme, "    top $0012"));
    EXPECT_TRUE(has_line(kick, "    nop $12"));
    EXPECT_TRUE(has_line(acme, "    dop $12"));
    EXPECT_TRUE(has_line(kick, ".label ptr = $fb"));
    EXPECT_TRUE(has_line(kick, ".label far = $1234"));
    EXPECT_TRUE(has_line(acme, "far = $1234"));
}

TEST(ViewerSource, KickAssemblerFeatures) {
    const C64Program program = small_program([](Asm& a) {
        // The code before this ends at $081A, so the alignment fills up to $0900 and "tab" lands
        // there.
        asm_align(a, 256);
        asm_label(a, "tab");
        // The quotes in the message must come out as single ones, because the message itself is
        // written inside double quotes.
        asm_table_page_check(a, "tab", "the \"table\" must start a page");
        // The check compares the page of "loop" with that of the byte before the current position.
        // Here "loop" is at $0819 and that byte is $08FF, the last one of the alignment, so both
        // are on page $08 and the check holds.
        asm_branch_page_check(a, "loop", 1, "a loop");
    });
    const std::string kick = source_of(program, AsmDialect::kickass);
    const std::string acme = source_of(program, AsmDialect::acme);
    // The BASIC line by KickAssembler's own macro; ACME spells the line out.
    EXPECT_TRUE(has_line(kick, "    BasicUpstart(start)   // 10 SYS 2061"));
    // 2061 is $080D in decimal, the address of "start". The word written here is the link to the
    // next BASIC line, and its label is why "basic_next" is a reserved name in the LabelNames
    // test.
    EXPECT_TRUE(has_line(acme, "    !word basic_next   ; 10 SYS 2061"));
    EXPECT_TRUE(has_line(kick, "    .align $100"));
    // ACME takes a mask and the value wanted under it, so $ff and 0 ask for a low address byte of
    // zero; the last 0 is the filler. KickAssembler takes the step, $100, directly.
    EXPECT_TRUE(has_line(acme, "    !align $ff, 0, 0"));
    EXPECT_TRUE(has_line(kick, "    .errorif (<tab) != 0, \"the 'table' must start a page\""));
    EXPECT_TRUE(has_line(acme, "    !if (<tab) != 0 { !error \"the 'table' must start a page\" }"));
    EXPECT_TRUE(has_line(kick, "    .errorif (>loop) != (>(*-1)), \"a loop\""));
    EXPECT_TRUE(has_line(kick, "*= $0a00 \"table\""));
    EXPECT_TRUE(has_line(acme, "* = $0a00"));
    // After its three bytes the table ends with the position at exactly $0A03, which is allowed.
    // One byte more makes it $0A04 and fails the build.
    EXPECT_TRUE(has_line(kick, ".errorif * > $0a03, \"table runs into one at $0A03\""));
    EXPECT_TRUE(has_line(kick, ".cpu _6502"));
    EXPECT_TRUE(has_line(acme, "    !cpu 6510"));
    // The closing check is ACME's alone.
    EXPECT_TRUE(acme.ends_with("\n!if start != $080d { !error \"the BASIC line's SYS 2061 must be start's address\" }\n"));
    EXPECT_FALSE(kick.ends_with("}\n"));
    // A data segment without a note writes a blank comment line above its label.
    EXPECT_NE(kick.find("\n//\none:\n"), std::string::npos);
    EXPECT_NE(acme.find("\n;\none\n"), std::string::npos);
    // The header: timed-code sentence, memory map and build line.
    EXPECT_NE(kick.find("// Nothing is timed. The .errorif lines fail the build when a part grows into the next."),
              std::string::npos);
    EXPECT_NE(kick.find("(.abs, .zp) where"), std::string::npos);
    EXPECT_NE(acme.find("(+2, +1) where"), std::string::npos);
    // The name is padded with blanks to the column's width, and the blanks at the end of the line
    // are part of what is compared.
    EXPECT_NE(kick.find("//   $0A03-$0A03  one            \n"), std::string::npos);
    EXPECT_NE(kick.find("// Build: java -jar KickAss.jar v.asm -o v.prg\n"), std::string::npos);
    EXPECT_NE(acme.find("; Build: acme -f cbm -o v.prg --strict-segments v.asm\n"), std::string::npos);
    EXPECT_TRUE(kick.starts_with("// Hires bitmap, 320 x 200: Vardello viewer source for KickAssembler\n"));
}

TEST(ViewerSource, BuildLineFileNames) {
    const C64Program program = small_program();
    const auto build = [&](std::optional<std::string> file) {
        const std::string text = source_of(program, AsmDialect::acme, std::move(file));
        // Without a build line this is npos, and the substr below then throws, which fails the
        // test.
        const std::size_t at = text.find("; Build: ");
        return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(build(std::nullopt), "; Build: acme -f cbm -o viewer.prg --strict-segments viewer.asm");
    // A path that ends in a slash has no file name, so it gets the same default as no path at all.
    EXPECT_EQ(build("out/"), "; Build: acme -f cbm -o viewer.prg --strict-segments viewer.asm");
    // A backslash separates folders too, and names with a blank are quoted. The ending is
    // recognised whatever its case and replaced for the output, while the source keeps its own
    // spelling.
    EXPECT_EQ(build("C:\\pics\\My Pic.ASM"), "; Build: acme -f cbm -o \"My Pic.prg\" --strict-segments \"My Pic.ASM\"");
    // Only .asm is replaced: with another ending, .prg is added after the full name.
    EXPECT_EQ(build("/home/u/pic.s"), "; Build: acme -f cbm -o pic.s.prg --strict-segments pic.s");
    // A carriage return or line feed in the name can't end the comment.
    EXPECT_EQ(build("/tmp/a\rb\nc.asm"), "; Build: acme -f cbm -o a?b?c.prg --strict-segments a?b?c.asm");
}

TEST(ViewerSource, Refusals) {
    C64Program program = small_program();
    // The dialect exists in the enumeration, but the writer turns it down with an error instead of
    // writing a source that would be unchecked.
    const auto ca65 = write_viewer_source(hires_conversion(), program, AsmDialect::ca65, std::nullopt);
    ASSERT_FALSE(ca65);
    EXPECT_EQ(ca65.error().detail(), "The viewer source is for KickAssembler or ACME: the assemblers it is checked "
                                     "with, byte for byte (64tass and ca65 aren't).");
    // Without a BASIC line the entry is $080D; a program whose code starts elsewhere has no label there.
    program.segments.erase(program.segments.begin());
    // With the BASIC segment gone, the code is the first segment. Moving "start" from $080D to
    // $0810, past the three-byte lda, leaves no label at the address where the program is entered.
    std::get<CodeBody>(program.segments[0].body).code.labels["start"] = 0x0810;
    const auto none = write_viewer_source(hires_conversion(), program, AsmDialect::acme, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().detail(), "no label at the program's start ($080D)");
}

TEST(ViewerSource, AcmeBuildsTheProgramAndItsChecks) {
    const auto acme = testing::find_tool("acme");
    // A machine without acme fails this test instead of skipping it, so the comparison can't drop
    // out unnoticed.
    ASSERT_TRUE(acme) << testing::missing_tool_text("acme", "acme");
    testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const C64Program program = small_program([](Asm& a) {
        asm_align(a, 256);
        asm_label(a, "tab");
        asm_table_page_check(a, "tab", "tab must start a page");
        // These two undocumented opcodes assemble only because the source selects the 6510 as its
        // processor.
        asm_op(a, "top", Abs, Operand::num(0x12));
        asm_op(a, "lax", Zp, Operand::num(0x12));
    });
    const std::string source = source_of(program, AsmDialect::acme);
    testing::write_text(dir.file("v.asm"), source);
    ASSERT_EQ(testing::run_in(dir, "acme -f cbm -o v.prg --strict-segments v.asm"), 0)
        << testing::read_text(dir.file("tool.log"));
    // The program's own .prg was made by the engine's assembler, so equal files mean that the
    // written source says the same as the linked program, load address included.
    EXPECT_EQ(testing::read_bytes(dir.file("v.prg")), program.prg);

    // A byte more in the table runs into the next part; a byte before the aligned table moves it.
    struct Mutation {
        // The text behind which the extra byte goes. The line feed in front of "table" keeps it
        // from matching inside another line.
        std::string after;
        std::string message;
    };
    // With the first change the table fills $0A00 to $0A03 and ends at $0A04, past the limit. With
    // the second, "tab" moves from $0900 to $0901, so its low byte is no longer zero.
    const Mutation mutations[] = {
        {"\ntable\n", "table runs into one at $0A03"},
        {"    !align $ff, 0, 0\n", "tab must start a page"},
    };
    for (const Mutation& m : mutations) {
        std::string broken = source;
        const std::size_t at = broken.find(m.after);
        // insert would throw on a position of npos, so a changed spelling in the source stops here
        // with the text that wasn't found.
        ASSERT_NE(at, std::string::npos) << m.after;
        broken.insert(at + m.after.size(), "    !byte $00\n");
        testing::write_text(dir.file("m.asm"), broken);
        EXPECT_NE(testing::run_in(dir, "acme -f cbm -o m.prg --strict-segments m.asm"), 0);
        // The exit code isn't enough: with --strict-segments an overlap is an error of its own, so
        // the log must hold the message of the check itself.
        EXPECT_NE(testing::read_text(dir.file("tool.log")).find(m.message), std::string::npos)
            << testing::read_text(dir.file("tool.log"));
    }
}

} // namespace
} // namespace vardello
