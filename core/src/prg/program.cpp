/*
 * Turns program segments into a .prg file image and reports which memory remains free. Segments
 * are made first, code being linked on the way; link_program then sorts their pieces by address,
 * rejects overlaps and copies the bytes into one zero-filled image. Memory notes are attached to
 * the finished program afterwards, and the free-range search reads both the segments and those
 * notes.
 */
#include "prg/program.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vardello {

namespace {

constexpr std::size_t kMemorySize = 0x10000;

// The exclusive end, held in size_t because a piece that fills memory up to $FFFF ends at $10000,
// which 16 bits cannot hold.
std::size_t piece_end(const ProgramPiece& piece) { return std::size_t{piece.address} + piece.length; }

} // namespace

std::vector<std::uint8_t> basic_sys_line(std::uint16_t sys) {
    const std::string digits = fmt::format("{}", sys);
    // Points at the closing $00 $00: link, line number, SYS token and line end take 6 bytes
    // besides the digits. For sys 2061, next is $080B and the whole line is 12 bytes, so the first
    // address behind it is $080D, which is 2061 itself.
    const std::uint16_t next = static_cast<std::uint16_t>(kBasicStart + 6 + digits.size());
    std::vector<std::uint8_t> line(8 + digits.size(), 0); // ends in $00 (line end), $00 $00 (program end)
    line[0] = static_cast<std::uint8_t>(next & 0xFF);
    line[1] = static_cast<std::uint8_t>(next >> 8);
    line[2] = 10; // line number 10
    line[4] = 0x9E; // SYS
    std::copy(digits.begin(), digits.end(), line.begin() + 5);
    return line;
}

ProgramSegment basic_segment(std::uint16_t sys) {
    return {"basic", fmt::format("the BASIC line: 10 SYS {}", sys), std::nullopt, BasicBody{sys}, kBasicStart};
}

Result<ProgramSegment> code_segment(std::string note, Asm code) {
    auto bytes = asm_link(code);
    if (!bytes) return std::unexpected(bytes.error());
    // Read before code is moved into the body: braced initializers run left to right, so the
    // address member would otherwise be taken from a moved-from Asm.
    const std::uint16_t origin = code.origin;
    return ProgramSegment{"code", std::move(note), std::nullopt, CodeBody{std::move(code), std::move(*bytes)}, origin};
}

ProgramSegment data_segment(std::uint16_t address, std::string_view name, std::string_view note,
                            std::span<const std::uint8_t> bytes, std::size_t per_line) {
    return data_segment_owned(address, name, std::string(note), {bytes.begin(), bytes.end()}, per_line);
}

ProgramSegment data_segment_owned(std::uint16_t address, std::string_view name, std::string note,
                                  std::vector<std::uint8_t> bytes, std::size_t per_line) {
    return {std::string(name), std::move(note), std::nullopt, DataBody{std::move(bytes), {}, per_line}, address};
}

ProgramSegment data_segment_with_labels(ProgramSegment segment, std::vector<DataLabel> labels) {
    // get_if gives null for a BASIC or code body, which leaves the segment as it came.
    if (auto* data = std::get_if<DataBody>(&segment.body)) data->labels = std::move(labels);
    return segment;
}

// The spans borrow the segment's storage, so the segment must outlive them and its byte vectors
// must not change meanwhile.
std::vector<SegmentPiece> segment_pieces(const ProgramSegment& segment) {
    if (std::holds_alternative<BasicBody>(segment.body)) return {{segment.address, {}}};
    if (const auto* data = std::get_if<DataBody>(&segment.body)) return {{segment.address, data->bytes}};
    const auto& code = std::get<CodeBody>(segment.body);
    std::vector<SegmentPiece> pieces;
    for (const AsmPiece& p : asm_org_pieces(code.code)) {
        ensure(p.start <= p.end && p.end <= code.bytes.size(), "a code piece lies outside its linked bytes");
        pieces.push_back({p.address, std::span(code.bytes).subspan(p.start, p.end - p.start)});
    }
    return pieces;
}

