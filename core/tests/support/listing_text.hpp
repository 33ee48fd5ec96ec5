#pragma once
// An Asm's listing as short text lines, the way the listings write instructions
// ("lda #$35", "sta $D011", "lda colors+250,x", "bne copy"), for comparing with expected
// listings and with a disassembler's output.

#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "prg/asm.hpp"

namespace vardello::testing {

// An operand's text; `resolved` puts the linked value in place of a label.
inline std::string operand_text(const Asm& a, const Operand& operand, bool wide, bool resolved) {
    if (resolved || operand.kind == Operand::Kind::Num) {
        const auto value = asm_resolve_operand(a, operand);
        const std::uint64_t v = value.value_or(0xDEAD);
        return wide ? fmt::format("${:04X}", v & 0xFFFF) : fmt::format("${:02X}", v & 0xFF);
    }
    switch (operand.kind) {
    case Operand::Kind::Label: return operand.name;
    case Operand::Kind::Lo: return "<" + operand.name;
    case Operand::Kind::Hi: return ">" + operand.name;
    case Operand::Kind::Off: return fmt::format("{}+{}", operand.name, operand.value);
    default: return "";
    }
}

inline std::string instruction_text(const Asm& a, const AsmInstrLine& ins, bool resolved) {
    const std::string m(ins.mnemonic);
    const bool wide = operand_width(ins.mode) == 2 || ins.mode == AddrMode::Rel;
    const std::string e = operand_text(a, ins.operand, wide, resolved);
    switch (ins.mode) {
    case AddrMode::Imp: return m;
    case AddrMode::Acc: return m + " a";
    case AddrMode::Imm: return fmt::format("{} #{}", m, e);
    case AddrMode::Zpx:
    case AddrMode::Absx: return fmt::format("{} {},x", m, e);
    case AddrMode::Zpy:
    case AddrMode::Absy: return fmt::format("{} {},y", m, e);
    case AddrMode::Ind: return fmt::format("{} ({})", m, e);
    case AddrMode::Indx: return fmt::format("{} ({},x)", m, e);
    case AddrMode::Indy: return fmt::format("{} ({}),y", m, e);
    default: return fmt::format("{} {}", m, e);
    }
}

// Every listing line: "name:" for labels, "name = value" for sets, "; text" for comments,
// "!bytes {length} per {per_line}" for data, the instruction text otherwise.
inline std::vector<std::string> listing_text(const Asm& a) {
    std::vector<std::string> out;
    for (const AsmLine& line : a.lines) {
        if (const auto* l = std::get_if<AsmLabelLine>(&line)) out.push_back(l->name + ":");
        else if (const auto* s = std::get_if<AsmSetLine>(&line)) out.push_back(fmt::format("{} = {}", s->name, s->value));
        else if (const auto* c = std::get_if<AsmCommentLine>(&line)) out.push_back("; " + c->text);
        else if (const auto* b = std::get_if<AsmBytesLine>(&line)) out.push_back(fmt::format("!bytes {} per {}", b->length, b->per_line));
        else if (const auto* i = std::get_if<AsmInstrLine>(&line)) out.push_back(instruction_text(a, *i, false));
        else out.push_back("(other line)");
    }
    return out;
}

// Only the instructions, every operand resolved to its linked value.
inline std::vector<std::string> resolved_instructions(const Asm& a) {
    std::vector<std::string> out;
    for (const AsmLine& line : a.lines)
        if (const auto* i = std::get_if<AsmInstrLine>(&line)) out.push_back(instruction_text(a, *i, true));
    return out;
}

} // namespace vardello::testing
