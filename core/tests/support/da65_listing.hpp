#pragma once
// Code bytes read back by the outside disassembler da65 (cc65): one "mnemonic operand" per
// instruction with its address, in the listings' notation ("lda #$35", "sta $D011", "bne $0812").

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "external_tool.hpp"

namespace vardello::testing {

struct Disassembled {
    std::uint16_t address;
    std::string text;
};

// A stretch of the code that holds data, not instructions (inclusive addresses).
struct DataRange {
    std::uint16_t first;
    std::uint16_t last;
};

// da65's reading of `code` loaded at `origin`; the data ranges (in address order, inside the
// code) are declared as byte tables and left out. A test failure, and nothing, when da65 is missing or fails.
inline std::vector<Disassembled> disassemble_at(const std::vector<std::uint8_t>& code, std::uint16_t origin,
                                                const std::vector<DataRange>& data = {}) {
    if (!find_tool("da65")) {
        ADD_FAILURE() << missing_tool_text("da65", "cc65");
        return {};
    }
    ScratchDir dir;
    if (!dir.ok() || code.empty()) return {};
    write_bytes(dir.file("code.bin"), code);
    // da65 wants ranges that don't overlap: code between the data ranges (given in address order).
    std::string info = fmt::format("GLOBAL {{ STARTADDR ${:04X}; CPU \"6502\"; COMMENTS 4; }};\n", origin);
    std::size_t next = origin;
    const std::size_t end = origin + code.size();
    for (const DataRange& r : data) {
        if (r.first > next) info += fmt::format("RANGE {{ START ${:04X}; END ${:04X}; TYPE Code; }};\n", next, r.first - 1);
        info += fmt::format("RANGE {{ START ${:04X}; END ${:04X}; TYPE ByteTable; }};\n", r.first, r.last);
        next = std::size_t{r.last} + 1;
    }
    if (next < end) info += fmt::format("RANGE {{ START ${:04X}; END ${:04X}; TYPE Code; }};\n", next, end - 1);
    write_text(dir.file("code.info"), info);
    if (run_in(dir, "da65 -i code.info -o code.s code.bin") != 0) {
        ADD_FAILURE() << "da65 failed: " << read_text(dir.file("tool.log"));
        return {};
    }
    std::vector<Disassembled> out;
    std::istringstream text(read_text(dir.file("code.s")));
    // "L080F:  dey      ; 080F 88   ." with its labels (Lxxxx) turned back into addresses.
    const std::regex instruction(R"(^(?:L[0-9A-F]{4}:)?\s+([a-z]{3})(?:\s+([^;\s]+))?\s*;\s*([0-9A-F]{4})\s.*$)");
    const std::regex label(R"(L([0-9A-F]{4}))");
    for (std::string line; std::getline(text, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, instruction)) continue;
        const std::string operand = std::regex_replace(m[2].str(), label, "$$$1");
        out.push_back({static_cast<std::uint16_t>(std::stoul(m[3].str(), nullptr, 16)),
                       operand.empty() ? m[1].str() : m[1].str() + " " + operand});
    }
    return out;
}

// da65's reading of a viewer's code bytes from $080D: the instructions' texts, the bytes after the
// first `instruction_bytes` declared as data.
inline std::vector<std::string> disassemble_from_080d(const std::vector<std::uint8_t>& code,
                                                      std::size_t instruction_bytes) {
    std::vector<DataRange> data;
    if (instruction_bytes < code.size())
        data.push_back({static_cast<std::uint16_t>(0x080D + instruction_bytes),
                        static_cast<std::uint16_t>(0x080D + code.size() - 1)});
    std::vector<std::string> out;
    for (const Disassembled& d : disassemble_at(code, 0x080D, data)) out.push_back(d.text);
    return out;
}

} // namespace vardello::testing
