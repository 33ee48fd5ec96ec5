#pragma once
// The viewer source: a C64 program written out as one assembly source for KickAssembler or
// ACME that builds the very .prg of the "C64 program" export. A header describes the memory map,
// the entry and what the code relies on; the code comes with its labels and notes, the picture's
// data as labelled byte blocks, and assertions that fail the build when an edit breaks the
// layout (a part grown into the next, a loop moved across a page, a table off its page).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "export/options.hpp"
#include "pipeline/conversion.hpp"
#include "prg/program.hpp"

namespace vardello {

// The names one export writes: labels and definitions of the code, names of the data segments,
// and the code labels left out because a data segment of that name at that address writes them.
struct ViewerNames {
    std::map<std::string, std::string, std::less<>> labels;
    std::map<std::string, std::string, std::less<>> data;
    std::set<std::string, std::less<>> hidden;
};

// The source text (pure ASCII, "\n" line ends), or a refusal: the ca65 dialect, no code label at
// the program's entry, an operand the program's own labels can't resolve. `file` is the export's
// file name as the user chose it; the build line names it and its .prg.
Result<std::string> write_viewer_source(const Conversion& conversion, const C64Program& program, AsmDialect dialect,
                                        const std::optional<std::string>& file);

ViewerNames viewer_label_names(const std::vector<ProgramSegment>& segments);

// A name every assembler takes: letters, digits and "_", not starting with a digit, apart from
// the reserved words and from `in_use` without regard to case (a "_{n}" added when needed).
// Adds the name's lower-case form to `in_use`.
std::string unique_label_name(std::set<std::string, std::less<>>& in_use, std::string_view name);
// The words no label may take besides the mnemonics, in lower case; they start the names in use.
const std::set<std::string, std::less<>>& extra_reserved_words();

// Comment lines of at most 110 bytes (a longer word stands alone), continued under the line's
// own indentation, two more after a "- " bullet.
void write_comment(std::string& out, AsmDialect dialect, std::string_view indent, std::string_view text);
// Byte lines, or one fill line for 8 or more zero bytes.
void write_byte_lines(std::string& out, AsmDialect dialect, std::span<const std::uint8_t> bytes, std::size_t per_line);
// One assertion that fails the build when `condition` holds.
std::string assert_line(AsmDialect dialect, std::string_view condition, std::string_view message);
// The text in ASCII: typographic dashes, quotes, "×" and "…" as their ASCII forms, "?" for any
// other character (and any byte that isn't UTF-8).
std::string ascii_text(std::string_view text);

} // namespace vardello
