/*
 * Reads font names straight from the file's bytes, without a font library. A path is opened and
 * wrapped as a byte source; the header gives the offset of each face's table directory, the
 * directory leads to the name table, and the best family and style records in it are decoded to
 * UTF-8 and joined. Failures inside one face leave it an empty name, while a bad header or
 * collection table gives no faces at all. The big-endian helpers check no bounds, so their callers
 * must have checked the range first.
 */
#include "text/font_names.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/lossy_utf8.hpp"
#include "base/white_space.hpp"

namespace vardello {
namespace {

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// UTF-16 big-endian; an odd last byte is left out and an unpaired surrogate becomes U+FFFD.
std::string utf16be_text(std::span<const std::uint8_t> s) {
    std::string out;
    const std::size_t units = s.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = be16(s, 2 * i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t next = be16(s, 2 * i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second
                // unit is then skipped, as it is already used.
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
    }
    return out;
}

// Macintosh Roman read as ASCII: what lies above it can't be told from a byte alone here.
std::string mac_text(std::span<const std::uint8_t> s) {
    std::string out;
    for (const std::uint8_t b : s) out += b >= 0x80 ? '?' : static_cast<char>(b);
    return out;
}

bool is_regular(std::string_view style) {
    constexpr std::string_view regular = "regular";
    if (style.size() != regular.size()) return false;
    for (std::size_t i = 0; i < style.size(); ++i) {
        char c = style[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != regular[i]) return false;
    }
    return true;
}

// The name table of the face whose table directory starts at `offset`, or none.
std::optional<std::vector<std::uint8_t>> name_table_at(const FontBytes& bytes, std::uint64_t offset) {
    // The 12-byte header holds the number of tables at byte 4. Records of 16 bytes follow it, each
    // with its tag at 0, the table's offset at 8 and its length at 12.
    std::array<std::uint8_t, 12> header{};
    if (!bytes.read_at(offset, header)) return std::nullopt;
    // A directory claiming 300 tables has its first 256 records read; a name table listed after
    // those isn't found.
    const std::uint32_t tables = std::min<std::uint32_t>(be16(header, 4), kFontTablesRead);
    std::vector<std::uint8_t> records(std::size_t{tables} * 16);
    if (!bytes.read_at(offset + 12, records)) return std::nullopt;
    for (std::uint32_t t = 0; t < tables; ++t) {
        const std::size_t at = std::size_t{t} * 16;
        if (records[at] != 'n' || records[at + 1] != 'a' || records[at + 2] != 'm' || records[at + 3] != 'e') continue;
        // A longer table is cut to its first part, not refused. Names whose bytes lie past the cut
        // fail the range check in best_name and are passed over.
        const std::uint32_t length = std::min(be32(records, at + 12), kFontNameTableRead);
        std::vector<std::uint8_t> table(length);
        // The table's offset counts from the start of the file, also in a collection, so the
        // directory's own offset isn't added. Six bytes are the least that hold the table's count
        // and storage offset.
        if (length < 6 || !bytes.read_at(be32(records, at + 8), table)) return std::nullopt;
        return table;
    }
    return std::nullopt;
}

// Owns the descriptor it is given and closes it when destroyed. It reads with pread, so the file
// position is neither used nor moved.
class FontFile final : public FontBytes {
public:
    explicit FontFile(int fd) : fd_(fd) {}
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;
    ~FontFile() override { ::close(fd_); }

    bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        std::size_t done = 0;
        // pread may return fewer bytes than asked for, so the loop goes on from where it stopped.
        // A return of 0 is the end of the file and fails the whole read, leaving `out` partly
        // filled.
        while (done < out.size()) {
            if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) return false;
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

} // namespace

bool FontBytesInMemory::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Subtracting after the first test avoids a sum that could overflow: with 100 bytes and offset
    // 90, a request for 20 fails since 20 > 10.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
}

std::optional<std::string> best_name(std::span<const std::uint8_t> table, std::uint16_t name_id) {
    if (table.size() < 6) return std::nullopt;
    const std::size_t count = be16(table, 2);
    const std::size_t storage = be16(table, 4);
    int best_score = 0;
    std::span<const std::uint8_t> best;
    bool best_is_windows = false;
    for (std::size_t r = 0; r < count; ++r) {
        // Records of 12 bytes follow the 6-byte header: platform, encoding, language, name id,
        // length and offset, two bytes each. String offsets count from the storage area, not from
        // the table's start.
        const std::size_t at = 6 + 12 * r;
        if (at + 12 > table.size()) break;
        if (be16(table, at + 6) != name_id) continue;
        const std::size_t length = be16(table, at + 8);
        const std::size_t start = storage + be16(table, at + 10);
        // A record pointing outside the table is skipped, so a damaged one doesn't hide a usable
        // one after it.
        if (start > table.size() || length > table.size() - start) continue;
        const std::uint16_t platform = be16(table, at);
        int score = 0;
        if (platform == 3) score = be16(table, at + 4) == 0x0409 ? 3 : 2;
        else if (platform == 1 && be16(table, at + 4) == 0) score = 1;
        // Strictly greater, so among records of equal score the first one stays.
        if (score > best_score) {
            best_score = score;
            best = table.subspan(start, length);
            best_is_windows = platform == 3;
        }
    }
    if (best_score == 0) return std::nullopt;
    const std::string text = best_is_windows ? utf16be_text(best) : mac_text(best);
    const std::string_view trimmed = trim_white_space(text);
    // Only the best record is decoded. If it turns out blank, the result is none, even when a
    // lower-scored record holds text.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string display_name(std::span<const std::uint8_t> table) {
    // Ids 16 and 17 are the typographic family and style, 1 and 2 the legacy ones. Each pair falls
    // back by itself, so "Foo" from id 16 may be joined with "Bold" from id 2 as "Foo Bold".
    std::optional<std::string> family = best_name(table, 16);
    if (!family) family = best_name(table, 1);
    std::optional<std::string> style = best_name(table, 17);
    if (!style) style = best_name(table, 2);
    std::string name = family.value_or("");
    if (style && !is_regular(*style)) name += " " + *style;
    return name;
}

std::vector<std::string> read_font_names(const FontBytes& bytes) {
    std::array<std::uint8_t, 12> header{};
    if (!bytes.read_at(0, header)) return {};
    std::vector<std::uint64_t> offsets{0};
    if (header[0] == 't' && header[1] == 't' && header[2] == 'c' && header[3] == 'f') {
        // Cut before the allocation: a claimed count of 1000 faces reads 64 offsets of 4 bytes,
        // 256 bytes in all.
        const std::uint32_t faces = std::min(be32(header, 8), kFontFacesRead);
        std::vector<std::uint8_t> table(std::size_t{faces} * 4);
        if (faces == 0 || !bytes.read_at(12, table)) return {};
        offsets.assign(faces, 0);
        for (std::uint32_t f = 0; f < faces; ++f) offsets[f] = be32(table, std::size_t{f} * 4);
    }
    std::vector<std::string> names;
    names.reserve(offsets.size());
    for (const std::uint64_t offset : offsets) {
        const auto table = name_table_at(bytes, offset);
        // A face without a readable table still adds an entry, because the position in the result
        // is the face number used later to open it.
        names.push_back(table ? display_name(*table) : std::string());
    }
    return names;
}

std::vector<std::string> read_font_file_names(const std::string& path) {
    // A device is never opened (opening one can have effects of its own); the check after the
    // open holds if the path changed meanwhile.
    struct stat at {};
    if (::stat(path.c_str(), &at) != 0 || !S_ISREG(at.st_mode)) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    // Takes over the descriptor before the second check, so each return below closes it.
    const FontFile file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return read_font_names(file);
}

} // namespace vardello
