/*
 * Writes the code bytes to a scratch folder with an info file marking which addresses are code and
 * which are data, runs da65 there and filters its output down to instruction texts. A missing or
 * failing da65 records a test failure and gives an empty list.
 */
#pragma once
// da65's reading of a viewer's code bytes from $080D: one "mnemonic operand" a instruction, its
// labels (Lxxxx) turned back into addresses; the bytes after the instructions read as data.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_tool.hpp"

namespace vardello::testing {

inline std::vector<std::string> disassemble_from_080d(const std::vector<std::uint8_t>& code,
                                                      std::size_t instruction_bytes) {
    if (!find_tool("da65")) {
        ADD_FAILURE() << missing_tool_text("da65", "cc65");
        return {};
    }
    ScratchDir dir;
    if (!dir.ok()) return {};
    write_bytes(dir.file("code.bin"), code);
    // Range ends are inclusive, hence the - 1, so instruction_bytes must be at least 1. With 3
    // instruction bytes out of 5, code is $080D-$080F and data $0810-$0811.
    std::string info = fmt::format("GLOBAL {{ STARTADDR $080D; CPU \"6502\"; }};\n"
                                   "RANGE {{ START $080D; END ${:04X}; TYPE Code; }};\n",
                                   0x080D + instruction_bytes - 1);
    if (instruction_bytes < code.size())
        info += fmt::format("RANGE {{ START ${:04X}; END ${:04X}; TYPE ByteTable; }};\n", 0x080D + instruction_bytes,
                            0x080D + code.size() - 1);
    write_text(dir.file("code.info"), info);
    if (run_in(dir, "da65 -i code.info -o code.s code.bin") != 0) {
        ADD_FAILURE() << "da65 failed: " << read_text(dir.file("tool.log"));
        return {};
    }
    std::vector<std::string> out;
    std::istringstream text(read_text(dir.file("code.s")));
    // Directives such as .byte start with a dot, so they don't match, which keeps the data out of
    // the result.
    const std::regex instruction(R"(^(?:L[0-9A-F]{4}:)?\s+([a-z]{3})(?:\s+(\S+))?\s*$)");
    const std::regex label(R"(L([0-9A-F]{4}))");
    for (std::string line; std::getline(text, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, instruction)) continue;
        // In the replacement "$$" is a literal dollar and "$1" the hex digits: L0812 becomes
        // $0812.
        std::string operand = std::regex_replace(m[2].str(), label, "$$$1");
        out.push_back(operand.empty() ? m[1].str() : m[1].str() + " " + operand);
    }
    return out;
}

} // namespace vardello::testing
