/*
 * Decides what kind of file the bytes are and opens them with the matching reader.
 * open_file_contents runs a fixed chain of tests in which the first match settles the file, so
 * their order is part of the behaviour. An error from a chosen reader ends the search, while an
 * empty optional from raw_data or open_bitmap_file means the bytes weren't recognised and leaves
 * the caller to try on or refuse.
 */
#include "opening/open_file.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/thousands.hpp"
#include "bitmap/files.hpp"
#include "export/data_source.hpp"
#include "export/png_read.hpp"
#include "fli/file_formats.hpp"
#include "fli/render.hpp"
#include "opening/charpad_read.hpp"
#include "opening/elements.hpp"
#include "opening/raw_data.hpp"
#include "opening/sprite_files.hpp"

namespace vardello {

namespace {

Result<OpenedFile> refused(std::string text) { return std::unexpected(EngineError::message(std::move(text))); }

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view text) {
    // The size comes first because std::equal reads text.size() bytes unchecked. The cast matters
    // where char is signed.
    return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin(),
                                                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Whether the text begins within the first `within` bytes (its end included).
bool text_within(std::span<const std::uint8_t> bytes, std::string_view text, std::size_t within) {
    // Cutting the region first means a match has to end inside it, and a large file isn't searched
    // to its end.
    const auto region = bytes.first(std::min(bytes.size(), within));
    return std::search(region.begin(), region.end(), text.begin(), text.end(), [](std::uint8_t a, char b) {
               return a == static_cast<std::uint8_t>(b);
           }) != region.end();
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : ", ") + text;
    return out;
}

// Taken by value so the larger parts can be moved out. Settings read along with the picture reach
// the caller only if they are passed on here.
OpenedFile from_png(PngReading png) {
    OpenedFile opened;
    opened.picture = std::move(png.picture);
    opened.read_as = "PNG";
    opened.format = png.format;
    opened.palette = png.palette;
    opened.bg = png.bg;
    opened.reserve = png.reserve;
    opened.clock = png.clock;
    opened.mixed = png.mixed;
    opened.ks = std::move(png.ks);
    opened.sheet = std::move(png.sheet);
    opened.chars = png.chars;
    opened.note = std::move(png.note);
    return opened;
}

Result<OpenedFile> open_fli(const FliFileFormat& format, std::span<const std::uint8_t> bytes) {
    auto data = read_fli_file(format, bytes);
    if (!data) return std::unexpected(data.error());
    const auto stripped = fli_strip_bug_columns(format.kind, render_fli_layers(*data));
    // The stripped pixels come without dimensions, so the height follows from their count. The
    // width must be the one fli_strip_bug_columns leaves, or the rows would shear.
    const auto width = fli_full_width(format.kind) - fli_bug_width(format.kind);
    OpenedFile opened;
    opened.picture = IndexImage(width, stripped.size() / width);
    opened.picture.pixels = stripped;
    opened.read_as = std::string(format.name);
    opened.bg = data->background;
    opened.format = format.kind == FliKind::hires_afli ? Mode::afli : Mode::fli;
    opened.note = "The FLI bug's columns (the left 24 pixels) show as a C64 shows them, and lines 197-199 with line "
                  "196's colors.";
    return opened;
}

// The raw data reader's answer: its error, its picture, or none.
Result<std::optional<OpenedFile>> raw_data(std::span<const std::uint8_t> bytes, std::string_view tag) {
    // An error is passed on as it is; an empty optional says only that the bytes weren't
    // recognised.
    auto reading = open_data_file(bytes, tag);
    if (!reading) return std::unexpected(reading.error());
    if (auto* opened = std::get_if<OpenedFile>(&*reading)) return std::optional(std::move(*opened));
    return std::optional<OpenedFile>();
}

} // namespace

// Bitmap and FLI names come from their format lists; the other kinds are fixed text, to be kept up
// by hand.
std::string not_a_picture_text(std::size_t size) {
    return "Not a picture file Vardello knows (" + format_thousands(size) + " bytes): it opens " +
           joined(bitmap_format_labels()) + ", " + joined(fli_file_format_names()) +
           ", SpritePad (.spd) and CharPad (.ctm) projects, sprites (.spr) and charsets (.chr), Vardello .bin data and "
           "assembly source, and PNGs.";
}

