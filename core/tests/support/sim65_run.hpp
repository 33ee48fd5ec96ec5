#pragma once
// Running small programs in cc65's sim65 as the outside cycle counter: each program is ca65
// source placed at its start address by ld65 (with sim65's 12-byte header), run with
// `sim65 -c`, which prints "{n} cycles" and exits with A once the program jumps to $FFF9.
// The count leaves out that last jmp.

#include <cstdint>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_tool.hpp"

namespace vardello::testing {

struct Sim65Program {
    std::uint16_t start = 0x1000; // load and run address
    std::string source;           // ca65 lines; must end in jmp $FFF9
};

struct Sim65Run {
    std::optional<std::uint64_t> cycles;
    int status = -1;              // A at the exit
    std::string log;
};

// ca65 source bytes, 16 a line.
inline std::string ca65_bytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += i % 16 == 0 ? (i == 0 ? "  .byte " : "\n  .byte ") : ",";
        out += fmt::format("${:02X}", bytes[i]);
    }
    return out + "\n";
}

// Runs the programs, 100 to a ca65/ld65 run (ca65 takes a limited number of segments) and one
// shell loop of sim65 runs. A missing tool or a refused source is a test failure.
inline std::vector<Sim65Run> run_in_sim65(std::span<const Sim65Program> programs) {
    std::vector<Sim65Run> runs(programs.size());
    for (const char* tool : {"ca65", "ld65", "sim65"}) {
        if (!find_tool(tool)) {
            ADD_FAILURE() << missing_tool_text(tool, "cc65");
            return runs;
        }
    }
    constexpr std::size_t kBatch = 100;
    for (std::size_t first = 0; first < programs.size(); first += kBatch) {
        const std::size_t n = std::min(kBatch, programs.size() - first);
        ScratchDir dir;
        if (!dir.ok()) {
            ADD_FAILURE() << "no scratch folder";
            return runs;
        }
        std::string source;
        std::string memory;
        std::string segments;
        std::string loop;
        for (std::size_t i = 0; i < n; ++i) {
            const Sim65Program& p = programs[first + i];
            source += fmt::format(".segment \"H{0}\"\n.byte \"sim65\", 2, 0, $FE\n.word ${1:04X}, ${1:04X}\n"
                                  ".segment \"C{0}\"\n{2}",
                                  i, p.start, p.source);
            memory += fmt::format("  H{0}: file = \"%O{0}.bin\", start = $0000, size = $000C;\n"
                                  "  M{0}: file = \"%O{0}.bin\", start = ${1:04X}, size = ${2:04X};\n",
                                  i, p.start, 0xFFF0 - p.start);
            segments += fmt::format("  H{0}: load = H{0}, type = ro;\n  C{0}: load = M{0}, type = ro;\n", i);
            loop += fmt::format(" {}", i);
        }
        write_text(dir.file("t.s"), source);
        write_text(dir.file("t.cfg"), "MEMORY {\n" + memory + "}\nSEGMENTS {\n" + segments + "}\n");
        if (run_in(dir, "ca65 -o t.o t.s && ld65 -C t.cfg -o p t.o") != 0) {
            ADD_FAILURE() << "ca65/ld65 refused the programs: " << read_text(dir.file("tool.log"));
            return runs;
        }
        run_in(dir, "for i in" + loop + "; do sim65 -c p$i.bin >r$i.log 2>&1; echo $? >s$i.log; done");
        static const std::regex cycles_line(R"((^|\n)(\d+) cycles(\n|$))");
        for (std::size_t i = 0; i < n; ++i) {
            Sim65Run& run = runs[first + i];
            run.log = read_text(dir.file(fmt::format("r{}.log", i)));
            std::smatch match;
            if (std::regex_search(run.log, match, cycles_line)) run.cycles = std::stoull(match[2].str());
            const std::string status = read_text(dir.file(fmt::format("s{}.log", i)));
            run.status = status.empty() ? -1 : std::stoi(status);
        }
    }
    return runs;
}

} // namespace vardello::testing
