#include "export/targets.hpp"

#include <fmt/format.h>

#include "base/thousands.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/files.hpp"
#include "chars/charpad_export.hpp"
#include "chars/solve.hpp"
#include "fli/file_formats.hpp"
#include "export/picture_data.hpp"
#include "raced/picture.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

namespace {

const ModeExports& facts_of(const Settings& s) { return mode_info(s.format).exports; }

std::string plural(std::uint64_t n, std::string_view noun) {
    return fmt::format("{} {}{}", format_thousands(n), noun, n == 1 ? "" : "s");
}

// No file-name note for a sheet 8 sprites across or one row high.
bool sheet_name_plain(std::uint64_t w, std::uint64_t h) { return (w >= 96 && w <= 107) || (h >= 21 && h <= 41); }

std::string bitmap_ext(const BitmapFileFormat& f) { return std::string(f.extensions.front()); }

void add_bitmap_rows(std::vector<ExportTarget>& out, bool multicolor) {
    for (const BitmapFileFormat& f : bitmap_file_formats())
        if (f.multicolor == multicolor)
            out.push_back({std::string(f.key), std::string(f.name), bitmap_ext(f), std::string(f.description),
                           ExportKind::standardfile});
}

void add_fli_row(std::vector<ExportTarget>& out, const FliFileFormat& f) {
    std::string name(f.name);
    const std::string cut = fmt::format(" (.{})", f.extension);
    if (const auto at = name.find(cut); at != std::string::npos) name.resize(at);
    out.push_back({std::string(f.key), name, std::string(f.extension), std::string(f.description),
                   ExportKind::standardfile});
}

bool ecm_chars(const Settings& s) { return chars_kind_of(s.format) == CharsKind::ecm; }

std::string_view chars_kind(const Settings& s) {
    if (ecm_chars(s)) return "ECM characters";
    return facts_of(s).multicolor ? "multicolor characters" : "hires characters";
}

// A character picture's cells: its size in the mode's size steps (one character each).
struct Sizes {
    std::uint64_t w, h, cols, rows, cells;
};
Sizes sizes_of(const Settings& s) {
    const ModeSize& size = mode_info(s.format).size;
    const std::uint64_t cols = size.step_w > 0 ? s.w / size.step_w : 0;
    const std::uint64_t rows = size.step_h > 0 ? s.h / size.step_h : 0;
    return {s.w, s.h, cols, rows, cols * rows};
}

bool charset_mode(const Settings& s) { return s.ecm.mode == EcmMode::charset; }

// The glyphs of a character picture's charset: an ECM charset holds 64.
std::uint64_t glyph_count(const Settings& s) {
    if (facts_of(s).family == ModeFamily::logo) return charset_mode(s) ? 256 : 64;
    return chars_limits(s.format, s.chars).max;
}

ExportTarget bin_target(const Conversion& c) {
    const Settings& s = c.settings;
    const ModeExports& facts = facts_of(s);
    const Sizes z = sizes_of(s);
    std::string d;
    switch (facts.family) {
    case ModeFamily::plain_bitmap:
        d = facts.multicolor
                ? "Bitmap (8,000 bytes), screen (1,000), color RAM (1,000), background (1): 10,001 bytes, a Koala "
                  "Painter file without its load address."
                : "Bitmap (8,000 bytes) and screen (1,000): 9,000 bytes, no load address.";
        break;
    case ModeFamily::bitmap_sprites:
        d = fmt::format("The {} data ({} bytes), then $D025, $D026, the sprite count, and for each sprite a 6-byte "
                        "record (position, color, kind, hardware sprite) and its 64-byte block.",
                        facts.multicolor ? "Koala" : "hires", facts.multicolor ? "10,001" : "9,000");
        break;
    case ModeFamily::fli_sprites: {
        const bool h = !facts.multicolor;
        d = fmt::format("The {} bitmap (8,000 bytes), its four screens (1,000 each, a character row's line pairs){}, "
                        "$D025 and $D026, the 36 sprite bands' own colors and their 64-byte blocks: {} bytes, no load "
                        "address, as Vardello's viewer reads them.",
                        h ? "hires FLI" : "Koala FLI", h ? "" : ", the color RAM (1,000) and the background (1)",
                        h ? "14,342" : "15,343");
        break;
    }
    case ModeFamily::fli:
        d = facts.multicolor ? "The Blackmail FLI file without its load address (17,472 bytes): a background for each "
                               "line, color RAM, eight screens, the bitmap."
                             : "The AFLI file without its load address (16,383 bytes): eight screens of 1,024 bytes, "
                               "then the bitmap.";
        break;
    case ModeFamily::logo: {
        const std::uint64_t g = glyph_count(s);
        d = fmt::format("The {}-glyph charset ({} bytes, 8 a glyph), then the screen map: a glyph number for each of "
                        "the {} \u00d7 {} cells, row by row ({} bytes). No load address.",
                        g, format_thousands(g * 8), z.cols, z.rows, format_thousands(z.cells));
        break;
    }
    case ModeFamily::chars: {
        const bool ecm = ecm_chars(s);
        const std::uint64_t g = glyph_count(s);
        d = fmt::format("The {}-glyph charset ({} bytes, 8 a glyph), the screen map (a screen code for each of the {} "
                        "\u00d7 {} cells, row by row{}: {} bytes), color RAM (a byte a cell{}: {} bytes), then "
                        "$D021-$D024 (4 bytes). No load address.",
                        g, format_thousands(g * 8), z.cols, z.rows, ecm ? ", the background register in bits 6-7" : "",
                        format_thousands(z.cells), facts.multicolor ? ", bit 3 set" : "", format_thousands(z.cells));
        break;
    }
    case ModeFamily::sprite_sheet: {
        const std::uint64_t a = z.cols, n = z.cells;
        d = fmt::format("{} ({} across, {} down) as 64-byte blocks, row by row ({} bytes), then $D025, $D026 and each "
                        "column's own color ({} byte{}). No load address.",
                        plural(n, "sprite"), a, z.rows, format_thousands(n * 64), a, a == 1 ? "" : "s");
        break;
    }
    case ModeFamily::raced:
        // Each raced mode lays its pixels out for its own viewer.
        d = raced_data_description(s);
        break;
    case ModeFamily::supercpu:
        d = "Bitmap (8,000 bytes, a Koala's layout), screen (1,000), color RAM (1,000), then each line's 40 backgrounds "
            "($D021 for each 4 \u00d7 1 cell, line by line; a badline's 40 all its one color: 8,000): 18,000 bytes, no "
            "load address.";
        break;
    }
    return {"bin", std::string(facts.data_name), "bin", d, ExportKind::bin};
}

std::vector<ExportTarget> part_targets(const Conversion& c) {
    const Settings& s = c.settings;
    const ModeFamily family = facts_of(s).family;
    const Sizes z = sizes_of(s);
    std::vector<ExportTarget> out;
    if (family == ModeFamily::logo || family == ModeFamily::chars) {
        const std::uint64_t g = glyph_count(s);
        out.push_back({"charset", "Charset only", "chr",
                       fmt::format("The {}-glyph charset alone, 8 bytes a glyph ({} bytes, no load address).", g,
                                   format_thousands(g * 8)),
                       ExportKind::bin});
        if (family == ModeFamily::logo) {
            out.push_back({"screen-map", "Screen map only", "bin",
                           fmt::format("A glyph number for each of the {} \u00d7 {} cells, row by row ({} bytes, no "
                                       "load address).",
                                       z.cols, z.rows, format_thousands(z.cells)),
                           ExportKind::bin});
        } else {
            out.push_back({"screen-map", "Screen map only", "bin",
                           fmt::format("A screen code for each of the {} \u00d7 {} cells, row by row{} ({} bytes, no "
                                       "load address).",
                                       z.cols, z.rows,
                                       ecm_chars(s) ? ": the glyph in bits 0-5, the background register in bits 6-7"
                                                    : "",
                                       format_thousands(z.cells)),
                           ExportKind::bin});
            out.push_back({"color-map", "Colors only", "bin",
                           fmt::format("Color RAM: a byte for each of the {} \u00d7 {} cells, row by row{} ({} bytes, "
                                       "no load address).",
                                       z.cols, z.rows, facts_of(s).multicolor ? ", bit 3 set" : "",
                                       format_thousands(z.cells)),
                           ExportKind::bin});
        }
    } else if (family == ModeFamily::sprite_sheet) {
        const std::uint64_t n = z.cells;
        out.push_back({"sprite-blocks", "Sprites only", "spr",
                       fmt::format("The {} alone, 64 bytes each, row by row ({} bytes, no load address). Each "
                                   "sprite's 64th byte is its color byte, as in SpritePad's: bit 7 multicolor, the low 4 "
                                   "bits its own color{}.",
                                   plural(n, "sprite"), format_thousands(n * 64),
                                   sheet_name_plain(s.w, s.h) ? "" : "; the file name keeps the sheet's width for Vardello"),
                       ExportKind::bin});
    }
    return out;
}

ExportTarget asm_target(const ModeExports& facts) {
    return {"asm", "Assembly source", "asm",
            fmt::format("The data as byte lines under labels ({}), with a header that gives each part's size{}. For "
                        "KickAssembler, ACME or 64tass / ca65 (choose below).",
                        facts.asm_parts, facts.asm_layout ? " and layout" : " and the addresses Vardello's viewer uses"),
            ExportKind::source};
}

ExportTarget png_target(const Conversion& c) {
    const Settings& s = c.settings;
    const auto px = mode_info(s.format).px;
    std::string_view shape;
    if (px[0] == 2 && px[1] == 1)
        shape = " (a C64 shows each 2 pixels wide)";
    else if (px[0] == 4 && px[1] == 4)
        shape = " (a C64 shows each as a 4 \u00d7 4 block)";
    const std::string_view reopen =
        facts_of(s).family == ModeFamily::fli_sprites
            ? "Vardello opens it again as a picture to edit: the sprites are placed again, and some cells may not fit."
            : "Vardello opens it again exactly.";
    return {"png", "PNG, 1:1", "png",
            fmt::format("One PNG pixel per C64 pixel: {} \u00d7 {}{}. {}", s.w, s.h, shape, reopen), ExportKind::png};
}

ExportTarget png_screen_target(const Conversion& c) {
    const auto px = mode_info(c.settings.format).px;
    return {"png-screen", "PNG as shown on screen", "png",
            fmt::format("The picture as a screen shows it: {} \u00d7 {} screen pixels at 1\u00d7, times the scale you "
                        "choose, in square, PAL or NTSC pixel shape.",
                        c.settings.w * px[0], c.settings.h * px[1]),
            ExportKind::png};
}

ExportTarget viewer_asm_target() {
    return {"viewer-asm", "Viewer source", "asm",
            "The C64 program as one assembly source, to build your own project on: its code with labels and notes, "
            "the picture's data as labeled blocks, each part at its address, a header with the memory map. Assembled "
            "unchanged it builds the same program as the C64 program export, byte for byte. For KickAssembler or ACME "
            "(choose below).",
            ExportKind::source};
}

ExportTarget charpad_target(const Conversion& c) {
    const Settings& s = c.settings;
    const Sizes z = sizes_of(s);
    std::string d;
    if (facts_of(s).family == ModeFamily::logo) {
        d = fmt::format("The charset and the {} \u00d7 {} screen map in {}, for CharPad 2.7 or later (a CTM version 7 "
                        "file) and C64 Studio: the letters white (background 1), the ink black (the character color).",
                        z.cols, z.rows, charset_mode(s) ? "hires character mode" : "ECM");
    } else {
        d = fmt::format("The charset and the {} \u00d7 {} map in {}, each character with its color (CharPad's "
                        "per-character coloring), for CharPad 2.7 or later (a CTM version 7 file) and C64 Studio.",
                        z.cols, z.rows, chars_kind(s));
    }
    return {"charpad", "CharPad project", "ctm", d, ExportKind::standardfile};
}

ExportTarget spritepad_target(const Conversion& c) {
    const Settings& s = c.settings;
    return {"spritepad", "SpritePad project", "spd",
            fmt::format("The {} and their colors, for SpritePad (a version 1 file, SpritePad 2.0's), Spritemate and "
                        "C64 Studio. SpritePad lists sprites without a grid{}.",
                        plural(sizes_of(s).cells, "multicolor sprite"),
                        sheet_name_plain(s.w, s.h) ? "" : ": the file name keeps the sheet's width for Vardello"),
            ExportKind::standardfile};
}

} // namespace

