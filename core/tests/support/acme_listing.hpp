#pragma once
// An Asm's listing written as ACME source, so that acme can assemble the same program the
// project's assembler made. Label names get a prefix ("rti" is also a mnemonic to acme);
// the page checks become acme assertions.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "prg/asm.hpp"
#include "prg/program.hpp"

namespace vardello::testing {

// acme takes no dot inside a name: "mx.speed" becomes L_mx__speed.
inline std::string acme_name(const std::string& name) {
    std::string out = "L_";
    for (const char c : name) out += c == '.' ? std::string("__") : std::string(1, c);
    return out;
}

inline std::string acme_expr(const Operand& operand) {
    switch (operand.kind) {
    case Operand::Kind::None: return "0";
    case Operand::Kind::Num: return fmt::format("${:X}", operand.value);
    case Operand::Kind::Label: return acme_name(operand.name);
    case Operand::Kind::Lo: return "<" + acme_name(operand.name);
    case Operand::Kind::Hi: return ">" + acme_name(operand.name);
    case Operand::Kind::Off: return fmt::format("{}+{}", acme_name(operand.name), operand.value);
    }
    return "0";
}

inline std::string acme_instruction(const AsmInstrLine& ins) {
    const std::string m(ins.mnemonic);
    const std::string e = acme_expr(ins.operand);
    switch (ins.mode) {
    case AddrMode::Imp: return m;
    case AddrMode::Acc: return m;
    case AddrMode::Imm: return fmt::format("{} #{}", m, e);
    // The postfixes +1 and +2 pin the operand width, as the listing's mode does.
    case AddrMode::Zp: return fmt::format("{}+1 {}", m, e);
    case AddrMode::Zpx: return fmt::format("{}+1 {},x", m, e);
    case AddrMode::Zpy: return fmt::format("{}+1 {},y", m, e);
    case AddrMode::Abs: return fmt::format("{}+2 {}", m, e);
    case AddrMode::Absx: return fmt::format("{}+2 {},x", m, e);
    case AddrMode::Absy: return fmt::format("{}+2 {},y", m, e);
    case AddrMode::Ind: return fmt::format("{} ({})", m, e);
    case AddrMode::Indx: return fmt::format("{} ({},x)", m, e);
    case AddrMode::Indy: return fmt::format("{} ({}),y", m, e);
    case AddrMode::Rel: return fmt::format("{} {}", m, e);
    }
    return m;
}

inline std::string acme_source(const Asm& a) {
    std::string src = fmt::format("!cpu 6510\n* = ${:04X}\n", a.origin);
    for (const AsmLine& line : a.lines) {
        std::visit(
            [&](const auto& l) {
                using T = std::decay_t<decltype(l)>;
                if constexpr (std::is_same_v<T, AsmLabelLine>) {
                    src += acme_name(l.name) + "\n";
                } else if constexpr (std::is_same_v<T, AsmSetLine>) {
                    src += fmt::format("{} = ${:X}\n", acme_name(l.name), l.value);
                } else if constexpr (std::is_same_v<T, AsmInstrLine>) {
                    src += "    " + acme_instruction(l) + "\n";
                } else if constexpr (std::is_same_v<T, AsmBytesLine>) {
                    for (std::size_t i = 0; i < l.length; i += l.per_line) {
                        src += "    !byte ";
                        for (std::size_t j = i; j < std::min(l.length, i + l.per_line); ++j)
                            src += fmt::format("{}${:02X}", j == i ? "" : ",", a.code[l.offset + j]);
                        src += "\n";
                    }
                } else if constexpr (std::is_same_v<T, AsmByteExprsLine>) {
                    for (const Operand& e : l.exprs) src += fmt::format("    !byte <({})\n", acme_expr(e));
                } else if constexpr (std::is_same_v<T, AsmAlignLine>) {
                    src += fmt::format("    !align {}, 0, 0\n", l.alignment - 1);
                } else if constexpr (std::is_same_v<T, AsmOrgLine>) {
                    src += fmt::format("    !fill ${:04X} - *, 0\n", l.address);
                } else if constexpr (std::is_same_v<T, AsmCommentLine>) {
                    src += "; " + l.text + "\n";
                } else if constexpr (std::is_same_v<T, AsmBranchPageLine>) {
                    src += fmt::format("    !if >{} != >(*{}) {{ !error \"{}\" }}\n", acme_name(l.label),
                                       l.kind == 0 ? "" : "-1", l.text);
                } else if constexpr (std::is_same_v<T, AsmTablePageLine>) {
                    src += fmt::format("    !if <{} != 0 {{ !error \"{}\" }}\n", acme_name(l.label), l.text);
                }
            },
            line);
    }
    return src;
}

// Whether acme can run in the folder; a test failure when it can't.
inline bool acme_ready(const ScratchDir& dir) {
    if (!find_tool("acme")) {
        ADD_FAILURE() << missing_tool_text("acme", "acme");
        return false;
    }
    if (!dir.ok()) ADD_FAILURE() << "no scratch folder";
    return dir.ok();
}

// acme's output of the source in the given output format ("plain", "cbm"); a test failure, and
// no bytes, when acme refuses it.
inline std::vector<std::uint8_t> acme_output(const ScratchDir& dir, const std::string& source, std::string_view format) {
    write_text(dir.file("source.a"), source);
    if (run_in(dir, fmt::format("acme -f {} -o out.bin source.a", format)) != 0) {
        ADD_FAILURE() << "acme failed:\n" << read_text(dir.file("tool.log")) << "\n" << source;
        return {};
    }
    return read_bytes(dir.file("out.bin"));
}

// The bytes acme makes of the Asm's listing (no load address); a test failure, and no bytes,
// when acme is missing or refuses the source.
inline std::vector<std::uint8_t> assemble_with_acme(const Asm& a) {
    ScratchDir dir;
    if (!acme_ready(dir)) return {};
    return acme_output(dir, acme_source(a), "plain");
}

// The whole .prg as acme writes it (-f cbm) from the program's segments: the BASIC line written
// out by hand, the code's listing, the data blocks as binaries at their addresses. A test
// failure, and no bytes, when acme is missing or refuses the source.
inline std::vector<std::uint8_t> assemble_program_with_acme(const C64Program& program) {
    ScratchDir dir;
    if (!acme_ready(dir)) return {};
    std::string source;
    for (std::size_t i = 0; i < program.segments.size(); ++i) {
        const ProgramSegment& segment = program.segments[i];
        if (const auto* basic = std::get_if<BasicBody>(&segment.body)) {
            source += fmt::format("* = ${:04X}\n    !word next, 10\n    !byte $9e\n    !text \"{}\"\n    !byte 0\n"
                                  "next\n    !word 0\n",
                                  segment.address, basic->sys);
        } else if (const auto* code = std::get_if<CodeBody>(&segment.body)) {
            source += acme_source(code->code);
        } else if (const auto* data = std::get_if<DataBody>(&segment.body)) {
            const std::string file = fmt::format("segment{}.bin", i);
            write_bytes(dir.file(file), data->bytes);
            source += fmt::format("* = ${:04X}\n    !binary \"{}\"\n", segment.address, file);
        }
    }
    return acme_output(dir, source, "cbm");
}

} // namespace vardello::testing
