// The emulator's instruction timing and results against cc65's sim65: small CPU-only programs,
// assembled and linked with ca65/ld65, run in both; sim65 -c reports the cycles and exits with
// A as its status. The display is blanked in the emulator so that the VIC takes nothing.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "prg/emu.hpp"

namespace vardello {
namespace {

struct Program {
    std::string name;
    std::string body; // runs after the common start; may use labels local to the program
};

// Fills $3000-$31FF with a pattern, points the zero-page pointers at it and leaves the flags
// known, so every program starts from the same state in both machines.
constexpr const char* kPrologue = R"(
  sei
  cld
  clv
  ldx #$FF
  txs
  ldx #0
fill:
  txa
  eor #$A5
  sta $3000,x
  txa
  asl
  sta $3100,x
  inx
  bne fill
  lda #$10
  sta $44
  sta $46
  lda #$30
  sta $45
  sta $47
  lda #$C0
  sta $20
  lda #$3F
  sta $21
  lda #$81
  sta $25
  lda #$5A
  ldx #$33
  ldy #$0C
  clc
)";

// Folds P, A, X and Y into A, which sim65 returns as its exit status.
constexpr const char* kEpilogue = R"(
  php
  sta $E0
  stx $E1
  sty $E2
  pla
  eor $E0
  asl
  eor $E1
  asl
  eor $E2
  jmp $FFF9
)";

struct OperandForm {
    const char* mode;
    const char* setup;
    const char* operand;
};

// Operand forms by addressing mode; a "+" form crosses a page where the mode can.
const OperandForm kForms[] = {
    {"imm", "", "#$5A"},
    {"zp", "", "$20"},
    {"zpx", "ldx #$F5\n", "$30,x"},
    {"zpy", "ldy #$F5\n", "$30,y"},
    {"abs", "", "$3010"},
    {"absx", "ldx #$10\n", "$3000,x"},
    {"absx+", "ldx #$F0\n", "$3020,x"},
    {"absy", "ldy #$10\n", "$3000,y"},
    {"absy+", "ldy #$F0\n", "$3020,y"},
    {"indx", "ldx #$04\n", "($40,x)"},
    {"indy", "ldy #$04\n", "($46),y"},
    {"indy+", "ldy #$F4\n", "($46),y"},
    {"acc", "", "a"},
};

struct Instruction {
    const char* mnemonic;
    std::vector<std::string> modes;
};

