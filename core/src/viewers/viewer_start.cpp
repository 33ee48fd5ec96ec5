/*
 * Builds the 6502 code that the C64 viewers share, instruction by instruction into an `Asm`, and
 * links it with the picture's data. The start block takes over the machine and blanks the display;
 * the settings and color RAM pieces prepare the picture before the display comes on, and the
 * ending defines the `rti` label that the start block's vectors need. Apart from the raster
 * wait's, the labels have fixed names, so a piece that defines one fits into a program once.
 */
#include "viewers/viewer_start.hpp"

#include <fmt/format.h>

namespace vardello {

namespace {

using enum AddrMode;

constexpr std::uint16_t kScreenStart = 0x4000;
constexpr std::uint16_t kColorRam = 0xD800;
// A quarter of the 1000 cells: X has 8 bits, so one pass from 0 to 249 serves four blocks; blocks
// of 256 would run on to 1024 bytes.
constexpr std::uint8_t kColorBlock = 250;

void lda(Asm& a, std::uint16_t address) { asm_op_addr(a, "lda", Abs, address); }

// `source` gives the operand of the load for the block at each offset.
template <class Source>
void emit_color_ram_copy(Asm& a, Source source) {
    asm_imm(a, "ldx", 0x00);
    asm_label(a, "copy");
    for (std::uint16_t offset = 0; offset < 4 * kColorBlock; offset += kColorBlock) {
        asm_op(a, "lda", Absx, source(offset));
        asm_op_addr(a, "sta", Absx, static_cast<std::uint16_t>(kColorRam + offset));
    }
    asm_op(a, "inx", Imp, Operand::none());
    asm_imm(a, "cpx", kColorBlock);
    asm_op_label(a, "bne", Rel, "copy");
}

C64Program vectors_only(C64Program program, std::string depends) {
    return program_with_memory_notes(std::move(program), {{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}},
                                     std::move(depends));
}

} // namespace

// SYS jumps to the number in its text, so the line's length must bring this sum to 2061; a longer
// line would move the code away from its entry.
std::uint16_t viewer_code_origin() {
    return static_cast<std::uint16_t>(kBasicStart + basic_sys_line(2061).size());
}

void emit_viewer_start(Asm& a, SpritePriorityWrite priority) {
    asm_label(a, "start");
    asm_comment(a, "the ROMs and the interrupts off, the VIC on bank 1, the display blanked");
    asm_op(a, "sei", Imp, Operand::none());
    asm_imm(a, "lda", 0x0B);
    sta(a, 0xD011);
    // These stores reach the RAM under the KERNAL even while the ROM is visible. They come before
    // $01 takes the ROM away, as sei doesn't mask an NMI, which would then jump through whatever
    // the RAM held.
    for (const std::uint16_t vector : {0xFFFA, 0xFFFE}) {
        asm_op(a, "lda", Imm, Operand::lo("rti"));
        sta(a, vector);
        asm_op(a, "lda", Imm, Operand::hi("rti"));
        sta(a, static_cast<std::uint16_t>(vector + 1));
    }
    asm_imm(a, "lda", 0x35);
    asm_op_byte(a, "sta", Zp, 0x01);
    // With bit 7 clear the set bits switch sources off, so $7F disables all of a CIA's interrupts;
    // the two reads then clear requests already pending.
    asm_imm(a, "lda", 0x7F);
    sta(a, 0xDC0D);
    sta(a, 0xDD0D);
    lda(a, 0xDC0D);
    lda(a, 0xDD0D);
    // A must stay 0 up to the optional store to $D01B.
    asm_imm(a, "lda", 0x00);
    for (const std::uint16_t reg : {0xD015, 0xD01A, 0xD017, 0xD01D}) sta(a, reg);
    if (priority == SpritePriorityWrite::write) sta(a, 0xD01B);
    asm_imm(a, "lda", 0xFF);
    sta(a, 0xD019);
    // The two bank bits become outputs, then hold %10 for bank 1 (%11 is bank 0); `ora` and `and`
    // keep the port's other bits.
    lda(a, 0xDD02);
    asm_imm(a, "ora", 0x03);
    sta(a, 0xDD02);
    lda(a, 0xDD00);
    asm_imm(a, "and", 0xFC);
    asm_imm(a, "ora", 0x02);
    sta(a, 0xDD00);
}

void emit_register_settings(Asm& a, std::span<const RegisterSetting> settings) {
    for (const RegisterSetting& s : settings) {
        asm_imm(a, "lda", s.value);
        sta(a, s.reg);
    }
}

void emit_raster_wait(Asm& a, std::string label, std::uint8_t line) {
    const std::string target = label;
    asm_label_owned(a, std::move(label));
    lda(a, 0xD012);
    asm_imm(a, "cmp", line);
    asm_op_label_owned(a, "bcc", Rel, target);
}

void emit_display_on(Asm& a, std::uint8_t mode) {
    asm_label(a, "vb");
    lda(a, 0xD011);
    // Bit 7 of $D011 is the raster's ninth bit; lda copies it to the N flag, so bpl loops while
    // the line is below 256.
    asm_op_label(a, "bpl", Rel, "vb");
    asm_imm(a, "lda", mode);
    sta(a, 0xD011);
}

void emit_color_ram_fill(Asm& a, std::uint8_t ink) {
    asm_comment(a, "color RAM: all ink");
    asm_imm(a, "lda", ink & 0x0F);
    asm_imm(a, "ldx", 0x00);
    asm_label(a, "fill");
    for (std::uint16_t offset = 0; offset < 4 * kColorBlock; offset += kColorBlock)
        asm_op_addr(a, "sta", Absx, static_cast<std::uint16_t>(kColorRam + offset));
    asm_op(a, "inx", Imp, Operand::none());
    asm_imm(a, "cpx", kColorBlock);
    asm_op_label(a, "bne", Rel, "fill");
}

void emit_color_ram_copy_from_colors(Asm& a) {
    asm_comment(a, "the color RAM from `colors`, 4 x 250 bytes");
    emit_color_ram_copy(a, [](std::uint16_t offset) { return Operand::off("colors", offset); });
}

void emit_color_ram_copy_from_5000(Asm& a) {
    asm_comment(a, "color RAM from $5000, 250 bytes at a time");
    emit_color_ram_copy(a, [](std::uint16_t offset) { return Operand::num(0x5000u + offset); });
}

void emit_viewer_ending(Asm& a) {
    asm_label(a, "main");
    asm_op_label(a, "jmp", Abs, "main");
    // The jmp above never falls through, so this rti runs only when an interrupt arrives.
    asm_label(a, "rti");
    asm_op(a, "rti", Imp, Operand::none());
}

// Summed in size_t: 64000 bytes from $080D end at 66061, which 16 bits would wrap to 525 and let
// pass the size check.
std::size_t asm_code_end(const Asm& a) { return std::size_t{a.origin} + a.code.size(); }

Result<void> check_viewer_code_end(const Asm& a) {
    const std::size_t end = asm_code_end(a);
    // `end` is one past the last byte, so $4000 itself still fits.
    if (end > kScreenStart)
        return std::unexpected(
            EngineError::message(fmt::format("the viewer's code reaches ${:04X}, past ${:04X}", end, kScreenStart)));
    return {};
}

Result<C64Program> link_element_viewer(Asm code, std::vector<ProgramSegment> data_segments,
                                       std::vector<std::string> facts) {
    if (auto fits = check_viewer_code_end(code); !fits) return std::unexpected(fits.error());
    std::vector<ProgramSegment> segments;
    segments.reserve(2 + data_segments.size());
    // Reads the origin before `code` is moved from below.
    segments.push_back(basic_segment(code.origin));
    auto code_part = code_segment("the viewer", std::move(code));
    if (!code_part) return std::unexpected(code_part.error());
    segments.push_back(std::move(*code_part));
    for (ProgramSegment& s : data_segments) segments.push_back(std::move(s));
    return link_program(std::move(segments), std::move(facts));
}

std::vector<DataLabel> glyph_labels(std::size_t n) {
    std::vector<DataLabel> labels;
    labels.reserve(n);
    for (std::size_t i = 0; i < n; ++i) labels.push_back({8, fmt::format("glyph {}", i)});
    return labels;
}

C64Program sprite_viewer_notes(C64Program program) {
    return program_with_memory_notes(
        std::move(program),
        {{0x43F8, 0x43FF, "the sprite pointers (the interrupts set them)"}, {0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}},
        "everything: the raster interrupts are the plan for this picture's sprites, and the blocks, screen, bitmap "
        "and colors are its");
}

C64Program logo_viewer_notes(C64Program program) {
    return vectors_only(std::move(program), "the screen and charset blocks; the colors and the mode are immediates in "
                                            "the code (the same code for any logo of the same mode and colors)");
}

C64Program sheet_viewer_notes(C64Program program) {
    return program_with_memory_notes(
        std::move(program), {{0x7FFF, 0x7FFF, "the idle state's byte (0)"}, {0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}},
        "the sprites blocks; the colors and the sheet's grid are immediates in the code (the same code for any sheet "
        "of the same grid and colors)");
}

C64Program char_screen_viewer_notes(C64Program program) {
    return vectors_only(std::move(program),
                        "the screen, charset and colors blocks; the shared colors and the mode are immediates in the "
                        "code (the same code for any picture of the same mode and colors)");
}

} // namespace vardello
