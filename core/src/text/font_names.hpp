#pragma once
// The display names of the faces of a TrueType or OpenType file (a single font or a collection),
// read from the file's header, table directories and name tables alone. Every offset, length and
// sum is checked against the bytes that were read, and counts are cut before anything is
// allocated: 64 faces, 256 tables, a name table of 1 MiB.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardello {

inline constexpr std::uint32_t kFontFacesRead = 64;
inline constexpr std::uint32_t kFontTablesRead = 256;
inline constexpr std::uint32_t kFontNameTableRead = 1u << 20;

// Where the reader gets its bytes: a file read by offset, or bytes in memory.
class FontBytes {
public:
    virtual ~FontBytes() = default;
    // Fills `out` from `offset`; false when the bytes aren't all there.
    virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class FontBytesInMemory final : public FontBytes {
public:
    explicit FontBytesInMemory(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// One display name a face, in face order (empty for a face without one); no faces for a file
// that isn't a font or a collection of none.
std::vector<std::string> read_font_names(const FontBytes& bytes);

// The same for a file: opened without waiting (a FIFO is never waited on), and only a regular
// file is read. A file that can't be opened or read yields no faces.
std::vector<std::string> read_font_file_names(const std::string& path);

// The name of that id in a name table: the Windows record in US English, else another Windows
// record, else a Macintosh record in English (bytes from 0x80 up read as "?"), the first of them
// in record order, trimmed of white space; none when there is none or it is empty.
std::optional<std::string> best_name(std::span<const std::uint8_t> name_table, std::uint16_t name_id);

// The face's name: the family (typographic, else legacy), then the style unless that is missing,
// empty or "regular" in any letter case.
std::string display_name(std::span<const std::uint8_t> name_table);

} // namespace vardello
