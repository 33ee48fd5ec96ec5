#pragma once
// The 6502 opcode table: one row per mnemonic with the opcode byte of each addressing mode.
// The assembler turns (mnemonic, mode) into a byte with it; the timing emulator decodes bytes
// back through the decode table derived from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vardello {

// The addressing modes; the value is the column of the opcode table.
enum class AddrMode : std::uint8_t {
    Imp, Acc, Imm, Zp, Zpx, Zpy, Abs, Absx, Absy, Ind, Indx, Indy, Rel,
};

inline constexpr std::size_t kAddrModeCount = 13;

// The mode's name as messages print it ("Zpy", "Absx").
std::string_view addr_mode_name(AddrMode mode);

// One row: three lower-case letters and 16 opcode bytes indexed by `AddrMode` (13-15 always 0).
// 0 means "no such mode", except in brk's Imp column, where 0 is brk's opcode.
struct OpcodeRow {
    std::array<char, 3> mnemonic;
    std::array<std::uint8_t, 16> opcodes;

    std::string_view name() const { return {mnemonic.data(), mnemonic.size()}; }
};

// 70 rows: the 56 documented instructions (adc .. tya), then the 14 undocumented ones
// (slo .. top). No opcode byte stands in two cells.
using OpcodeTable = std::array<OpcodeRow, 70>;
const OpcodeTable& opcode_table();

// The opcode of (mnemonic, mode); none when no row has the mnemonic or its cell is empty.
std::optional<std::uint8_t> opcode_for(std::string_view mnemonic, AddrMode mode);

// Operand bytes of a mode: 0, 1 or 2.
std::size_t operand_width(AddrMode mode);
// Opcode plus operand: 1, 2 or 3 bytes.
std::size_t instruction_length(AddrMode mode);

// False for exactly the 14 undocumented mnemonics; true for everything else, including texts
// that are not mnemonics at all.
bool mnemonic_is_documented(std::string_view mnemonic);

struct DecodedOpcode {
    std::string_view mnemonic; // points into the opcode table
    AddrMode mode;
    bool operator==(const DecodedOpcode&) const = default;
};

// The instruction an opcode byte stands for; empty for the 44 bytes the table does not hold.
// The decode table is built once on first use (thread-safe) and read without locking.
std::optional<DecodedOpcode> decode_opcode(std::uint8_t opcode);

} // namespace vardello