ExportTarget prg_target(const Conversion& c) {
    const Settings& s = c.settings;
    constexpr std::string_view load = "LOAD and RUN it on any C64, PAL or NTSC (or an emulator).";
    std::string d;
    switch (facts_of(s).family) {
    case ModeFamily::logo:
        d = fmt::format("Shows the logo centered on the screen in {}, white letters on black ink. {}",
                        charset_mode(s) ? "character mode" : "extended color mode (ECM)", load);
        break;
    case ModeFamily::chars:
        d = fmt::format("Shows the picture centered on the screen in {}, the cells around it blank, the border the "
                        "background color. {}",
                        chars_kind(s), load);
        break;
    case ModeFamily::sprite_sheet: {
        const Sizes z = sizes_of(s);
        d = fmt::format("Shows the {} edge to edge, {} across and {} down, over the transparent color. {}",
                        plural(z.cells, "sprite"), z.cols, z.rows, load);
        break;
    }
    case ModeFamily::raced:
        if (s.clock == Clock::mhz48)
            d = "Runs at 48 MHz: made for the C64 Ultimate (tested) and Ultimate 64 Elite-II (untested, as is any other "
                "machine) with Turbo Control set to its turbo registers (C64U Turbo Registers, or U64 Turbo Registers "
                "on an Ultimate 64), PAL or NTSC. The screen stays black for about 6 seconds while the turbo starts, "
                "then the picture shows; the viewer measures the speed first and, when it can't race the picture "
                "(another Turbo Control setting, or a 48 MHz that isn't 47 cycles a phi2), says so on the screen "
                "instead.";
        else
            d = "Runs at 64 MHz: needs a C64 Ultimate or Ultimate 64 Elite-II with Turbo Control set to its turbo "
                "registers (C64U Turbo Registers, or U64 Turbo Registers on an Ultimate 64), PAL or NTSC. The screen "
                "stays black for about 6 seconds while the turbo starts, then the picture shows; when the machine "
                "isn't running 64 MHz the viewer says so on the screen instead.";
        break;
    case ModeFamily::supercpu:
        d = "Needs a SuperCPU set to Turbo (20 MHz; VICE's xscpu64 runs it), PAL or NTSC; without one, or at 1 MHz, it "
            "says so and returns to BASIC. The timing was measured in VICE only: if the backgrounds look 8 pixels off "
            "on a real SuperCPU, + and - move them a step right or left, and T shows a test pattern (plain 8-pixel "
            "columns of one color each when the timing is right; thin stripes of the other color in each column when "
            "it is off) and T again the picture.";
        break;
    default: d = fmt::format("Shows the picture. {}", load); break;
    }
    return {"prg", "C64 program", "prg", d, ExportKind::prg};
}

