/*
 * Maps whole files to the FLI data layout and back, driven by a constant table of formats. A file
 * is recognised by load address first and size second; reading lays its bytes into a zeroed buffer
 * of the kind's full size and decodes that, and writing encodes the record and copies it in behind
 * the load address. The formats of one kind share one data layout and differ only in where in it
 * the file starts.
 */
#include "fli/file_formats.hpp"

#include <algorithm>
#include <array>

namespace vardello {

namespace {

const std::array<FliFileFormat, 3> kFormats = {{
    {"afl", "AFLI (.afl)", "afl",
     "Hires FLI as AFLI: load address $4000, 16,385 bytes (eight screens, the bitmap at $6000). Other viewers show "
     "garbage or nothing in the left 24 pixels (the FLI bug).",
     16385, 0x4000, FliKind::hires_afli},
    {"fli", "FLI Designer (.fli)", "fli",
     "Multicolor FLI as FLI Designer saves it: load address $3C00, 17,409 bytes (color RAM, eight screens, the "
     "bitmap). It has no background color: viewers show black.",
     17409, 0x3C00, FliKind::multicolor_fli},
    {"bml", "Blackmail FLI (.bml)", "bml",
     "Multicolor FLI as Blackmail FLI: load address $3B00, 17,474 bytes (a background color for each line, color "
     "RAM, eight screens, the bitmap).",
     17474, 0x3B00, FliKind::multicolor_fli},
}};

// FLI Designer's files start at the colour RAM, 256 bytes into the FLI data.
constexpr std::size_t kDesignerSkip = 256;
// The extension allows files from the bitmap's end ($7F3F) to 256 bytes past the format's size.
constexpr std::size_t kLeeway = 256;
constexpr std::size_t kBeyondBitmap = 191; // $7F40-$7FFE

// The kind can't decide this, since two formats are multicolor and only one of them starts at the
// colour RAM.
std::size_t data_offset(const FliFileFormat& format) { return format.key == "fli" ? kDesignerSkip : 0; }

} // namespace

std::span<const FliFileFormat> fli_file_formats() { return kFormats; }

// The pointer goes into the constant table, so it stays valid and the caller doesn't own it.
const FliFileFormat* fli_file_format_by_key(std::string_view key) {
    for (const FliFileFormat& f : kFormats)
        if (f.key == key) return &f;
    return nullptr;
}

std::vector<std::string> fli_file_format_names() {
    std::vector<std::string> names;
    for (const FliFileFormat& f : kFormats) names.emplace_back(f.name);
    return names;
}

const FliFileFormat* identify_fli_file(std::span<const std::uint8_t> file, std::string_view extension) {
    if (file.size() < 2) return nullptr;
    // Low byte first: the bytes $00 $40 give $4000.
    const std::uint16_t load = static_cast<std::uint16_t>(file[0] | (file[1] << 8));
    for (const FliFileFormat& f : kFormats) {
        if (f.load != load) continue;
        // The exact size is enough whatever the extension says.
        if (file.size() == f.size) return &f;
        // Blackmail FLI's size already ends at the bitmap; the others carry 191 bytes past it.
        const std::size_t least = f.key == "bml" ? f.size : f.size - kBeyondBitmap;
        // For "fli" this accepts 17,409 - 191 = 17,218 up to 17,665 bytes. No two formats share a
        // load address, so a failed size check ends the search.
        if (extension == f.extension && file.size() >= least && file.size() <= f.size + kLeeway) return &f;
        return nullptr;
    }
    return nullptr;
}

Result<FliData> read_fli_file(const FliFileFormat& format, std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> data(fli_data_size(format.kind), 0);
    if (file.size() >= 2) {
        const std::size_t offset = data_offset(format);
        // A "fli" file of 17,409 bytes has 17,407 after its address but room for 17,472 - 256 =
        // 17,216, so the 191 past the bitmap are dropped. Its background bytes stay zero and
        // decode to colour 0.
        const std::size_t count = std::min(file.size() - 2, data.size() - offset);
        std::copy_n(file.begin() + 2, count, data.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return decode_fli_data(data, format.kind);
}

std::vector<std::uint8_t> write_fli_file(const FliFileFormat& format, const FliData& data) {
    ensure(data.kind == format.kind, "FLI data of another kind than the file format's");
    // The zero fill supplies what the data doesn't reach: for "fli" the last 191 bytes. The size
    // must be at least 2 plus the data size less the offset, or the copy below would overrun.
    std::vector<std::uint8_t> file(format.size, 0);
    file[0] = static_cast<std::uint8_t>(format.load & 0xFF);
    file[1] = static_cast<std::uint8_t>(format.load >> 8);
    const std::vector<std::uint8_t> bytes = fli_data_bytes(data);
    const std::size_t offset = data_offset(format);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end(), file.begin() + 2);
    return file;
}

} // namespace vardello
