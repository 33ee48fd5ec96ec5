/*
 * Folds the cells' own colours into one colour a screen code, giving up at the first code that two
 * visible colours claim.
 */
#include "chars/charpad_export.hpp"

#include <algorithm>

namespace vardello {

namespace {

// Multicolor keeps the low three bits and sets bit 3, so colour 2 becomes 10.
std::uint8_t colour_ram_form(CharsKind kind, std::uint8_t colour) {
    return kind == CharsKind::multi ? static_cast<std::uint8_t>((colour & 7) + 8) : static_cast<std::uint8_t>(colour & 15);
}

} // namespace

std::optional<std::vector<std::uint8_t>> chars_char_colours(CharsKind kind, std::span<const CellGlyph> cells,
                                                            std::span<const std::uint8_t> screen,
                                                            std::uint8_t fallback) {
    // The maximum of an empty screen can't be read, hence its own case with one entry.
    const std::size_t n = kind == CharsKind::ecm ? 256
                          : screen.empty()      ? 1
                                                : std::size_t{*std::max_element(screen.begin(), screen.end())} + 1;
    std::vector<std::optional<std::uint8_t>> entries(n);
    for (std::size_t i = 0; i < cells.size() && i < screen.size(); ++i) {
        // A cell that shows no foreground puts no demand on its code.
        if (!chars_shows_foreground(kind, cells[i].bits)) continue;
        const std::uint8_t colour = colour_ram_form(kind, cells[i].colour ? *cells[i].colour : fallback);
        std::optional<std::uint8_t>& entry = entries[screen[i]];
        // Colours are compared in their converted form, and a missing one counts as the fallback.
        if (entry && *entry != colour) return std::nullopt;
        entry = colour;
    }
    std::vector<std::uint8_t> out(n);
    for (std::size_t c = 0; c < n; ++c) out[c] = entries[c].value_or(colour_ram_form(kind, fallback));
    return out;
}

} // namespace vardello