std::vector<ProgramPiece> program_layout(const std::vector<ProgramSegment>& segments) {
    std::vector<ProgramPiece> layout;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const auto pieces = segment_pieces(segments[s]);
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            std::size_t length = pieces[p].bytes.size();
            // The BASIC piece carries an empty span, as its bytes are generated on demand; its
            // length has to come from the generated line, or the overlap check would see a piece
            // of size 0.
            if (const auto* basic = std::get_if<BasicBody>(&segments[s].body)) length = basic_sys_line(basic->sys).size();
            layout.push_back({length, s, p, pieces[p].address});
        }
    }
    std::stable_sort(layout.begin(), layout.end(),
                     [](const ProgramPiece& x, const ProgramPiece& y) { return x.address < y.address; });
    for (const ProgramPiece& piece : layout)
        ensure(piece_end(piece) <= kMemorySize, "a program piece reaches past $FFFF");
    return layout;
}

Result<C64Program> link_program(std::vector<ProgramSegment> segments, std::vector<std::string> facts) {
    const auto layout = program_layout(segments);
    // The layout is sorted, so testing its front covers all pieces and keeps the offsets from
    // kBasicStart below from going negative.
    if (layout.empty() || layout.front().address != kBasicStart)
        return std::unexpected(EngineError::message("a program starts at $0801"));
    // With the pieces in address order, comparing neighbours is enough to find an overlap.
    // Touching is allowed: a piece that ends at $2000 exclusive may be followed by one at $2000.
    for (std::size_t i = 0; i + 1 < layout.size(); ++i) {
        const ProgramPiece& current = layout[i];
        const ProgramPiece& next = layout[i + 1];
        if (next.address < piece_end(current))
            return std::unexpected(EngineError::message(fmt::format(
                "{} reaches ${:04X}, past {} at ${:04X}", segments[current.segment].name, piece_end(current),
                segments[next.segment].name, next.address)));
    }
    std::size_t end = kBasicStart;
    for (const ProgramPiece& piece : layout) end = std::max(end, piece_end(piece));

    // Gaps between pieces stay zero and are part of the file, since a .prg loads as one continuous
    // run.
    std::vector<std::uint8_t> prg(2 + end - kBasicStart, 0);
    prg[0] = kBasicStart & 0xFF;
    prg[1] = kBasicStart >> 8;
    for (const ProgramPiece& piece : layout) {
        const ProgramSegment& segment = segments[piece.segment];
        // The 2 skips the load address: a piece at $2000 starts at file offset $1801.
        auto target = prg.begin() + 2 + (piece.address - kBasicStart);
        if (const auto* basic = std::get_if<BasicBody>(&segment.body)) {
            const auto line = basic_sys_line(basic->sys);
            std::copy(line.begin(), line.end(), target);
        } else {
            // The vector of pieces is a temporary, but the copied span points into segment and
            // stays valid.
            const auto bytes = segment_pieces(segment).at(piece.piece).bytes;
            std::copy(bytes.begin(), bytes.end(), target);
        }
    }
    return C64Program{std::move(segments), std::move(facts), {}, {}, std::move(prg)};
}

C64Program program_with_memory_notes(C64Program program, std::vector<MemoryNote> notes, std::string depends) {
    for (const MemoryNote& note : notes) ensure(note.first <= note.last, "a memory note ends before it starts");
    program.notes = std::move(notes);
    program.depends = std::move(depends);
    return program;
}

// Marks each used address in a map of the 64 KiB, then collects the unmarked runs. Notes count
// only once program_with_memory_notes has stored them.
std::vector<FreeRange> program_free_ranges(const C64Program& program) {
    std::vector<bool> used(kMemorySize, false);
    auto mark = [&](std::size_t first, std::size_t end) {
        for (std::size_t a = first; a < std::min(end, kMemorySize); ++a) used[a] = true;
    };
    for (const ProgramPiece& piece : program_layout(program.segments)) mark(piece.address, piece_end(piece));
    // Widened before the addition, so a note that ends at $FFFF does not wrap to 0.
    for (const MemoryNote& note : program.notes) mark(note.first, std::size_t{note.last} + 1);
    mark(0xD000, 0xE000);

    std::vector<FreeRange> ranges;
    std::size_t a = 0x0200;
    while (a < kMemorySize) {
        if (used[a]) {
            ++a;
            continue;
        }
        const std::size_t first = a;
        while (a < kMemorySize && !used[a]) ++a;
        if (a - first >= 16)
            ranges.push_back({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(a - 1)});
    }
    return ranges;
}

} // namespace vardello
