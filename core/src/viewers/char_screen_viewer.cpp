/*
 * Builds a C64 program that shows a character map centred on the screen. The kind picks the
 * register values, the number of glyphs and the colour fill. Once the input's sizes are checked,
 * the code is assembled, the map and its colours are laid into full 40 × 25 tables, and both go to
 * the linker with the charset as data segments. The code depends on these segments' addresses, so
 * the two must change together.
 */
#include "viewers/char_screen_viewer.hpp"

#include <string>

#include <fmt/format.h>

#include "viewers/viewer_layout.hpp"
#include "viewers/viewer_start.hpp"

namespace vardello {

namespace {

// Directly behind the charset: $4800 plus at most 2,048 bytes ends at $5000. The copy routine
// called below has this address in its name, so the two must stay the same.
constexpr std::uint16_t kColorImage = 0x5000;

// What differs between the character modes; the rest of the build is shared.
struct KindFacts {
    std::size_t backgrounds; // $D021 on
    // $5B is $1B with bit 6 set, which turns on extended colour mode.
    std::uint8_t d011;
    std::uint8_t d016;
    // Bit 3 of a colour RAM byte makes a cell multicolor, so 8 keeps the cells around the map in
    // that mode too.
    std::uint8_t fill; // colour RAM outside the map
    // ECM takes a screen code's top two bits for the background, which leaves six bits, or 64
    // glyphs.
    std::size_t glyphs;
    const char* charset_note;
};

KindFacts facts_of(std::uint8_t kind) {
    switch (kind) {
    case 1:
        return {3, 0x1B, 0x18, 8, 256,
                "multicolor characters: two bits a wide pixel, %00 $D021, %01 $D022, %10 $D023, %11 the cell's color"};
    case 2:
        return {4, 0x5B, 0x08, 0, 64,
                "ECM characters: a glyph's 1 bits the cell's color, its 0 bits the background its screen code's bits "
                "6-7 pick ($D021-$D024)"};
    // Any kind other than 1 and 2 is drawn as hires.
    default:
        return {1, 0x1B, 0x08, 0, 256, "hires characters: a glyph's 1 bits the cell's color, its 0 bits $D021"};
    }
}

} // namespace

Result<C64Program> build_char_screen_viewer(const CharScreenViewerInput& in) {
    const KindFacts k = facts_of(in.kind);
    // A map or colour table that does not hold columns × rows bytes gets this same error. The copy
    // loop below relies on the check to stay inside its tables.
    if (in.columns < 1 || in.columns > 40 || in.rows < 1 || in.rows > 25 || in.map.size() != in.columns * in.rows ||
        in.colors.size() != in.map.size())
        return std::unexpected(EngineError::message("a character viewer shows 1 to 40 cells across, 1 to 25 down"));
    if (in.charset.size() != k.glyphs * 8)
        return std::unexpected(EngineError::message(fmt::format("a charset of {} glyphs is {} bytes", k.glyphs, k.glyphs * 8)));

    Asm a = asm_new(viewer_code_origin(), false);
    emit_viewer_start(a);
    asm_comment(a, "the charset at $4800, the colors");
    // $D018 = $02 puts the screen at the bank's start and the charset $0800 above it. The border
    // takes shared[0], as does $D021 in the loop below.
    std::vector<RegisterSetting> settings = {{0xD018, 0x02}, {0xD016, k.d016}, {0xD020, static_cast<std::uint8_t>(in.shared[0] & 0x0F)}};
    for (std::size_t i = 0; i < k.backgrounds; ++i)
        settings.push_back({static_cast<std::uint16_t>(0xD021 + i), static_cast<std::uint8_t>(in.shared[i] & 0x0F)});
    emit_register_settings(a, settings);
    emit_color_ram_copy_from_5000(a);
    emit_display_on(a, k.d011);
    asm_comment(a, "the picture shows: code of your own can run here instead");
    emit_viewer_ending(a);

    // An odd remainder goes to the right and bottom: 11 columns leave 14 cells on the left and 15
    // on the right.
    const std::size_t left = (40 - in.columns) / 2;
    const std::size_t top = (25 - in.rows) / 2;
    std::vector<std::uint8_t> screen(kViewerScreenBytes, in.blank);
    std::vector<std::uint8_t> colors(kViewerScreenBytes, k.fill);
    for (std::size_t r = 0; r < in.rows; ++r)
        for (std::size_t c = 0; c < in.columns; ++c) {
            // A map of 20 × 5 has left and top 10, so its first cell lands at 10 * 40 + 10 = 410.
            screen[(top + r) * 40 + left + c] = in.map[r * in.columns + c];
            colors[(top + r) * 40 + left + c] = in.colors[r * in.columns + c];
        }

    std::vector<ProgramSegment> data;
    data.push_back(data_segment_owned(
        kViewerScreenAddress, "screen",
        fmt::format("the screen: the map (a screen code a cell, {} x {}{}) centered at column {}, row {}; around it "
                    "the blank glyph {}",
                    in.columns, in.rows, in.kind == 2 ? ": the glyph in bits 0-5, the background register in bits 6-7" : "",
                    left, top, in.blank),
        std::move(screen), 40));
    data.push_back(data_segment_with_labels(
        data_segment(kViewerCharsetAddress, "charset", fmt::format("{} glyphs, 8 bytes each: {}", k.glyphs, k.charset_note),
                     in.charset, 8),
        glyph_labels(k.glyphs)));
    data.push_back(data_segment_owned(
        kColorImage, "colors",
        fmt::format("color RAM for the screen, copied to $D800 (a byte a cell{})", in.kind == 1 ? ": bit 3 set, multicolor" : ""),
        std::move(colors), 40));

    std::vector<std::string> facts = {
        std::string(kFactRomsOut),
        "The IRQ and NMI vectors ($FFFE, $FFFA: RAM under the KERNAL) point at `rti`; no CIA or VIC interrupts, no "
        "sprites.",
        fmt::format("VIC bank 1 ($DD00 bits 0-1 %10): the screen at $4000, the charset at $4800 ($D018 = $02); $D011 = "
                    "${:02X}, $D016 = ${:02X}.",
                    k.d011, k.d016),
        std::string(kFactNoZeroPageUntimed),
        std::string(kFactEndsInMain),
    };
    auto program = link_element_viewer(std::move(a), std::move(data), std::move(facts));
    if (!program) return std::unexpected(program.error());
    return char_screen_viewer_notes(std::move(*program));
}

} // namespace vardello
