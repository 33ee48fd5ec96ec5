#pragma once
// Hand-made font files for the name reader: a header, a table directory and a name table, and
// nothing a font would need to be drawn.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vardello::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

inline Bytes utf16be(std::u16string_view text) {
    Bytes b;
    for (const char16_t c : text) put16(b, c);
    return b;
}

inline Bytes latin(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct NameRecord {
    std::uint16_t platform;
    std::uint16_t encoding;
    std::uint16_t language;
    std::uint16_t name_id;
    Bytes text;
};

// A Windows record in US English.
inline NameRecord windows_name(std::uint16_t id, std::u16string_view text, std::uint16_t language = 0x0409) {
    return {3, 1, language, id, utf16be(text)};
}

// A name table of format 0; `extra_count` more records are claimed than are there.
inline Bytes name_table(const std::vector<NameRecord>& records, std::uint16_t extra_count = 0) {
    Bytes b;
    put16(b, 0);
    put16(b, static_cast<std::uint32_t>(records.size() + extra_count));
    put16(b, static_cast<std::uint32_t>(6 + 12 * records.size()));
    Bytes storage;
    for (const NameRecord& r : records) {
        put16(b, r.platform);
        put16(b, r.encoding);
        put16(b, r.language);
        put16(b, r.name_id);
        put16(b, static_cast<std::uint32_t>(r.text.size()));
        put16(b, static_cast<std::uint32_t>(storage.size()));
        storage.insert(storage.end(), r.text.begin(), r.text.end());
    }
    b.insert(b.end(), storage.begin(), storage.end());
    return b;
}

inline Bytes family_table(std::u16string_view family, std::u16string_view style = u"Regular") {
    return name_table({windows_name(1, family), windows_name(2, style)});
}

// A face's table directory at `at` in the file, with `records` table records of which the one
// numbered `name_record` is the name table (which follows the directory); `claimed` is the
// table count the header states.
inline Bytes face_directory(std::size_t at, const Bytes& name, std::uint32_t records = 1, std::uint32_t name_record = 0,
                            std::uint32_t claimed = 0, std::uint32_t name_length = 0) {
    Bytes b;
    put32(b, 0x00010000);
    put16(b, claimed != 0 ? claimed : records);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    const std::size_t name_offset = at + 12 + 16 * std::size_t{records};
    for (std::uint32_t t = 0; t < records; ++t) {
        if (t == name_record) {
            b.insert(b.end(), {'n', 'a', 'm', 'e'});
            put32(b, 0);
            put32(b, static_cast<std::uint32_t>(name_offset));
            put32(b, name_length != 0 ? name_length : static_cast<std::uint32_t>(name.size()));
        } else {
            b.insert(b.end(), {'z', 'z', 'z', static_cast<std::uint8_t>(t)});
            put32(b, 0);
            put32(b, 0);
            put32(b, 0);
        }
    }
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

inline Bytes single_font(const Bytes& name) { return face_directory(0, name); }

// A collection stating `count` faces whose offsets all lead to the same face.
inline Bytes collection(const Bytes& name, std::uint32_t count) {
    Bytes b{'t', 't', 'c', 'f'};
    put32(b, 0x00010000);
    put32(b, count);
    const std::size_t face = 12 + 4 * std::size_t{count};
    for (std::uint32_t i = 0; i < count; ++i) put32(b, static_cast<std::uint32_t>(face));
    const Bytes directory = face_directory(face, name);
    b.insert(b.end(), directory.begin(), directory.end());
    return b;
}

// A collection of differently named faces.
inline Bytes collection_of(const std::vector<Bytes>& names) {
    Bytes b{'t', 't', 'c', 'f'};
    put32(b, 0x00010000);
    put32(b, static_cast<std::uint32_t>(names.size()));
    std::size_t at = 12 + 4 * names.size();
    std::vector<Bytes> faces;
    for (const Bytes& name : names) {
        faces.push_back(face_directory(at, name));
        put32(b, static_cast<std::uint32_t>(at));
        at += faces.back().size();
    }
    for (const Bytes& f : faces) b.insert(b.end(), f.begin(), f.end());
    return b;
}

} // namespace vardello::testing
