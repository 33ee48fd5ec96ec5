/*
 * Reads and writes C64 picture files from one table of sizes, load addresses and offsets, so a new
 * layout is mostly a new row. The writers start from a zero-filled file, place the bitmap and
 * screen, then add the parts the row has an offset for. Reading takes two steps: identification
 * finds a row whose parts all fit in the bytes, and the reader cuts those parts out and hands them
 * to the decoders. The row pointers given out point into the table, which lasts as long as the
 * program.
 */
#include "bitmap/files.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/error.hpp"

namespace vardello {

namespace {

// The table's rows hold spans over these arrays, so the arrays must live as long as the table.
constexpr std::array<std::string_view, 2> kKoalaExt = {"koa", "kla"};
constexpr std::array<std::string_view, 2> kOcpExt = {"ocp", "mpic"};
constexpr std::array<std::string_view, 1> kIptExt = {"ipt"};
constexpr std::array<std::string_view, 2> kArtExt = {"art", "aas"};
constexpr std::array<std::string_view, 2> kDoodleExt = {"dd", "ddl"};
constexpr std::array<std::string_view, 1> kHedExt = {"hed"};
constexpr std::array<std::string_view, 1> kIphExt = {"iph"};

// Offsets include the two load address bytes, so a bitmap at the load address has offset 2.
// Hi-Eddi's screen at $4000 is $2000 past its load address, hence 8192 + 2 = 8194. No two rows
// share both size and load address, which lets an exact match name one format; a new row should
// keep that true.
const std::array<BitmapFileFormat, 7> kFormats = {{
    {"koala", "Koala Painter", kKoalaExt,
     "Koala Painter's picture file: load address $6000, 10,003 bytes. Most C64 graphics software and emulators open it.",
     10003, 0x6000, 2, 8002, 9002, 10002, std::nullopt, true},
    {"ocp", "Advanced Art Studio", kOcpExt,
     "OCP Advanced Art Studio's multicolor picture: load address $2000, 10,018 bytes, with the border color.",
     10018, 0x2000, 2, 8002, 9018, 9003, 9002, true},
    {"ipt", "Interpaint multicolor", kIptExt,
     "Interpaint's multicolor picture: Koala's layout at load address $4000, 10,003 bytes.",
     10003, 0x4000, 2, 8002, 9002, 10002, std::nullopt, true},
    {"art", "Art Studio", kArtExt,
     "OCP Art Studio's hires picture: load address $2000, 9,009 bytes, with the border color.",
     9009, 0x2000, 2, 8002, std::nullopt, std::nullopt, 9002, false},
    {"doodle", "Doodle!", kDoodleExt,
     "Doodle!'s hires picture (uncompressed): load address $5C00, 9,218 bytes, the screen first.",
     9218, 0x5C00, 1026, 2, std::nullopt, std::nullopt, std::nullopt, false},
    {"hed", "Hi-Eddi", kHedExt,
     "Hi-Eddi's hires picture: load address $2000, 9,218 bytes, the screen at $4000.",
     9218, 0x2000, 2, 8194, std::nullopt, std::nullopt, std::nullopt, false},
    {"iph", "Interpaint hires", kIphExt,
     "Interpaint's hires picture: load address $4000, 9,002 bytes (bitmap and screen).",
     9002, 0x4000, 2, 8002, std::nullopt, std::nullopt, std::nullopt, false},
}};

// Whether every part of the row ends within a file of `size` bytes.
bool parts_fit(const BitmapFileFormat& f, std::size_t size) {
    // Each sum is the offset just past a part, so it may equal the size. The `art` row needs 9,003
    // bytes, as its border is byte 9002, though its full size is 9,009.
    if (f.bitmap + kBitmapBytes > size || f.screen + kScreenBytes > size) return false;
    if (f.color_ram && *f.color_ram + kScreenBytes > size) return false;
    if (f.background && *f.background + 1 > size) return false;
    if (f.border && *f.border + 1 > size) return false;
    return true;
}

bool has_extension(const BitmapFileFormat& f, std::string_view extension) {
    return std::ranges::find(f.extensions, extension) != f.extensions.end();
}

// The part both writers share. `data` always has the bitmap first and the screen straight after
// it, whatever the file's order; the row's offsets do the reordering, as for Doodle!, whose screen
// comes first. The copies don't check lengths, so the callers make sure of at least 9,000 bytes
// beforehand.
std::vector<std::uint8_t> file_start(const BitmapFileFormat& format, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> file(format.size, 0);
    // Low byte first: $5C00 is stored as 00 5C.
    file[0] = static_cast<std::uint8_t>(format.load & 0xFF);
    file[1] = static_cast<std::uint8_t>(format.load >> 8);
    std::memcpy(file.data() + format.bitmap, data.data(), kBitmapBytes);
    std::memcpy(file.data() + format.screen, data.data() + kBitmapBytes, kScreenBytes);
    return file;
}

} // namespace

std::span<const BitmapFileFormat> bitmap_file_formats() { return kFormats; }

// Null for a key that no row has; the match is exact, including case.
const BitmapFileFormat* bitmap_format_by_key(std::string_view key) {
    for (const BitmapFileFormat& f : kFormats)
        if (f.key == key) return &f;
    return nullptr;
}

std::vector<std::string> bitmap_format_labels() {
    std::vector<std::string> labels;
    for (const BitmapFileFormat& f : kFormats)
        labels.push_back(std::string(f.name) + " (." + std::string(f.extensions.front()) + ")");
    return labels;
}

std::vector<std::uint8_t> write_hires_bitmap_file(const BitmapFileFormat& format, std::span<const std::uint8_t> data,
                                                  ColourIndex border) {
    ensure(data.size() >= kHiresDataBytes, "hires data is 9,000 bytes");
    std::vector<std::uint8_t> file = file_start(format, data);
    // A format with no border byte drops the border colour.
    if (format.border) file[*format.border] = border & 15;
    return file;
}

std::vector<std::uint8_t> write_multicolor_bitmap_file(const BitmapFileFormat& format, const EncodedBitmap& encoded,
                                                       ColourIndex border) {
    ensure(encoded.data.size() >= kKoalaDataBytes, "multicolor data is 10,001 bytes");
    std::vector<std::uint8_t> file = file_start(format, encoded.data);
    // In the encoded data colour RAM starts at byte 9000, after bitmap and screen; in the file it
    // goes wherever the row says, such as 9018 for `ocp`.
    if (format.color_ram)
        std::memcpy(file.data() + *format.color_ram, encoded.data.data() + kBitmapBytes + kScreenBytes, kScreenBytes);
    if (format.background) file[*format.background] = encoded.background;
    if (format.border) file[*format.border] = border & 15;
    return file;
}

// Two passes: first an exact size and load address, then a near size, for which the extension must
// match too. The exact pass covers the whole table before the looser one starts, so a near match
// can't win over an exact one.
const BitmapFileFormat* identify_bitmap_file(std::span<const std::uint8_t> bytes, std::string_view extension) {
    // Too short to hold a load address.
    if (bytes.size() < 2) return nullptr;
    const std::uint16_t load = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    const std::size_t size = bytes.size();
    const BitmapFileFormat* first_exact = nullptr;
    for (const BitmapFileFormat& f : kFormats) {
        if (f.size != size || f.load != load || !parts_fit(f, size)) continue;
        if (has_extension(f, extension)) return &f;
        // An exact file is accepted under any extension, so a renamed Koala file is still
        // recognised.
        if (!first_exact) first_exact = &f;
    }
    if (first_exact) return first_exact;
    for (const BitmapFileFormat& f : kFormats) {
        // The sizes are unsigned, so the smaller is taken from the larger to keep the difference
        // from wrapping.
        const std::size_t off = f.size > size ? f.size - size : size - f.size;
        // Up to 256 bytes more or less are accepted, as long as each part still fits. A Koala file
        // of 10,004 bytes passes, but one of 10,002 doesn't, because its background byte is cut
        // off.
        if (f.load == load && parts_fit(f, size) && has_extension(f, extension) && off <= 256) return &f;
    }
    return nullptr;
}

BitmapFilePicture read_bitmap_file(const BitmapFileFormat& format, std::span<const std::uint8_t> bytes) {
    // The reads and subspans below have no checks of their own and rely on this one.
    ensure(parts_fit(format, bytes.size()), "a bitmap file is read only after it was identified");
    BitmapFilePicture out;
    // Colours the format doesn't store stay empty, so a caller can tell a missing one from colour
    // 0. Only the low four bits are kept.
    if (format.background) out.background = bytes[*format.background] & 15;
    if (format.border) out.border = bytes[*format.border] & 15;
    const auto bitmap = bytes.subspan(format.bitmap, kBitmapBytes);
    const auto screen = bytes.subspan(format.screen, kScreenBytes);
    if (format.multicolor) {
        // Every multicolor row has colour RAM.
        const auto colours = bytes.subspan(format.color_ram.value_or(0), kScreenBytes);
        out.picture = decode_multicolor_bitmap(bitmap, screen, colours, out.background.value_or(0));
    } else {
        out.picture = decode_hires_bitmap(bitmap, screen);
    }
    return out;
}

} // namespace vardello
