/*
 * Writes and reads the JSON note of a PNG. Reading walks the chunks from just after the 8-byte
 * signature and stops at the first chunk with the keyword, at IEND, or where the bytes run out;
 * neither signature nor checksums are compared. The record description at the end serves both
 * directions.
 */
#include "export/png_note.hpp"

#include <cstring>

#include "settings/settings_json.hpp"

namespace vardello {

namespace {

// Needs at least at + 4 bytes in b; the callers' size tests see to that.
std::uint32_t big_endian_32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

} // namespace

std::string png_note_text(const Meta& note) { return json::to_json_text(note, json::Layout::compact); }

std::optional<Meta> read_png_note(std::span<const std::uint8_t> file) {
    // The signature and the smallest chunk: 4 bytes each of length, type and checksum.
    if (file.size() < 20) return std::nullopt;
    std::size_t p = 8;
    while (true) {
        // Held in 64 bits so that the sum in the next test can't wrap for a length near 4 GB.
        const std::uint64_t length = big_endian_32(file, p);
        if (p + 8 + length > file.size()) return std::nullopt;
        const auto type = file.subspan(p + 4, 4);
        const auto data = file.subspan(p + 8, static_cast<std::size_t>(length));
        // More than 8 bytes, so the zero that ends the keyword can be read at index 8; the JSON
        // starts at 9.
        if (std::memcmp(type.data(), "tEXt", 4) == 0 && data.size() > 8 &&
            std::memcmp(data.data(), kPngNoteKeyword.data(), 8) == 0 && data[8] == 0) {
            auto note = json::from_json_bytes<Meta>(data.subspan(9));
            if (!note) return std::nullopt;
            return std::move(*note);
        }
        if (std::memcmp(type.data(), "IEND", 4) == 0) return std::nullopt;
        p += 12 + static_cast<std::size_t>(length);
        if (p > file.size() || file.size() - p < 12) return std::nullopt;
    }
}

} // namespace vardello

namespace vardello::json {

const RecordDescription<Meta>& Record<Meta>::description() {
    static const Member<Meta> members[] = {
        member<&Meta::format>("format", Absent::fails),
        member<&Meta::view>("view", Absent::fails),
        member<&Meta::w>("w", Absent::fails),
        member<&Meta::h>("h", Absent::fails),
        member<&Meta::palette>("palette", Absent::fails),
        member<&Meta::bg>("bg", Absent::fails_in_array),
        member<&Meta::mixed>("mixed", Absent::fails_in_array),
        member<&Meta::reserve>("reserve", Absent::fails_in_array, Written::when_present),
        member<&Meta::clock>("clock", Absent::fails_in_array, Written::when_present),
        member<&Meta::ks>("ks", Absent::fails_in_array, Written::when_present),
        member<&Meta::sheet>("sheet", Absent::fails_in_array, Written::when_present),
        member<&Meta::chars>("chars", Absent::fails_in_array, Written::when_present),
    };
    // view after bg, reserve after sheet.
    static constexpr std::size_t order[] = {0, 2, 3, 5, 1, 4, 6, 8, 9, 10, 7, 11};
    // `order` holds indexes into `members`, so a member put in anywhere but at the end shifts the
    // ones after it.
    static const RecordDescription<Meta> d{"Meta", members, nullptr, order};
    return d;
}

} // namespace vardello::json