std::vector<ExportTarget> list_export_targets(const Conversion& conversion, const IndexImage& picture) {
    const ModeExports& facts = facts_of(conversion.settings);
    std::vector<ExportTarget> out;

    // A charset that couldn't be fitted leaves the character pictures nothing but their pixels.
    if ((facts.family == ModeFamily::logo || facts.family == ModeFamily::chars) &&
        !conversion.picture->data(picture)) {
        out.push_back(png_target(conversion));
        out.push_back(png_screen_target(conversion));
        return out;
    }

    switch (facts.family) {
    case ModeFamily::plain_bitmap: add_bitmap_rows(out, facts.multicolor); break;
    case ModeFamily::bitmap_sprites:
        if (sprite_free_bitmap(conversion, picture)) add_bitmap_rows(out, facts.multicolor);
        break;
    case ModeFamily::fli:
        for (const FliFileFormat& f : fli_file_formats()) {
            if ((f.kind == FliKind::multicolor_fli) != facts.multicolor) continue;
            if (f.key == "fli" && conversion.background != OptionalColour(0)) continue;
            add_fli_row(out, f);
        }
        break;
    case ModeFamily::logo: out.push_back(charpad_target(conversion)); break;
    case ModeFamily::sprite_sheet: out.push_back(spritepad_target(conversion)); break;
    case ModeFamily::chars:
        // CharPad colours each character in one colour: offered only when the picture keeps to that.
        if (const auto* chars = conversion.picture->as_any<CharsPicture>(); chars && chars_fit_charpad(*chars, picture))
            out.push_back(charpad_target(conversion));
        break;
    default: break;
    }

    out.push_back(bin_target(conversion));
    for (ExportTarget& t : part_targets(conversion)) out.push_back(std::move(t));
    out.push_back(asm_target(facts));
    out.push_back(png_target(conversion));
    out.push_back(png_screen_target(conversion));
    out.push_back(prg_target(conversion));
    out.push_back(viewer_asm_target());
    return out;
}

