/*
 * Holds the 6502 opcode table and answers lookups in both directions. Mnemonic and mode lead to a
 * byte by a search through the rows; a byte leads back through a 256-entry table derived from the
 * same rows, so the two directions cannot disagree. Zero marks an empty cell, yet it is also the
 * opcode of brk, and both directions must therefore treat brk's Imp cell as a special case.
 */
#include "prg/opcodes.hpp"

#include <algorithm>

namespace vardello {

namespace {

// Builds a row at compile time. The array type char[4] admits exactly three letters plus the
// terminating zero, which is not stored. The 13 cells fill the front of the 16-entry array, and
// the empty initializer leaves the last three entries 0.
constexpr OpcodeRow row(const char (&name)[4], const std::array<std::uint8_t, kAddrModeCount>& cells) {
    OpcodeRow r{{name[0], name[1], name[2]}, {}};
    std::copy(cells.begin(), cells.end(), r.opcodes.begin());
    return r;
}

// Columns: Imp, Acc, Imm, Zp, Zpx, Zpy, Abs, Absx, Absy, Ind, Indx, Indy, Rel.
constexpr OpcodeTable kTable = {{
    row("adc", {0, 0, 0x69, 0x65, 0x75, 0, 0x6D, 0x7D, 0x79, 0, 0x61, 0x71, 0}),
    row("and", {0, 0, 0x29, 0x25, 0x35, 0, 0x2D, 0x3D, 0x39, 0, 0x21, 0x31, 0}),
    row("asl", {0, 0x0A, 0, 0x06, 0x16, 0, 0x0E, 0x1E, 0, 0, 0, 0, 0}),
    row("bcc", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x90}),
    row("bcs", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB0}),
    row("beq", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0}),
    row("bit", {0, 0, 0, 0x24, 0, 0, 0x2C, 0, 0, 0, 0, 0, 0}),
    row("bmi", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30}),
    row("bne", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xD0}),
    row("bpl", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}),
    row("brk", {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("bvc", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50}),
    row("bvs", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x70}),
    row("clc", {0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("cld", {0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("cli", {0x58, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("clv", {0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("cmp", {0, 0, 0xC9, 0xC5, 0xD5, 0, 0xCD, 0xDD, 0xD9, 0, 0xC1, 0xD1, 0}),
    row("cpx", {0, 0, 0xE0, 0xE4, 0, 0, 0xEC, 0, 0, 0, 0, 0, 0}),
    row("cpy", {0, 0, 0xC0, 0xC4, 0, 0, 0xCC, 0, 0, 0, 0, 0, 0}),
    row("dec", {0, 0, 0, 0xC6, 0xD6, 0, 0xCE, 0xDE, 0, 0, 0, 0, 0}),
    row("dex", {0xCA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("dey", {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("eor", {0, 0, 0x49, 0x45, 0x55, 0, 0x4D, 0x5D, 0x59, 0, 0x41, 0x51, 0}),
    row("inc", {0, 0, 0, 0xE6, 0xF6, 0, 0xEE, 0xFE, 0, 0, 0, 0, 0}),
    row("inx", {0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("iny", {0xC8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("jmp", {0, 0, 0, 0, 0, 0, 0x4C, 0, 0, 0x6C, 0, 0, 0}),
    row("jsr", {0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0}),
    row("lda", {0, 0, 0xA9, 0xA5, 0xB5, 0, 0xAD, 0xBD, 0xB9, 0, 0xA1, 0xB1, 0}),
    row("ldx", {0, 0, 0xA2, 0xA6, 0, 0xB6, 0xAE, 0, 0xBE, 0, 0, 0, 0}),
    row("ldy", {0, 0, 0xA0, 0xA4, 0xB4, 0, 0xAC, 0xBC, 0, 0, 0, 0, 0}),
    row("lsr", {0, 0x4A, 0, 0x46, 0x56, 0, 0x4E, 0x5E, 0, 0, 0, 0, 0}),
    row("nop", {0xEA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("ora", {0, 0, 0x09, 0x05, 0x15, 0, 0x0D, 0x1D, 0x19, 0, 0x01, 0x11, 0}),
    row("pha", {0x48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("php", {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("pla", {0x68, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("plp", {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("rol", {0, 0x2A, 0, 0x26, 0x36, 0, 0x2E, 0x3E, 0, 0, 0, 0, 0}),
    row("ror", {0, 0x6A, 0, 0x66, 0x76, 0, 0x6E, 0x7E, 0, 0, 0, 0, 0}),
    row("rti", {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("rts", {0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("sbc", {0, 0, 0xE9, 0xE5, 0xF5, 0, 0xED, 0xFD, 0xF9, 0, 0xE1, 0xF1, 0}),
    row("sec", {0x38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("sed", {0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("sei", {0x78, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("sta", {0, 0, 0, 0x85, 0x95, 0, 0x8D, 0x9D, 0x99, 0, 0x81, 0x91, 0}),
    row("stx", {0, 0, 0, 0x86, 0, 0x96, 0x8E, 0, 0, 0, 0, 0, 0}),
    row("sty", {0, 0, 0, 0x84, 0x94, 0, 0x8C, 0, 0, 0, 0, 0, 0}),
    row("tax", {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("tay", {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("tsx", {0xBA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("txa", {0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("txs", {0x9A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("tya", {0x98, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("slo", {0, 0, 0, 0x07, 0x17, 0, 0x0F, 0x1F, 0x1B, 0, 0x03, 0x13, 0}),
    row("rla", {0, 0, 0, 0x27, 0x37, 0, 0x2F, 0x3F, 0x3B, 0, 0x23, 0x33, 0}),
    row("sre", {0, 0, 0, 0x47, 0x57, 0, 0x4F, 0x5F, 0x5B, 0, 0x43, 0x53, 0}),
    row("rra", {0, 0, 0, 0x67, 0x77, 0, 0x6F, 0x7F, 0x7B, 0, 0x63, 0x73, 0}),
    row("sax", {0, 0, 0, 0x87, 0, 0x97, 0x8F, 0, 0, 0, 0x83, 0, 0}),
    row("lax", {0, 0, 0, 0xA7, 0, 0xB7, 0xAF, 0, 0xBF, 0, 0xA3, 0xB3, 0}),
    row("dcp", {0, 0, 0, 0xC7, 0xD7, 0, 0xCF, 0xDF, 0xDB, 0, 0xC3, 0xD3, 0}),
    row("isc", {0, 0, 0, 0xE7, 0xF7, 0, 0xEF, 0xFF, 0xFB, 0, 0xE3, 0xF3, 0}),
    row("anc", {0, 0, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("alr", {0, 0, 0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("arr", {0, 0, 0x6B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("sbx", {0, 0, 0xCB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("dop", {0, 0, 0x80, 0x04, 0x14, 0, 0, 0, 0, 0, 0, 0, 0}),
    row("top", {0, 0, 0, 0, 0, 0, 0x0C, 0x1C, 0, 0, 0, 0, 0}),
}};

// Must name the same mnemonics as the rows from slo on in kTable. Nothing checks this at compile
// time, so a new undocumented row needs an entry here as well, or mnemonic_is_documented will
// report it as documented.
constexpr std::array<std::string_view, 14> kUndocumented = {
    "slo", "rla", "sre", "rra", "sax", "lax", "dcp", "isc", "anc", "alr", "arr", "sbx", "dop", "top",
};

using DecodeTable = std::array<std::optional<DecodedOpcode>, 256>;

// Inverts kTable: each filled cell becomes the entry at its opcode byte, with the column number
// cast back to the mode. For example, $A9 in lda's third column yields lda with Imm. Bytes found
// in no cell keep an empty optional.
DecodeTable build_decode_table() {
    DecodeTable table{};
    // Iterating by reference matters: name() returns a view of the row's own letters, so a view
    // taken from a loop copy would dangle once that copy is gone.
    for (const OpcodeRow& r : kTable) {
        const bool is_brk = r.name() == "brk";
        for (std::size_t m = 0; m < kAddrModeCount; ++m) {
            const std::uint8_t byte = r.opcodes[m];
            // Without the zero test each empty cell would overwrite entry 0, leaving $00 decoded
            // as whatever row came last. The brk exception lets just one cell, its column 0, claim
            // that entry.
            if (byte != 0 || (m == 0 && is_brk)) table[byte] = DecodedOpcode{r.name(), static_cast<AddrMode>(m)};
        }
    }
    return table;
}

} // namespace

// The names stand in the order of the enum, since the mode's value is the index. A value outside
// the enum's range gives "?" instead of reading past the array.
std::string_view addr_mode_name(AddrMode mode) {
    static constexpr std::array<std::string_view, kAddrModeCount> kNames = {
        "Imp", "Acc", "Imm", "Zp", "Zpx", "Zpy", "Abs", "Absx", "Absy", "Ind", "Indx", "Indy", "Rel",
    };
    const auto index = static_cast<std::size_t>(mode);
    return index < kNames.size() ? kNames[index] : std::string_view("?");
}

const OpcodeTable& opcode_table() { return kTable; }

// Scans the rows for an exact, case-sensitive match, so "LDA" finds nothing. The result tells an
// empty cell from opcode 0: lda with Imm gives $A9, sta with Imm gives none, and brk with Imp
// gives a present value of 0. Callers must test the optional itself, not the byte.
std::optional<std::uint8_t> opcode_for(std::string_view mnemonic, AddrMode mode) {
    const auto column = static_cast<std::size_t>(mode);
    if (column >= kAddrModeCount) return std::nullopt;
    for (const OpcodeRow& r : kTable) {
        if (r.name() != mnemonic) continue;
        const std::uint8_t byte = r.opcodes[column];
        if (byte != 0 || (mode == AddrMode::Imp && mnemonic == "brk")) return byte;
        // A mnemonic has a single row, so an empty cell here settles the answer and no later row
        // needs a look.
        return std::nullopt;
    }
    return std::nullopt;
}

// Absolute modes and the indirect jmp carry a 16-bit address. The default covers immediate,
// zero-page, (zp,x), (zp),y and relative operands, all one byte; a mode added to the enum would
// also land there unless it gets its own case.
std::size_t operand_width(AddrMode mode) {
    switch (mode) {
    case AddrMode::Imp:
    case AddrMode::Acc: return 0;
    case AddrMode::Abs:
    case AddrMode::Absx:
    case AddrMode::Absy:
    case AddrMode::Ind: return 2;
    default: return 1;
    }
}

// The added 1 is the opcode byte: lda Imm takes 2 bytes, jmp Abs takes 3 and rts takes 1.
std::size_t instruction_length(AddrMode mode) { return 1 + operand_width(mode); }

bool mnemonic_is_documented(std::string_view mnemonic) {
    return std::find(kUndocumented.begin(), kUndocumented.end(), mnemonic) == kUndocumented.end();
}

std::optional<DecodedOpcode> decode_opcode(std::uint8_t opcode) {
    static const DecodeTable table = build_decode_table();
    return table[opcode];
}

} // namespace vardello
