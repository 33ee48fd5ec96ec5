/*
 * Turns the bytes of a CTM project into a CharpadFile, and that into a picture with the settings
 * it implies. read_charpad takes the header by fixed offsets and leaves the rest to read_v5 or
 * read_blocks, which hold spans into the caller's bytes, expand the tiles with build_map and then
 * colour the cells with find_cell_colours. A map larger than a screen is read without error but
 * gets no cells, so both picture functions ask fits_a_screen before they touch the map.
 */
#include "opening/charpad_read.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "chars/codec.hpp"
#include "chars/solve.hpp"
#include "opening/byte_cursor.hpp"
#include "opening/elements.hpp"

namespace vardello {

namespace {

constexpr const char* kEndsTooSoon = "This CharPad file ends too soon.";
constexpr const char* kMisplacedBlocks = "This CharPad file's blocks aren't where its version puts them.";

// Checks the two bytes that head a block: $DA, then any byte from $B0 to $BF. The low half of the
// second is ignored, so blocks are told apart by their order alone.
Result<void> read_marker(ByteCursor& cursor) {
    auto marker = cursor.bytes(2);
    if (!marker) return std::unexpected(marker.error());
    if ((*marker)[0] != 0xDA || ((*marker)[1] & 0xF0) != 0xB0) return std::unexpected(EngineError::message(kMisplacedBlocks));
    return {};
}

// Declares var as the Result itself, read later as *var, and leaves the enclosing function with
// its error when the read failed. It expands to two statements, so it can't be the body of an if
// without braces.
#define CTM_TRY(var, expr)                                                                                             \
    auto var = (expr);                                                                                                 \
    if (!var) return std::unexpected(var.error())

std::vector<std::uint64_t> glyphs_of(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint64_t> glyphs(bytes.size() / 8);
    for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = glyph_value(bytes.subspan(i * 8, 8));
    return glyphs;
}

// i counts 16-bit little-endian entries, not bytes: entry 3 is bytes 6 and 7. Callers must keep i
// inside the span.
std::uint32_t u16_at(std::span<const std::uint8_t> bytes, std::uint64_t i) {
    return static_cast<std::uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// The spans view the file's bytes and own nothing. `colours` stays empty unless the file has tiles
// and method 1.
struct Tiles {
    bool on = false;
    bool left_out = false; // tile data not stored: cell k of the tile data is character k
    std::uint64_t count = 0;
    std::uint64_t w = 0;
    std::uint64_t h = 0;
    std::span<const std::uint8_t> data; // 2 bytes a cell
    std::span<const std::uint8_t> colours;
};

// The character map of the map's cells, tiles expanded; also the tile of every character cell.
void build_map(CharpadFile& file, const Tiles& tiles, std::span<const std::uint8_t> cells, std::uint64_t map_w,
               std::uint64_t map_h, std::vector<std::uint32_t>& tile_of) {
    const std::uint64_t tw = tiles.on ? tiles.w : 1;
    const std::uint64_t th = tiles.on ? tiles.h : 1;
    // Each factor is at most 16 bits, so the products stay far inside 64 bits.
    file.width = map_w * tw;
    file.height = map_h * th;
    // The size is already stored for the refusal to name, while map and tile_of stay empty.
    // Leaving before the assigns also bounds them at 1,000 cells, whatever size the file claims.
    if (file.width > kCharpadMostColumns || file.height > kCharpadMostRows) return;
    const auto w = static_cast<std::size_t>(file.width);
    const auto h = static_cast<std::size_t>(file.height);
    file.map.assign(w * h, 0);
    tile_of.assign(w * h, 0);
    for (std::size_t ty = 0; ty < map_h; ++ty)
        for (std::size_t tx = 0; tx < map_w; ++tx) {
            const auto t = u16_at(cells, ty * map_w + tx);
            for (std::size_t r = 0; r < th; ++r)
                for (std::size_t c = 0; c < tw; ++c) {
                    // With 2 × 2 tiles and w = 40, the lower left character of the tile at tx = 3,
                    // ty = 1 lands at (1 * 2 + 1) * 40 + 3 * 2 + 0 = 126.
                    const auto at = (ty * th + r) * w + tx * tw + c;
                    tile_of[at] = t;
                    if (!tiles.on) {
                        file.map[at] = t;
                        continue;
                    }
                    // Tiles lie one after another, each row by row: row 1, column 0 of tile 3 in 2
                    // × 2 tiles is entry 3 * 4 + 1 * 2 + 0 = 14. With the tile data left out, 14
                    // is itself the character number.
                    const std::uint64_t entry = t * tw * th + r * tw + c;
                    const std::uint64_t entries = tiles.count * tw * th;
                    // A map cell may name a tile past the last one: its characters become 0, and
                    // u16_at is kept inside tiles.data.
                    if (entry >= entries) file.map[at] = 0;
                    else if (tiles.left_out) file.map[at] = static_cast<std::uint32_t>(entry);
                    else file.map[at] = u16_at(tiles.data, entry);
                }
        }
}

// Needs build_map to have run, since map and tile_of are indexed together. Method 2 looks the
// colour up by character number, method 1 by tile number; any other method, or a number past the
// end of its table, keeps the file's one colour.
void find_cell_colours(CharpadFile& file, std::span<const std::uint8_t> attributes, const Tiles& tiles,
                       const std::vector<std::uint32_t>& tile_of) {
    const auto fallback = static_cast<ColourIndex>(file.char_colour & 15);
    file.cell_colours.assign(file.map.size(), fallback);
    for (std::size_t i = 0; i < file.map.size(); ++i) {
        if (file.method == 2 && file.map[i] < attributes.size()) file.cell_colours[i] = attributes[file.map[i]] & 15;
        if (file.method == 1 && tile_of[i] < tiles.colours.size()) file.cell_colours[i] = tiles.colours[tile_of[i]] & 15;
    }
}

// Version 5 has its counts and sizes first, then glyphs, attributes, tile data, tile colours and
// map without markers. The cursor only moves forward, so the reads must keep this order and take
// an optional part only when it is there.
Result<void> read_v5(ByteCursor& cursor, CharpadFile& file, bool tiles_on, bool left_out) {
    CTM_TRY(chars, cursor.u16());
    CTM_TRY(tile_count, cursor.u16());
    CTM_TRY(tile_w, cursor.u8());
    CTM_TRY(tile_h, cursor.u8());
    CTM_TRY(map_w, cursor.u16());
    CTM_TRY(map_h, cursor.u16());
    // Counts are stored less one: 255 means 256 characters. The tile count works the same way.
    const std::uint64_t count = std::uint64_t{*chars} + 1;
    CTM_TRY(glyph_bytes, cursor.bytes(8 * count));
    CTM_TRY(attributes, cursor.bytes(count));
    Tiles tiles{tiles_on, left_out, std::uint64_t{*tile_count} + 1, *tile_w, *tile_h, {}, {}};
    if (tiles_on) {
        if (!left_out) {
            CTM_TRY(data, cursor.bytes(2 * tiles.count * tiles.w * tiles.h));
            tiles.data = *data;
        }
        if (file.method == 1) {
            CTM_TRY(colours, cursor.bytes(tiles.count));
            tiles.colours = *colours;
        }
    }
    CTM_TRY(cells, cursor.bytes(2 * std::uint64_t{*map_w} * *map_h));
    file.glyphs = glyphs_of(*glyph_bytes);
    std::vector<std::uint32_t> tile_of;
    build_map(file, tiles, *cells, *map_w, *map_h, tile_of);
    find_cell_colours(file, *attributes, tiles, tile_of);
    return {};
}

// Versions 6 and 7 put a marker before each block, and a block's counts and sizes at its own
// start. The order is fixed: charset, attributes, tiles, tile colours (method 1 only), tags,
// names, map.
Result<void> read_blocks(ByteCursor& cursor, CharpadFile& file, bool tiles_on) {
    CTM_TRY(charset_marker, read_marker(cursor));
    CTM_TRY(chars, cursor.u16());
    const std::uint64_t count = std::uint64_t{*chars} + 1;
    CTM_TRY(glyph_bytes, cursor.bytes(8 * count));
    CTM_TRY(attribute_marker, read_marker(cursor));
    CTM_TRY(attributes, cursor.bytes(count));
    Tiles tiles;
    tiles.on = tiles_on;
    if (tiles_on) {
        CTM_TRY(tile_marker, read_marker(cursor));
        CTM_TRY(tile_count, cursor.u16());
        CTM_TRY(tile_w, cursor.u8());
        CTM_TRY(tile_h, cursor.u8());
        tiles.count = std::uint64_t{*tile_count} + 1;
        tiles.w = *tile_w;
        tiles.h = *tile_h;
        CTM_TRY(data, cursor.bytes(2 * tiles.count * tiles.w * tiles.h));
        tiles.data = *data;
        if (file.method == 1) {
            CTM_TRY(colour_marker, read_marker(cursor));
            CTM_TRY(colours, cursor.bytes(tiles.count));
            tiles.colours = *colours;
        }
        // Tags and names aren't kept, but the map block behind them can only be reached by reading
        // through one byte and one zero-terminated string a tile.
        CTM_TRY(tag_marker, read_marker(cursor));
        CTM_TRY(tags, cursor.bytes(tiles.count));
        CTM_TRY(name_marker, read_marker(cursor));
        for (std::uint64_t t = 0; t < tiles.count; ++t) {
            CTM_TRY(name, cursor.skip_zero_terminated());
        }
    }
    CTM_TRY(map_marker, read_marker(cursor));
    CTM_TRY(map_w, cursor.u16());
    CTM_TRY(map_h, cursor.u16());
    CTM_TRY(cells, cursor.bytes(2 * std::uint64_t{*map_w} * *map_h));
    file.glyphs = glyphs_of(*glyph_bytes);
    std::vector<std::uint32_t> tile_of;
    build_map(file, tiles, *cells, *map_w, *map_h, tile_of);
    find_cell_colours(file, *attributes, tiles, tile_of);
    return {};
}

Result<OpenedFile> map_size_refused(const CharpadFile& file, const char* what) {
    return std::unexpected(EngineError::message(
        fmt::format("The CharPad map is {} × {} characters: {}", file.width, file.height, what)));
}

// Zero is refused too, as read_charpad lets an empty map through and logo_picture divides by the
// width.
bool fits_a_screen(const CharpadFile& file) {
    return file.width >= 1 && file.width <= kCharpadMostColumns && file.height >= 1 && file.height <= kCharpadMostRows;
}

std::string missing_note(std::size_t missing) {
    return fmt::format("{} map cell(s) named a character the file doesn't have: read as blank.", missing);
}

Result<OpenedFile> logo_picture(const CharpadFile& file) {
    if (!fits_a_screen(file)) return map_size_refused(file, "a charset logo is at most 40 × 25 (a screen).");
    const bool ecm = file.display_mode == 2;
    const auto w = static_cast<std::size_t>(file.width);
    OpenedFile opened;
    opened.picture = IndexImage(w * 8, static_cast<std::size_t>(file.height) * 8, 1);
    std::size_t missing = 0;
    bool backgrounds = false;
    for (std::size_t i = 0; i < file.map.size(); ++i) {
        const auto value = file.map[i];
        // In ECM the low 6 bits pick the glyph and the bits above them the background: 130 is
        // glyph 2 on background 2. A logo keeps only the glyph.
        if (ecm && value >= 64) backgrounds = true;
        const auto character = ecm ? value & 63 : value;
        if (character >= file.glyphs.size()) {
            ++missing;
            continue;
        }
        draw_logo_glyph(opened.picture, i % w, i / w, file.glyphs[character]);
    }
    opened.read_as = fmt::format("CharPad (version {})", file.version);
    opened.format = Mode::ecm;
    opened.ecm = opened_logo_ecm(ecm ? 64 : 256, 0, ecm ? EcmMode::ecm : EcmMode::charset);
    std::vector<std::string> notes;
    if (missing > 0) notes.push_back(missing_note(missing));
    if (backgrounds) notes.push_back("Its ECM background colors are left out: the logo is its letters (the 0 bits) and ink.");
    opened.note = joined_notes(notes);
    return opened;
}

} // namespace

Result<CharpadFile> read_charpad(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 'C' || bytes[1] != 'T' || bytes[2] != 'M')
        return std::unexpected(EngineError::message("Not a CharPad file."));
    CharpadFile file;
    file.version = bytes[3];
    if (file.version < 5 || file.version > 7)
        return std::unexpected(EngineError::message(fmt::format(
            "This is a CharPad file of version {}: Vardello reads versions 5 to 7 (CharPad 2.0 on). Save it as one of "
            "those.",
            file.version)));
    // Version 7 adds a byte for $D024 and gives the display mode a byte of its own, hence 12 bytes
    // and not 10. The size must be checked before the fixed offsets below are read.
    const std::size_t header = file.version == 7 ? 12 : 10;
    if (bytes.size() < header) return std::unexpected(EngineError::message(kEndsTooSoon));
    file.colours = {bytes[4], bytes[5], bytes[6], 0};
    ByteCursor cursor(bytes.subspan(header), kEndsTooSoon);
    Result<void> read;
    if (file.version == 7) {
        file.colours[3] = bytes[7];
        file.char_colour = bytes[8];
        file.method = bytes[9];
        // Anything above 1 becomes 2, so the later cast to CharsKind only meets 0 to 2.
        file.display_mode = bytes[10] == 0 ? 0 : bytes[10] == 1 ? 1 : 2;
        read = read_blocks(cursor, file, (bytes[11] & 1) != 0);
    } else {
        file.char_colour = bytes[7];
        file.method = bytes[8];
        // The flag bits differ by version. In 5, bit 0 is tiles, bit 1 left-out tile data and bit
        // 2 multicolor; in 6, bit 0 is multicolor and bit 1 tiles.
        const auto flags = bytes[9];
        if (file.version == 5) {
            file.display_mode = (flags & 4) ? 1 : 0;
            read = read_v5(cursor, file, (flags & 1) != 0, (flags & 2) != 0);
        } else {
            file.display_mode = (flags & 1) ? 1 : 0;
            read = read_blocks(cursor, file, (flags & 2) != 0);
        }
    }
    if (!read) return std::unexpected(read.error());
    return file;
}

Result<OpenedFile> open_charpad(std::span<const std::uint8_t> bytes) {
    auto file = read_charpad(bytes);
    if (!file) return std::unexpected(file.error());
    const auto& c = file->colours;
    // A logo has one colour for all characters, 0 on background 1, in hires or in ECM with all
    // four backgrounds 1. The bytes are compared unmasked, so a background of $F1 opens as
    // characters.
    const bool logo = file->method == 0 && c[0] == 1 && file->char_colour == 0 &&
                      (file->display_mode == 0 || (file->display_mode == 2 && c[1] == 1 && c[2] == 1 && c[3] == 1));
    return logo ? logo_picture(*file) : charpad_chars_picture(*file);
}

Result<OpenedFile> charpad_chars_picture(const CharpadFile& file) {
    if (!fits_a_screen(file)) return map_size_refused(file, "Vardello opens up to 40 × 25 (a screen).");
    const auto kind = static_cast<CharsKind>(file.display_mode);
    const bool ecm = kind == CharsKind::ecm;
    CharsStyle style;
    style.kind = kind;
    style.per_char = file.method == 2;
    // The number of colours the cells share: the background alone in hires, three in multicolor,
    // all four in ECM.
    const std::size_t shared = kind == CharsKind::hires ? 1 : kind == CharsKind::multi ? 3 : 4;
    for (std::size_t i = 0; i < shared; ++i) style.colors[i] = file.colours[i] & 15;

    const auto cells = std::min(file.map.size(), file.cell_colours.size());
    std::vector<CellGlyph> glyphs(cells);
    std::size_t missing = 0;
    std::size_t hires_cells = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        const auto value = file.map[i];
        const auto character = ecm ? value & 63 : value;
        auto& cell = glyphs[i];
        if (character < file.glyphs.size()) cell.bits = file.glyphs[character];
        else ++missing;
        cell.bg = ecm ? static_cast<std::uint8_t>((value >> 6) & 3) : 0;
        const auto colour = file.cell_colours[i];
        cell.colour = static_cast<ColourIndex>(colour & 15);
        // Bit 3 of the colour switches a cell to multicolor and the low 3 bits are its colour: 13
        // is multicolor in colour 5, while 5 is a hires cell in colour 5, whose pixels are merged
        // in pairs.
        if (kind == CharsKind::multi) {
            cell.colour = static_cast<ColourIndex>(colour & 7);
            if ((colour & 8) == 0) {
                cell.bits = glyph_as_pairs(cell.bits);
                ++hires_cells;
            }
        }
    }
    OpenedFile opened;
    opened.picture = chars_cells_picture(style, glyphs, static_cast<std::size_t>(file.width),
                                         static_cast<std::size_t>(file.height));
    Chars chars;
    for (std::size_t i = 0; i < shared; ++i) chars.colors[i] = style.colors[i];
    chars.limit = ecm ? 64 : 256;
    const auto limit = std::min<std::size_t>(file.glyphs.size(), static_cast<std::size_t>(chars.limit));
    const auto first_glyphs = std::span(file.glyphs).first(limit);
    // Outside ECM, method 2 counts only when a non-empty glyph repeats, since one shape in two
    // colours then needs two characters. In ECM the method decides alone; a method other than 2
    // gives false.
    chars.per_char = ecm || file.method != 2 ? file.method == 2 : has_repeated_glyph(first_glyphs);
    const auto first = std::find_if(first_glyphs.begin(), first_glyphs.end(), [](std::uint64_t g) { return g != 0; });
    if (first != first_glyphs.end()) {
        const auto i = static_cast<std::uint64_t>(first - first_glyphs.begin());
        // If glyph 5 is the first with a set bit, this gives 4; glyphs 0 and 1 both give 0.
        chars.reserved = i == 0 ? 0 : i - 1;
    } else {
        // With no glyph to go by, the lowest character number in the map is used. The remainder
        // drops ECM's background bits: 130 % 64 = 2.
        std::uint64_t smallest = chars.limit;
        for (const auto value : file.map) smallest = std::min<std::uint64_t>(smallest, value % chars.limit);
        chars.reserved = smallest;
    }
    chars.reduce = true;
    opened.chars = chars;
    opened.read_as = fmt::format("CharPad (version {})", file.version);
    opened.format = chars_mode_of(kind);
    std::vector<std::string> notes;
    if (missing > 0) notes.push_back(missing_note(missing));
    if (hires_cells > 0)
        notes.push_back(fmt::format("{} hires cell(s) of the multicolor map read as multicolor (their pixels in pairs): "
                                    "Vardello's multicolor characters are all multicolor.",
                                    hires_cells));
    opened.note = joined_notes(notes);
    return opened;
}

} // namespace vardello
