/*
 * Tests the two lookups over the opcode table against each other: byte to mnemonic and mode, and
 * mnemonic and mode back to byte. The first test walks the 256 byte values and then the table's
 * cells, so a gap or a doubled entry shows from either side. The other tests pin single cells,
 * mode names, instruction lengths and the split between documented and undocumented rows.
 */
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "prg/opcodes.hpp"

namespace vardello {
namespace {

TEST(OpcodeTable, DecodeTableHasExactlyTheFortyFourEmptyOpcodes) {
    const std::set<int> empty_expected = {
        0x02, 0x12, 0x1A, 0x22, 0x2B, 0x32, 0x34, 0x3A, 0x3C, 0x42, 0x44, 0x52, 0x54, 0x5A, 0x5C,
        0x62, 0x64, 0x72, 0x74, 0x7A, 0x7C, 0x82, 0x89, 0x8B, 0x92, 0x93, 0x9B, 0x9C, 0x9E, 0x9F,
        0xAB, 0xB2, 0xBB, 0xC2, 0xD2, 0xD4, 0xDA, 0xDC, 0xE2, 0xEB, 0xF2, 0xF4, 0xFA, 0xFC,
    };
    ASSERT_EQ(empty_expected.size(), 44u);
    std::set<int> empty;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
        const auto decoded = decode_opcode(static_cast<std::uint8_t>(b));
        if (!decoded) {
            empty.insert(b);
            continue;
        }
        // Every filled entry goes back to the same byte through the assembler's lookup.
        EXPECT_EQ(opcode_for(decoded->mnemonic, decoded->mode), b) << fmt::format("${:02X}", b);
    }
    EXPECT_EQ(empty, empty_expected);

    int cells = 0;
    std::set<int> bytes;
    for (const OpcodeRow& row : opcode_table()) {
        for (std::size_t m = 0; m < kAddrModeCount; ++m) {
            // A cell counts as filled when the lookup returns a value, not when its byte is
            // non-zero, since brk is the real opcode 0x00.
            if (opcode_for(row.name(), static_cast<AddrMode>(m))) {
                ++cells;
                bytes.insert(row.opcodes[m]);
            }
        }
        for (std::size_t m = kAddrModeCount; m < 16; ++m) EXPECT_EQ(row.opcodes[m], 0) << row.name();
    }
    // 256 byte values less the 44 empty ones leave 212; an equal count of distinct bytes means
    // that no opcode is in two cells.
    EXPECT_EQ(cells, 212);
    EXPECT_EQ(bytes.size(), 212u) << "an opcode byte stands in two cells";
}

TEST(OpcodeTable, EdgeCellsAndDecodes) {
    EXPECT_EQ(opcode_for("brk", AddrMode::Imp), 0x00);
    EXPECT_EQ(opcode_for("sta", AddrMode::Imm), std::nullopt);
    EXPECT_EQ(opcode_for("lax", AddrMode::Imm), std::nullopt);
    EXPECT_EQ(opcode_for("sax", AddrMode::Absy), std::nullopt);
    // The immediate form that does nothing is filed under dop, as 0x80 below shows, so nop has no
    // immediate cell.
    EXPECT_EQ(opcode_for("nop", AddrMode::Imm), std::nullopt);
    EXPECT_EQ(opcode_for("LDA", AddrMode::Imm), std::nullopt);
    EXPECT_EQ(opcode_for("ld", AddrMode::Imm), std::nullopt);
    EXPECT_EQ(opcode_for("ldaa", AddrMode::Imm), std::nullopt);

    EXPECT_EQ(decode_opcode(0x00), (DecodedOpcode{"brk", AddrMode::Imp}));
    EXPECT_EQ(decode_opcode(0xEA), (DecodedOpcode{"nop", AddrMode::Imp}));
    EXPECT_EQ(decode_opcode(0x80), (DecodedOpcode{"dop", AddrMode::Imm}));
    EXPECT_EQ(decode_opcode(0x0C), (DecodedOpcode{"top", AddrMode::Abs}));
    EXPECT_EQ(decode_opcode(0x6C), (DecodedOpcode{"jmp", AddrMode::Ind}));
    EXPECT_EQ(decode_opcode(0x1A), std::nullopt);
    EXPECT_EQ(decode_opcode(0x89), std::nullopt);
    EXPECT_EQ(decode_opcode(0xE2), std::nullopt);

    EXPECT_EQ(addr_mode_name(AddrMode::Zpy), "Zpy");
    EXPECT_EQ(addr_mode_name(AddrMode::Absx), "Absx");
    const std::size_t lengths[] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2};
    for (std::size_t m = 0; m < kAddrModeCount; ++m)
        EXPECT_EQ(instruction_length(static_cast<AddrMode>(m)), lengths[m]) << m;
}

TEST(OpcodeTable, DocumentedMnemonics) {
    // Texts that are no mnemonic, such as "" or "lda ", also count as documented; the answer is
    // false for the undocumented rows.
    for (const char* text : {"nop", "brk", "sep", "lda", "", "lda ", "xx"})
        EXPECT_TRUE(mnemonic_is_documented(text)) << text;
    int undocumented = 0;
    for (const OpcodeRow& row : opcode_table()) undocumented += mnemonic_is_documented(row.name()) ? 0 : 1;
    EXPECT_EQ(undocumented, 14);
    // The documented rows come first, the undocumented ones last.
    for (std::size_t i = 0; i < opcode_table().size(); ++i)
        EXPECT_EQ(mnemonic_is_documented(opcode_table()[i].name()), i < 56) << opcode_table()[i].name();
}

} // namespace
} // namespace vardello
