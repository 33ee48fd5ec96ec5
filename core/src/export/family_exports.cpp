/*
 * Describes and writes the exports that belong to one mode family alone. A constant table holds a
 * row of functions for each family: they list its standard files and parts, put its data and
 * program into words, lay the data out for the assembler source and write the bytes. The writers
 * mostly take the conversion's data as one block and cut it at offsets worked out from the
 * settings. The texts, the layouts and the writers each state the same order and sizes on their
 * own, so a change to a family's data has to be made in all of them. Nothing is kept between
 * calls.
 */
#include "export/family_exports.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/quoted_text.hpp"
#include "base/thousands.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/files.hpp"
#include "charpad/ctm.hpp"
#include "chars/solve.hpp"
#include "export/fli_files.hpp"
#include "export/picture_data.hpp"
#include "export/sprite_files.hpp"
#include "fli/file_formats.hpp"
#include "raced/picture.hpp"

namespace vardello {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::unexpected<EngineError> refusal(std::string text) { return std::unexpected(EngineError::message(std::move(text))); }

const ModeExports& facts_of(const Settings& s) { return mode_info(s.format).exports; }

// Adds an "s" for each count but 1, so 0 gives "0 sprites"; it suits nouns with a regular plural.
std::string plural(std::uint64_t n, std::string_view noun) {
    return fmt::format("{} {}{}", format_thousands(n), noun, n == 1 ? "" : "s");
}

// A picture's cells in the mode's size steps (a character, a sprite).
struct CellGrid {
    std::uint64_t cols, rows, count;
};
// A mode with no step in a direction gives 0 cells there, which also keeps the division from being
// by zero. Whole division drops a cell that is cut off: with 8 × 8 steps, 320 × 200 gives 40 × 25
// = 1,000 cells, and 327 × 200 gives the same.
CellGrid cells_of(const Settings& s) {
    const ModeSize& size = mode_info(s.format).size;
    const std::uint64_t cols = size.step_w > 0 ? s.w / size.step_w : 0;
    const std::uint64_t rows = size.step_h > 0 ? s.h / size.step_h : 0;
    return {cols, rows, cols * rows};
}

// Copies the bytes from `from` up to but not including `to`. The bounds are tested before the
// iterators are formed, so data shorter than its settings promise fails here and isn't read past
// its end; from == to gives an empty part.
Bytes slice(const Bytes& data, std::size_t from, std::size_t to) {
    ensure(from <= to && to <= data.size(), "a picture's data is shorter than its parts");
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
}

constexpr std::string_view kLoad = "LOAD and RUN it on any C64, PAL or NTSC (or an emulator).";

std::string shows_the_picture(const Settings&) { return fmt::format("Shows the picture. {}", kLoad); }

constexpr std::string_view kReopensExactly = "Vardello opens it again exactly.";

// These fill the slots of a family that adds nothing of the kind. The check under the table
// refuses a null pointer, so callers can call through a row without testing it.
void no_files(const Conversion&, const IndexImage&, std::vector<ExportTarget>&) {}
void no_parts(const Settings&, std::vector<ExportTarget>&) {}
// Doubles as the shared answer of the other writers to a target they don't know, so the refusal
// reads the same from each of them.
Result<Bytes> no_own_files(const Conversion&, const IndexImage&, std::string_view target, const ExportOptions&) {
    return refusal(fmt::format("no export called {}", quoted_text(target)));
}

// The whole data as one part.
DataLayout one_part(std::span<const std::uint8_t> data, std::string comment) {
    // The size is taken from the data itself, so the one part covers it whatever its length; there
    // are no notes.
    return {{data_part("picture", data.size(), 16, std::move(comment))}, {}};
}

// The C64 bitmap picture files, shared by the plain bitmaps and a bitmap whose sprites are none.

void add_bitmap_rows(std::vector<ExportTarget>& out, bool multicolor) {
    // The format's key becomes the target's id, and the writers look the format up again by that
    // key. The first extension is the one offered, so a format has to list at least one.
    for (const BitmapFileFormat& f : bitmap_file_formats())
        if (f.multicolor == multicolor)
            out.push_back({std::string(f.key), std::string(f.name), std::string(f.extensions.front()),
                           std::string(f.description), ExportKind::standardfile});
}

Result<Bytes> write_bitmap_file(const EncodedBitmap& encoded, const BitmapFileFormat& format,
                                const ExportOptions& options) {
    // Without a border option a multicolour file takes the picture's background colour as its
    // border and a hires file takes 0, black. The multicolour writer gets the whole encoding, the
    // hires writer its data bytes only.
    if (format.multicolor)
        return write_multicolor_bitmap_file(format, encoded, options.border.value_or(encoded.background));
    return write_hires_bitmap_file(format, encoded.data, options.border.value_or(0));
}

// --- plain_bitmap: hires, koala

void plain_bitmap_files(const Conversion& c, const IndexImage&, std::vector<ExportTarget>& out) {
    // Depends on the mode alone: a plain bitmap can go into each file of its colour kind, whatever
    // the picture holds.
    add_bitmap_rows(out, facts_of(c.settings).multicolor);
}

std::string plain_bitmap_data_text(const Settings& s) {
    return facts_of(s).multicolor
               ? "Bitmap (8,000 bytes), screen (1,000), color RAM (1,000), background (1): 10,001 bytes, a Koala "
                 "Painter file without its load address."
               : "Bitmap (8,000 bytes) and screen (1,000): 9,000 bytes, no load address.";
}

// The register values follow from the addresses. $02 in $DD00 selects bank 1, $4000-$7FFF, since
// its two low bits count the banks backwards. In $D018 = $08 the high nybble 0 puts the screen at
// the bank's start, $4000, and bit 3 puts the bitmap $2000 above it, at $6000. Bit 4 of $D016 is
// what turns $08 into the multicolour $18.
DataLayout plain_bitmap_layout(const Settings& s, std::span<const std::uint8_t>) {
    if (!facts_of(s).multicolor)
        return {hires_data_parts(),
                {"Vardello's viewer: VIC bank 1 ($DD00 = $02), bitmap $6000, screen $4000 ($D018 = $08); $D011 = $3B, "
                 "$D016 = $08."}};
    return {koala_data_parts(),
            {"Vardello's viewer: VIC bank 1 ($DD00 = $02), bitmap $6000, screen $4000 ($D018 = $08), colors copied to "
             "$D800, background to $D021; $D011 = $3B, $D016 = $18."}};
}

Result<Bytes> write_plain_bitmap(const Conversion& c, const IndexImage& picture, std::string_view target,
                                 const ExportOptions& options) {
    const BitmapFileFormat* format = bitmap_format_by_key(target);
    if (format == nullptr) return no_own_files(c, picture, target, options);
    // The encoding follows the file format, not the settings. The two agree for a target that
    // plain_bitmap_files listed, because it offers formats of the mode's own colour kind only.
    const EncodedBitmap encoded =
        format->multicolor ? koala_encoding(c, picture) : encode_hires_bitmap(picture, c.palette);
    return write_bitmap_file(encoded, *format, options);
}

// --- bitmap_sprites: hiresspr, koalaspr

void bitmap_sprites_files(const Conversion& c, const IndexImage& picture, std::vector<ExportTarget>& out) {
    // A bitmap file holds the picture only while its sprites are none.
    if (sprite_free_bitmap(c, picture)) add_bitmap_rows(out, facts_of(c.settings).multicolor);
}

// The total isn't given because it grows with the sprites: 3 bytes for the two colours and the
// count, then 6 + 64 for each sprite. Eight sprites on a Koala make 10,001 + 3 + 560 = 10,564
// bytes.
std::string bitmap_sprites_data_text(const Settings& s) {
    const bool multicolor = facts_of(s).multicolor;
    return fmt::format("The {} data ({} bytes), then $D025, $D026, the sprite count, and for each sprite a 6-byte "
                       "record (position, color, kind, hardware sprite) and its 64-byte block.",
                       multicolor ? "Koala" : "hires", multicolor ? "10,001" : "9,000");
}

DataLayout bitmap_sprites_layout(const Settings& s, std::span<const std::uint8_t> data) {
    const bool multicolor = facts_of(s).multicolor;
    DataLayout layout{multicolor ? koala_data_parts() : hires_data_parts(), {}};
    // The sprite count follows the plain bitmap data and $D025, $D026.
    const std::size_t at = (multicolor ? kKoalaDataBytes : kHiresDataBytes) + 2;
    // Data that ends before the count reads as no sprites, so the layout can be made without
    // reaching past the end. The count is a single byte.
    const std::size_t n = data.size() > at ? data[at] : 0;
    layout.parts.push_back(data_part("sprite_mc1", 1, 1, "$D025, the multicolor sprites' first shared color"));
    layout.parts.push_back(data_part("sprite_mc2", 1, 1, "$D026, their second"));
    layout.parts.push_back(data_part("sprite_count", 1, 1, "the sprites"));
    // With no sprites the two arrays are left out, so the layout has no empty parts. The parts
    // added before this point are there either way.
    if (n != 0) {
        // Six bytes in the order the comment lists them. The positions are already register
        // values: a sprite at x 300, y 0 is stored with X = 324, that is X low 68 and X high 1,
        // and Y = 50.
        layout.parts.push_back(data_part("sprite_records", 6 * n, 6,
                                         "a record a sprite: X low, X high (the sprite registers' 24 + x), Y (50 + y), "
                                         "its own color, flags (bit 0 multicolor, bit 1 behind the bitmap), its "
                                         "hardware sprite 0-7"));
        // 21 rows of 3 bytes make 63, and the closing 0 fills the block to the 64 bytes the VIC
        // counts sprites in.
        layout.parts.push_back(grouped_data_part("sprite_blocks", 64 * n, 3, 64, "sprite",
                                                 "each sprite's 64-byte block: 21 rows of 3 bytes (a line each) and a 0"));
    }
    // A sprite pointer counts 64-byte blocks from the bank's start: 16 × 64 = 1,024 = $400, so
    // pointer 16 is $4400, just past the screen's 1 KB.
    layout.notes.push_back("Vardello's viewer: VIC bank 1, screen $4000, sprite blocks from $4400 (pointer 16 on), "
                           "bitmap $6000; the sprites multiplexed by raster interrupts.");
    return layout;
}

Result<Bytes> write_bitmap_sprites(const Conversion& c, const IndexImage& picture, std::string_view target,
                                   const ExportOptions& options) {
    const BitmapFileFormat* format = bitmap_format_by_key(target);
    if (format == nullptr) return no_own_files(c, picture, target, options);
    // Asked again although the list already depends on it: the result is the bitmap data itself,
    // and it is empty when the picture has sprites, so a direct call with such a picture gets a
    // refusal and not a file that lost them.
    std::optional<Bytes> bitmap = sprite_free_bitmap(c, picture);
    if (!bitmap) return refusal("the picture has sprites: a bitmap file can't hold them");
    if (format->multicolor) return write_bitmap_file(koala_data_picture(*bitmap), *format, options);
    const std::span<const std::uint8_t> bytes(*bitmap);
    // The hires data is 8,000 bytes of bitmap and then 1,000 of screen, and the spans need all
    // 9,000 to be there. The background 0 has no effect on the file, because the hires branch of
    // write_bitmap_file reads only the data and the border.
    return write_bitmap_file({*bitmap, decode_hires_bitmap(bytes.first(8'000), bytes.subspan(8'000, 1'000)), 0},
                             *format, options);
}

// --- fli_sprites: hiresfli, koalafli

std::string fli_sprites_data_text(const Settings& s) {
    // The totals add up as 8,000 + 4 × 1,000 + 2 + 36 + 36 × 64 = 14,342 bytes for hires; Koala
    // FLI's colour RAM and background add 1,001 and give 15,343. They are written out by hand, so
    // a change of layout has to be carried into them.
    const bool hires = !facts_of(s).multicolor;
    return fmt::format("The {} bitmap (8,000 bytes), its four screens (1,000 each, a character row's line pairs){}, "
                       "$D025 and $D026, the 36 sprite bands' own colors and their 64-byte blocks: {} bytes, no load "
                       "address, as Vardello's viewer reads them.",
                       hires ? "hires FLI" : "Koala FLI", hires ? "" : ", the color RAM (1,000) and the background (1)",
                       hires ? "14,342" : "15,343");
}

DataLayout fli_sprites_layout(const Settings&, std::span<const std::uint8_t> data) {
    return one_part(data, "the FLI picture and its sprite grid, as Vardello's viewer reads them");
}

// --- fli: afli, fli

void fli_files(const Conversion& c, const IndexImage&, std::vector<ExportTarget>& out) {
    const bool multicolor = facts_of(c.settings).multicolor;
    for (const FliFileFormat& f : fli_file_formats()) {
        // Both sides are true or false, so a format is passed over when just one of the file and
        // the mode is multicolour.
        if ((f.kind == FliKind::multicolor_fli) != multicolor) continue;
        // FLI Designer keeps no background: only a black one comes back.
        if (f.key == "fli" && c.background != OptionalColour(0)) continue;
        std::string name(f.name);
        const std::string cut = fmt::format(" (.{})", f.extension);
        // The target carries its extension in a field of its own, so the name's copy of it is cut
        // off: "Name (.abc)" with extension "abc" becomes "Name". Anything after the bracket would
        // go too; a name without it stays whole.
        if (const auto at = name.find(cut); at != std::string::npos) name.resize(at);
        out.push_back({std::string(f.key), name, std::string(f.extension), std::string(f.description),
                       ExportKind::standardfile});
    }
}

std::string fli_data_text(const Settings& s) {
    return facts_of(s).multicolor ? "The Blackmail FLI file without its load address (17,472 bytes): a background for "
                                    "each line, color RAM, eight screens, the bitmap."
                                  : "The AFLI file without its load address (16,383 bytes): eight screens of 1,024 "
                                    "bytes, then the bitmap.";
}

constexpr std::string_view kScreens =
    "eight screens of 1 KB: screen k holds the colors of every line y with y mod 8 = k";

// The parts have to add up to the file without its load address. AFLI: 8,192 + 8,000 + 191 =
// 16,383, the padding being what is left after the bitmap. FLI: 256 + 1,024 + 8,192 + 8,000 =
// 17,472. The two also differ in order: FLI puts the line backgrounds and colour RAM before the
// screens.
DataLayout fli_layout(const Settings& s, std::span<const std::uint8_t>) {
    if (!facts_of(s).multicolor)
        return {{data_part("screens", 8'192, 40, std::string(kScreens)),
                 data_part("bitmap", 8'000, 16, "the hires bitmap, cell by cell"),
                 data_part("padding", 191, 16, "(the rest of AFLI's file)")},
                {}};
    return {{data_part("line_backgrounds", 256, 16, "a background color ($D021) for each line (200 used)"),
             data_part("color_ram", 1'024, 40, "color RAM (1,000 used)"),
             data_part("screens", 8'192, 40, std::string(kScreens)),
             data_part("bitmap", 8'000, 16, "the multicolor bitmap, cell by cell")},
            {}};
}

Result<Bytes> write_fli(const Conversion& c, const IndexImage& picture, std::string_view target,
                        const ExportOptions& options) {
    // Only the key is looked up here. The rule that "fli" needs a black background is kept by
    // fli_files, so this counts on the target having been checked against the list first.
    const FliFileFormat* format = fli_file_format_by_key(target);
    if (format == nullptr) return no_own_files(c, picture, target, options);
    return export_fli_file(c, picture, *format);
}

// --- The pictures of characters and sprites: their data is what an editor keeps.

constexpr std::string_view kColourNumbers = "Colors are C64 color numbers 0-15.";

// The glyphs of a character picture's charset: the row's, or a logo's by its mode.
std::uint64_t glyph_count(const Settings& s) {
    // A logo's mode is a setting and not a format, so its count can't come from the format's
    // table. ECM spends two bits of the screen code on the background register, which leaves six
    // for the glyph: 64 against 256.
    if (facts_of(s).family == ModeFamily::logo) return s.ecm.mode == EcmMode::charset ? 256 : 64;
    return mode_info(s.format).charset.glyphs;
}

// Shared by the logo and character families, whose writers both test for the id "charset". At 8
// bytes a glyph, 256 glyphs give 2,048 bytes and 64 give 512.
ExportTarget charset_target(const Settings& s) {
    const std::uint64_t g = glyph_count(s);
    return {"charset", "Charset only", "chr",
            fmt::format("The {}-glyph charset alone, 8 bytes a glyph ({} bytes, no load address).", g,
                        format_thousands(g * 8)),
            ExportKind::bin};
}

// The id and extension are the same for both families that offer a project; only the description
// differs.
void charpad_target(std::vector<ExportTarget>& out, std::string description) {
    out.push_back({"charpad", "CharPad project", "ctm", std::move(description), ExportKind::standardfile});
}

// --- logo: ecm

bool charset_mode(const Settings& s) { return s.ecm.mode == EcmMode::charset; }

// Offered for each logo without looking at the picture, unlike the character modes' project.
void logo_files(const Conversion& c, const IndexImage&, std::vector<ExportTarget>& out) {
    const Settings& s = c.settings;
    const CellGrid z = cells_of(s);
    charpad_target(out, fmt::format("The charset and the {} \u00d7 {} screen map in {}, for CharPad 2.7 or later (a CTM "
                                    "version 7 file) and C64 Studio: the letters white (background 1), the ink black "
                                    "(the character color).",
                                    z.cols, z.rows, charset_mode(s) ? "hires character mode" : "ECM"));
}

// A 160 × 40 logo in 8 × 8 steps has 20 × 5 = 100 cells, so in ECM its data is 512 + 100 = 612
// bytes.
std::string logo_data_text(const Settings& s) {
    const CellGrid z = cells_of(s);
    const std::uint64_t g = glyph_count(s);
    return fmt::format("The {}-glyph charset ({} bytes, 8 a glyph), then the screen map: a glyph number for each of "
                       "the {} \u00d7 {} cells, row by row ({} bytes). No load address.",
                       g, format_thousands(g * 8), z.cols, z.rows, format_thousands(z.count));
}

// Told from the settings alone. The two parts together are the whole data, cut where the charset
// ends.
void logo_parts(const Settings& s, std::vector<ExportTarget>& out) {
    const CellGrid z = cells_of(s);
    out.push_back(charset_target(s));
    out.push_back({"screen-map", "Screen map only", "bin",
                   fmt::format("A glyph number for each of the {} \u00d7 {} cells, row by row ({} bytes, no load "
                               "address).",
                               z.cols, z.rows, format_thousands(z.count)),
                   ExportKind::bin});
}

std::string logo_program(const Settings& s) {
    return fmt::format("Shows the logo centered on the screen in {}, white letters on black ink. {}",
                       charset_mode(s) ? "character mode" : "extended color mode (ECM)", kLoad);
}

DataLayout logo_layout(const Settings& s, std::span<const std::uint8_t>) {
    const bool ecm = s.ecm.mode == EcmMode::ecm;
    const std::size_t g = ecm ? 64 : 256;
    // Two glyphs are kept, blank at b and full at b + 1, so b stops at g - 2 to hold both inside
    // the charset. In ECM with 64 glyphs a `reserved` of 100 becomes 62, and the full glyph is 63,
    // the last.
    const std::uint64_t b = std::min<std::uint64_t>(s.ecm.reserved, g - 2);
    const std::uint64_t cw = s.w / 8, ch = s.h / 8;
    DataLayout layout;
    // The picture is drawn inside out: set bits are the ink around the letters and clear bits are
    // the letters, so the letters take their colour from the background register.
    layout.parts.push_back(grouped_data_part("charset", 8 * g, 8, 8, "glyph",
                                             fmt::format("{} glyphs, 8 bytes each (a byte a row, bit 7 the leftmost "
                                                         "pixel): 1 ink (color RAM), 0 a hole (the letter: {}); glyph "
                                                         "{} blank, {} full",
                                                         g, ecm ? "$D021 in ECM" : "$D021", b, b + 1)));
    layout.parts.push_back(data_part(
        "map", cw * ch, cw, fmt::format("the screen map: a glyph number a cell, {} across, {} down, row by row", cw, ch)));
    layout.notes.push_back(std::string(kColourNumbers));
    // $D018 = $02 leaves the screen at the bank's start, $4000, and sets the charset at step 1 of
    // $0800, $4800. $5B is $1B with bit 6, the ECM switch, set. The surrounding cells use the full
    // glyph because the ink, not the letters, has to run on to the screen's edge.
    layout.notes.push_back(fmt::format("Vardello's viewer: VIC bank 1, screen $4000, charset $4800 ($D018 = $02), the "
                                       "logo centered, the cells around it the full glyph; color RAM all ink (0, "
                                       "black), $D021 the letters (1, white){}.",
                                       ecm ? ", $D011 = $5B (ECM)" : ", $D011 = $1B"));
    return layout;
}

// The charset and the map make the data; the CharPad project holds the glyphs the map uses.
Result<Bytes> write_logo(const Conversion& c, const IndexImage& picture, std::string_view target,
                         const ExportOptions& options) {
    // Unknown targets are turned away before the data is made.
    if (target != "charset" && target != "screen-map" && target != "charpad")
        return no_own_files(c, picture, target, options);
    Result<Bytes> data = c.picture->data(picture);
    if (!data) return data;
    const Settings& s = c.settings;
    const std::size_t m = (s.w / 8) * (s.h / 8);
    // The map's length is known from the settings and the charset is whatever comes before it. The
    // size is compared with m first because the unsigned subtraction would wrap on shorter data.
    // For the 612 bytes of a 20 × 5 ECM logo, 612 - 100 = 512, a multiple of 8.
    if (data->size() < m || (data->size() - m) % 8 != 0) return refusal("the charset data isn't a charset and a map");
    const std::size_t charset = data->size() - m;
    if (target == "charset") return slice(*data, 0, charset);
    const Bytes map = slice(*data, charset, data->size());
    if (target == "screen-map") return map;
    // The project needs the glyphs up to the highest number in the map, and unused ones below it
    // stay so the map's numbers still fit. A highest number of 62 gives 63 glyphs, 504 bytes; an
    // empty map gives one glyph. The later min keeps the count inside the charset when the map
    // names a glyph beyond it.
    const std::size_t glyphs = map.empty() ? 1 : std::size_t{*std::max_element(map.begin(), map.end())} + 1;
    return write_logo_ctm(std::span(*data).first(std::min(8 * glyphs, charset)), map, s.w / 8,
                          s.ecm.mode == EcmMode::ecm);
}

// --- chars: hireschars, mcchars, ecmchars

bool ecm_chars(const Settings& s) { return chars_kind_of(s.format) == CharsKind::ecm; }

std::string_view chars_kind(const Settings& s) {
    if (ecm_chars(s)) return "ECM characters";
    return facts_of(s).multicolor ? "multicolor characters" : "hires characters";
}

void chars_files(const Conversion& c, const IndexImage& picture, std::vector<ExportTarget>& out) {
    // CharPad colours each character in one colour: offered only when the picture keeps to that.
    const auto project = c.picture->charpad_project(picture);
    // Two different misses end the same way here: no project at all, for a picture without
    // characters, or a project that came back as an error. The project is built in full just to
    // learn this, and write_chars builds it again when it is exported.
    if (!project || !*project) return;
    const CellGrid z = cells_of(c.settings);
    charpad_target(out, fmt::format("The charset and the {} \u00d7 {} map in {}, each character with its color "
                                    "(CharPad's per-character coloring), for CharPad 2.7 or later (a CTM version 7 "
                                    "file) and C64 Studio.",
                                    z.cols, z.rows, chars_kind(c.settings)));
}

// For 256 glyphs and 40 × 25 cells the data is 2,048 + 1,000 + 1,000 + 4 = 4,052 bytes.
std::string chars_data_text(const Settings& s) {
    const CellGrid z = cells_of(s);
    const std::uint64_t g = glyph_count(s);
    return fmt::format("The {}-glyph charset ({} bytes, 8 a glyph), the screen map (a screen code for each of the {} "
                       "\u00d7 {} cells, row by row{}: {} bytes), color RAM (a byte a cell{}: {} bytes), then "
                       "$D021-$D024 (4 bytes). No load address.",
                       g, format_thousands(g * 8), z.cols, z.rows,
                       ecm_chars(s) ? ", the background register in bits 6-7" : "", format_thousands(z.count),
                       facts_of(s).multicolor ? ", bit 3 set" : "", format_thousands(z.count));
}

// These three ids are the ones write_chars cuts from the data. The four bytes of $D021-$D024 at
// its end have no target of their own.
void chars_parts(const Settings& s, std::vector<ExportTarget>& out) {
    const CellGrid z = cells_of(s);
    out.push_back(charset_target(s));
    out.push_back({"screen-map", "Screen map only", "bin",
                   fmt::format("A screen code for each of the {} \u00d7 {} cells, row by row{} ({} bytes, no load "
                               "address).",
                               z.cols, z.rows,
                               ecm_chars(s) ? ": the glyph in bits 0-5, the background register in bits 6-7" : "",
                               format_thousands(z.count)),
                   ExportKind::bin});
    out.push_back({"color-map", "Colors only", "bin",
                   fmt::format("Color RAM: a byte for each of the {} \u00d7 {} cells, row by row{} ({} bytes, no load "
                               "address).",
                               z.cols, z.rows, facts_of(s).multicolor ? ", bit 3 set" : "", format_thousands(z.count)),
                   ExportKind::bin});
}

std::string chars_program(const Settings& s) {
    return fmt::format("Shows the picture centered on the screen in {}, the cells around it blank, the border the "
                       "background color. {}",
                       chars_kind(s), kLoad);
}

DataLayout chars_layout(const Settings& s, std::span<const std::uint8_t>) {
    const std::optional<CharsKind> kind = chars_kind_of(s.format);
    const std::size_t g = glyph_count(s);
    // One glyph is kept here, the blank one, so the limit is g - 1 where a logo's is g - 2: with
    // 256 glyphs, a `reserved` of 300 becomes 255.
    const std::uint64_t b = std::min<std::uint64_t>(s.chars.reserved, g - 1);
    const CellGrid z = cells_of(s);
    // The texts start out as the hires ones, and the two branches replace what differs. An empty
    // kind matches neither branch and keeps them. The views point at string literals, so they stay
    // valid until the parts are made.
    std::string_view bits = "1 the cell's color (color RAM), 0 $D021";
    std::string_view map_suffix, colors_suffix;
    std::string_view shared = "$D021 (then three unused bytes)";
    if (kind == CharsKind::multi) {
        // Bit 3 of a colour RAM byte switches its cell to multicolour, which leaves three bits for
        // the cell's own colour, hence 0-7: colour 5 is stored as 13.
        bits = "two bits a wide pixel, bits 7-6 the leftmost: %00 $D021, %01 $D022, %10 $D023, %11 the cell's color "
               "(color RAM, 0-7)";
        colors_suffix = " (bit 3 set: multicolor)";
        shared = "$D021, $D022, $D023 (then an unused byte)";
    } else if (kind == CharsKind::ecm) {
        // A screen code of $85 is glyph 5 with register 2 in its top bits, so its clear pixels
        // show $D023.
        bits = "1 the cell's color (color RAM), 0 the background its screen code picks ($D021-$D024)";
        map_suffix = " (the glyph in bits 0-5, the background register in bits 6-7)";
        shared = "$D021, $D022, $D023, $D024";
    }
    DataLayout layout;
    layout.parts.push_back(grouped_data_part(
        "charset", 8 * g, 8, 8, "glyph",
        fmt::format("{} glyphs, 8 bytes each (a byte a row, bit 7 the leftmost pixel): {}; glyph {} blank", g, bits, b)));
    layout.parts.push_back(data_part("map", z.count, z.cols,
                                     fmt::format("the screen map: a screen code a cell, {} across, {} down, row by "
                                                 "row{}",
                                                 z.cols, z.rows, map_suffix)));
    layout.parts.push_back(data_part("colors", z.count, z.cols,
                                     fmt::format("color RAM: a byte a cell, row by row{}", colors_suffix)));
    // Four bytes in each mode, so the data's length doesn't depend on how many registers are used;
    // the text says which bytes are idle.
    layout.parts.push_back(data_part("shared_colors", 4, 4, std::string(shared)));
    layout.notes.push_back(std::string(kColourNumbers));
    // The surrounding cells can use the blank glyph because its clear pixels show the background,
    // the same colour as the border. Bit 6 of $D011 selects ECM and bit 4 of $D016 multicolour,
    // and at most one of them is set.
    layout.notes.push_back(fmt::format("Vardello's viewer: VIC bank 1, screen $4000, charset $4800 ($D018 = $02), "
                                       "color RAM copied from $5000 to $D800, the picture centered, the cells around it "
                                       "the blank glyph; $D011 = {}, $D016 = {}, the border $D021's color.",
                                       kind == CharsKind::ecm ? "$5B (ECM)" : "$1B",
                                       kind == CharsKind::multi ? "$18 (multicolor)" : "$08"));
    return layout;
}

// The data is charset, screen map, colour RAM, then $D021-$D024; CharPad's project is the
// picture's own.
Result<Bytes> write_chars(const Conversion& c, const IndexImage& picture, std::string_view target,
                          const ExportOptions& options) {
    // Handled first because the project isn't a cut of the data. An outer miss means there is no
    // project to give and gets a sentence; an error inside the project is passed on as it is.
    if (target == "charpad") {
        auto project = c.picture->charpad_project(picture);
        if (!project) return refusal("this picture has no characters");
        return std::move(*project);
    }
    if (target != "charset" && target != "screen-map" && target != "color-map")
        return no_own_files(c, picture, target, options);
    Result<Bytes> data = c.picture->data(picture);
    if (!data) return data;
    // The offsets come from the settings, not from the data's length. With 256 glyphs and 40 × 25
    // cells the charset is bytes 0-2,047, the map 2,048-3,047 and colour RAM 3,048-4,047. slice
    // fails if the data ends before the part asked for.
    const std::size_t charset = 8 * glyph_count(c.settings);
    const std::size_t m = cells_of(c.settings).count;
    if (target == "charset") return slice(*data, 0, charset);
    if (target == "screen-map") return slice(*data, charset, charset + m);
    return slice(*data, charset + m, charset + 2 * m);
}

// --- sprite_sheet: sprites

void sheet_files(const Conversion& c, const IndexImage&, std::vector<ExportTarget>& out) {
    const Settings& s = c.settings;
    // The closing remark depends on the sheet's shape: it appears when sheet_name_plain says the
    // file name has to carry the width.
    out.push_back({"spritepad", "SpritePad project", "spd",
                   fmt::format("The {} and their colors, for SpritePad (a version 1 file, SpritePad 2.0's), Spritemate "
                               "and C64 Studio. SpritePad lists sprites without a grid{}.",
                               plural(cells_of(s).count, "multicolor sprite"),
                               sheet_name_plain(s.w, s.h) ? "" : ": the file name keeps the sheet's width for Vardello"),
                   ExportKind::standardfile});
}

// A sheet of 8 across and 2 down gives 16 × 64 = 1,024 bytes of blocks, 2 shared colours and 8
// column colours: 1,034 bytes. The colours are counted by column, not by sprite.
std::string sheet_data_text(const Settings& s) {
    const CellGrid z = cells_of(s);
    return fmt::format("{} ({} across, {} down) as 64-byte blocks, row by row ({} bytes), then $D025, $D026 and each "
                       "column's own color ({} byte{}). No load address.",
                       plural(z.count, "sprite"), z.cols, z.rows, format_thousands(z.count * 64), z.cols,
                       z.cols == 1 ? "" : "s");
}

void sheet_parts(const Settings& s, std::vector<ExportTarget>& out) {
    const std::uint64_t n = cells_of(s).count;
    // These blocks aren't a plain cut of the data: there the 64th byte is 0, and the writer gives
    // each its colour byte.
    out.push_back({"sprite-blocks", "Sprites only", "spr",
                   fmt::format("The {} alone, 64 bytes each, row by row ({} bytes, no load address). Each sprite's "
                               "64th byte is its color byte, as in SpritePad's: bit 7 multicolor, the low 4 bits its own "
                               "color{}.",
                               plural(n, "sprite"), format_thousands(n * 64),
                               sheet_name_plain(s.w, s.h) ? "" : "; the file name keeps the sheet's width for Vardello"),
                   ExportKind::bin});
}

std::string sheet_program(const Settings& s) {
    const CellGrid z = cells_of(s);
    return fmt::format("Shows the {} edge to edge, {} across and {} down, over the transparent color. {}",
                       plural(z.count, "sprite"), z.cols, z.rows, kLoad);
}

DataLayout sheet_layout(const Settings& s, std::span<const std::uint8_t>) {
    const CellGrid z = cells_of(s);
    DataLayout layout;
    layout.parts.push_back(grouped_data_part("sprites", 64 * z.count, 3, 64, "sprite",
                                             fmt::format("{} sprites' 64-byte blocks ({} across, {} down, row by row): "
                                                         "21 rows of 3 bytes (4 pixels a byte, bits 7-6 the leftmost: "
                                                         "00 transparent, 01 $D025, 10 its own color, 11 $D026), then "
                                                         "a 0",
                                                         z.count, z.cols, z.rows)));
    layout.parts.push_back(data_part("sprite_mc1", 1, 1, "$D025 (01 pixels)"));
    layout.parts.push_back(data_part("sprite_mc2", 1, 1, "$D026 (11 pixels)"));
    layout.parts.push_back(data_part("own_colors", z.cols, z.cols, "each sprite column's own color ($D027 on: 10 pixels)"));
    // Centred in register values, where 24 is the screen's left edge. A sprite's 12 wide pixels
    // cover 24 screen pixels, so 8 across take 192 and X starts at (320 - 192) / 2 + 24 = 88. The
    // min keeps a sheet wider than the screen from wrapping the unsigned subtraction; it starts at
    // 24.
    const std::uint64_t x = (320 - std::min<std::uint64_t>(320, 24 * z.cols)) / 2 + 24;
    // Ten rows are 210 lines, more than the screen's 200, so from there on the subtraction would
    // wrap and 0 is used instead.
    const std::uint64_t rows_height = z.rows >= 10 ? 0 : (200 - 21 * z.rows) / 2;
    // 50 is the screen's first line, and at least 6 lines are kept above the sheet. Two rows leave
    // (200 - 42) / 2 = 79, so Y is 129; nine rows leave 5, which is raised to 6 and gives 56, as
    // it does for ten or more.
    const std::uint64_t y = 50 + std::max<std::uint64_t>(6, rows_height);
    layout.notes.push_back(std::string(kColourNumbers));
    // A 1 KB step has room for 16 blocks, but the eight sprite pointers are the last bytes of a
    // screen's 1 KB, so the last block can't hold a sprite and 15 remain.
    layout.notes.push_back(fmt::format("Vardello's viewer: VIC bank 1, the sprite rows' pointers in {} screens from "
                                       "$4000 (one a row, $D018 switched between rows), 15 blocks a 1 KB; X from {}, Y "
                                       "from {}, 24 and 21 apart.",
                                       z.rows, x, y));
    return layout;
}

// The blocks, $D025, $D026 and each column's own colour make the data.
Result<Bytes> write_sheet(const Conversion& c, const IndexImage& picture, std::string_view target,
                          const ExportOptions& options) {
    if (target != "spritepad" && target != "sprite-blocks") return no_own_files(c, picture, target, options);
    Result<Bytes> data = c.picture->data(picture);
    if (!data) return data;
    const Settings& s = c.settings;
    const std::size_t across = s.w / 12, n = across * (s.h / 21), b = 64 * n;
    // A sheet narrower than one sprite is refused here, before `across` is used as a divisor
    // below. The size has to match exactly, which makes the fixed offsets after the blocks valid:
    // for 8 across and 2 down, 1,024 + 8 + 2 = 1,034.
    if (across == 0 || data->size() != b + across + 2) return refusal("the sprite data isn't its sprites and their colors");
    Bytes colours(n);
    // Spreads the column colours over the sprites, since both writers want one for each sprite.
    // The + 2 steps over $D025 and $D026. With 8 across, sprite 9 is in the second row, 9 % 8 = 1,
    // and takes the second column's colour.
    for (std::size_t i = 0; i < n; ++i) colours[i] = (*data)[b + 2 + i % across];
    const std::span<const std::uint8_t> blocks = std::span(*data).first(b);
    // Leaves before the picture is rendered: the render's report is needed for the project's
    // transparent colour only.
    if (target == "sprite-blocks") return sprite_blocks_bytes(blocks, colours);
    const nlohmann::json report = c.picture->render(picture).report;
    // The transparent colour: the report's first colour when it is a whole number from 0 (as
    // the report was built or as parsed JSON stores it), else 0.
    std::uint8_t transparent = 0;
    // The tests run from the outside in, since reading a missing key of a constant JSON object, or
    // the first item of an empty array, isn't allowed.
    if (report.is_object() && report.contains("colors") && report["colors"].is_array() && !report["colors"].empty()) {
        const nlohmann::json& first = report["colors"][0];
        if (first.is_number_unsigned() || (first.is_number_integer() && first.get<std::int64_t>() >= 0))
            transparent = static_cast<std::uint8_t>(first.get<std::uint64_t>() & 0xFF);
    }
    // After the blocks come $D025 at b and $D026 at b + 1; the transparent colour isn't in the
    // data and has to lead the three.
    return write_spritepad_spd(blocks, colours, {transparent, (*data)[b], (*data)[b + 1]});
}

// --- raced: hires16, mixed, chunky160, chunky80, hires240

std::string raced_program(const Settings& s) {
    // Any clock other than 48 MHz gets the 64 MHz text, so a new clock setting would need a branch
    // of its own here.
    if (s.clock == Clock::mhz48)
        return "Runs at 48 MHz: made for the C64 Ultimate (tested) and Ultimate 64 Elite-II (untested, as is any other "
               "machine) with Turbo Control set to its turbo registers (C64U Turbo Registers, or U64 Turbo Registers on "
               "an Ultimate 64), PAL or NTSC. The screen stays black for about 6 seconds while the turbo starts, then "
               "the picture shows; the viewer measures the speed first and, when it can't race the picture (another "
               "Turbo Control setting, or a 48 MHz that isn't 47 cycles a phi2), says so on the screen instead.";
    return "Runs at 64 MHz: needs a C64 Ultimate or Ultimate 64 Elite-II with Turbo Control set to its turbo registers "
           "(C64U Turbo Registers, or U64 Turbo Registers on an Ultimate 64), PAL or NTSC. The screen stays black for "
           "about 6 seconds while the turbo starts, then the picture shows; when the machine isn't running 64 MHz the "
           "viewer says so on the screen instead.";
}

// The data is described as one block: the comment comes from the raced code, and the size from the
// data given.
DataLayout raced_layout(const Settings& s, std::span<const std::uint8_t> data) {
    return one_part(data, raced_data_comment(s));
}

// --- supercpu: koalascpu

// The raced formats describe their data where they are made; a function of this file, so the table's
// check below can see it is given (an outside function's address isn't a constant to every build).
std::string raced_data_text(const Settings& settings) { return raced_data_description(settings); }

// The four sizes in the text are the parts of supercpu_layout in the same order; the backgrounds
// are 40 cells × 200 lines = 8,000 bytes.
std::string supercpu_data_text(const Settings&) {
    return "Bitmap (8,000 bytes, a Koala's layout), screen (1,000), color RAM (1,000), then each line's 40 backgrounds "
           "($D021 for each 4 \u00d7 1 cell, line by line; a badline's 40 all its one color: 8,000): 18,000 bytes, no "
           "load address.";
}

std::string supercpu_program(const Settings&) {
    return "Needs a SuperCPU set to Turbo (20 MHz; VICE's xscpu64 runs it), PAL or NTSC; without one, or at 1 MHz, it "
           "says so and returns to BASIC. The timing was measured in VICE only: if the backgrounds look 8 pixels off "
           "on a real SuperCPU, + and - move them a step right or left, and T shows a test pattern (plain 8-pixel "
           "columns of one color each when the timing is right; thin stripes of the other color in each column when "
           "it is off) and T again the picture.";
}

// The data runs line by line, 40 backgrounds each, while the viewer's tables run by cell, 200
// lines each, so the two orders differ: cell 3's table starts at $4000 + 400 = $4190. $D018 = $38
// is screen step 3, 3 × $0400 = $0C00, with bit 3 for the bitmap at $2000; $D016 = $19 is the
// multicolour $18 plus a scroll of 1.
DataLayout supercpu_layout(const Settings&, std::span<const std::uint8_t>) {
    return {{data_part("bitmap", 8'000, 16, "the multicolor bitmap, cell by cell"),
             data_part("screen", 1'000, 40, "the screen: bits %01 the high nybble, %10 the low"),
             data_part("color_ram", 1'000, 40, "color RAM: bits %11"),
             data_part("backgrounds", 8'000, 40,
                       "$D021 for each 4 x 1 cell, 40 a line, 200 lines (a badline's 40 all its one color)")},
            {"Vardello's viewer (a SuperCPU at 20 MHz): VIC bank 0, screen $0C00, bitmap $2000 ($D018 = $38), colors "
             "copied to $D800; $D011 = $3B, $D016 = $19 (x scroll 1); each line's backgrounds from a table a cell "
             "($4000 + 200 (cell - 1)) written to $D021 once a phi2 cycle."}};
}

// In `ModeFamily` order.
constexpr std::array<FamilyExports, kModeFamilyKeys.size()> kFamilyExports = {{
    {ModeFamily::plain_bitmap, false, plain_bitmap_files, plain_bitmap_data_text, no_parts, kReopensExactly,
     shows_the_picture, plain_bitmap_layout, write_plain_bitmap},
    {ModeFamily::bitmap_sprites, false, bitmap_sprites_files, bitmap_sprites_data_text, no_parts, kReopensExactly,
     shows_the_picture, bitmap_sprites_layout, write_bitmap_sprites},
    {ModeFamily::fli_sprites, false, no_files, fli_sprites_data_text, no_parts,
     "Vardello opens it again as a picture to edit: the sprites are placed again, and some cells may not fit.",
     shows_the_picture, fli_sprites_layout, no_own_files},
    {ModeFamily::fli, false, fli_files, fli_data_text, no_parts, kReopensExactly, shows_the_picture, fli_layout, write_fli},
    {ModeFamily::logo, true, logo_files, logo_data_text, logo_parts, kReopensExactly, logo_program, logo_layout, write_logo},
    {ModeFamily::chars, true, chars_files, chars_data_text, chars_parts, kReopensExactly, chars_program, chars_layout,
     write_chars},
    {ModeFamily::sprite_sheet, false, sheet_files, sheet_data_text, sheet_parts, kReopensExactly, sheet_program,
     sheet_layout, write_sheet},
    {ModeFamily::raced, false, no_files, raced_data_text, no_parts, kReopensExactly, raced_program,
     raced_layout, no_own_files},
    {ModeFamily::supercpu, false, no_files, supercpu_data_text, no_parts, kReopensExactly, supercpu_program,
     supercpu_layout, no_own_files},
}};

// Runs while compiling. The array's size comes from the list of family keys, so a family added
// there without a row leaves an empty last row, whose null functions fail this test. The
// comparison with i catches rows out of order, which family_exports relies on when it indexes by
// the enum's value. The flag after the family isn't tested, as either value is a valid one.
static_assert([] {
    for (std::size_t i = 0; i < kFamilyExports.size(); ++i) {
        const FamilyExports& row = kFamilyExports[i];
        if (static_cast<std::size_t>(row.family) != i || row.png_reopens.empty()) return false;
        if (!row.standard_files || !row.data_description || !row.part_targets || !row.program_description ||
            !row.source_layout || !row.write_own)
            return false;
    }
    return true;
}(), "one row a family, in ModeFamily order, every member given");

} // namespace

// Indexes the table directly, with no search, which holds because the rows stand in enum order. A
// value outside the enum's families stops at the ensure. The reference is to a constant table and
// stays valid for the whole run.
const FamilyExports& family_exports(ModeFamily family) {
    const auto index = static_cast<std::size_t>(family);
    ensure(index < kFamilyExports.size(), "mode family outside the export table");
    return kFamilyExports[index];
}

// True for a sheet 8 sprites across, since 96 to 107 divided by 12 is 8, or one row high, since 21
// to 41 divided by 21 is 1. At 108 there are 9 across and at 42 there are 2 rows. For other shapes
// the descriptions above say that the file name keeps the width. The ranges allow for a size that
// isn't a whole number of sprites.
bool sheet_name_plain(std::uint64_t w, std::uint64_t h) { return (w >= 96 && w <= 107) || (h >= 21 && h <= 41); }

} // namespace vardello
