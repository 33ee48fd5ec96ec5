/*
 * Builds a program that shows a map of glyph numbers as a still C64 character screen. It checks
 * the input, emits the code into an Asm, makes the screen and charset segments, then hands code,
 * segments and fact texts to link_element_viewer. The register values, the segment addresses and
 * the fact texts state the same layout separately, so a change to one needs the others changed
 * too. Refused input and a failed link both come back as errors.
 */
#include "viewers/logo_viewer.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "viewers/viewer_layout.hpp"
#include "viewers/viewer_start.hpp"

namespace vardello {
namespace {

constexpr std::size_t kMaxCharset = 2048;

} // namespace

Result<C64Program> build_charset_logo_viewer(const LogoViewerInput& in) {
    // The range tests come before the product, so columns * rows is at most 1,000; the map must
    // have exactly that many cells, which the row copy below relies on.
    if (in.columns < 1 || in.columns > 40 || in.rows < 1 || in.rows > 25 || in.map.size() != in.columns * in.rows)
        return std::unexpected(EngineError::message("a charset logo viewer shows 1 to 40 cells across, 1 to 25 down"));
    if (in.charset.size() > kMaxCharset || in.charset.size() % 8 != 0)
        return std::unexpected(EngineError::message("a charset is up to 256 glyphs of 8 bytes"));
    // In extended color mode the top two bits of a screen code pick the background register, which
    // leaves 0-63 for the glyph. The fill is tested too, as it also lands in the screen.
    if (in.ecm && (in.fill > 63 || std::any_of(in.map.begin(), in.map.end(), [](std::uint8_t g) { return g > 63; })))
        return std::unexpected(EngineError::message("an ECM charset has 64 glyphs"));

    const std::uint8_t border = in.border & 0x0F;
    const std::uint8_t background = in.background & 0x0F;
    Asm a = asm_new(viewer_code_origin(), false);
    emit_viewer_start(a);
    asm_comment(a, "the charset at $4800, the colors");
    const RegisterSetting settings[] = {{0xD018, 0x02},     {0xD016, 0x08},     {0xD020, border},     {0xD021, background},
                                        {0xD022, background}, {0xD023, background}, {0xD024, background}};
    emit_register_settings(a, settings);
    emit_color_ram_fill(a, in.ink);
    // $5B is $1B with bit 6, extended color mode, added.
    const std::uint8_t mode = in.ecm ? 0x5B : 0x1B;
    emit_display_on(a, mode);
    asm_comment(a, "the logo shows: code of your own can run here instead");
    emit_viewer_ending(a);

    // An odd spare column goes to the right: 11 columns give left = 14 and leave 15 after the map.
    // Rows round the same way, the extra one below.
    const std::size_t left = (40 - in.columns) / 2;
    const std::size_t top = (25 - in.rows) / 2;
    std::vector<std::uint8_t> screen(kViewerScreenBytes, in.fill);
    for (std::size_t r = 0; r < in.rows; ++r)
        std::copy_n(in.map.begin() + static_cast<std::ptrdiff_t>(r * in.columns), in.columns,
                    screen.begin() + static_cast<std::ptrdiff_t>((top + r) * 40 + left));

    const std::size_t glyphs = in.charset.size() / 8;
    std::vector<ProgramSegment> data;
    data.push_back(data_segment_owned(
        kViewerScreenAddress, "screen",
        fmt::format("the screen: the map (a glyph number a cell, {} x {}) centered at column {}, row {}; around it glyph {}",
                    in.columns, in.rows, left, top, in.fill),
        std::move(screen), 40));
    data.push_back(data_segment_with_labels(
        data_segment(kViewerCharsetAddress, "charset",
                     fmt::format("{} glyphs, 8 bytes each (a byte a row, bit 7 the leftmost pixel: 1 ink, 0 the letter's "
                                 "color)",
                                 glyphs),
                     in.charset, 8),
        glyph_labels(glyphs)));

    std::vector<std::string> facts = {
        std::string(kFactRomsOut),
        "The IRQ and NMI vectors ($FFFE, $FFFA: RAM under the KERNAL) point at `rti`; no CIA or VIC interrupts, no "
        "sprites.",
        fmt::format("VIC bank 1 ($DD00 bits 0-1 %10): the screen at $4000, the charset at $4800 ($D018 = $02); {}.",
                    in.ecm ? "extended color mode ($D011 = $5B)" : "character mode ($D011 = $1B)"),
        std::string(kFactNoZeroPageUntimed),
        std::string(kFactEndsInMain),
    };
    auto program = link_element_viewer(std::move(a), std::move(data), std::move(facts));
    if (!program) return std::unexpected(program.error());
    return logo_viewer_notes(std::move(*program));
}

} // namespace vardello
