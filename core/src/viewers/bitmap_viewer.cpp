/*
 * Builds a C64 program that shows a plain bitmap, in two steps that can also be called apart.
 * bitmap_viewer_code assembles the 6502 code, with the colour table behind it for a multicolor
 * picture. link_bitmap_viewer then joins that code with the screen and bitmap as segments at fixed
 * addresses and adds the notes on memory use. build_bitmap_viewer checks the sizes and runs both,
 * passing on the first error.
 */
#include "viewers/bitmap_viewer.hpp"

#include <array>

#include <fmt/format.h>

#include "viewers/viewer_layout.hpp"
#include "viewers/viewer_start.hpp"

namespace vardello {

namespace {

using enum AddrMode;

// 40 × 25 cells, a byte each. It also stands for the table's size where a picture has no colours,
// so that check_sizes passes.
constexpr std::size_t kColorBytes = 1000;

// `colors` is the colour RAM's size, or kColorBytes when there is none.
Result<void> check_sizes(std::size_t bitmap, std::size_t screen, std::size_t colors) {
    if (bitmap != kViewerBitmapBytes || screen != kViewerScreenBytes || colors != kColorBytes)
        return std::unexpected(EngineError::message(
            "a bitmap viewer needs 8,000 bytes of bitmap, 1,000 of screen (and 1,000 of colors)"));
    return {};
}

} // namespace

// Whether `colors` is given decides the mode: it sets the multicolor bit, adds the copy loop and
// appends the table. The table's length is not checked here, so a caller that skips
// build_bitmap_viewer must pass 1,000 bytes.
Asm bitmap_viewer_code(std::optional<std::span<const std::uint8_t>> colors, std::uint8_t background,
                       std::uint8_t border) {
    const bool multicolor = colors.has_value();
    Asm a = asm_new(viewer_code_origin(), false);
    emit_viewer_start(a, SpritePriorityWrite::skip);

    asm_comment(a, "the mode, where the screen and bitmap are, the colors");
    // Named constants, which the two lda instructions below refer to, so the colours can be
    // changed in one place in the source. The mask keeps the low nybble: $1E becomes $0E.
    asm_set(a, "background", background & 0x0F);
    asm_set(a, "border", border & 0x0F);
    // Screen at $4000 and bitmap at $6000: bank-relative $0000 and $2000.
    const std::array<RegisterSetting, 2> settings = {{{0xD018, 0x08}, {0xD016, multicolor ? std::uint8_t{0x18} : std::uint8_t{0x08}}}};
    // $D018 = $08 has a high nybble of 0 (screen at the bank's start) and bit 3 set (bitmap at its
    // $2000). In $D016, bit 3 selects 40 columns and bit 4, added in $18, multicolor.
    emit_register_settings(a, settings);
    asm_op_label(a, "lda", Imm, "background");
    asm_op_addr(a, "sta", Abs, 0xD021);
    asm_op_label(a, "lda", Imm, "border");
    asm_op_addr(a, "sta", Abs, 0xD020);

    // The colours are copied before the display goes on, so the picture does not appear with old
    // colour RAM.
    if (multicolor) emit_color_ram_copy_from_colors(a);
    emit_display_on(a, 0x3B); // bitmap mode, display on, 25 rows, scroll 3
    asm_comment(a, "the picture shows: code of your own can run here instead");
    emit_viewer_ending(a);

    // The table lies behind the ending's loop and rti, where the CPU does not run into it as code.
    if (multicolor) {
        asm_label(a, "colors");
        asm_comment(a, "color RAM, a byte a cell: its third color (low nybble); copied to $D800");
        asm_bytes(a, *colors, 40);
    }
    return a;
}

// `multicolor` must agree with how `code` was made: here it picks the wording of the notes and
// changes no byte. The colour table is already part of the code, so its size cannot be checked and
// kColorBytes stands in.
Result<C64Program> link_bitmap_viewer(Asm code, std::span<const std::uint8_t> bitmap,
                                      std::span<const std::uint8_t> screen, bool multicolor) {
    if (auto sizes = check_sizes(bitmap.size(), screen.size(), kColorBytes); !sizes) return std::unexpected(sizes.error());
    // The end is the address after the last byte, so code that ends exactly at the screen's
    // address still fits. It has to be read before the code is moved into its segment.
    const std::size_t end = asm_code_end(code);
    if (end > kViewerScreenAddress)
        return std::unexpected(EngineError::message(
            fmt::format("the viewer's code reaches ${:04X}, past the screen at ${:04X}", end, kViewerScreenAddress)));

    std::vector<ProgramSegment> segments;
    // Takes the origin while `code` is still whole; the next statement moves it away.
    segments.push_back(basic_segment(code.origin));
    auto code_part = code_segment(multicolor ? "the viewer, then the color RAM's bytes" : "the viewer", std::move(code));
    if (!code_part) return std::unexpected(code_part.error());
    segments.push_back(std::move(*code_part));
    segments.push_back(data_segment(
        kViewerScreenAddress, "screen",
        multicolor ? "the screen, a byte a cell, row by row: two of its colors (high, low nybble)"
                   : "the screen, a byte a cell, row by row: its two colors (high: 1 bits, low: 0 bits)",
        screen, 40));
    segments.push_back(
        data_segment(kViewerBitmapAddress, "bitmap", "the bitmap, cell by cell (8 bytes a cell, 40 cells a row)",
                     bitmap, 16));

    std::vector<std::string> facts = {
        std::string(kFactRomsOut),
        "The IRQ and NMI vectors ($FFFE, $FFFA: RAM under the KERNAL) point at `rti`; no CIA or VIC interrupts, no "
        "sprites.",
        "VIC bank 1 ($DD00 bits 0-1 %10): the screen at $4000, the bitmap at $6000 ($D018 = $08).",
        std::string(kFactNoZeroPageUntimed),
        std::string(kFactEndsInMain),
    };
    auto program = link_program(std::move(segments), std::move(facts));
    if (!program) return std::unexpected(program.error());
    // The vectors are written when the program runs and belong to no segment, so their range is
    // named here.
    return program_with_memory_notes(
        std::move(*program), {{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}},
        multicolor ? "the screen, bitmap and colors blocks and the background and border constants: the code is the "
                     "same for any picture"
                   : "the screen and bitmap blocks (and the background and border constants): the code is the same "
                     "for any picture");
}

Result<C64Program> build_bitmap_viewer(std::span<const std::uint8_t> bitmap, std::span<const std::uint8_t> screen,
                                       std::optional<std::span<const std::uint8_t>> colors, std::uint8_t background,
                                       std::uint8_t border) {
    // This is the one place where the size of a given colour table is checked, before it is
    // assembled into the code.
    const std::size_t color_count = colors ? colors->size() : kColorBytes;
    if (auto sizes = check_sizes(bitmap.size(), screen.size(), color_count); !sizes) return std::unexpected(sizes.error());
    return link_bitmap_viewer(bitmap_viewer_code(colors, background, border), bitmap, screen, colors.has_value());
}

} // namespace vardello
