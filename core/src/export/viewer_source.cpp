/*
 * Turns a C64Program into one assembler text, appended piece by piece to a single string.
 * write_viewer_source has viewer_label_names settle the spelling of labels and data names before
 * anything is written, so the memory map, definitions, operands and assertions agree on them. It
 * then finds the entry label, writes the comment header and the definitions, and walks the layout,
 * handing code to write_code_piece and data to write_data_piece. Both dialects run through the
 * same functions and differ by the Dialect tokens and a few branches. An operand that can't be
 * resolved drops the whole text; a finished text is reduced to ASCII last.
 */
#include "export/viewer_source.hpp"

#include <algorithm>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "export/targets.hpp"
#include "prg/opcodes.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

namespace {

// The tokens in which the two assemblers differ.
struct Dialect {
    std::string_view assembler;
    std::string_view prefix;
    std::string_view byte;
    std::string_view fill;
    // The two size suffixes are glued to the mnemonic, as in "lda.zp" or "lda+1".
    std::string_view zp_suffix;
    std::string_view abs_suffix;
    // Quoted in the header's prose only; assert_line spells out the real directive itself.
    std::string_view assert_keyword;
    // Chooses the branch wherever the syntax differs in shape and not just in a token.
    bool kickass;
};

// Both tables are filled by position, and the text fields share one type, so two swapped entries
// would still compile.
constexpr Dialect kKickass{"KickAssembler", "//", ".byte", ".fill", ".zp", ".abs", ".errorif", true};
constexpr Dialect kAcme{"ACME", ";", "!byte", "!fill", "+1", "+2", "!if ... !error", false};

// Whatever isn't KickAssembler gets ACME's tokens, ca65 included; write_viewer_source refuses that
// dialect before it comes here.
const Dialect& tokens(AsmDialect dialect) { return dialect == AsmDialect::kickass ? kKickass : kAcme; }

// Changes A to Z only and ignores the locale, so bytes above 0x7F pass through as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// False for an empty text too. write_comment uses it to tell a line that holds words from one that
// holds just its indentation.
bool has_non_blank(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return !is_blank(c); });
}

