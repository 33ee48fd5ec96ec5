#pragma once
// The 6502 assembler the viewer generators call directly: instructions, labels, data, comments
// and page checks go in program order into an `Asm`, which keeps the bytes and a listing of
// what was emitted; linking fills in label operands and branch offsets.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "prg/opcodes.hpp"

namespace vardello {

// An operand, resolved at link time from the label map.
struct Operand {
    enum class Kind : std::uint8_t { None, Num, Label, Lo, Hi, Off };
    Kind kind = Kind::None;
    std::string name;          // Label, Lo, Hi, Off
    std::uint64_t value = 0;   // Num: the number; Off: the offset

    static Operand none() { return {}; }
    static Operand num(std::uint64_t n) { return {Kind::Num, {}, n}; }
    static Operand label(std::string name) { return {Kind::Label, std::move(name), 0}; }
    static Operand lo(std::string name) { return {Kind::Lo, std::move(name), 0}; }
    static Operand hi(std::string name) { return {Kind::Hi, std::move(name), 0}; }
    static Operand off(std::string name, std::uint64_t offset) { return {Kind::Off, std::move(name), offset}; }

    bool operator==(const Operand&) const = default;
};

// The operand as messages show it: None, Num(53266), Label("t1"), Off("colors", 250).
std::string operand_debug_text(const Operand& operand);

// Listing lines.
struct AsmLabelLine { std::string name; };
struct AsmSetLine { std::string name; std::uint64_t value; };
struct AsmInstrLine {
    Operand operand;
    std::string_view mnemonic; // points into the opcode table
    std::size_t offset;        // of the opcode byte
    AddrMode mode;
};
struct AsmBytesLine { std::size_t offset; std::size_t length; std::size_t per_line; };
struct AsmByteExprsLine { std::vector<Operand> exprs; std::size_t offset; };
struct AsmAlignLine { std::size_t offset; std::size_t length; std::uint16_t alignment; };
struct AsmOrgLine { std::string name; std::size_t offset; std::uint16_t address; };
struct AsmCommentLine { std::string text; };
// kind 0: the label's high byte equals that of the address where the check stands;
// kind 1: equals that of the last byte before the check.
struct AsmBranchPageLine { std::string label; std::string text; std::uint8_t kind; };
// The label's low byte is 0.
struct AsmTablePageLine { std::string label; std::string text; };

using AsmLine = std::variant<AsmLabelLine, AsmSetLine, AsmInstrLine, AsmBytesLine, AsmByteExprsLine,
                             AsmAlignLine, AsmOrgLine, AsmCommentLine, AsmBranchPageLine, AsmTablePageLine>;

struct Asm {
    std::vector<std::uint8_t> code;  // offset 0 is loaded at `origin`
    std::vector<AsmLine> lines;
    // "{mnemonic} at ${address:04X}" of the first undocumented instruction emitted while
    // `documented_only` is set; never changed afterwards.
    std::optional<std::string> note;
    std::map<std::string, std::uint64_t, std::less<>> labels;
    std::uint16_t origin = 0;
    bool documented_only = false;    // the code must run on a 65816 too
    std::uint64_t label_counter = 0; // for generators that need fresh label names

    // origin + code length, modulo 65536: the address of the next byte.
    std::uint16_t here() const;
};

// A load piece of the code: [start, end) in the code bytes, loaded at `address`.
struct AsmPiece {
    std::size_t start;
    std::size_t end;
    std::uint16_t address;
    std::string name; // empty for the first piece
    bool operator==(const AsmPiece&) const = default;
};

Asm asm_new(std::uint16_t origin, bool documented_only);

// Instructions. A (mnemonic, mode) the opcode table lacks is a fault of the generator: it
// throws InternalError "6502 has no {mnemonic} in mode {mode}" and appends nothing. The
// operand is judged only at link time.
void asm_op(Asm& a, std::string_view mnemonic, AddrMode mode, Operand operand);
void asm_imm(Asm& a, std::string_view mnemonic, std::uint8_t value);
void asm_op_byte(Asm& a, std::string_view mnemonic, AddrMode mode, std::uint8_t value);
void asm_op_addr(Asm& a, std::string_view mnemonic, AddrMode mode, std::uint16_t address);
void asm_op_num(Asm& a, std::string_view mnemonic, AddrMode mode, std::uint64_t value);
void asm_op_u8(Asm& a, std::string_view mnemonic, AddrMode mode, std::uint8_t value);
void asm_op_label(Asm& a, std::string_view mnemonic, AddrMode mode, std::string_view label);
void asm_op_label_owned(Asm& a, std::string_view mnemonic, AddrMode mode, std::string label);
// An instruction without an operand (nop, inx, rts, ...).
inline void implied(Asm& a, std::string_view mnemonic) { asm_op(a, mnemonic, AddrMode::Imp, Operand::none()); }

// Labels and data.
void asm_label(Asm& a, std::string_view name);
void asm_label_owned(Asm& a, std::string name);
void asm_set(Asm& a, std::string_view name, std::uint64_t value);
void asm_bytes(Asm& a, std::span<const std::uint8_t> bytes, std::size_t per_line);
void asm_bytes_16(Asm& a, std::span<const std::uint8_t> bytes);
void asm_byte_exprs(Asm& a, std::vector<Operand> exprs);
void asm_align(Asm& a, std::uint16_t alignment);
void asm_org(Asm& a, std::string_view name, std::uint16_t address);
void asm_comment(Asm& a, std::string_view text);

// Page checks: recorded for the viewer source, not evaluated by the linker.
void asm_branch_page_check(Asm& a, std::string_view label, std::uint8_t kind, std::string_view text);
void asm_delay_loop(Asm& a, std::string_view label);
void asm_table_page_check(Asm& a, std::string_view label, std::string_view text);

// The linked code: label operands, branch offsets and byte expressions filled in. The Asm is
// left as it was. Errors: the undocumented-opcode refusal, a branch out of reach, a missing label.
Result<std::vector<std::uint8_t>> asm_link(const Asm& a);
Result<std::uint64_t> asm_resolve_operand(const Asm& a, const Operand& operand);
std::vector<AsmPiece> asm_org_pieces(const Asm& a);

// sample: lda $D012; poll: cmp $D012; beq poll; bmi sample. Falls through when the raster
// counter drops back at a frame's end, A holding the low byte of the frame's last line ($37 on
// PAL, $05 or $06 on NTSC).
void asm_emit_frame_last_line(Asm& a, std::string_view sample, std::string_view poll);

// Tells the video standard at run time: afterwards X = 0 on PAL (63-cycle lines) and 1 on
// NTSC or a Drean (65-cycle lines). Leaves CIA 2 timer A running.
void asm_emit_video_standard_test(Asm& a);

} // namespace vardello