// None means not recognised, which isn't an error. Reading has no failure path here, so
// identify_bitmap_file must already have settled that the bytes fit.
std::optional<OpenedFile> open_bitmap_file(std::string_view extension, std::span<const std::uint8_t> bytes) {
    const auto* format = identify_bitmap_file(bytes, extension);
    if (format == nullptr) return std::nullopt;
    auto read = read_bitmap_file(*format, bytes);
    OpenedFile opened;
    opened.picture = std::move(read.picture);
    opened.read_as = std::string(format->name);
    opened.bg = read.background;
    opened.border = read.border;
    opened.format = format->multicolor ? Mode::koala : Mode::hires;
    return opened;
}

Result<OpenedFile> open_file_contents(std::string_view name, std::span<const std::uint8_t> bytes) {
    const auto parts = file_name_parts(name);
    const auto& extension = parts.extension;
    const auto& inner = parts.inner_extension;
    static constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    // Goes by content alone, so a PNG under another extension still opens.
    if (bytes.size() >= 8 && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) {
        auto png = read_png(bytes);
        if (!png) return std::unexpected(png.error());
        return from_png(std::move(*png));
    }
    if (begins_with(bytes, "CTM")) return open_charpad(bytes);
    if (begins_with(bytes, "SPD")) return open_spritepad(bytes, inner);
    // Without the signature, a .spd is accepted by its size: 3 bytes and then whole blocks of 64,
    // so 67, 131, 195 and so on. The lower bound shuts out a file of exactly 3 bytes.
    if (extension == "spd" && bytes.size() % 64 == 3 && bytes.size() >= 67) return open_spritepad(bytes, inner);
    if (extension == "spr") return read_spr(bytes, inner);
    if (extension == "chr") return read_chr(bytes);
    if (text_within(bytes, "Vardello viewer source", 200))
        return refused("This is a viewer program's source (Vardello's Viewer source export): open the picture's "
                       "project, its PNG or its data instead.");
    // The decoded bytes go through the same reader as a .bin, with the source's kind as the tag.
    // If they aren't recognised the file is refused here, and the later tests never see the text.
    if (text_within(bytes, "Vardello layout:", 400)) {
        auto source = read_data_source(bytes);
        if (!source) return std::unexpected(source.error());
        auto data = raw_data(source->bytes, source->kind);
        if (!data) return std::unexpected(data.error());
        if (!*data)
            return refused("The source's " + std::to_string(source->bytes.size()) +
                           " bytes aren't a picture's data Vardello knows.");
        OpenedFile opened = std::move(**data);
        opened.read_as = "Vardello assembly source (" + opened.read_as + ")";
        return opened;
    }
    // Refused by name before raw_data sees the bytes: a map or colours alone have no glyphs to
    // draw.
    if (extension == "bin" && (inner == "map" || inner == "colors"))
        return refused("This is a charset's " + std::string(inner == "map" ? "screen map" : "colors") +
                       " alone: open its CharPad file (.ctm), its data (.bin) or its project instead.");
    // Stands before the .prg refusal, so a recognised FLI picture with that extension isn't turned
    // away as a program.
    if (const auto* fli = identify_fli_file(bytes, extension)) return open_fli(*fli, bytes);
    // A .prg starts with its load address, low byte first: $01 $08 is $0801, the usual start of a
    // BASIC program. One that loads elsewhere goes on to the tests below.
    if (extension == "prg" && bytes.size() >= 3 && bytes[0] == 0x01 && bytes[1] == 0x08)
        return refused("This is a C64 program: Vardello opens picture files (Koala, Art Studio, Doodle..., .bin data, "
                       "PNG), not programs. For one Vardello made, open the picture's project, PNG or data instead.");
    // For .bin the raw data reader goes first and the bitmap formats second; other extensions take
    // them the other way round. Swapping them could change how bytes that suit both are read.
    if (extension == "bin") {
        auto data = raw_data(bytes, inner);
        if (!data) return std::unexpected(data.error());
        if (*data) return std::move(**data);
        if (auto bitmap = open_bitmap_file("bin", bytes)) return std::move(*bitmap);
        return refused(not_a_picture_text(bytes.size()));
    }
    if (auto bitmap = open_bitmap_file(extension, bytes)) return std::move(*bitmap);
    auto data = raw_data(bytes, inner);
    if (!data) return std::unexpected(data.error());
    if (*data) return std::move(**data);
    return refused(not_a_picture_text(bytes.size()));
}

} // namespace vardello
