#pragma once
// A generated C64 program: its segments (the BASIC start line, the code, the data), the facts
// and memory notes that describe it, and the .prg file laid out from the segments.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "prg/asm.hpp"

namespace vardello {

// Memory the program uses at run time without loading anything there (bounds inclusive).
struct MemoryNote {
    std::uint16_t first;
    std::uint16_t last;
    std::string text;
    bool operator==(const MemoryNote&) const = default;
};

// A run of a data segment's bytes with a name, for the listing.
struct DataLabel {
    std::size_t length;
    std::string name;
    bool operator==(const DataLabel&) const = default;
};

struct BasicBody {
    std::uint16_t sys; // the line's bytes come from basic_sys_line
};
struct CodeBody {
    Asm code;                         // kept whole for its listing
    std::vector<std::uint8_t> bytes;  // the linked code
};
struct DataBody {
    std::vector<std::uint8_t> bytes;
    std::vector<DataLabel> labels;    // consecutive runs from the first byte
    std::size_t per_line;             // bytes a listing line shows
};
using SegmentBody = std::variant<BasicBody, CodeBody, DataBody>;

struct ProgramSegment {
    std::string name;                 // "basic", "code", or the data's name ("screen", "bitmap")
    std::string note;                 // one line on what the segment is
    std::optional<std::string> rule;  // a placement rule its bytes must keep, for the listing
    SegmentBody body;
    std::uint16_t address;            // load address (code: of its first piece)
};

struct C64Program {
    std::vector<ProgramSegment> segments;
    std::vector<std::string> facts;   // complete sentences, in the generator's order
    std::vector<MemoryNote> notes;
    std::string depends;              // what of the program depends on the picture
    std::vector<std::uint8_t> prg;    // $01 $08, then the memory image from $0801
};

// One loaded piece of a segment at its address.
struct SegmentPiece {
    std::uint16_t address;
    std::span<const std::uint8_t> bytes; // into the segment; empty for the BASIC line
};

// One entry of a program's layout.
struct ProgramPiece {
    std::size_t length;
    std::size_t segment;
    std::size_t piece;
    std::uint16_t address;
    bool operator==(const ProgramPiece&) const = default;
};

struct FreeRange {
    std::uint16_t first;
    std::uint16_t last; // inclusive
    bool operator==(const FreeRange&) const = default;
};

inline constexpr std::uint16_t kBasicStart = 0x0801;

// The BASIC program "10 SYS {sys}" as it lies in memory from $0801.
std::vector<std::uint8_t> basic_sys_line(std::uint16_t sys);

ProgramSegment basic_segment(std::uint16_t sys);
// Links the Asm; its link error is returned unchanged.
Result<ProgramSegment> code_segment(std::string note, Asm code);
ProgramSegment data_segment(std::uint16_t address, std::string_view name, std::string_view note,
                            std::span<const std::uint8_t> bytes, std::size_t per_line);
ProgramSegment data_segment_owned(std::uint16_t address, std::string_view name, std::string note,
                                  std::vector<std::uint8_t> bytes, std::size_t per_line);
// Sets a data segment's labels; any other segment comes back unchanged.
ProgramSegment data_segment_with_labels(ProgramSegment segment, std::vector<DataLabel> labels);

// The segment's load pieces; the spans point into the segment.
std::vector<SegmentPiece> segment_pieces(const ProgramSegment& segment);
// Every piece of every segment, by address (stable: pieces at one address keep list order).
std::vector<ProgramPiece> program_layout(const std::vector<ProgramSegment>& segments);

// Lays the segments out and writes the .prg. Fails when the lowest piece is not at $0801 or two
// pieces overlap; no notes and an empty depends text yet.
Result<C64Program> link_program(std::vector<ProgramSegment> segments, std::vector<std::string> facts);
C64Program program_with_memory_notes(C64Program program, std::vector<MemoryNote> notes, std::string depends);

// Runs of at least 16 addresses from $0200 up that no piece, no memory note and no I/O ($D000-$DFFF) cover.
std::vector<FreeRange> program_free_ranges(const C64Program& program);

} // namespace vardello