// Keeps a note within its memory map entry: write_comment would start a new comment line at each
// "\n".
std::string newlines_as_spaces(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Expects a name already in lower case, since both comparisons are exact. Mnemonics count as
// reserved because an assembler would read such a label as an instruction.
bool is_reserved(std::string_view lower_name) {
    for (const OpcodeRow& row : opcode_table())
        if (row.name() == lower_name) return true;
    return extra_reserved_words().contains(lower_name);
}

// Null for an unknown mnemonic; row_has accepts that null, so the two calls can be chained without
// a test between them.
const OpcodeRow* row_of(std::string_view mnemonic) {
    for (const OpcodeRow& row : opcode_table())
        if (row.name() == mnemonic) return &row;
    return nullptr;
}

// A zero entry stands for a missing mode. BRK's own opcode is $00 and would look missing as well,
// but the calls here ask for zero-page forms only.
bool row_has(const OpcodeRow* row, AddrMode mode) {
    return row != nullptr && row->opcodes[static_cast<std::size_t>(mode)] != 0;
}

std::string label_line(const Dialect& d, std::string_view name) {
    return d.kickass ? fmt::format("{}:\n", name) : fmt::format("{}\n", name);
}

// A name without an entry is written as it stands, without the clean-up of unique_label_name.
std::string written_label(const ViewerNames& names, std::string_view name) {
    if (const auto found = names.labels.find(name); found != names.labels.end()) return found->second;
    return std::string(name);
}

// Data names have a map of their own because a segment and a code label may share a name at
// different addresses. With data "table" at $2000 and a code label "table" at $3000, the data
// stays "table" and the label becomes "table_2".
std::string written_data(const ViewerNames& names, const std::string& name) {
    if (const auto found = names.data.find(name); found != names.data.end()) return found->second;
    return name;
}

// The offset of an Off operand is kept as a 64-bit two's complement number.
std::int64_t signed_offset(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// Gives the operand without its addressing punctuation, which instruction_line adds. `wide`
// matters for plain numbers only: $12 becomes "$0012" when wide and "$12" otherwise, where the
// value is also cut to its low byte.
std::string operand_text(const ViewerNames& names, const Operand& operand, bool wide) {
    switch (operand.kind) {
    case Operand::Kind::None: return "";
    case Operand::Kind::Num:
        return wide ? fmt::format("${:04x}", operand.value) : fmt::format("${:02x}", operand.value & 0xFF);
    case Operand::Kind::Label: return written_label(names, operand.name);
    case Operand::Kind::Lo: return "<" + written_label(names, operand.name);
    case Operand::Kind::Hi: return ">" + written_label(names, operand.name);
    case Operand::Kind::Off: {
        const std::string written = written_label(names, operand.name);
        const std::int64_t k = signed_offset(operand.value);
        if (k == 0) return written;
        if (k > 0) return fmt::format("{}+{}", written, k);
        // Negated as an unsigned number, so even the lowest 64-bit value has a magnitude: for k =
        // -3 the cast gives 2^64 - 3, and its negation 3, written "name-3".
        return fmt::format("{}-{}", written, -static_cast<std::uint64_t>(k));
    }
    }
    return "";
}

// KickAssembler takes the piece's name as the title of a memory block; for ACME the name is
// dropped.
std::string origin_line(const Dialect& d, std::uint16_t address, std::string_view piece) {
    return d.kickass ? fmt::format("*= ${:04x} \"{}\"", address, piece) : fmt::format("* = ${:04x}", address);
}

// Writes one instruction so that the assembler picks the same addressing mode, and so the same
// length, as the assembled program has. A form left to the assembler's choice could be a byte
// shorter or longer and would move everything behind it in the piece.
Result<std::string> instruction_line(const Dialect& d, const ViewerNames& names, const Asm& code,
                                     const AsmInstrLine& line) {
    // Resolved even when the operand is written as a name: the number decides about "<" and the
    // size suffix below, and a failure here ends the export.
    const Result<std::uint64_t> value = asm_resolve_operand(code, line.operand);
    if (!value) return std::unexpected(value.error());
    using enum AddrMode;
    const AddrMode mode = line.mode;
    const bool wide = mode == Abs || mode == Absx || mode == Absy || mode == Ind;
    const std::string t = operand_text(names, line.operand, wide);
    std::string operand;
    switch (mode) {
    case Imp:
    case Acc: break;
    case Imm:
        // An immediate holds one byte, so an address is cut to its low one: a label at $2040 gives
        // "#<(name)", which is $40. The brackets make "<" act on the whole sum of an Off operand:
        // $20FF+1 is $2100, low byte $00. A label of 255 or less needs no cut and stays "#name".
        if ((line.operand.kind == Operand::Kind::Label && *value > 255) || line.operand.kind == Operand::Kind::Off)
            operand = fmt::format("#<({})", t);
        else
            operand = "#" + t;
        break;
    case Zp:
    case Abs: operand = t; break;
    case Zpx:
    case Absx: operand = t + ",x"; break;
    case Zpy:
    case Absy: operand = t + ",y"; break;
    case Ind: operand = "(" + t + ")"; break;
    case Indx: operand = "(" + t + ",x)"; break;
    case Indy: operand = "(" + t + "),y"; break;
    case Rel:
        // A numeric branch target is written as a distance from "*", the address of the
        // instruction itself. With origin $1000, offset $10 and target $1008 the distance is $1008
        // - $1010, written "*-8".
        if (line.operand.kind == Operand::Kind::Num) {
            const auto from = static_cast<std::int64_t>(code.origin) + static_cast<std::int64_t>(line.offset);
            const std::int64_t delta = static_cast<std::int64_t>(line.operand.value) - from;
            operand = delta >= 0 ? fmt::format("*+{}", delta) : fmt::format("*-{}", -delta);
        } else {
            operand = t;
        }
        break;
    }

    std::string_view mnemonic = line.mnemonic;
    // KickAssembler gets both as "nop" with an operand, whose addressing mode then tells them
    // apart; ACME keeps the two names but gets "asr" for "alr".
    const bool written_nop = d.kickass && (mnemonic == "dop" || mnemonic == "top");
    if (written_nop) mnemonic = "nop";
    if (!d.kickass && mnemonic == "alr") mnemonic = "asr";

    // The row that decides whether the assembler could pick a shorter form.
    const OpcodeRow* row = row_of(line.mnemonic);
    std::string_view suffix;
    if (mode == Abs || mode == Absx || mode == Absy) {
        const AddrMode short_mode = mode == Abs ? Zp : (mode == Absx ? Zpx : Zpy);
        // A written "nop" covers the modes of both dop and top, so a short form found in dop's row
        // also competes with an absolute top. Looking at top's own row alone could leave out a
        // suffix that is needed.
        if (written_nop) row = row_has(row_of("dop"), short_mode) ? row_of("dop") : row_of("top");
        // Forced only where a shorter form could win: "lda $00fb" also exists in zero page and
        // becomes "lda.abs $00fb", while "lda $00fb,y" has no zero-page form and "sta $d020"
        // doesn't fit one.
        if (*value < 256 && row_has(row, short_mode)) suffix = d.abs_suffix;
    } else if ((mode == Zp || mode == Zpx || mode == Zpy) && line.operand.kind != Operand::Kind::Num) {
        // A named zero-page operand is forced because an assembler that doesn't know the name's
        // value yet may reserve the longer absolute form. A two-digit number leaves no such doubt.
        suffix = d.zp_suffix;
    }
    if (operand.empty()) return fmt::format("    {}{}\n", mnemonic, suffix);
    return fmt::format("    {}{} {}\n", mnemonic, suffix, operand);
}

// The name of a layout piece in origin lines and overlap checks.
std::string piece_name(const ViewerNames& names, const ProgramSegment& segment, std::size_t piece) {
    // Data goes by its written label. Code split by origin lines is numbered from its second piece
    // on: "viewer", then "viewer 2".
    if (std::holds_alternative<DataBody>(segment.body)) return written_data(names, segment.name);
    if (std::holds_alternative<CodeBody>(segment.body) && piece > 0) return fmt::format("{} {}", segment.name, piece + 1);
    return segment.name;
}

// Writes a data segment as note, label, optional page assertion and bytes. The parts in `labels`
// carry lengths and no offsets, so their order must be the order of the bytes.
void write_data_piece(std::string& out, const Dialect& d, AsmDialect dialect, const ViewerNames& names,
                      const ProgramSegment& segment, const DataBody& data) {
    const std::string name = written_data(names, segment.name);
    write_comment(out, dialect, "", segment.note);
    out += label_line(d, name);
    // A low byte of zero means that the block starts on a page boundary; the segment's rule is the
    // message shown when it no longer does.
    if (segment.rule) out += "    " + assert_line(dialect, fmt::format("(<{}) != 0", name), *segment.rule) + "\n";
    const std::span<const std::uint8_t> bytes(data.bytes);
    std::size_t at = 0;
    for (const DataLabel& part : data.labels) {
        write_comment(out, dialect, "    ", part.name);
        // Cut to what is left, so part lengths that add up to too much can't read past the end:
        // with 10 bytes, parts of 4 and 8 write 4 and 6.
        const std::size_t n = std::min(part.length, bytes.size() - at);
        write_byte_lines(out, dialect, bytes.subspan(at, n), data.per_line);
        at += n;
    }
    // Bytes behind the last part follow without a heading; a segment with no parts is written here
    // as a whole.
    if (at < bytes.size()) write_byte_lines(out, dialect, bytes.subspan(at), data.per_line);
}

// Writes one piece of a code segment, the lines between two origin lines. It goes through the full
// listing each time and skips the other pieces, so the count here must agree with the piece
// numbers of program_layout. On an error `out` keeps the text written so far, and the caller
// discards it.
Result<std::monostate> write_code_piece(std::string& out, const Dialect& d, AsmDialect dialect,
                                        const ViewerNames& names, const CodeBody& body, std::size_t piece) {
    const Asm& code = body.code;
    // Remembers what was written last, so that a comment gets a blank line before it after code,
    // but not at the start of a piece or below a label or another comment.
    enum class Last { none, label_or_comment, other } last = Last::none;
    std::size_t current = 0;
    for (const AsmLine& line : code.lines) {
        // An origin line only moves the count on; write_viewer_source writes the "*=" line from
        // the layout. What comes before the first one is piece 0.
        if (std::holds_alternative<AsmOrgLine>(line)) {
            ++current;
            continue;
        }
        if (current != piece) continue;
        if (const auto* label = std::get_if<AsmLabelLine>(&line)) {
            // The data segment at this address writes the label, and a second one here would
            // define the name twice.
            if (names.hidden.contains(label->name)) continue;
            out += label_line(d, written_label(names, label->name));
            last = Last::label_or_comment;
        } else if (std::holds_alternative<AsmSetLine>(line)) {
            // Nothing is written here, as the definitions already stand ahead of the code. The
            // line still counts as code for the spacing of the next comment.
            last = Last::other;
        } else if (const auto* ins = std::get_if<AsmInstrLine>(&line)) {
            Result<std::string> text = instruction_line(d, names, code, *ins);
            if (!text) return std::unexpected(text.error());
            out += *text;
            last = Last::other;
        } else if (const auto* bytes = std::get_if<AsmBytesLine>(&line)) {
            // A raw byte line holds just a range; the values come from the assembled body, so the
            // range has to lie inside it.
            ensure(bytes->offset + bytes->length <= body.bytes.size(), "a listing line points past the code");
            write_byte_lines(out, dialect, std::span(body.bytes).subspan(bytes->offset, bytes->length), bytes->per_line);
            last = Last::other;
        } else if (const auto* exprs = std::get_if<AsmByteExprsLine>(&line)) {
            for (std::size_t i = 0; i < exprs->exprs.size(); i += 8) {
                std::string items;
                for (std::size_t k = i; k < std::min(i + 8, exprs->exprs.size()); ++k) {
                    const Operand& e = exprs->exprs[k];
                    if (!items.empty()) items += ',';
                    // Numbers and the "<" and ">" forms are one byte as written. A label or an
                    // offset may be a full address and is cut: a label at $1234 gives "<(name)",
                    // which is $34.
                    const bool plain = e.kind == Operand::Kind::Num || e.kind == Operand::Kind::Lo ||
                                       e.kind == Operand::Kind::Hi;
                    items += plain ? operand_text(names, e, false) : "<(" + operand_text(names, e, false) + ")";
                }
                out += fmt::format("    {} {}\n", d.byte, items);
            }
            last = Last::other;
        } else if (const auto* align = std::get_if<AsmAlignLine>(&line)) {
            // KickAssembler takes the alignment itself, ACME a mask and the value wanted under it:
            // 256 becomes "$100" for one and "$ff, 0" for the other, with zeros as filling. The
            // mask form needs a power of two.
            out += d.kickass ? fmt::format("    .align ${:x}\n", align->alignment)
                             : fmt::format("    !align ${:x}, 0, 0\n", align->alignment - 1);
            last = Last::other;
        } else if (const auto* comment = std::get_if<AsmCommentLine>(&line)) {
            if (last == Last::other) out += "\n";
            write_comment(out, dialect, "    ", comment->text);
            last = Last::label_or_comment;
        } else if (const auto* branch = std::get_if<AsmBranchPageLine>(&line)) {
            // Compares the page of the branch target with the page at this very spot, so the line
            // must stay directly behind its branch. Kind 1 looks at the byte before "*", the
            // others at "*" itself: for a loop at $10F0 whose branch ends at $10FF, "*" is $1100,
            // so kind 1 passes and the others fail.
            out += "    " +
                   assert_line(dialect,
                               fmt::format("(>{}) != (>({}))", written_label(names, branch->label),
                                           branch->kind == 1 ? "*-1" : "*"),
                               branch->text) +
                   "\n";
            last = Last::other;
        } else if (const auto* table = std::get_if<AsmTablePageLine>(&line)) {
            // Fails unless the table starts on a page boundary, where the low byte of its address
            // is zero.
            out += "    " + assert_line(dialect, fmt::format("(<{}) != 0", written_label(names, table->label)), table->text) +
                   "\n";
            last = Last::other;
        }
    }
    return std::monostate{};
}

// "viewer.asm" and "viewer.prg", or the file option's last part and its stem's .prg.
std::pair<std::string, std::string> build_names(const std::optional<std::string>& file) {
    std::string name;
    if (file) {
        // A control character in a name could end the comment for an assembler.
        std::string cleaned = *file;
        for (char& c : cleaned)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        // Either kind of slash ends a folder, whatever the system. A path that ends in one leaves
        // an empty name and falls to the default below.
        const std::size_t cut = cleaned.find_last_of("/\\");
        name = cut == std::string::npos ? cleaned : cleaned.substr(cut + 1);
    }
    if (name.empty()) name = "viewer.asm";
    std::string stem = name;
    // The ending is matched in any case and replaced, while another ending is kept: "Pic.ASM"
    // gives "Pic.prg", but "pic.s" gives "pic.s.prg".
    if (name.size() >= 4 && lower(std::string_view(name).substr(name.size() - 4)) == ".asm") stem.resize(name.size() - 4);
    std::string prg = stem + ".prg";
    // Quotes a name that contains a space, so that the shell takes it as one argument of the build
    // line.
    const auto quoted = [](std::string text) {
        return text.find(' ') == std::string::npos ? text : fmt::format("\"{}\"", text);
    };
    return {quoted(std::move(name)), quoted(std::move(prg))};
}

// Timing is recognised by the opening words of the listing's comments, in exactly this spelling.
// Rewording such a comment in the code therefore changes what the header tells the reader.
bool has_timed_code(const C64Program& program) {
    for (const ProgramSegment& segment : program.segments) {
        const auto* code = std::get_if<CodeBody>(&segment.body);
        if (code == nullptr) continue;
        for (const AsmLine& line : code->code.lines)
            if (const auto* c = std::get_if<AsmCommentLine>(&line))
                if (c->text.starts_with("cycle-exact") || c->text.starts_with("timed")) return true;
    }
    return false;
}

} // namespace

// Entries must be in lower case, because names are lowered before they are looked up. "basic_next"
// is here because the ACME form of the BASIC line defines it as a label of its own. The
// std::less<> comparator allows a lookup by string_view without building a string.
const std::set<std::string, std::less<>>& extra_reserved_words() {
    static const std::set<std::string, std::less<>> words = {
        "a",    "x",    "y",    "ahx", "sha", "asr", "anc2", "axs",   "dcm",          "ins",           "isb",
        "las",  "lae",  "lds",  "lxa", "sbc2", "shx", "shy", "tas",   "shs",          "xaa",           "ane",
        "aso",  "rln",  "lse",  "rrd", "aax", "jam", "kil",  "hlt",   "skb",          "skw",           "bra",
        "true", "false", "pi",  "e",   "basicupstart", "basicupstart2", "basic_next"};
    return words;
}

// Cleans the name first and makes it unique second: "Loop 1" becomes "Loop_1", "2nd" becomes
// "_2nd" and "LDA" becomes "LDA_". The result keeps its capitals, and only the comparison ignores
// them.
std::string unique_label_name(std::set<std::string, std::less<>>& in_use, std::string_view name) {
    std::string base;
    for (const char c : name) {
        // One "_" a character: the continuation bytes of a UTF-8 sequence add nothing.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        base += ok ? c : '_';
    }
    // Covers a name that came out empty as well, which turns into "_".
    if (base.empty() || (base[0] >= '0' && base[0] <= '9')) base.insert(base.begin(), '_');
    // Mnemonics aren't part of `in_use`, so they have to be caught here.
    if (is_reserved(lower(base))) base += '_';
    std::string candidate = base;
    // Counting starts at 2 for the second holder of a name: with "loop" and "loop_2" taken, "Loop"
    // becomes "Loop_3".
    for (std::uint64_t n = 2; in_use.contains(lower(candidate)); ++n) candidate = fmt::format("{}_{}", base, n);
    in_use.insert(lower(candidate));
    return candidate;
}

// Names data segments in a first pass and code labels in a second. The order matters: data gets
// first pick of the plain names, and the second pass needs the data addresses to see which labels
// coincide with a segment.
ViewerNames viewer_label_names(const std::vector<ProgramSegment>& segments) {
    ViewerNames names;
    // A copy of the reserved words, which grows with each name given out.
    std::set<std::string, std::less<>> in_use = extra_reserved_words();
    std::map<std::string, std::uint16_t, std::less<>> data_address;
    for (const ProgramSegment& segment : segments) {
        if (!std::holds_alternative<DataBody>(segment.body)) continue;
        names.data[segment.name] = unique_label_name(in_use, segment.name);
        data_address[segment.name] = segment.address;
    }
    for (const ProgramSegment& segment : segments) {
        const auto* code = std::get_if<CodeBody>(&segment.body);
        if (code == nullptr) continue;
        for (const AsmLine& line : code->code.lines) {
            std::string_view name;
            bool is_label = false;
            if (const auto* label = std::get_if<AsmLabelLine>(&line)) {
                name = label->name;
                is_label = true;
            } else if (const auto* set = std::get_if<AsmSetLine>(&line)) {
                name = set->name;
            } else {
                continue;
            }
            // A name is settled at its first appearance and keeps that spelling for later lines.
            if (names.labels.contains(name)) continue;
            if (is_label) {
                const auto data = data_address.find(name);
                const auto address = code->code.labels.find(name);
                // Same name and same address mean the same place: the label "bitmap" at $2000 over
                // a data segment "bitmap" at $2000 borrows the data's spelling and is hidden. At
                // another address it gets a spelling of its own. Definitions never take this path,
                // since they write no label.
                if (data != data_address.end() && address != code->code.labels.end() && address->second == data->second) {
                    names.labels.emplace(std::string(name), names.data.find(name)->second);
                    // Kept under the original name, because write_code_piece asks before it
                    // translates.
                    names.hidden.emplace(name);
                    continue;
                }
            }
            names.labels.emplace(std::string(name), unique_label_name(in_use, name));
        }
    }
    return names;
}

// Wraps text greedily, word by word, and treats each "\n" as the start of a new paragraph with its
// own indentation. An empty text still writes one line with the bare comment sign.
void write_comment(std::string& out, AsmDialect dialect, std::string_view indent, std::string_view text) {
    constexpr std::size_t kWidth = 110;
    const std::string_view prefix = tokens(dialect).prefix;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::size_t lead = 0;
        while (lead < line.size() && is_blank(line[lead])) ++lead;
        // Leading tabs and other blanks become one space each.
        const std::string pad(lead, ' ');
        const std::string_view body = line.substr(lead);
        // Text under a bullet lines up with the words behind the "- ".
        const std::string continuation = body.starts_with("- ") ? pad + "  " : pad;
        std::string cur = pad;
        std::size_t from = 0;
        while (true) {
            // Splits at single spaces, so a run of them yields empty words that put the spaces
            // back. The padded columns of the memory map survive through this.
            const std::size_t space = body.find(' ', from);
            const std::string_view word = body.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from);
            // Breaks only when the line already holds a word; otherwise a word longer than the
            // width would push out empty lines and never be placed.
            if (has_non_blank(cur) && cur.size() + word.size() + indent.size() > kWidth) {
                out += fmt::format("{}{} {}\n", indent, prefix, cur);
                cur = continuation;
            }
            if (has_non_blank(cur)) cur += ' ';
            cur += word;
            if (space == std::string_view::npos) break;
            from = space + 1;
        }
        out += fmt::format("{}{}{}{}\n", indent, prefix, cur.empty() ? "" : " ", cur);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// An empty span writes nothing. Zeros are folded only when the whole span is zero, so a long run
// of them inside mixed data is still listed.
void write_byte_lines(std::string& out, AsmDialect dialect, std::span<const std::uint8_t> bytes, std::size_t per_line) {
    const Dialect& d = tokens(dialect);
    if (bytes.size() >= 8 && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
        out += fmt::format("    {} {}, 0\n", d.fill, bytes.size());
        return;
    }
    // Lines of at most 20 values.
    std::size_t n = 16;
    // Keeps the data's own row length where it fits. Up to 20 is used as it is, and an even 22 to
    // 40 is halved so that two lines make one row, as 40 gives 20. Anything else, such as 0, 21 or
    // 64, falls back to 16.
    if (per_line >= 1 && per_line <= 20)
        n = per_line;
    else if (per_line % 2 == 0 && per_line >= 22 && per_line <= 40)
        n = per_line / 2;
    for (std::size_t at = 0; at < bytes.size(); at += n) {
        out += "    ";
        out += d.byte;
        out += ' ';
        for (std::size_t k = at; k < std::min(at + n, bytes.size()); ++k)
            out += fmt::format("{}${:02x}", k == at ? "" : ",", bytes[k]);
        out += '\n';
    }
}

// The condition describes the broken state, not the wanted one: the build stops when it is true.
// Quotes and line breaks in the message are replaced because they would end the quoted string
// early. The doubled braces are fmt's escape for single ones.
std::string assert_line(AsmDialect dialect, std::string_view condition, std::string_view message) {
    std::string m(message);
    std::replace(m.begin(), m.end(), '"', '\'');
    std::replace(m.begin(), m.end(), '\n', ' ');
    if (dialect == AsmDialect::kickass) return fmt::format(".errorif {}, \"{}\"", condition, m);
    return fmt::format("!if {} {{ !error \"{}\" }}", condition, m);
}

// Decodes UTF-8 by hand. For "×", bytes C3 97, the lead gives 3 and the next byte 0x17, so the
// code point is 3 * 64 + 0x17 = 0xD7, written "x". The result can be longer or shorter than the
// input, since "…" becomes three dots and an unknown character a single "?".
std::string ascii_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // One UTF-8 sequence; a broken one is one "?" a byte.
        const std::size_t len = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        char32_t cp = len == 4 ? b & 0x07 : len == 3 ? b & 0x0F : b & 0x1F;
        // The length is tested before any following byte is read, which keeps the loop inside the
        // text when a sequence is cut off at its end.
        bool valid = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            out += '?';
            // Moves on by one byte only, so what follows a broken lead is looked at afresh: E2
            // followed by "A" gives "?A", and the letter isn't lost.
            ++i;
            continue;
        }
        i += len;
        switch (cp) {
        case 0x00B7:
        case 0x2013:
        case 0x2014: out += '-'; break;
        case 0x00D7: out += 'x'; break;
        case 0x2018:
        case 0x2019: out += '\''; break;
        case 0x201C:
        case 0x201D: out += '"'; break;
        case 0x2026: out += "..."; break;
        case 0x25B8: out += '>'; break;
        default: out += '?'; break;
        }
    }
    return out;
}