std::vector<Program> instruction_programs() {
    const std::vector<std::string> all_reads = {"imm", "zp", "zpx", "abs", "absx", "absx+",
                                                "absy", "absy+", "indx", "indy", "indy+"};
    const std::vector<std::string> rmw = {"acc", "zp", "zpx", "abs", "absx", "absx+"};
    const std::vector<Instruction> instructions = {
        {"lda", all_reads}, {"and", all_reads}, {"ora", all_reads}, {"eor", all_reads},
        {"adc", all_reads}, {"sbc", all_reads}, {"cmp", all_reads},
        {"ldx", {"imm", "zp", "zpy", "abs", "absy", "absy+"}},
        {"ldy", {"imm", "zp", "zpx", "abs", "absx", "absx+"}},
        {"cpx", {"imm", "zp", "abs"}}, {"cpy", {"imm", "zp", "abs"}}, {"bit", {"zp", "abs"}},
        {"sta", {"zp", "zpx", "abs", "absx", "absx+", "absy", "absy+", "indx", "indy", "indy+"}},
        {"stx", {"zp", "zpy", "abs"}}, {"sty", {"zp", "zpx", "abs"}},
        // sim65 2.19 runs rol abs,x ($3E) wrongly (it loses its way); the emulator's own
        // tests cover that form.
        {"asl", rmw}, {"lsr", rmw}, {"rol", {"acc", "zp", "zpx", "abs"}}, {"ror", rmw},
        {"inc", {"zp", "zpx", "abs", "absx", "absx+"}}, {"dec", {"zp", "zpx", "abs", "absx", "absx+"}},
    };
    std::vector<Program> programs;
    for (const Instruction& ins : instructions) {
        for (const std::string& mode : ins.modes) {
            for (const OperandForm& form : kForms) {
                if (mode != form.mode) continue;
                const std::string operand = mode == "acc" ? "" : std::string(" ") + form.operand;
                programs.push_back({fmt::format("{} {}", ins.mnemonic, mode),
                                    fmt::format("{}  {}{}\n  sec\n  {}{}\n", form.setup, ins.mnemonic,
                                                operand, ins.mnemonic, operand)});
            }
        }
    }
    for (const char* implied : {"tax", "tay", "txa", "tya", "tsx", "inx", "iny", "dex", "dey",
                                "clc", "sec", "cli", "sei", "clv", "cld", "nop"}) {
        programs.push_back({implied, fmt::format("  {}\n  {}\n", implied, implied)});
    }
    programs.push_back({"txs", "  ldx #$F0\n  txs\n"});
    programs.push_back({"sed cld", "  sed\n  cld\n"});
    programs.push_back({"pha pla", "  lda #$C3\n  pha\n  lda #0\n  pla\n"});
    programs.push_back({"php plp", "  sec\n  php\n  clc\n  plp\n"});

    // Branches: not taken, taken within the page, taken across a page forwards and backwards.
    // sim65 2.19 measures a branch's page cross from its operand byte, not from the next
    // instruction, so no branch here has its operand as the last byte of a page (the
    // emulator's own tests cover that case).
    struct Branch { const char* mnemonic; const char* taken; const char* not_taken; };
    const Branch branches[] = {
        {"bcc", "clc", "sec"}, {"bcs", "sec", "clc"}, {"beq", "lda #0", "lda #1"},
        {"bne", "lda #1", "lda #0"}, {"bmi", "lda #$80", "lda #0"}, {"bpl", "lda #0", "lda #$80"},
        {"bvc", "clv", "bit $20"}, {"bvs", "bit $20", "clv"},
    };
    for (const Branch& b : branches) {
        programs.push_back({fmt::format("{} not taken", b.mnemonic),
                            fmt::format("  {}\n  {} skip\n  nop\nskip:\n", b.not_taken, b.mnemonic)});
        programs.push_back({fmt::format("{} taken", b.mnemonic),
                            fmt::format("  {}\n  {} skip\n  nop\nskip:\n", b.taken, b.mnemonic)});
        programs.push_back({fmt::format("{} taken across a page", b.mnemonic),
                            fmt::format("  {}\n  .res $1F0 - (* - start), $EA\n  {} far\n"
                                        "  .res $20, $EA\nfar:\n",
                                        b.taken, b.mnemonic)});
        programs.push_back({fmt::format("{} taken back across a page", b.mnemonic),
                            fmt::format("  ldx #3\n  .res $1FC - (* - start), $EA\nback:\n  dex\n"
                                        "  beq done\n  {}\n  {} back\ndone:\n",
                                        b.taken, b.mnemonic)});
    }

    programs.push_back({"jmp abs", "  jmp next\n  nop\nnext:\n"});
    programs.push_back({"jmp ind", "  lda #<next\n  sta $3080\n  lda #>next\n  sta $3081\n"
                                   "  jmp ($3080)\n  nop\nnext:\n"});
    programs.push_back({"jmp ind page wrap", "  lda #<next\n  sta $30FF\n  lda #>next\n  sta $3000\n"
                                             "  jmp ($30FF)\n  nop\nnext:\n"});
    programs.push_back({"jsr rts", "  jsr sub\n  jmp done\nsub:\n  inx\n  rts\ndone:\n"});
    programs.push_back({"rti", "  lda #>back\n  pha\n  lda #<back\n  pha\n  php\n  rti\n  nop\nback:\n"});
    programs.push_back({"brk", "  lda #<handler\n  sta $FFFE\n  lda #>handler\n  sta $FFFF\n"
                               "  brk\n  nop\nhandler:\n  pla\n  pla\n  pla\n"});
    return programs;
}

// Whole routines: loops that run for thousands of cycles through every kind of instruction.
std::vector<Program> routine_programs() {
    return {
        {"bubble sort", R"(
  ldy #0
init:
  tya
  eor #$5D
  asl
  adc #17
  sta $4000,y
  iny
  cpy #48
  bne init
outer:
  ldx #0
  ldy #0
inner:
  lda $4000,x
  cmp $4001,x
  bcc ordered
  beq ordered
  pha
  lda $4001,x
  sta $4000,x
  pla
  sta $4001,x
  ldy #1
ordered:
  inx
  cpx #47
  bne inner
  cpy #0
  bne outer
  lda $4000
  eor $402F
)"},
        {"copy across pages", R"(
  lda #$F8
  sta $50
  lda #$30
  sta $51
  lda #$F0
  sta $52
  lda #$40
  sta $53
  ldx #3
page:
  ldy #0
copy:
  lda ($50),y
  sta ($52),y
  iny
  bne copy
  inc $51
  inc $53
  dex
  bne page
  lda $4180
)"},
        {"multiply 16 by 8", R"(
  lda #$B7
  sta $60
  lda #$2C
  sta $61
  lda #$D3
  sta $62
  lda #0
  sta $63
  sta $64
  sta $65
  ldx #8
bit8:
  lsr $62
  bcc noadd
  clc
  lda $63
  adc $60
  sta $63
  lda $64
  adc $61
  sta $64
  lda $65
  adc #0
  sta $65
noadd:
  asl $60
  rol $61
  dex
  bne bit8
  lda $63
  eor $64
  eor $65
)"},
        {"subroutines and stack", R"(
  ldx #20
again:
  txa
  pha
  jsr twice
  pla
  tax
  dex
  bpl again
  tsx
  txa
  jmp out
twice:
  jsr once
once:
  php
  ror $70
  rol $71,x
  plp
  rts
out:
)"},
    };
}

