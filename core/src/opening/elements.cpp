/*
 * Opens charsets and raw character data, and holds the glyph helpers the CharPad reader shares.
 * Each reader checks the size first, packs the charset into 64-bit glyphs with glyph_value, draws
 * the cells and derives settings from the data. Logos are drawn straight in colours 0 and 1 by
 * draw_logo_glyph, which unpacks the bits in the order glyph_value packed them; the character
 * modes go through CellGlyph and chars_cells_picture.
 */
#include "opening/elements.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "chars/solve.hpp"

namespace vardello {

namespace {

constexpr std::size_t kGlyphBytes = 8;

std::vector<std::uint64_t> glyph_values(std::span<const std::uint8_t> charset) {
    std::vector<std::uint64_t> glyphs(charset.size() / kGlyphBytes);
    for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = glyph_value(charset.subspan(i * kGlyphBytes, kGlyphBytes));
    return glyphs;
}

// The number of the first non-empty glyph less one (0 for the first glyph); none when all are empty.
std::optional<std::uint64_t> reserved_before_first_glyph(std::span<const std::uint64_t> glyphs) {
    // Glyph 33 as the first with a set bit gives 32. None tells the caller to fall back on the
    // map.
    const auto first = std::find_if(glyphs.begin(), glyphs.end(), [](std::uint64_t g) { return g != 0; });
    if (first == glyphs.end()) return std::nullopt;
    const auto i = static_cast<std::uint64_t>(first - glyphs.begin());
    return i == 0 ? 0 : i - 1;
}

} // namespace

// None, not an empty string, so the result can go straight into an OpenedFile's note.
std::optional<std::string> joined_notes(const std::vector<std::string>& notes) {
    if (notes.empty()) return std::nullopt;
    std::string joined;
    for (const auto& note : notes) joined += (joined.empty() ? "" : " ") + note;
    return joined;
}

void draw_logo_glyph(IndexImage& picture, std::size_t column, std::size_t row, std::uint64_t glyph) {
    // Byte y of the number is pixel row y, and its bit 7 is the leftmost pixel: a line of $81 inks
    // x = 0 and x = 7. Both colours are written, so the cell's old pixels are all replaced.
    for (std::size_t y = 0; y < 8; ++y) {
        const auto line = static_cast<std::uint8_t>(glyph >> (8 * y));
        for (std::size_t x = 0; x < 8; ++x)
            picture.at(column * 8 + x, row * 8 + y) = (line >> (7 - x)) & 1u ? 0 : 1;
    }
}

std::uint64_t glyph_value(std::span<const std::uint8_t> eight_bytes) {
    ensure(eight_bytes.size() == kGlyphBytes, "a glyph is 8 bytes");
    std::uint64_t value = 0;
    // Each byte is widened before the shift, as the last one moves up by 56 bits. Shifting gives
    // the same number whatever the host's byte order.
    for (std::size_t i = 0; i < kGlyphBytes; ++i) value |= std::uint64_t{eight_bytes[i]} << (8 * i);
    return value;
}

IndexImage chars_cells_picture(const CharsStyle& style, std::span<const CellGlyph> cells, std::size_t columns,
                               std::size_t rows) {
    IndexImage picture(columns * chars_cell_width(style.kind), rows * 8, 0);
    // Cells beyond the picture are ignored, and places without a cell are left undrawn.
    const auto count = std::min(cells.size(), columns * rows);
    for (std::size_t i = 0; i < count; ++i)
        chars_draw_cell(picture, style.kind, columns, i, chars_glyph_pixels(style, cells[i], 1));
    return picture;
}

bool has_repeated_glyph(std::span<const std::uint64_t> glyphs) {
    std::vector<std::uint64_t> seen;
    seen.reserve(glyphs.size());
    for (const auto glyph : glyphs) {
        // Without this, any two blank characters would count as a repeat.
        if (glyph == 0) continue;
        if (std::find(seen.begin(), seen.end(), glyph) != seen.end()) return true;
        seen.push_back(glyph);
    }
    return false;
}

std::uint64_t glyph_as_pairs(std::uint64_t bits) {
    // The shift lays each pair's high bit over its low bit, and the mask drops what came from the
    // neighbouring pair. A row of %01100010 gives %01010001 here and %11110011 once doubled.
    const auto either = (bits | (bits >> 1)) & kPairLowBits;
    return either | (either << 1);
}

// Callers pair a limit of 64 with EcmMode::ecm and 256 with EcmMode::charset; the other settings
// are the same for every opened logo.
Ecm opened_logo_ecm(std::uint64_t limit, std::uint64_t reserved, EcmMode mode) {
    Ecm ecm;
    ecm.limit = limit;
    ecm.reserved = reserved;
    ecm.cut = 0.5f;
    ecm.shape = EcmShape::auto_;
    ecm.reduce = true;
    ecm.clean = true;
    ecm.mode = mode;
    return ecm;
}

Result<OpenedFile> read_chr(std::span<const std::uint8_t> bytes) {
    auto charset = bytes;
    // Glyphs alone make a multiple of 8, so a remainder of 2 is taken as the load address: 2,050
    // bytes become 2,048. A file of just 2 bytes ends up empty and is refused below.
    if (charset.size() % kGlyphBytes == 2) charset = charset.subspan(2);
    if (charset.empty() || charset.size() % kGlyphBytes != 0 || charset.size() > 256 * kGlyphBytes)
        return std::unexpected(EngineError::message(
            fmt::format("A .chr is a charset of 1 to 256 glyphs, 8 bytes each: {} bytes isn't.", bytes.size())));
    const auto glyphs = glyph_values(charset);
    const auto n = glyphs.size();
    // Fewer than 40 glyphs make one row of their own width; more wrap at 40, with the rows rounded
    // up: 256 glyphs give (256 + 39) / 40 = 7. The check above keeps n at 1 or more, so the
    // division is valid.
    const std::size_t across = n < 40 ? n : 40;
    const std::size_t rows = (n + across - 1) / across;
    OpenedFile opened;
    opened.picture = IndexImage(across * 8, rows * 8, 1);
    for (std::size_t i = 0; i < n; ++i) draw_logo_glyph(opened.picture, i % across, i / across, glyphs[i]);
    opened.read_as = "a charset (.chr)";
    opened.format = Mode::ecm;
    opened.ecm = opened_logo_ecm(256, 0, EcmMode::charset);
    opened.note = fmt::format("A .chr has no screen map: its {} glyph{} shown in order, {} across.", n,
                              n == 1 ? "" : "s", across);
    return opened;
}

Result<OpenedFile> read_logo_data(std::span<const std::uint8_t> bytes, std::uint64_t columns, std::uint64_t rows) {
    if (columns < 1 || columns > 40 || rows < 1 || rows > 25)
        return std::unexpected(EngineError::message(fmt::format(
            "The file name's map ({}x{}) isn't a charset logo's (at most 40 × 25 cells).", columns, rows)));
    const auto cells = static_cast<std::size_t>(columns * rows);
    // What is left once the map is taken off: 1,512 bytes at 40 × 25 leave 512. The 0 keeps the
    // unsigned subtraction from wrapping on short input, which the next line refuses.
    const auto charset_size = bytes.size() >= cells ? bytes.size() - cells : 0;
    if (bytes.size() < cells || (charset_size != 512 && charset_size != 2048))
        return std::unexpected(EngineError::message("the charset logo's data isn't the size its name says"));
    const auto glyphs = glyph_values(bytes.first(charset_size));
    const auto map = bytes.subspan(charset_size);
    // Checked before drawing, which indexes glyphs by these bytes. A byte can't reach 256, so this
    // fails only with 64 glyphs, hence the message's ECM.
    for (const auto cell : map)
        if (cell >= glyphs.size())
            return std::unexpected(
                EngineError::message(fmt::format("the charset logo's map names glyph {}: an ECM charset has 64", cell)));
    const auto w = static_cast<std::size_t>(columns);
    OpenedFile opened;
    opened.picture = IndexImage(w * 8, static_cast<std::size_t>(rows) * 8, 1);
    for (std::size_t i = 0; i < cells; ++i) draw_logo_glyph(opened.picture, i % w, i / w, glyphs[map[i]]);
    // The first solid glyph (all 64 bits set) gives the reserved value: at number 33 it is 32.
    // With none, or one at 0, it stays 0.
    const auto solid = std::find(glyphs.begin(), glyphs.end(), ~std::uint64_t{0});
    std::uint64_t reserved = 0;
    if (solid != glyphs.end() && solid != glyphs.begin()) reserved = static_cast<std::uint64_t>(solid - glyphs.begin()) - 1;
    opened.read_as = "charset logo data (.bin)";
    opened.format = Mode::ecm;
    opened.ecm = opened_logo_ecm(glyphs.size(), reserved, glyphs.size() == 64 ? EcmMode::ecm : EcmMode::charset);
    return opened;
}

Result<OpenedFile> read_chars_data(std::span<const std::uint8_t> bytes, CharsKind kind, std::uint64_t columns,
                                   std::uint64_t rows) {
    if (columns < 1 || columns > 40 || rows < 1 || rows > 25)
        return std::unexpected(EngineError::message(
            fmt::format("The file name's map ({}x{}) isn't a screen's (at most 40 × 25 cells).", columns, rows)));
    const auto cells = static_cast<std::size_t>(columns * rows);
    const bool ecm = kind == CharsKind::ecm;
    const std::size_t charset_size = ecm ? 512 : 2048;
    // The size must match exactly, since the subspans below rely on it: hires at 40 × 25 is 2 *
    // 1,000 + 2,048 + 4 = 4,052 bytes, ECM 2,516.
    if (bytes.size() != 2 * cells + charset_size + 4)
        return std::unexpected(EngineError::message("the characters' data isn't the size its name says"));
    const auto glyphs = glyph_values(bytes.first(charset_size));
    const auto map = bytes.subspan(charset_size, cells);
    const auto colours = bytes.subspan(charset_size + cells, cells);
    const auto trailer = bytes.subspan(charset_size + 2 * cells, 4);

    CharsStyle style;
    style.kind = kind;
    const std::size_t shared = kind == CharsKind::hires ? 1 : kind == CharsKind::multi ? 3 : 4;
    for (std::size_t i = 0; i < shared; ++i) style.colors[i] = trailer[i] & 15;

    std::vector<CellGlyph> cell_glyphs(cells);
    std::size_t hires_cells = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        auto& cell = cell_glyphs[i];
        // In range for every byte: 6 bits into 64 glyphs in ECM, a whole byte into 256 otherwise.
        cell.bits = glyphs[ecm ? map[i] & 63 : map[i]];
        cell.bg = ecm ? static_cast<std::uint8_t>(map[i] >> 6) : 0;
        if (kind == CharsKind::multi) {
            cell.colour = static_cast<ColourIndex>(colours[i] & 7);
            if ((colours[i] & 8) == 0) {
                cell.bits = glyph_as_pairs(cell.bits);
                ++hires_cells;
            }
        } else {
            cell.colour = static_cast<ColourIndex>(colours[i] & 15);
        }
    }

