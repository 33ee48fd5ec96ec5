/*
 * Emits a routine that shows a few lines of text on the C64's text screen and then loops forever.
 * All lines are checked and turned into screen codes first. The emitted code then sets the
 * registers, clears the screen and color RAM, copies each text to its row and turns the display
 * on. The texts lie behind the final jmp, where the CPU never runs into them.
 */
#include "viewers/message_screen.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"

namespace vardello {
namespace {

constexpr std::uint16_t kFirstRowAddress = 0x0451; // row 2, column 1 of the screen at $0400

std::vector<std::uint8_t> screen_codes(std::string_view text) {
    std::vector<std::uint8_t> codes;
    codes.reserve(text.size());
    for (const char c : text) codes.push_back(message_screen_code(c));
    return codes;
}

} // namespace

std::uint8_t message_screen_code(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A' + 1);
    if (c >= ' ' && c <= '?') return static_cast<std::uint8_t>(c);
    if (c == '@') return 0;
    internal_error(fmt::format("no screen code for \"{}\" in a viewer's message", c));
}

void emit_message_screen(Asm& a, std::string_view prefix, std::span<const std::string_view> lines) {
    using enum AddrMode;
    for (const std::string_view line : lines) {
        // 39 characters starting at column 1 just reach the row's last column, 39.
        if (line.size() >= 40) internal_error(fmt::format("a message line of {} characters", line.size()));
    }
    // Checked before anything is emitted, so a refused message leaves the Asm as it was.
    std::vector<std::vector<std::uint8_t>> codes;
    for (const std::string_view line : lines) codes.push_back(screen_codes(line));

    asm_imm(a, "lda", 0x00);
    for (const std::uint16_t reg : {0xD020, 0xD021, 0xD015}) asm_op_addr(a, "sta", Abs, reg);
    // VIC bank 0: the CIA 2 port A bits 0 and 1 as outputs, set.
    asm_op_addr(a, "lda", Abs, 0xDD02);
    // The ora keeps the port's other bits, which also drive the serial bus. Bank bits are
    // inverted, so %11 selects bank 0.
    asm_imm(a, "ora", 0x03);
    asm_op_addr(a, "sta", Abs, 0xDD02);
    asm_op_addr(a, "lda", Abs, 0xDD00);
    asm_imm(a, "ora", 0x03);
    asm_op_addr(a, "sta", Abs, 0xDD00);
    // $15 puts the screen at $0400 and the characters at $1000, where bank 0 sees the character
    // ROM.
    asm_imm(a, "lda", 0x15);
    asm_op_addr(a, "sta", Abs, 0xD018);
    asm_imm(a, "lda", 0x08);
    asm_op_addr(a, "sta", Abs, 0xD016);

    const std::string clear = fmt::format("{}.clr", prefix);
    asm_imm(a, "ldx", 0x00);
    asm_label(a, clear);
    asm_imm(a, "lda", 0x20);
    // The last base is $06E8, not $0700: with X up to 255 it ends at $07E7, the 1,000th cell, and
    // leaves $07E8-$07FF alone. The color RAM's $DAE8 does the same.
    for (const std::uint16_t base : {0x0400, 0x0500, 0x0600, 0x06E8}) asm_op_addr(a, "sta", Absx, base);
    asm_imm(a, "lda", 0x01);
    for (const std::uint16_t base : {0xD800, 0xD900, 0xDA00, 0xDAE8}) asm_op_addr(a, "sta", Absx, base);
    asm_op(a, "inx", Imp, Operand::none());
    asm_op_label(a, "bne", Rel, clear);

    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An empty line keeps its row but gets no loop, as size() - 1 would wrap. The text loop at
        // the end must skip the same lines, so that each P.t{i} used is defined.
        if (lines[i].empty()) continue;
        const std::string loop = fmt::format("{}.l{}", prefix, i);
        // Copies from the last character down to X = 0. The start is at most 38, so bpl sees a
        // negative value only after the dex past 0.
        asm_imm(a, "ldx", static_cast<std::uint8_t>(lines[i].size() - 1));
        asm_label(a, loop);
        asm_op_label_owned(a, "lda", Absx, fmt::format("{}.t{}", prefix, i));
        asm_op_addr(a, "sta", Absx, static_cast<std::uint16_t>(kFirstRowAddress + 40 * i));
        asm_op(a, "dex", Imp, Operand::none());
        asm_op_label(a, "bpl", Rel, loop);
    }
    asm_imm(a, "lda", 0x1B);
    asm_op_addr(a, "sta", Abs, 0xD011);
    const std::string stop = fmt::format("{}.stop", prefix);
    asm_label(a, stop);
    asm_op_label(a, "jmp", Abs, stop);

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        asm_label_owned(a, fmt::format("{}.t{}", prefix, i));
        asm_comment(a, fmt::format("\"{}\" (screen codes)", lines[i]));
        asm_bytes(a, codes[i], 40);
    }
}

} // namespace vardello
