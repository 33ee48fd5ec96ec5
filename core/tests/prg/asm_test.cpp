/*
 * Builds small 6502 programs and compares their linked bytes with those of the ACME assembler or
 * with bytes written out by hand. Each program grows in an Asm, which gathers code bytes, listing
 * lines and labels; linking then resolves the labels into a separate byte vector. Errors come at
 * two moments: an impossible opcode, origin or alignment throws while the program is built,
 * whereas a missing label, a branch out of reach or a forbidden undocumented opcode is returned by
 * the link.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "acme_listing.hpp"
#include "external_tool.hpp"
#include "prg/asm.hpp"

namespace vardello {
namespace {

using enum AddrMode;

std::vector<std::uint8_t> acme_bytes(const Asm& a) { return testing::assemble_with_acme(a); }

// A failed link marks the test as failed but hands back an empty vector, so the caller goes on;
// code that indexes the result has to check its size first.
std::vector<std::uint8_t> linked(const Asm& a) {
    auto bytes = asm_link(a);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : engine_error_display(bytes.error()));
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// Turns an unexpected success into the text "(linked)", so the caller's comparison fails with a
// readable difference. The kind is checked first because the text compared is the detail of a
// Message error.
std::string link_error(const Asm& a) {
    auto bytes = asm_link(a);
    if (bytes) return "(linked)";
    EXPECT_EQ(bytes.error().kind(), EngineError::Kind::Message);
    return bytes.error().detail();
}

TEST(Assembler, EveryOpcodeCellMatchesAcme) {
    Asm a = asm_new(0x1000, false);
    // Counts the cells and also varies their operands, so neighbouring instructions don't all
    // carry the same bytes.
    int cells = 0;
    for (const OpcodeRow& row : opcode_table()) {
        for (std::size_t m = 0; m < kAddrModeCount; ++m) {
            const auto mode = static_cast<AddrMode>(m);
            if (!opcode_for(row.name(), mode)) continue;
            ++cells;
            Operand operand = Operand::none();
            // Each mode gets an operand of the width it encodes. For a branch, here() + 2 is the
            // address after it, from which the distance counts: an odd cell lands 0x70 - 0x40 =
            // 0x30 ahead and an even one 0x40 back, both within a signed byte.
            switch (mode) {
            case Imp:
            case Acc: break;
            case Abs:
            case Absx:
            case Absy:
            // The values run from 0x1234 to 0x183A, above the zero page, so ACME has no cause to
            // choose a shorter form. Adding 0x101 changes both bytes: a count of 3 gives 0x1537.
            case Ind: operand = Operand::num(0x1234 + 0x101 * static_cast<unsigned>(cells % 7)); break;
            // Branches alternate backwards and forwards.
            case Rel: operand = Operand::num(a.here() + 2u + (cells % 2 ? 0x70u : 0u) - 0x40u); break;
            // The remaining modes take one byte; the largest value is 0x12 + 4 * 0x21 = 0x96.
            default: operand = Operand::num(0x12 + static_cast<unsigned>(cells % 5) * 0x21); break;
            }
            asm_op(a, row.name(), mode, operand);
        }
    }
    // Pins the size of the table. Without it, a cell lost from the table would only be skipped
    // above and the comparison would still pass.
    ASSERT_EQ(cells, 212);
    const auto ours = linked(a);
    // Linking fills in operands but adds no bytes, since their room is reserved when an
    // instruction is appended.
    ASSERT_EQ(ours.size(), a.code.size());
    EXPECT_EQ(ours, acme_bytes(a));
}

TEST(Assembler, VideoStandardTestMatchesAcme) {
    Asm a = asm_new(0x080D, false);
    asm_emit_video_standard_test(a);
    int instructions = 0, labels = 0;
    for (const AsmLine& line : a.lines) {
        instructions += std::holds_alternative<AsmInstrLine>(line);
        labels += std::holds_alternative<AsmLabelLine>(line);
    }
    EXPECT_EQ(instructions, 22);
    EXPECT_EQ(labels, 5);
    EXPECT_EQ(a.code.size(), 52u);
    ASSERT_TRUE(std::holds_alternative<AsmCommentLine>(a.lines.front()));
    EXPECT_EQ(std::get<AsmCommentLine>(a.lines.front()).text,
              "the chip by the frame's last line, and PAL or a Drean by one frame's cycles: X its kernel");
    ASSERT_TRUE(std::holds_alternative<AsmLabelLine>(a.lines.back()));
    // The closing label takes no bytes and stands just past the code, at 0x080D + 52 = 0x0841.
    EXPECT_EQ(a.labels.at("chip"), 0x080Du + 52u);
    EXPECT_EQ(linked(a), acme_bytes(a));
}

TEST(Assembler, BrkIsOneByteAndMissingCellsStopTheGenerator) {
    Asm a = asm_new(0xC000, false);
    asm_op(a, "brk", Imp, Operand::num(7)); // the operand of an Imp instruction is dropped
    // No padding byte follows the opcode.
    EXPECT_EQ(a.code, std::vector<std::uint8_t>{0x00});
    ASSERT_EQ(a.lines.size(), 1u);
    const auto& ins = std::get<AsmInstrLine>(a.lines[0]);
    EXPECT_EQ(ins.mnemonic, "brk");
    EXPECT_EQ(ins.operand, Operand::none());

    struct Case { const char* mnemonic; AddrMode mode; const char* text; };
    // The first four mnemonics exist but lack the mode; the last two don't exist at all, and the
    // message has the same form. "ldaa" shows that the whole name is compared, not its first three
    // letters.
    const Case cases[] = {
        {"sta", Imm, "6502 has no sta in mode Imm"},
        {"lax", Imm, "6502 has no lax in mode Imm"},
        {"ldx", Zpx, "6502 has no ldx in mode Zpx"},
        {"nop", Abs, "6502 has no nop in mode Abs"},
        {"xyz", Imp, "6502 has no xyz in mode Imp"},
        {"ldaa", Imm, "6502 has no ldaa in mode Imm"},
    };
    for (const Case& c : cases) {
        try {
            asm_op_label_owned(a, c.mnemonic, c.mode, "x");
            ADD_FAILURE() << c.text;
        } catch (const InternalError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // The refusal comes before anything is appended: only the brk from above is there.
    EXPECT_EQ(a.code.size(), 1u);
    EXPECT_EQ(a.lines.size(), 1u);
}

TEST(Assembler, LabelsResolveAtLinkTime) {
    Asm a = asm_new(0x2000, false);
    asm_op_label(a, "bne", Rel, "ahead");          // forward reference
    asm_op(a, "lda", Imm, Operand::lo("table"));
    asm_op(a, "ldx", Imm, Operand::hi("table"));
    asm_op(a, "lda", Absx, Operand::off("colors", 250));
    asm_op_label(a, "jmp", Abs, "twice");
    // Stands at $200C for now. The jmp above must not settle on it, because the later definition
    // at $200E replaces it.
    asm_label(a, "twice");
    asm_op_byte(a, "sta", Zp, 0x01);
    asm_label(a, "ahead");
    asm_label(a, "twice");                         // the second definition counts
    asm_set(a, "table", 0x12345);                  // wider than 16 bits: the low bytes are used
    asm_set(a, "colors", 0x4F00);
    asm_op_addr(a, "sta", Abs, 0xD020);
    // Each expression yields one byte, the low one where the value is wider: 0x1FF becomes 0xFF
    // and ahead, $200E, becomes 0x0E.
    asm_byte_exprs(a, {Operand::lo("colors"), Operand::hi("colors"), Operand::num(0x1FF), Operand::label("ahead")});
    const auto bytes = linked(a);
    const std::vector<std::uint8_t> expected = {
        0xD0, 0x0C,             // bne ahead ($200E)
        0xA9, 0x45, 0xA2, 0x23, // lda #<table, ldx #>table
        0xBD, 0xFA, 0x4F,       // lda colors+250,x
        0x4C, 0x0E, 0x20,       // jmp twice (the second one, $200E)
        0x85, 0x01,             // sta $01
        0x8D, 0x20, 0xD0,       // sta $D020
        0x00, 0x4F, 0xFF, 0x0E, // the byte expressions
    };
    EXPECT_EQ(bytes, expected);
    // Linking left the Asm alone.
    EXPECT_EQ(a.code[1], 0);

    Asm missing = asm_new(0x2000, false);
    asm_op_label(missing, "jsr", Abs, "nowhere");
    EXPECT_EQ(link_error(missing), "no label nowhere");
    Asm missing_expr = asm_new(0x2000, false);
    asm_byte_exprs(missing_expr, {Operand::hi("gone")});
    EXPECT_EQ(link_error(missing_expr), "no label gone");
    // An absent operand resolves to zero, and a number comes back unshortened even above 16 bits;
    // the cut to bytes happens only when the code is written.
    EXPECT_EQ(asm_resolve_operand(missing_expr, Operand::none()), 0u);
    EXPECT_EQ(asm_resolve_operand(missing, Operand::num(70000)), 70000u);
}

TEST(Assembler, BranchReach) {
    struct Case { int distance; const char* error; };
    const Case cases[] = {
        {127, nullptr},
        {128, "a branch to Label(\"target\") is 128 bytes away"},
        {-128, nullptr},
        {-129, "a branch to Label(\"target\") is -129 bytes away"},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Asm a = asm_new(0x0FC0, false); // the forward cases cross a page boundary
        // Forward: the filler is the distance; backward: the branch's next address is the distance back.
        const int filler_length = c.distance >= 0 ? c.distance : -c.distance - 2;
        // The distance counts from the address after the branch, so going backward its own two
        // bytes are part of it: -128 needs 126 bytes of filler.
        const std::vector<std::uint8_t> filler(static_cast<std::size_t>(filler_length), 0xEA);
        if (c.distance >= 0) {
            asm_op_label(a, "bcs", Rel, "target");
            asm_bytes(a, filler, 16);
            asm_label(a, "target");
        } else {
            asm_label(a, "target");
            asm_bytes(a, filler, 16);
            asm_op_label(a, "bcs", Rel, "target");
        }
        if (c.error) {
            EXPECT_EQ(link_error(a), c.error);
        } else {
            const auto bytes = linked(a);
            EXPECT_EQ(bytes, acme_bytes(a));
            // The offset is the byte after the opcode: index 1 when the branch opens the code, the
            // last byte when it closes it. After a failed link the subtraction wraps to a huge
            // index, which the assertion below catches.
            const std::size_t at = c.distance >= 0 ? 1 : bytes.size() - 1;
            ASSERT_LT(at, bytes.size());
            EXPECT_EQ(static_cast<std::int8_t>(bytes[at]), c.distance);
        }
    }
    // A number far below the branch: the difference is not reduced modulo 64 KiB.
    Asm a = asm_new(0xFF00, false);
    // The distance is 16 - (0xFF00 + 2) = 16 - 65282 = -65266.
    asm_op_num(a, "beq", Rel, 0x10);
    EXPECT_EQ(link_error(a), "a branch to Num(16) is -65266 bytes away");
}

TEST(Assembler, DocumentedOnlyNamesTheFirstUndocumentedInstruction) {
    for (const bool documented_only : {true, false}) {
        Asm a = asm_new(0x6800, documented_only);
        // Eighteen bytes of filler put the next instruction at $6812, the address named in the
        // note.
        std::vector<std::uint8_t> pad(0x12, 0xEA);
        asm_bytes(a, pad, 8);
        asm_op_byte(a, "lax", Zp, 0xFB);
        asm_op_addr(a, "top", Abs, 0x1234);
        asm_op(a, "rts", Imp, Operand::none());
        if (documented_only) {
            // The note is taken while building and keeps the first offender, so "top" doesn't
            // replace "lax"; the refusal itself waits for the link.
            EXPECT_EQ(a.note, "lax at $6812");
            EXPECT_EQ(link_error(a), "undocumented opcode lax at $6812 in code that must run on a 65816 "
                                     "(documented opcodes only)");
        } else {
            EXPECT_EQ(a.note, std::nullopt);
            EXPECT_EQ(linked(a).size(), 0x12u + 2 + 3 + 1);
        }
    }
}

TEST(Assembler, AlignOrgAndPieces) {
    Asm a = asm_new(0x6700, false);
    asm_align(a, 256); // already aligned: a line, no byte
    EXPECT_TRUE(a.code.empty());
    ASSERT_EQ(a.lines.size(), 1u);
    EXPECT_EQ(std::get<AsmAlignLine>(a.lines[0]).length, 0u);
    asm_bytes(a, std::vector<std::uint8_t>{1, 2, 3}, 0);
    // A row length of zero is stored as one.
    EXPECT_EQ(std::get<AsmBytesLine>(a.lines[1]).per_line, 1u);
    asm_align(a, 16);
    EXPECT_EQ(a.code.size(), 16u);
    EXPECT_EQ(asm_org_pieces(a), (std::vector<AsmPiece>{{0, 16, 0x6700, ""}}));

    asm_org(a, "kernels", 0x6800);
    asm_label(a, "kernel");
    asm_op(a, "rts", Imp, Operand::none());
    EXPECT_EQ(a.labels.at("kernel"), 0x6800u);
    // The code is filled up to the new origin: $6800 lies 0x100 bytes after $6700, and rts adds
    // one. The filler belongs to no piece, so the first still ends at 16.
    EXPECT_EQ(a.code.size(), 0x101u);
    EXPECT_EQ(asm_org_pieces(a), (std::vector<AsmPiece>{{0, 16, 0x6700, ""}, {0x100, 0x101, 0x6800, "kernels"}}));
    EXPECT_EQ(linked(a), acme_bytes(a));

    Asm b = asm_new(0x1000, false);
    asm_bytes_16(b, std::vector<std::uint8_t>(4, 9));
    // Four bytes have brought the address to $1004, so $1003 would mean going back.
    EXPECT_THROW(asm_org(b, "back", 0x1003), InternalError);
    EXPECT_THROW(asm_align(b, 0), InternalError);
}

TEST(Assembler, OperandDebugText) {
    EXPECT_EQ(operand_debug_text(Operand::none()), "None");
    EXPECT_EQ(operand_debug_text(Operand::num(53266)), "Num(53266)");
    EXPECT_EQ(operand_debug_text(Operand::label("t1")), "Label(\"t1\")");
    EXPECT_EQ(operand_debug_text(Operand::lo("rti")), "Lo(\"rti\")");
    EXPECT_EQ(operand_debug_text(Operand::hi("rti")), "Hi(\"rti\")");
    EXPECT_EQ(operand_debug_text(Operand::off("colors", 250)), "Off(\"colors\", 250)");
    // Quote, backslash and newline are escaped, so a label can't break the one-line error texts
    // this form appears in.
    EXPECT_EQ(operand_debug_text(Operand::label("a\"b\\c\n")), "Label(\"a\\\"b\\\\c\\n\")");
}

TEST(Assembler, PageChecksAreRecordedNotEvaluated) {
    // From here the loop starts at $10FE and the address after its branch is $1101, so the branch
    // crosses a page and the label isn't at a page start.
    Asm a = asm_new(0x10FE, false);
    asm_label(a, "loop");
    asm_op(a, "dex", Imp, Operand::none());
    asm_op_label(a, "bne", Rel, "loop");
    asm_delay_loop(a, "loop");
    asm_table_page_check(a, "loop", "the table starts a page");
    ASSERT_EQ(a.lines.size(), 5u);
    const auto& branch = std::get<AsmBranchPageLine>(a.lines[3]);
    EXPECT_EQ(branch.text, "a delay loop: a branch across a page takes a cycle more");
    EXPECT_EQ(branch.kind, 0);
    EXPECT_EQ(std::get<AsmTablePageLine>(a.lines[4]).text, "the table starts a page");
    EXPECT_EQ(linked(a).size(), 3u); // both checks fail on these addresses, yet it links
}

} // namespace
} // namespace vardello