    OpenedFile opened;
    opened.picture = chars_cells_picture(style, cell_glyphs, static_cast<std::size_t>(columns),
                                         static_cast<std::size_t>(rows));
    Chars chars;
    for (std::size_t i = 0; i < shared; ++i) chars.colors[i] = style.colors[i];
    chars.limit = ecm ? 64 : 256;
    // The data doesn't say how its colours were given, so a repeated glyph is taken as the sign of
    // colours per character.
    chars.per_char = has_repeated_glyph(glyphs);
    if (const auto reserved = reserved_before_first_glyph(glyphs)) {
        chars.reserved = *reserved;
    } else {
        // All glyphs are empty, so the map's lowest character number is used; 255 is the most a
        // byte holds, so no cell is missed.
        std::uint64_t smallest = 255;
        for (const auto cell : map) smallest = std::min<std::uint64_t>(smallest, ecm ? cell & 63 : cell);
        chars.reserved = smallest;
    }
    chars.reduce = true;
    opened.chars = chars;
    opened.read_as = "characters data (.bin)";
    opened.format = chars_mode_of(kind);
    if (hires_cells > 0)
        opened.note = fmt::format("{} hires cell(s) read as multicolor (their pixels in pairs): Vardello's multicolor "
                                  "characters are all multicolor.",
                                  hires_cells);
    return opened;
}

} // namespace vardello