std::string data_file_tag(const Conversion& conversion, std::span<const std::uint8_t> data) {
    const Settings& s = conversion.settings;
    const ModeExports& facts = facts_of(s);
    const std::string_view clock = s.clock == Clock::mhz48 ? "-48" : "";
    switch (facts.tag_form) {
    case DataTag::none: return "";
    case DataTag::plain: return fmt::format(".{}", facts.tag);
    case DataTag::clocked: return fmt::format(".{}{}", facts.tag, clock);
    case DataTag::sprite_count: {
        // The count follows the plain bitmap data and $D025, $D026.
        const std::size_t at = (facts.multicolor ? kKoalaDataBytes : kHiresDataBytes) + 2;
        return fmt::format(".{}-{}", facts.tag, data.size() > at ? data[at] : 0u);
    }
    case DataTag::cells: {
        const Sizes z = sizes_of(s);
        return fmt::format(".{}-{}x{}", facts.tag, z.cols, z.rows);
    }
    case DataTag::size: return fmt::format(".{}-{}x{}", facts.tag, s.w, s.h);
    case DataTag::mixed_band:
        return fmt::format(".{}-h{}-y{}-{}-{}{}", facts.tag, s.h, s.mixed.y0, s.mixed.y1,
                           kChunkyKeys[static_cast<std::size_t>(s.mixed.chunky)], clock);
    }
    return "";
}