struct EmulatedRun {
    std::uint64_t cycles = 0;
    std::uint8_t a = 0;
};

// Runs a sim65 image (12-byte header: "sim65", version, CPU, stack pointer, load address,
// reset address) in the emulator up to the jump into sim65's exit hook at $FFF9.
EmulatedRun run_in_emulator(const std::vector<std::uint8_t>& image) {
    EXPECT_GE(image.size(), 12u);
    if (image.size() < 12) return {};
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu.vic[0x11] = 0x0B; // display blanked: no badlines
    const std::size_t load = image[8] | (image[9] << 8);
    std::copy(image.begin() + 12, image.end(), emu.ram.begin() + static_cast<std::ptrdiff_t>(load));
    emu.pc = static_cast<std::uint16_t>(image[10] | (image[11] << 8));
    for (int steps = 0; emu.pc != 0xFFF9 && steps < 1'000'000; ++steps) emu_step(emu);
    EXPECT_EQ(emu.pc, 0xFFF9) << "the program did not reach its end";
    EXPECT_EQ(emu.stolen, 0u);
    // sim65 stops before it adds the cycles of the jump into its exit hook.
    return EmulatedRun{emu.clock - 3, emu.a};
}

// The cycle count sim65 -c prints ("{n} cycles"), among any warnings of its own.
std::optional<std::uint64_t> printed_cycles(const std::string& log) {
    static const std::regex line(R"((^|\n)(\d+) cycles(\n|$))");
    std::smatch match;
    if (!std::regex_search(log, match, line)) return std::nullopt;
    return std::stoull(match[2].str());
}

class Sim65Difference : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"ca65", "ld65", "sim65"}) {
            ASSERT_TRUE(testing::find_tool(tool).has_value()) << testing::missing_tool_text(tool, "cc65");
        }
        ASSERT_TRUE(dir_.ok());
    }

    // Assembles the programs in batches, one ca65/ld65 run each (one output file per program;
    // ld65 takes a limited number of segments), then runs each in sim65 and in the emulator.
    void compare(const std::vector<Program>& programs) {
        constexpr std::size_t kBatch = 50;
        for (std::size_t first = 0; first < programs.size(); first += kBatch) {
            compare_batch(std::span(programs).subspan(first, std::min(kBatch, programs.size() - first)));
        }
    }

    void compare_batch(std::span<const Program> programs) {
        std::string source;
        std::string memory;
        std::string segments;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            source += fmt::format(".segment \"C{0}\"\n.scope p{0}\nstart:\n{1}{2}{3}.endscope\n"
                                  ".segment \"H{0}\"\n.byte \"sim65\", 2, 0, $FE\n.word p{0}::start, p{0}::start\n",
                                  i, kPrologue, programs[i].body, kEpilogue);
            memory += fmt::format("  H{0}: file = \"%O{0}.bin\", start = $0000, size = $000C;\n"
                                  "  M{0}: file = \"%O{0}.bin\", start = $0200, size = $8000;\n", i);
            segments += fmt::format("  H{0}: load = H{0}, type = ro;\n  C{0}: load = M{0}, type = ro;\n", i);
        }
        testing::write_text(dir_.file("t.s"), source);
        testing::write_text(dir_.file("t.cfg"), "MEMORY {\n" + memory + "}\nSEGMENTS {\n" + segments + "}\n");
        ASSERT_EQ(testing::run_in(dir_, "ca65 -o t.o t.s && ld65 -C t.cfg -o p t.o"), 0)
            << testing::read_text(dir_.file("tool.log"));

        for (std::size_t i = 0; i < programs.size(); ++i) {
            const std::string bin = fmt::format("p{}.bin", i);
            const int status = testing::run_in(dir_, "sim65 -c " + bin);
            const std::string log = testing::read_text(dir_.file("tool.log"));
            const std::optional<std::uint64_t> sim_cycles = printed_cycles(log);
            ASSERT_TRUE(sim_cycles.has_value()) << programs[i].name << ": " << log;

            const EmulatedRun run = run_in_emulator(testing::read_bytes(dir_.file(bin)));
            EXPECT_EQ(run.cycles, *sim_cycles) << programs[i].name;
            EXPECT_EQ(run.a, status) << programs[i].name; // sim65 exits with A
        }
    }

    testing::ScratchDir dir_;
};

TEST_F(Sim65Difference, EveryInstructionFormCountsTheSameCycles) {
    compare(instruction_programs());
}

TEST_F(Sim65Difference, RoutinesCountTheSameCyclesAndLeaveTheSameResult) {
    compare(routine_programs());
}

} // namespace
} // namespace vardello
