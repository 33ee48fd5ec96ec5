/*
 * Turns a picture of palette indexes into character-screen output: clash cells with a report, raw
 * data bytes, a CharPad project or a viewer program. Each of these paths fetches the CharLayout of
 * the picture handed in from the cache, then feeds its cells to chars_glyph_table or chars_data.
 * The picture stored at construction is the reference that render compares against to find edited
 * cells. chars_data alone sets the byte order (charset, screen codes, colour RAM, shared colours);
 * charpad_project and program slice its result by the same offsets, so a change to the order has
 * to reach both.
 */
#include "chars/picture.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/error.hpp"
#include "charpad/ctm.hpp"
#include "chars/charpad_export.hpp"
#include "viewers/char_screen_viewer.hpp"

namespace vardello {

namespace {

const char* charset_article(CharsKind kind) { return kind == CharsKind::ecm ? "an ECM" : "a"; }

const char* mode_key(CharsKind kind) {
    switch (kind) {
    case CharsKind::multi: return "multi";
    case CharsKind::ecm: return "ecm";
    default: return "hires";
    }
}

nlohmann::json positions_json(std::span<const CellPosition> cells) {
    nlohmann::json out = nlohmann::json::array();
    for (const CellPosition& c : cells) out.push_back({c.column, c.row});
    return out;
}

// Cells whose pixels differ between the two pictures of the same size; none when the sizes differ.
std::vector<std::uint8_t> edited_cells(const IndexImage& shown, const IndexImage& indexes, CharsKind kind,
                                       std::size_t columns, std::size_t rows) {
    std::vector<std::uint8_t> edited(columns * rows);
    if (shown.w != indexes.w || shown.h != indexes.h) return edited;
    const std::size_t cw = chars_cell_width(kind);
    // Cells are numbered row by row: with 40 columns, cell 41 is column 1, row 1, so its pixels
    // start at x0 = cw, y0 = 8.
    for (std::size_t i = 0; i < edited.size(); ++i) {
        const std::size_t x0 = i % columns * cw;
        const std::size_t y0 = i / columns * 8;
        // Testing edited[i] in the condition stops at the first differing pixel row; without it a
        // later equal row would overwrite the flag with 0.
        for (std::size_t y = y0; y < y0 + 8 && !edited[i]; ++y)
            edited[i] = !std::equal(shown.pixels.begin() + static_cast<std::ptrdiff_t>(y * shown.w + x0),
                                    shown.pixels.begin() + static_cast<std::ptrdiff_t>(y * shown.w + x0 + cw),
                                    indexes.pixels.begin() + static_cast<std::ptrdiff_t>(y * shown.w + x0));
    }
    return edited;
}

} // namespace

// Entries of style.colors from this count on mean nothing to the kind: the report and
// solved_choices leave them out, while chars_data still writes all four.
std::size_t chars_shared_count(CharsKind kind) {
    return kind == CharsKind::hires ? 1 : kind == CharsKind::multi ? 3 : 4;
}

CharsPicture::CharsPicture(IndexImage indexes, std::vector<CellPosition> changed, std::vector<std::string> warnings,
                           CharsLimits limits, const Rgb16& palette, const CharsStyle& style)
    : indexes_(std::move(indexes)), changed_(std::move(changed)), warnings_(std::move(warnings)), limits_(limits),
      palette_(palette), style_(style), cache_(std::make_shared<CharsLayoutCache>(style, palette)) {
    // Leaves room for at least one glyph after the reserved characters, and lets later code
    // subtract reserved from limit or max without wrapping below zero.
    ensure(limits_.reserved < limits_.max && limits_.reserved < limits_.limit && limits_.limit <= limits_.max,
           "character limits keep reserved < limit <= max");
}

RenderedPicture CharsPicture::render(const IndexImage& shown) const {
    const CharLayout layout = this->layout(shown);
    const GlyphTable table = chars_glyph_table(style_, layout.cells);
    // Edits are measured against the converted picture, not against the one shown before, so a
    // cell painted back to its converted pixels no longer counts as edited.
    const std::vector<std::uint8_t> edited = edited_cells(shown, indexes_, style_.kind, layout.columns, layout.rows);
    const std::vector<CellPosition> overflow =
        chars_overflow_cells(table, limits_.max, limits_.reserved, layout.columns, edited);
    // The overflow and fallback cells once each, row by row: cell order.
    std::vector<std::uint8_t> clash = layout.fallback;
    for (const CellPosition& c : overflow) clash.at(std::size_t{c.row} * layout.columns + c.column) = 1;

    RenderedPicture out;
    out.picture = shown;
    for (std::size_t i = 0; i < clash.size(); ++i)
        if (clash[i])
            out.clash.push_back(ClashCell{static_cast<std::uint32_t>(i % layout.columns), static_cast<std::uint32_t>(i / layout.columns)});
    // The report gets the two counts apart: 3 fallback cells and 2 overflow cells with one in
    // common make 4 clash cells, but are reported as 3 clashes and 2 overflow.
    out.report = chars_report(style_, limits_, layout, table, changed_, overflow.size(), warnings_);
    return out;
}

Result<std::vector<std::uint8_t>> CharsPicture::data(const IndexImage& shown) const {
    const CharLayout layout = this->layout(shown);
    return chars_data(style_, limits_, layout.cells, chars_fallback_colour(style_, layout.cells));
}

// Slots the kind doesn't use stay empty rather than carrying the leftover value in style_.colors.
SolvedChoices CharsPicture::solved_choices() const {
    std::array<OptionalColour, 4> shared{};
    for (std::size_t i = 0; i < chars_shared_count(style_.kind); ++i) shared[i] = style_.colors[i];
    return {.shared_colours = shared};
}

std::uint64_t CharsPicture::cells_over_limit(const IndexImage& shown, const RenderedPicture&) const {
    const CharLayout layout = this->layout(shown);
    // Counts flags equal to 1, whereas chars_report sums them; the two agree as long as fallback
    // holds nothing but 0 and 1.
    return static_cast<std::uint64_t>(std::count(layout.fallback.begin(), layout.fallback.end(), std::uint8_t{1}));
}

// Both refusals, too many glyphs and two colours for one character, come back as an error inside a
// filled optional, so the caller gets a message to show.
std::optional<Result<std::vector<std::uint8_t>>> CharsPicture::charpad_project(const IndexImage& shown) const {
    const CharLayout layout = this->layout(shown);
    const std::uint8_t fallback = chars_fallback_colour(style_, layout.cells);
    const Result<std::vector<std::uint8_t>> bytes = chars_data(style_, limits_, layout.cells, fallback);
    if (!bytes) return std::unexpected(bytes.error());
    // Both spans point into bytes, which therefore has to live until the project is written. With
    // a max of 256 the charset is bytes 0 to 2047 and the screen codes start at 2048.
    const std::span<const std::uint8_t> charset = std::span(*bytes).first(8 * limits_.max);
    const std::span<const std::uint8_t> screen = std::span(*bytes).subspan(8 * limits_.max, layout.cells.size());
    const auto colours = chars_char_colours(style_.kind, layout.cells, screen, fallback);
    if (!colours)
        return std::unexpected(EngineError::message("A character shows in more than one color: CharPad's "
                                                    "per-character coloring can't hold the picture (choose one color "
                                                    "per character)."));
    return write_charpad_ctm(static_cast<std::uint8_t>(style_.kind), charset, colours->size(), screen, layout.columns,
                             *colours, style_.colors);
}

Result<C64Program> CharsPicture::program(const IndexImage& shown) const {
    const CharLayout layout = this->layout(shown);
    auto bytes = chars_data(style_, limits_, layout.cells, chars_fallback_colour(style_, layout.cells));
    if (!bytes) return std::unexpected(bytes.error());
    const std::size_t charset = 8 * limits_.max;
    // chars_data lays out one screen code and one colour per entry of layout.cells, so these
    // slices rely on that count being columns × rows. For 40 × 25 cells and a max of 256, the map
    // is bytes 2048 to 3047 and the colours 3048 to 4047.
    const std::size_t cells = layout.columns * layout.rows;
    CharScreenViewerInput input;
    input.charset.assign(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(charset));
    input.map.assign(bytes->begin() + static_cast<std::ptrdiff_t>(charset),
                     bytes->begin() + static_cast<std::ptrdiff_t>(charset + cells));
    input.colors.assign(bytes->begin() + static_cast<std::ptrdiff_t>(charset + cells),
                        bytes->begin() + static_cast<std::ptrdiff_t>(charset + 2 * cells));
    input.columns = layout.columns;
    input.rows = layout.rows;
    input.shared = style_.colors;
    // The code of the glyph table's first entry, because chars_data stores glyph j at reserved +
    // j.
    input.blank = static_cast<std::uint8_t>(limits_.reserved);
    input.kind = static_cast<std::uint8_t>(style_.kind);
    return build_char_screen_viewer(input);
}

Result<std::vector<std::uint8_t>> chars_data(const CharsStyle& style, const CharsLimits& limits,
                                             std::span<const CellGlyph> cells, std::uint8_t fallback) {
    const GlyphTable table = chars_glyph_table(style, cells);
    const std::size_t total = limits.reserved + table.glyphs.size();
    // Only the capacity refuses the data; going over the user's limit merely adds a warning in
    // chars_report.
    if (total > limits.max)
        return std::unexpected(EngineError::message(fmt::format("the picture needs {} characters: {} more than {} charset holds",
                                                                total, total - limits.max, charset_article(style.kind))));
    const std::size_t n = cells.size();
    // Zero-filled, so the reserved characters and the codes after the last glyph come out as eight
    // zero bytes. With a max of 256 and 1000 cells the size is 2048 + 2000 + 4 = 4052.
    std::vector<std::uint8_t> out(8 * limits.max + 2 * n + 4);
    // Byte r of a character is bits 8r to 8r + 7 of the glyph. With 2 reserved, glyph 1 has code 3
    // and starts at byte 24.
    for (std::size_t j = 0; j < table.glyphs.size(); ++j)
        for (std::size_t r = 0; r < 8; ++r)
            out[8 * (limits.reserved + j) + r] = static_cast<std::uint8_t>(table.glyphs[j].bits >> (8 * r) & 0xFF);
    std::uint8_t* screen = out.data() + 8 * limits.max;
    std::uint8_t* colours = screen + n;
    for (std::size_t i = 0; i < n; ++i) {
        const CellGlyph& c = cells[i];
        std::size_t code = limits.reserved + table.screen[i];
        // ECM takes the background number from the top two bits of the screen code, so glyph codes
        // must stay below 64, which a max of 64 ensures. Code 5 on background 2 becomes 5 + 128 =
        // 133.
        if (style.kind == CharsKind::ecm) code |= std::size_t{c.bg & 3u} * 64;
        screen[i] = static_cast<std::uint8_t>(code);
        const bool fg = chars_shows_foreground(style.kind, c.bits);
        // A cell with no colour of its own takes the fallback if it shows foreground pixels, and 0
        // if it shows none.
        const std::uint8_t own = c.colour ? *c.colour : fg ? fallback : 0;
        // Bit 3 of colour RAM switches a cell to multicolour, leaving three bits for the colour:
        // colour 5 is stored as 13, and a cell without foreground as 8.
        if (style.kind == CharsKind::multi) colours[i] = static_cast<std::uint8_t>(c.colour || fg ? (own & 7) + 8 : 8);
        else colours[i] = own & 0x0F;
    }
    std::copy(style.colors.begin(), style.colors.end(), colours + n);
    return out;
}

nlohmann::json chars_report(const CharsStyle& style, const CharsLimits& limits, const CharLayout& layout,
                            const GlyphTable& table, std::span<const CellPosition> changed, std::size_t overflow,
                            std::span<const std::string> warnings) {
    const std::size_t glyphs = limits.reserved + table.glyphs.size();
    nlohmann::json shared = nlohmann::json::array();
    for (std::size_t i = 0; i < chars_shared_count(style.kind); ++i) shared.push_back(style.colors[i]);
    nlohmann::json texts = nlohmann::json::array();
    for (const std::string& w : warnings) texts.push_back(w);
    // One message at most: with a max of 256 and a limit of 200, 230 glyphs report the limit,
    // while 260 report 4 more than the charset holds.
    if (glyphs > limits.max)
        texts.push_back(fmt::format("{} characters: {} more than {} charset holds. The outlined cells hold the rarest "
                                    "characters: make them like other cells' (Snap) or simplify them.",
                                    glyphs, glyphs - limits.max, charset_article(style.kind)));
    else if (glyphs > limits.limit)
        texts.push_back(fmt::format("{} characters, over the limit of {}.", glyphs, limits.limit));
    std::size_t clashes = 0;
    for (const std::uint8_t f : layout.fallback) clashes += f;
    // The "over" value tests before it subtracts because the counts are unsigned and would wrap to
    // a huge number when the glyphs fit.
    return nlohmann::json{
        {"kind", "chars"},
        {"mode", mode_key(style.kind)},
        {"max", limits.max},
        {"glyphs", glyphs},
        {"limit", limits.limit},
        {"reserved", limits.reserved},
        {"over", glyphs > limits.max ? glyphs - limits.max : 0},
        {"per_char", style.per_char},
        {"shared", shared},
        {"fallback", chars_fallback_colour(style, layout.cells)},
        {"cells", {layout.columns, layout.rows}},
        {"lone", positions_json(chars_lone_cells(table, layout.columns))},
        {"changed", positions_json(changed)},
        {"clashes", clashes},
        {"overflow", overflow},
        {"warnings", texts},
    };
}

IndexImage CharsPicture::shown_pixels(const IndexImage& shown) const { return chars_shown_pixels(*this, shown); }

// Starts from a copy and redraws just the flagged cells, so the others keep their pixels as handed
// in. The fallback colour is worked out from the same cells as for the data bytes, which keeps the
// drawing in step with the exported colour RAM.
IndexImage chars_shown_pixels(const CharsPicture& picture, const IndexImage& shown) {
    const CharsStyle& style = picture.style();
    const CharLayout layout = picture.layout(shown);
    const std::uint8_t fallback = chars_fallback_colour(style, layout.cells);
    IndexImage out = shown;
    for (std::size_t i = 0; i < layout.cells.size(); ++i)
        if (layout.fallback[i])
            chars_draw_cell(out, style.kind, layout.columns, i, chars_glyph_pixels(style, layout.cells[i], fallback));
    return out;
}

} // namespace vardello