std::string export_file_name(const Conversion& conversion, std::string_view target, std::string_view stem,
                             std::span<const std::uint8_t> data) {
    const Settings& s = conversion.settings;
    if (target == "bin") return fmt::format("{}{}.bin", stem, data_file_tag(conversion, data));
    if (target == "png") return fmt::format("{}.png", stem);
    if (target == "png-screen") return fmt::format("{}.screen.png", stem);
    if (target == "viewer-asm") return fmt::format("{}.viewer.asm", stem);
    if (target == "screen-map") return fmt::format("{}.map.bin", stem);
    if (target == "color-map") return fmt::format("{}.colors.bin", stem);
    if (target == "sprite-blocks" || target == "spritepad") {
        const std::string_view ext = target == "spritepad" ? "spd" : "spr";
        if (sheet_name_plain(s.w, s.h)) return fmt::format("{}.{}", stem, ext);
        return fmt::format("{}.spr-{}x{}.{}", stem, s.w / 12, s.h / 21, ext);
    }
    for (const ExportTarget& t : list_export_targets(conversion, conversion.indexes))
        if (t.id == target) return fmt::format("{}.{}", stem, t.ext);
    return fmt::format("{}.bin", stem);
}

} // namespace vardello

namespace vardello::json {

const RecordDescription<ExportTarget>& Record<ExportTarget>::description() {
    static const Member<ExportTarget> members[] = {
        member<&ExportTarget::id>("id"),
        member<&ExportTarget::name>("name"),
        member<&ExportTarget::ext>("ext"),
        member<&ExportTarget::description>("description"),
        member<&ExportTarget::kind>("kind"),
    };
    static const RecordDescription<ExportTarget> d{"ExportTarget", members};
    return d;
}

} // namespace vardello::json