// Builds the header, the definitions and the pieces in that order. The checks that need no text,
// the dialect and the entry label, come first.
Result<std::string> write_viewer_source(const Conversion& conversion, const C64Program& program, AsmDialect dialect,
                                        const std::optional<std::string>& file) {
    if (dialect == AsmDialect::ca65)
        return std::unexpected(EngineError::message(
            "The viewer source is for KickAssembler or ACME: the assemblers it is checked with, byte for byte (64tass "
            "and ca65 aren't)."));
    const Dialect& d = tokens(dialect);
    const ViewerNames names = viewer_label_names(program.segments);
    const std::vector<ProgramPiece> layout = program_layout(program.segments);
    const auto [source_name, prg_name] = build_names(file);
    // One code segment that asks for documented opcodes is enough to restrict the whole source, as
    // the processor directive is written once.
    bool documented_only = false;
    for (const ProgramSegment& segment : program.segments)
        if (const auto* code = std::get_if<CodeBody>(&segment.body)) documented_only |= code->code.documented_only;

    // The entry: the BASIC line's SYS, and the first code label at that address.
    std::uint16_t entry = 0x080D;
    for (const ProgramSegment& segment : program.segments)
        if (const auto* basic = std::get_if<BasicBody>(&segment.body)) {
            entry = basic->sys;
            break;
        }
    std::optional<std::string> entry_label;
    for (const ProgramSegment& segment : program.segments) {
        const auto* code = std::get_if<CodeBody>(&segment.body);
        if (code == nullptr || entry_label) continue;
        for (const AsmLine& line : code->code.lines) {
            const auto* label = std::get_if<AsmLabelLine>(&line);
            if (label == nullptr) continue;
            // The label's address comes from the assembled code. The first match in segment order
            // wins, even a hidden one, whose written name is then the data's.
            const auto at = code->code.labels.find(label->name);
            if (at != code->code.labels.end() && at->second == entry) {
                entry_label = written_label(names, label->name);
                break;
            }
        }
    }
    // The BASIC line and ACME's closing assertion both name this label, so there is nothing useful
    // to write without it.
    if (!entry_label)
        return std::unexpected(EngineError::message(fmt::format("no label at the program's start (${:04X})", entry)));

    const Settings& s = conversion.settings;
    std::string out;
    const std::string blank = fmt::format("{}\n", d.prefix);
    const auto comment = [&](std::string_view text) { write_comment(out, dialect, "", text); };
    comment(fmt::format("{}, {} x {}: Vardello viewer source for {}", mode_info(s.format).name, s.w, s.h, d.assembler));
    comment("The viewer of Vardello's \"C64 program\" export as source: assembled unchanged, it builds the same .prg, "
            "byte for byte.");
    out += blank;
    comment(fmt::format("Machine: {}", prg_target(conversion).description));
    out += blank;
    comment(d.kickass ? fmt::format("Build: java -jar KickAss.jar {} -o {}", source_name, prg_name)
                      : fmt::format("Build: acme -f cbm -o {} --strict-segments {}", prg_name, source_name));
    if (!program.depends.empty()) {
        out += blank;
        comment(fmt::format("Per picture: {}.", program.depends));
    }
    out += blank;
    out += fmt::format("{} Memory map, loaded (each part at its fixed address; zeros between):\n", d.prefix);
    for (const ProgramPiece& piece : layout) {
        const ProgramSegment& segment = program.segments.at(piece.segment);
        const bool data = std::holds_alternative<DataBody>(segment.body);
        std::string note = segment.note;
        // A later piece of split code is described by the name of its own origin line, because the
        // segment's note belongs to the first piece.
        if (const auto* code = std::get_if<CodeBody>(&segment.body); code != nullptr && piece.piece > 0)
            note = asm_org_pieces(code->code).at(piece.piece).name;
        // The end is inclusive: 12 bytes from $0801 end at $080C. An empty piece shows its start
        // twice, where subtracting one would put the end before it.
        const std::size_t end = piece.address + (piece.length == 0 ? 0 : piece.length - 1);
        comment(fmt::format("  ${:04X}-${:04X}  {:<14} {}", piece.address, end,
                            data ? written_data(names, segment.name) : segment.name, newlines_as_spaces(note)));
    }
    if (!program.notes.empty()) {
        out += fmt::format("{} Written at run time:\n", d.prefix);
        std::vector<MemoryNote> notes = program.notes;
        // Sorted by all three fields, so the list reads the same whatever order the notes were
        // added in.
        std::sort(notes.begin(), notes.end(), [](const MemoryNote& a, const MemoryNote& b) {
            return std::tie(a.first, a.last, a.text) < std::tie(b.first, b.last, b.text);
        });
        for (const MemoryNote& note : notes)
            comment(fmt::format("  ${:04X}-${:04X}  {}", note.first, note.last, newlines_as_spaces(note.text)));
    }
    std::string ranges;
    for (const FreeRange& range : program_free_ranges(program))
        ranges += fmt::format("{}${:04X}-${:04X}", ranges.empty() ? "" : ", ", range.first, range.last);
    comment(fmt::format("Free RAM (with $01 = $35: RAM under BASIC and the KERNAL; I/O at $D000-$DFFF; zero page "
                        "below): {}.",
                        ranges));
    out += blank;
    comment(fmt::format("Entry: {} (${:04X}), from the BASIC line: LOAD and RUN the .prg.", *entry_label, entry));
    out += blank;
    out += fmt::format("{} What it uses and assumes:\n", d.prefix);
    for (const std::string& fact : program.facts) comment(fmt::format("  - {}", fact));
    out += blank;
    const std::string sizes = fmt::format("Operand sizes are forced ({}, {}) where the assembler could choose another.",
                                          d.abs_suffix, d.zp_suffix);
    // The advice depends on the listing's timing comments, so a program without them gets the
    // shorter text about parts growing into each other.
    if (has_timed_code(program))
        comment(fmt::format("Code marked cycle-exact counts cycles, and code marked timed must land on its raster lines: "
                            "don't edit it, or move it across a page. The {} lines fail the build when an edit breaks "
                            "what the program needs (a part grown into the next, a loop moved across a page, a table "
                            "moved off its page's start). {}",
                            d.assert_keyword, sizes));
    else
        comment(fmt::format("Nothing is timed. The {} lines fail the build when a part grows into the next. {}",
                            d.assert_keyword, sizes));

    // The code part.
    out += "\n";
    // With documented opcodes only, the chosen instruction set makes the assembler itself reject
    // an undocumented one that an edit brings in.
    if (d.kickass)
        out += documented_only
                   ? ".cpu _6502NoIllegals   // documented opcodes only: a 65816 runs the others as other instructions\n"
                   : ".cpu _6502\n";
    else
        out += documented_only
                   ? "    !cpu 6502   ; documented opcodes only: a 65816 runs the others as other instructions\n"
                   : "    !cpu 6510\n";
    // Definitions are collected from the code segments and written ahead of the first piece, so
    // their values are known before an instruction uses them.
    std::string definitions;
    for (const ProgramSegment& segment : program.segments)
        if (const auto* code = std::get_if<CodeBody>(&segment.body))
            for (const AsmLine& line : code->code.lines)
                if (const auto* set = std::get_if<AsmSetLine>(&line)) {
                    const std::string value =
                        set->value < 256 ? fmt::format("${:02x}", set->value) : fmt::format("${:x}", set->value);
                    const std::string name = written_label(names, set->name);
                    definitions += d.kickass ? fmt::format(".label {} = {}\n", name, value)
                                             : fmt::format("{} = {}\n", name, value);
                }
    if (!definitions.empty()) out += "\n" + definitions;

    // Each piece gets its origin line, its content and then a guard against the piece that
    // follows.
    for (std::size_t p = 0; p < layout.size(); ++p) {
        const ProgramPiece& piece = layout[p];
        const ProgramSegment& segment = program.segments.at(piece.segment);
        out += "\n" + origin_line(d, piece.address, piece_name(names, segment, piece.piece)) + "\n";
        // KickAssembler's macro builds the BASIC line from the label. For ACME it is spelled out:
        // the link to the next line, line number 10, the SYS token, the address as decimal digits
        // and a zero that ends the line. The zero word at basic_next ends the BASIC program.
        if (const auto* basic = std::get_if<BasicBody>(&segment.body)) {
            if (d.kickass)
                out += fmt::format("    BasicUpstart({})   // 10 SYS {}\n", *entry_label, basic->sys);
            else
                out += fmt::format("    !word basic_next   ; 10 SYS {}\n    !word 10\n    !byte $9e\n    !text \"{}\"\n"
                                   "    !byte 0\nbasic_next\n    !word 0\n",
                                   basic->sys, basic->sys);
        } else if (const auto* data = std::get_if<DataBody>(&segment.body)) {
            write_data_piece(out, d, dialect, names, segment, *data);
        } else if (const auto* code = std::get_if<CodeBody>(&segment.body)) {
            if (auto written = write_code_piece(out, d, dialect, names, *code, piece.piece); !written)
                return std::unexpected(written.error());
        }
        if (p + 1 < layout.size()) {
            const ProgramPiece& next = layout[p + 1];
            const ProgramSegment& next_segment = program.segments.at(next.segment);
            const std::string next_name = std::holds_alternative<DataBody>(next_segment.body)
                                              ? written_data(names, next_segment.name)
                                              : next_segment.name;
            // Behind a piece "*" is one past its last byte, so reaching the next address exactly
            // is allowed. With the next piece at $2000, a last byte at $1FFF passes, and one byte
            // more makes "*" $2001 and fails. The last piece has no neighbour to check.
            out += assert_line(dialect, fmt::format("* > ${:04x}", next.address),
                               fmt::format("{} runs into {} at ${:04X}", piece_name(names, segment, piece.piece),
                                           next_name, next.address)) +
                   "\n";
        }
    }
    // ACME's SYS digits are plain text and don't follow the label when an edit moves it, so the
    // address is compared here. KickAssembler needs no such line, as its macro takes the label
    // itself.
    if (!d.kickass) {
        out += "\n";
        out += assert_line(dialect, fmt::format("{} != ${:04x}", *entry_label, entry),
                           fmt::format("the BASIC line's SYS {} must be {}'s address", entry, *entry_label)) +
               "\n";
    }
    // Done once over the whole text, because segment names, notes and facts may carry characters
    // outside ASCII. Names from unique_label_name are ASCII already and pass unchanged.
    return ascii_text(out);
}

} // namespace vardello
