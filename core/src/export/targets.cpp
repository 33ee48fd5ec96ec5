/*
 * Builds the list of files a conversion can be exported as and proposes their names. The settings'
 * mode leads to its export facts, and those name a family that supplies the texts and entries
 * particular to it; the rest is written here. The id in each entry is also what the file naming
 * goes by, so an id changed in one place must be changed in the other.
 */
#include "export/targets.hpp"

#include <fmt/format.h>

#include "bitmap/codec.hpp"
#include "export/family_exports.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

namespace {

const ModeExports& exports_of(const Settings& s) { return mode_info(s.format).exports; }

ExportTarget bin_target(const Settings& s) {
    return {"bin", std::string(exports_of(s).data_name), "bin", family_exports(exports_of(s).family).data_description(s),
            ExportKind::bin};
}

ExportTarget asm_target(const ModeExports& facts) {
    return {"asm", "Assembly source", "asm",
            fmt::format("The data as byte lines under labels ({}), with a header that gives each part's size{}. For "
                        "KickAssembler, ACME or 64tass / ca65 (choose below).",
                        facts.asm_parts, facts.asm_layout ? " and layout" : " and the addresses Vardello's viewer uses"),
            ExportKind::source};
}

// The PNG holds one pixel for each picture pixel, so modes with wider or larger pixels get a
// remark on how a C64 shows them. Other shapes leave `shape` empty and the sentence runs on
// without it.
ExportTarget png_target(const Settings& s) {
    const auto px = mode_info(s.format).px;
    std::string_view shape;
    if (px[0] == 2 && px[1] == 1)
        shape = " (a C64 shows each 2 pixels wide)";
    else if (px[0] == 4 && px[1] == 4)
        shape = " (a C64 shows each as a 4 \u00d7 4 block)";
    return {"png", "PNG, 1:1", "png",
            fmt::format("One PNG pixel per C64 pixel: {} \u00d7 {}{}. {}", s.w, s.h, shape,
                        family_exports(exports_of(s).family).png_reopens),
            ExportKind::png};
}

// The size given is the picture's times the mode's pixel shape: 160 x 200 with pixels of 2 x 1
// reads 320 x 200. Scale and aspect are chosen later and so stay out of the number.
ExportTarget png_screen_target(const Settings& s) {
    const auto px = mode_info(s.format).px;
    return {"png-screen", "PNG as shown on screen", "png",
            fmt::format("The picture as a screen shows it: {} \u00d7 {} screen pixels at 1\u00d7, times the scale you "
                        "choose, in square, PAL or NTSC pixel shape.",
                        s.w * px[0], s.h * px[1]),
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

} // namespace

ExportTarget prg_target(const Conversion& c) {
    return {"prg", "C64 program", "prg", family_exports(exports_of(c.settings).family).program_description(c.settings),
            ExportKind::prg};
}

std::vector<ExportTarget> list_export_targets(const Conversion& conversion, const IndexImage& picture) {
    const Settings& s = conversion.settings;
    const ModeExports& facts = exports_of(s);
    const FamilyExports& family = family_exports(facts.family);
    std::vector<ExportTarget> out;

    // Such a family cannot offer its data files or programs when the picture yields no data, but
    // the two PNGs are made from pixels and remain.
    if (family.needs_its_data && !conversion.picture->data(picture)) {
        out.push_back(png_target(s));
        out.push_back(png_screen_target(s));
        return out;
    }
    // The family functions append to the same list, so the order of these calls is the order of
    // the entries.
    family.standard_files(conversion, picture, out);
    out.push_back(bin_target(s));
    family.part_targets(s, out);
    out.push_back(asm_target(facts));
    out.push_back(png_target(s));
    out.push_back(png_screen_target(s));
    out.push_back(prg_target(conversion));
    out.push_back(viewer_asm_target());
    return out;
}

// The tag form comes from the mode's facts. Only the forms with a clock part, clocked and
// mixed_band, tell 48 MHz apart by "-48"; any other clock adds nothing.
std::string data_file_tag(const Conversion& conversion, std::span<const std::uint8_t> data) {
    const Settings& s = conversion.settings;
    const ModeExports& facts = exports_of(s);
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
        // Measured in the mode's size steps, not pixels: with steps of 8 x 8, a 128 x 64 picture
        // gives "16x8".
        const ModeSize& size = mode_info(s.format).size;
        return fmt::format(".{}-{}x{}", facts.tag, s.w / size.step_w, s.h / size.step_h);
    }
    case DataTag::size: return fmt::format(".{}-{}x{}", facts.tag, s.w, s.h);
    case DataTag::mixed_band:
        // The enum's value indexes the key table, so the two must keep the same order.
        return fmt::format(".{}-h{}-y{}-{}-{}{}", facts.tag, s.h, s.mixed.y0, s.mixed.y1,
                           kChunkyKeys[static_cast<std::size_t>(s.mixed.chunky)], clock);
    }
    // Reached only by a value outside the cases. The switch has no default, so compilers can warn
    // when a new tag form is not handled.
    return "";
}

// Ids whose names need more than the stem and an extension are handled first; the rest take their
// extension from the export list.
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
        // Counts sprites of 12 x 21 picture pixels: a 96 x 42 sheet that has no plain name becomes
        // "stem.spr-8x2.spd" for SpritePad.
        return fmt::format("{}.spr-{}x{}.{}", stem, s.w / 12, s.h / 21, ext);
    }
    // Builds the whole list to find one extension, using the conversion's own indexes as the
    // picture. An id that is not in it falls through to ".bin".
    for (const ExportTarget& t : list_export_targets(conversion, conversion.indexes))
        if (t.id == target) return fmt::format("{}.{}", stem, t.ext);
    return fmt::format("{}.bin", stem);
}

} // namespace vardello
