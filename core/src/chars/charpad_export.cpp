#include "chars/charpad_export.hpp"

#include <algorithm>

#include "charpad/ctm.hpp"

namespace vardello {

namespace {

std::uint8_t colour_ram_form(CharsKind kind, std::uint8_t colour) {
    return kind == CharsKind::multi ? static_cast<std::uint8_t>((colour & 7) + 8) : static_cast<std::uint8_t>(colour & 15);
}

struct Encoded {
    CharLayout layout;
    std::uint8_t fallback = 0;
    Result<std::vector<std::uint8_t>> bytes;
};

Encoded encode(const CharsPicture& picture, const IndexImage& shown) {
    CharLayout layout = picture.layout(shown);
    const std::uint8_t fallback = chars_fallback_colour(picture.style(), layout.cells);
    auto bytes = chars_data(picture.style(), picture.limits(), layout.cells, fallback);
    return Encoded{std::move(layout), fallback, std::move(bytes)};
}

std::span<const std::uint8_t> screen_codes(const Encoded& e, const CharsPicture& picture) {
    return std::span<const std::uint8_t>(*e.bytes).subspan(8 * picture.limits().max, e.layout.cells.size());
}

} // namespace

std::optional<std::vector<std::uint8_t>> chars_char_colours(CharsKind kind, std::span<const CellGlyph> cells,
                                                            std::span<const std::uint8_t> screen,
                                                            std::uint8_t fallback) {
    const std::size_t n = kind == CharsKind::ecm ? 256
                          : screen.empty()      ? 1
                                                : std::size_t{*std::max_element(screen.begin(), screen.end())} + 1;
    std::vector<std::optional<std::uint8_t>> entries(n);
    for (std::size_t i = 0; i < cells.size() && i < screen.size(); ++i) {
        if (!chars_shows_foreground(kind, cells[i].bits)) continue;
        const std::uint8_t colour = colour_ram_form(kind, cells[i].colour ? *cells[i].colour : fallback);
        std::optional<std::uint8_t>& entry = entries[screen[i]];
        if (entry && *entry != colour) return std::nullopt;
        entry = colour;
    }
    std::vector<std::uint8_t> out(n);
    for (std::size_t c = 0; c < n; ++c) out[c] = entries[c].value_or(colour_ram_form(kind, fallback));
    return out;
}

bool chars_fit_charpad(const CharsPicture& picture, const IndexImage& shown) {
    const Encoded e = encode(picture, shown);
    if (!e.bytes) return false;
    return chars_char_colours(picture.kind(), e.layout.cells, screen_codes(e, picture), e.fallback).has_value();
}

Result<std::vector<std::uint8_t>> write_chars_charpad(const CharsPicture& picture, const IndexImage& shown) {
    const Encoded e = encode(picture, shown);
    if (!e.bytes) return std::unexpected(e.bytes.error());
    const std::span<const std::uint8_t> screen = screen_codes(e, picture);
    const auto colours = chars_char_colours(picture.kind(), e.layout.cells, screen, e.fallback);
    if (!colours)
        return std::unexpected(EngineError::message("A character shows in more than one color: CharPad's "
                                                    "per-character coloring can't hold the picture (choose one color "
                                                    "per character)."));
    const std::span<const std::uint8_t> charset = std::span<const std::uint8_t>(*e.bytes).first(8 * picture.limits().max);
    return write_charpad_ctm(static_cast<std::uint8_t>(picture.kind()), charset, colours->size(), screen,
                             e.layout.columns, *colours, picture.style().colors);
}

} // namespace vardello
