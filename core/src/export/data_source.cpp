#include "export/data_source.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/thousands.hpp"
#include "base/white_space.hpp"
#include "json/utf8.hpp"
#include "chars/solve.hpp"
#include "raced/picture.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

namespace {

struct DataDialect {
    std::string_view assembler;
    std::string_view prefix;
    std::string_view byte;
    bool colon;
};

const DataDialect& data_tokens(AsmDialect dialect) {
    static constexpr DataDialect kick{"KickAssembler", "//", ".byte", true};
    static constexpr DataDialect acme{"ACME", ";", "!byte", false};
    static constexpr DataDialect ca65{"64tass / ca65", ";", ".byte", true};
    return dialect == AsmDialect::kickass ? kick : dialect == AsmDialect::acme ? acme : ca65;
}

void push_comment_line(std::string& out, std::string_view prefix, std::string_view text) {
    out += prefix;
    if (!text.empty()) {
        out += ' ';
        out += text;
    }
    out += '\n';
}

DataPart part(std::string label, std::size_t size, std::size_t per_line, std::string comment) {
    return {std::move(label), std::move(comment), size, per_line, 0, std::nullopt};
}

DataPart grouped(std::string label, std::size_t size, std::size_t per_line, std::size_t group, std::string group_label,
                 std::string comment) {
    return {std::move(label), std::move(comment), size, per_line, group, std::move(group_label)};
}

constexpr std::string_view kScreens =
    "eight screens of 1 KB: screen k holds the colors of every line y with y mod 8 = k";

void sprite_parts(DataLayout& layout, bool multicolor, std::span<const std::uint8_t> data) {
    layout.parts = multicolor ? koala_data_parts() : hires_data_parts();
    const std::size_t at = multicolor ? 10'003 : 9'002;
    const std::size_t n = data.size() > at ? data[at] : 0;
    layout.parts.push_back(part("sprite_mc1", 1, 1, "$D025, the multicolor sprites' first shared color"));
    layout.parts.push_back(part("sprite_mc2", 1, 1, "$D026, their second"));
    layout.parts.push_back(part("sprite_count", 1, 1, "the sprites"));
    if (n != 0) {
        layout.parts.push_back(part("sprite_records", 6 * n, 6,
                                    "a record a sprite: X low, X high (the sprite registers' 24 + x), Y (50 + y), its "
                                    "own color, flags (bit 0 multicolor, bit 1 behind the bitmap), its hardware sprite "
                                    "0-7"));
        layout.parts.push_back(grouped("sprite_blocks", 64 * n, 3, 64, "sprite",
                                       "each sprite's 64-byte block: 21 rows of 3 bytes (a line each) and a 0"));
    }
    layout.notes.push_back("Vardello's viewer: VIC bank 1, screen $4000, sprite blocks from $4400 (pointer 16 on), "
                           "bitmap $6000; the sprites multiplexed by raster interrupts.");
}

void logo_parts(DataLayout& layout, const Settings& s) {
    const bool ecm = s.ecm.mode == EcmMode::ecm;
    const std::size_t g = ecm ? 64 : 256;
    const std::uint64_t b = std::min<std::uint64_t>(s.ecm.reserved, g - 2);
    const std::uint64_t cw = s.w / 8, ch = s.h / 8;
    layout.parts.push_back(grouped("charset", 8 * g, 8, 8, "glyph",
                                   fmt::format("{} glyphs, 8 bytes each (a byte a row, bit 7 the leftmost pixel): 1 ink "
                                               "(color RAM), 0 a hole (the letter: {}); glyph {} blank, {} full",
                                               g, ecm ? "$D021 in ECM" : "$D021", b, b + 1)));
    layout.parts.push_back(part("map", cw * ch, cw,
                                fmt::format("the screen map: a glyph number a cell, {} across, {} down, row by row", cw,
                                            ch)));
    layout.notes.push_back(fmt::format("Vardello's viewer: VIC bank 1, screen $4000, charset $4800 ($D018 = $02), the "
                                       "logo centered, the cells around it the full glyph; color RAM all ink (0, "
                                       "black), $D021 the letters (1, white){}.",
                                       ecm ? ", $D011 = $5B (ECM)" : ", $D011 = $1B"));
}

void chars_parts(DataLayout& layout, const Settings& s) {
    const std::optional<CharsKind> kind = chars_kind_of(s.format);
    const std::size_t g = chars_limits(s.format, s.chars).max;
    const std::uint64_t b = std::min<std::uint64_t>(s.chars.reserved, g - 1);
    // A character a size step.
    const ModeSize& size = mode_info(s.format).size;
    const std::uint64_t across = s.w / size.step_w, down = s.h / size.step_h;
    std::string_view bits = "1 the cell's color (color RAM), 0 $D021";
    std::string_view map_suffix, colors_suffix;
    std::string_view shared = "$D021 (then three unused bytes)";
    if (kind == CharsKind::multi) {
        bits = "two bits a wide pixel, bits 7-6 the leftmost: %00 $D021, %01 $D022, %10 $D023, %11 the cell's color "
               "(color RAM, 0-7)";
        colors_suffix = " (bit 3 set: multicolor)";
        shared = "$D021, $D022, $D023 (then an unused byte)";
    } else if (kind == CharsKind::ecm) {
        bits = "1 the cell's color (color RAM), 0 the background its screen code picks ($D021-$D024)";
        map_suffix = " (the glyph in bits 0-5, the background register in bits 6-7)";
        shared = "$D021, $D022, $D023, $D024";
    }
    layout.parts.push_back(grouped(
        "charset", 8 * g, 8, 8, "glyph",
        fmt::format("{} glyphs, 8 bytes each (a byte a row, bit 7 the leftmost pixel): {}; glyph {} blank", g, bits, b)));
    layout.parts.push_back(part("map", across * down, across,
                                fmt::format("the screen map: a screen code a cell, {} across, {} down, row by row{}",
                                            across, down, map_suffix)));
    layout.parts.push_back(
        part("colors", across * down, across, fmt::format("color RAM: a byte a cell, row by row{}", colors_suffix)));
    layout.parts.push_back(part("shared_colors", 4, 4, std::string(shared)));
    layout.notes.push_back(fmt::format("Vardello's viewer: VIC bank 1, screen $4000, charset $4800 ($D018 = $02), "
                                       "color RAM copied from $5000 to $D800, the picture centered, the cells around it "
                                       "the blank glyph; $D011 = {}, $D016 = {}, the border $D021's color.",
                                       kind == CharsKind::ecm ? "$5B (ECM)" : "$1B",
                                       kind == CharsKind::multi ? "$18 (multicolor)" : "$08"));
}

void sheet_parts(DataLayout& layout, const Settings& s) {
    const std::uint64_t across = s.w / 12, down = s.h / 21, n = across * down;
    layout.parts.push_back(grouped("sprites", 64 * n, 3, 64, "sprite",
                                   fmt::format("{} sprites' 64-byte blocks ({} across, {} down, row by row): 21 rows of "
                                               "3 bytes (4 pixels a byte, bits 7-6 the leftmost: 00 transparent, 01 "
                                               "$D025, 10 its own color, 11 $D026), then a 0",
                                               n, across, down)));
    layout.parts.push_back(part("sprite_mc1", 1, 1, "$D025 (01 pixels)"));
    layout.parts.push_back(part("sprite_mc2", 1, 1, "$D026 (11 pixels)"));
    layout.parts.push_back(part("own_colors", across, across, "each sprite column's own color ($D027 on: 10 pixels)"));
    const std::uint64_t x = (320 - std::min<std::uint64_t>(320, 24 * across)) / 2 + 24;
    const std::uint64_t rows_height = down >= 10 ? 0 : (200 - 21 * down) / 2;
    const std::uint64_t y = 50 + std::max<std::uint64_t>(6, rows_height);
    layout.notes.push_back(fmt::format("Vardello's viewer: VIC bank 1, the sprite rows' pointers in {} screens from $4000 "
                                       "(one a row, $D018 switched between rows), 15 blocks a 1 KB; X from {}, Y from "
                                       "{}, 24 and 21 apart.",
                                       down, x, y));
}

// One value of a byte directive: "$" and hex digits, or decimal digits, either after an
// optional "+", 0-255.
std::optional<std::uint8_t> byte_value(std::string_view piece) {
    unsigned base = 10;
    if (piece.starts_with('$')) {
        base = 16;
        piece.remove_prefix(1);
    }
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (base == 10 && piece.starts_with('$')) return std::nullopt;
    if (piece.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : piece) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::vector<DataPart> hires_data_parts() {
    return {part("bitmap", 8'000, 16,
                 "the bitmap, cell by cell (8 bytes an 8 x 8 cell, 40 cells a row), bit 7 the leftmost pixel: 1 the "
                 "screen's high nybble, 0 its low nybble"),
            part("screen", 1'000, 40, "a byte a cell, row by row: its two colors")};
}

std::vector<DataPart> koala_data_parts() {
    return {part("bitmap", 8'000, 16,
                 "the bitmap, cell by cell (8 bytes a 4 x 8 cell, 40 cells a row), 4 pixels a byte, bits 7-6 the "
                 "leftmost: 00 background, 01 the screen's high nybble, 10 its low nybble, 11 color RAM"),
            part("screen", 1'000, 40, "a byte a cell, row by row: two of its colors (high, low nybble)"),
            part("colors", 1'000, 40, "color RAM, a byte a cell: its third color (low nybble)"),
            part("background", 1, 1, "the background color ($D021)")};
}

DataLayout data_source_layout(const Conversion& conversion, std::span<const std::uint8_t> data) {
    const Settings& s = conversion.settings;
    const ModeExports& facts = mode_info(s.format).exports;
    DataLayout layout;
    switch (facts.family) {
    case ModeFamily::plain_bitmap:
        if (!facts.multicolor) {
            layout.parts = hires_data_parts();
            layout.notes.push_back("Vardello's viewer: VIC bank 1 ($DD00 = $02), bitmap $6000, screen $4000 ($D018 = "
                                   "$08); $D011 = $3B, $D016 = $08.");
        } else {
            layout.parts = koala_data_parts();
            layout.notes.push_back("Vardello's viewer: VIC bank 1 ($DD00 = $02), bitmap $6000, screen $4000 ($D018 = "
                                   "$08), colors copied to $D800, background to $D021; $D011 = $3B, $D016 = $18.");
        }
        break;
    case ModeFamily::bitmap_sprites: sprite_parts(layout, facts.multicolor, data); break;
    case ModeFamily::fli_sprites:
        layout.parts.push_back(
            part("picture", data.size(), 16, "the FLI picture and its sprite grid, as Vardello's viewer reads them"));
        break;
    case ModeFamily::fli:
        if (!facts.multicolor) {
            layout.parts = {part("screens", 8'192, 40, std::string(kScreens)),
                            part("bitmap", 8'000, 16, "the hires bitmap, cell by cell"),
                            part("padding", 191, 16, "(the rest of AFLI's file)")};
        } else {
            layout.parts = {part("line_backgrounds", 256, 16, "a background color ($D021) for each line (200 used)"),
                            part("color_ram", 1'024, 40, "color RAM (1,000 used)"),
                            part("screens", 8'192, 40, std::string(kScreens)),
                            part("bitmap", 8'000, 16, "the multicolor bitmap, cell by cell")};
        }
        break;
    case ModeFamily::logo: logo_parts(layout, s); break;
    case ModeFamily::chars: chars_parts(layout, s); break;
    case ModeFamily::sprite_sheet: sheet_parts(layout, s); break;
    case ModeFamily::raced: layout.parts.push_back(part("picture", data.size(), 16, raced_data_comment(s))); break;
    case ModeFamily::supercpu:
        layout.parts = {part("bitmap", 8'000, 16, "the multicolor bitmap, cell by cell"),
                        part("screen", 1'000, 40, "the screen: bits %01 the high nybble, %10 the low"),
                        part("color_ram", 1'000, 40, "color RAM: bits %11"),
                        part("backgrounds", 8'000, 40,
                             "$D021 for each 4 x 1 cell, 40 a line, 200 lines (a badline's 40 all its one color)")};
        layout.notes.push_back("Vardello's viewer (a SuperCPU at 20 MHz): VIC bank 0, screen $0C00, bitmap $2000 "
                               "($D018 = $38), colors copied to $D800; $D011 = $3B, $D016 = $19 (x scroll 1); each "
                               "line's backgrounds from a table a cell ($4000 + 200 (cell - 1)) written to $D021 once a "
                               "phi2 cycle.");
        break;
    }
    return layout;
}

std::vector<DataPart> fit_data_parts(std::vector<DataPart> parts, std::size_t size) {
    std::vector<DataPart> fitted;
    std::size_t offset = 0;
    for (DataPart& p : parts) {
        if (offset >= size) break;
        p.size = std::min(p.size, size - offset);
        offset += p.size;
        fitted.push_back(std::move(p));
    }
    if (!fitted.empty()) fitted.back().size += size - offset;
    return fitted;
}

std::string write_data_source(const Conversion& conversion, std::span<const std::uint8_t> data, std::string_view kind,
                              AsmDialect dialect) {
    const DataDialect& d = data_tokens(dialect);
    const Settings& s = conversion.settings;
    DataLayout layout = data_source_layout(conversion, data);
    const std::vector<DataPart> parts = fit_data_parts(std::move(layout.parts), data.size());

    std::string out;
    const auto comment = [&](std::string_view text) { push_comment_line(out, d.prefix, text); };
    comment(fmt::format("{}, {} x {}: exported by Vardello for {}", mode_info(s.format).name, s.w, s.h, d.assembler));
    comment(fmt::format("Vardello layout: {}", kind.empty() ? "plain" : kind));
    comment(fmt::format("{} bytes in all, no load address:", format_thousands(data.size())));
    std::size_t offset = 0;
    for (const DataPart& p : parts) {
        comment(fmt::format("  {:<16} +{:<6} {:>6} bytes  {}", p.label, offset, format_thousands(p.size), p.comment));
        offset += p.size;
    }
    const ModeFamily family = mode_info(s.format).exports.family;
    if (family == ModeFamily::logo || family == ModeFamily::chars || family == ModeFamily::sprite_sheet)
        comment("Colors are C64 color numbers 0-15.");
    for (const std::string& note : layout.notes) comment(note);

    offset = 0;
    for (const DataPart& p : parts) {
        out += '\n';
        out += p.label;
        if (d.colon) out += ':';
        out += '\n';
        const std::span<const std::uint8_t> bytes = data.subspan(offset, p.size);
        offset += p.size;
        const std::size_t per_line = std::max<std::size_t>(1, p.per_line);
        const std::size_t run = p.group_label && p.group_size > 0 ? p.group_size : std::max<std::size_t>(1, bytes.size());
        for (std::size_t start = 0, group = 0; start < bytes.size(); start += run, ++group) {
            if (p.group_label && p.group_size > 0) out += fmt::format("    {} {} {}\n", d.prefix, *p.group_label, group);
            const std::span<const std::uint8_t> chunk = bytes.subspan(start, std::min(run, bytes.size() - start));
            for (std::size_t at = 0; at < chunk.size(); at += per_line) {
                out += "    ";
                out += d.byte;
                out += ' ';
                for (std::size_t k = at; k < std::min(at + per_line, chunk.size()); ++k)
                    out += fmt::format("{}${:02x}", k == at ? "" : ",", chunk[k]);
                out += '\n';
            }
        }
    }
    return out;
}

Result<DataSource> read_data_source(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!json::valid_utf8(text)) return std::unexpected(EngineError::message("The source isn't text."));
    constexpr std::string_view kMarker = "Vardello layout:";
    DataSource out;
    bool layout_seen = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_white_space(line);
        if (const std::size_t at = line.find(kMarker); at != std::string_view::npos) {
            if (!layout_seen) {
                layout_seen = true;
                const std::string_view kind = trim_white_space(line.substr(at + kMarker.size()));
                out.kind = kind == "plain" ? "" : std::string(kind);
            }
            continue;
        }
        if (const std::size_t cut = line.find(';'); cut != std::string_view::npos) line = line.substr(0, cut);
        if (const std::size_t cut = line.find("//"); cut != std::string_view::npos) line = line.substr(0, cut);
        line = trim_white_space(line);
        std::string_view values;
        if (line.starts_with("!byte"))
            values = line.substr(5);
        else if (line.starts_with("!by"))
            values = line.substr(3);
        else if (line.starts_with(".byte"))
            values = line.substr(5);
        else
            continue;
        std::size_t from = 0;
        while (true) {
            const std::size_t comma = values.find(',', from);
            const std::string_view piece =
                trim_white_space(values.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
            const std::optional<std::uint8_t> value = byte_value(piece);
            if (!value)
                return std::unexpected(
                    EngineError::message(fmt::format("The source has a byte Vardello can't read: {}", piece)));
            out.bytes.push_back(*value);
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
    }
    if (!layout_seen)
        return std::unexpected(
            EngineError::message("Not a Vardello assembly source (it has no \"Vardello layout\" line)."));
    return out;
}

} // namespace vardello
