/*
 * Writes a picture's data as assembly text and reads the bytes back out of such text. The writer
 * takes the layout from the mode's family, fits its parts to the real data size, then lists them
 * in a comment header and again as labelled byte directives. The reader ignores labels and parts:
 * it collects the directives' values in file order and takes the kind from the layout line, which
 * is the one header line it depends on.
 */
#include "export/data_source.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/thousands.hpp"
#include "base/white_space.hpp"
#include "export/family_exports.hpp"
#include "json/utf8.hpp"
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
    // A dialect that is neither KickAssembler nor ACME gets the shared 64tass / ca65 tokens.
    return dialect == AsmDialect::kickass ? kick : dialect == AsmDialect::acme ? acme : ca65;
}

void push_comment_line(std::string& out, std::string_view prefix, std::string_view text) {
    out += prefix;
    // Empty text gives the bare prefix, without a trailing space.
    if (!text.empty()) {
        out += ' ';
        out += text;
    }
    out += '\n';
}

// One value of a byte directive: "$" and hex digits, or decimal digits, either after an
// optional "+", 0-255.
std::optional<std::uint8_t> byte_value(std::string_view piece) {
    unsigned base = 10;
    if (piece.starts_with('$')) {
        base = 16;
        piece.remove_prefix(1);
    }
    // The sign is taken off after the "$", so "$+10" reads as 16 while "+$10" is refused.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (base == 10 && piece.starts_with('$')) return std::nullopt;
    // Catches an empty piece as well as a lone "$" or "+".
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
        // Tested after each digit, so the value is at most 255 before the next one and can't
        // overflow: 255 * 16 + 15 is 4,095. Leading zeros are harmless.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::vector<DataPart> fit_data_parts(std::vector<DataPart> parts, std::size_t size) {
    std::vector<DataPart> fitted;
    std::size_t offset = 0;
    for (DataPart& p : parts) {
        // For parts of 8,000 and 1,000 bytes, a size of 8,500 gives 8,000 and 500, and a size of
        // 8,000 drops the second part.
        if (offset >= size) break;
        p.size = std::min(p.size, size - offset);
        offset += p.size;
        fitted.push_back(std::move(p));
    }
    // Data longer than the layout goes to the last part: 9,010 bytes give 8,000 and 1,010. After a
    // cut, the amount added is 0.
    if (!fitted.empty()) fitted.back().size += size - offset;
    return fitted;
}

std::string write_data_source(const Conversion& conversion, std::span<const std::uint8_t> data, std::string_view kind,
                              AsmDialect dialect) {
    const DataDialect& d = data_tokens(dialect);
    const Settings& s = conversion.settings;
    DataLayout layout = family_exports(mode_info(s.format).exports.family).source_layout(s, data);
    const std::vector<DataPart> parts = fit_data_parts(std::move(layout.parts), data.size());

    std::string out;
    const auto comment = [&](std::string_view text) { push_comment_line(out, d.prefix, text); };
    comment(fmt::format("{}, {} x {}: exported by Vardello for {}", mode_info(s.format).name, s.w, s.h, d.assembler));
    // An empty kind is written as "plain", which the reader turns back into an empty one.
    comment(fmt::format("Vardello layout: {}", kind.empty() ? "plain" : kind));
    comment(fmt::format("{} bytes in all, no load address:", format_thousands(data.size())));
    std::size_t offset = 0;
    for (const DataPart& p : parts) {
        comment(fmt::format("  {:<16} +{:<6} {:>6} bytes  {}", p.label, offset, format_thousands(p.size), p.comment));
        offset += p.size;
    }
    for (const std::string& note : layout.notes) comment(note);

    // The header used up the offset; the second pass counts again from 0 so that its slices match
    // the offsets listed above.
    offset = 0;
    for (const DataPart& p : parts) {
        out += '\n';
        out += p.label;
        if (d.colon) out += ':';
        out += '\n';
        // Stays within the data because the fitted sizes add up to no more than its length.
        const std::span<const std::uint8_t> bytes = data.subspan(offset, p.size);
        offset += p.size;
        // At least 1, or the line loop below would never advance.
        const std::size_t per_line = std::max<std::size_t>(1, p.per_line);
        // A part without groups is a single run of all its bytes. With groups of 8, a 20-byte part
        // gives groups 0, 1 and 2, the last with 4 bytes.
        const std::size_t run = p.group_label && p.group_size > 0 ? p.group_size : std::max<std::size_t>(1, bytes.size());
        for (std::size_t start = 0, group = 0; start < bytes.size(); start += run, ++group) {
            if (p.group_label && p.group_size > 0) out += fmt::format("    {} {} {}\n", d.prefix, *p.group_label, group);
            const std::span<const std::uint8_t> chunk = bytes.subspan(start, std::min(run, bytes.size() - start));
            // Lines start afresh in each group, so a directive line never spans two groups.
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
    // The bound includes the end of the text, so a last line without a line break is read as well;
    // the jump to size + 1 then ends the loop.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_white_space(line);
        // Looked for before comments are cut, since the writer puts the marker inside one. The
        // first such line sets the kind; later ones are skipped.
        if (const std::size_t at = line.find(kMarker); at != std::string_view::npos) {
            if (!layout_seen) {
                layout_seen = true;
                const std::string_view kind = trim_white_space(line.substr(at + kMarker.size()));
                out.kind = kind == "plain" ? "" : std::string(kind);
            }
            continue;
        }
        // Both comment signs are cut whichever dialect wrote the file, as the reader isn't told
        // the dialect.
        if (const std::size_t cut = line.find(';'); cut != std::string_view::npos) line = line.substr(0, cut);
        if (const std::size_t cut = line.find("//"); cut != std::string_view::npos) line = line.substr(0, cut);
        line = trim_white_space(line);
        std::string_view values;
        // The longer "!byte" is tested before "!by", which would match it too and leave "te" in
        // front of the values. The directive must open the line, so labels and other statements
        // are passed over.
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
            // One unreadable value fails the whole read. An empty piece counts as one, so a
            // trailing comma or a directive without values is an error.
            if (!value)
                return std::unexpected(
                    EngineError::message(fmt::format("The source has a byte Vardello can't read: {}", piece)));
            out.bytes.push_back(*value);
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
    }
    // Tested after the whole text is read, so a bad byte is reported ahead of a missing layout
    // line.
    if (!layout_seen)
        return std::unexpected(
            EngineError::message("Not a Vardello assembly source (it has no \"Vardello layout\" line)."));
    return out;
}

} // namespace vardello
