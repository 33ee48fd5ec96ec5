/*
 * Holds the named palettes as a table built at compile time and turns a palette's bytes into the
 * forms the rest of the engine computes with. Each colour list is written as text that rgb16
 * parses during compilation, so nothing is parsed or allocated at run time. conversion_palette
 * picks one palette from the settings by fixed row number, and palette_to_rgb and palette_to_lab
 * convert whichever palette they are given. The table is constant, so all functions here can be
 * called from several threads at once.
 */
#include "colour/palette.hpp"

#include <stdexcept>

#include "settings/settings.hpp"

namespace vardello {

namespace {

// Being consteval, it runs only in the compiler, where reaching the throw is a compile error and
// not an exception. Only capital letters are accepted: 'A' gives 10 and 'F' 15, while 'a' stops
// the build.
consteval std::uint8_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    throw std::invalid_argument("not a hex digit");
}

// "RRGGBB RRGGBB ..." (16 colours, single spaces) to bytes; a malformed text fails to compile.
consteval Rgb16 rgb16(std::string_view text) {
    // Each colour takes 7 characters, six digits and a space, except the last, which has no space
    // after it: 16 * 7 - 1 = 111.
    if (text.size() != 16 * 7 - 1) throw std::invalid_argument("a palette has 16 colours");
    Rgb16 out{};
    for (std::size_t c = 0; c < 16; ++c) {
        for (std::size_t k = 0; k < 3; ++k) {
            // Seven characters per colour step over the space, and two per channel. Colour 2,
            // channel 1 starts at 2 * 7 + 1 * 2 = 16; in the first row that is the "33" of 813338,
            // which gives 3 * 16 + 3 = 51.
            const std::size_t at = c * 7 + k * 2;
            out[c][k] = static_cast<std::uint8_t>(hex_digit(text[at]) * 16 + hex_digit(text[at + 1]));
        }
    }
    return out;
}

// Row order matters: conversion_palette takes rows 0 and 1 by number, so a new row must not be put
// before them. kPaletteTableRows must follow the number of rows: too many rows fail to compile,
// but too few leave empty rows at the end without an error. Rows 1 and 19 hold the same 16
// colours, so a search by colour alone cannot tell them apart.
constexpr PaletteTable kPaletteTable = {{
    {"colodore", "Colodore (2017)",
     rgb16("000000 FFFFFF 813338 75CEC8 8E3C97 56AC4D 2E2C9B EDF171 8E5029 553800 C46C71 4A4A4A 7B7B7B A9FF9F 706DEB B2B2B2")},
    {"pepto", "Pepto (PAL, 2001)",
     rgb16("000000 FFFFFF 68372B 70A4B2 6F3D86 588D43 352879 B8C76F 6F4F25 433900 9A6759 444444 6C6C6C 9AD284 6C5EB5 959595")},
    {"c64hq", "VICE's C64HQ",
     rgb16("0A0A0A FFF8FF 851F02 65CDA8 A73B9F 4DAB19 1A0C92 EBE353 A94B02 441E00 D28074 464646 8B8B8B 8EF68E 4D91D1 BABABA")},
    {"c64s", "VICE's C64S",
     rgb16("000000 FCFCFC A80000 54FCFC A800A8 00A800 0000A8 FCFC00 A85400 802C00 FC5454 545454 808080 54FC54 5454FC A8A8A8")},
    {"ccs64", "VICE's CCS64",
     rgb16("101010 FFFFFF E04040 60FFFF E060E0 40E040 4040E0 FFFF40 E0A040 9C7448 FFA0A0 545454 888888 A0FFA0 A0A0FF C0C0C0")},
    {"cjam", "VICE's Christopher Jam",
     rgb16("000000 FFFFFF 7D202C 4FB3A5 84258C 339840 2A1B9D BFD04A 7F410D 4C2E00 B44F5C 3C3C3C 646464 7CE587 6351DB 939393")},
    {"colodore", "VICE's Colodore (PAL) or THE64",
     rgb16("000000 FFFFFF 96282E 5BD6CE 9F2DAD 41B936 2724C4 EFF347 9F4815 5E3500 DA5F66 474747 787878 91FF84 6864FF AEAEAE")},
    {"community-colors", "VICE's Community",
     rgb16("000000 FFFFFF AF2A29 62D8CC B03FB6 4AC64A 3739C4 E4ED4E B6591C 683808 EA746C 4D4D4D 848484 A6FA9E 707CE6 B6B6B5")},
    {"deekay", "VICE's Deekay",
     rgb16("000000 FFFFFF 882000 68D0A8 A838A0 50B818 181090 F0E858 A04800 472B1B C87870 484848 808080 98FF98 5090D0 B8B8B8")},
    {"frodo", "VICE's Frodo",
     rgb16("000000 FFFFFF CC0000 00FFCC FF00FF 00CC00 0000CC FFFF00 FF8800 884400 FF8888 444444 888888 88FF88 8888FF CCCCCC")},
    {"godot", "VICE's Godot",
     rgb16("000000 FFFFFF 880000 AAFFEE CC44CC 00CC55 0000AA EEEE77 DD8855 664400 FE7777 333333 777777 AAFF66 0088FF BBBBBB")},
    {"lemon64", "VICE's Lemon64",
     rgb16("000000 FFFFFF 8B3E42 7CD3CD 9746A0 5CB254 3C39A9 E3E76E 945731 593C07 CD777C 505050 838383 AFF8A6 7F7DF4 BABABA")},
    {"palette", "VICE's PALette",
     rgb16("000000 D5D5D5 72352C 659FA6 733A91 568D35 2E237D AEB75E 774F1E 4B3C00 9C635A 474747 6B6B6B 8FC271 675DB6 8F8F8F")},
    {"palette_6569R1_v1r", "VICE's PALette 6569R1",
     rgb16("000000 FFFFFF 7B1F32 86DFCD B358C2 49A64B 3829AD C7D555 B1743A 533D00 BE6275 3D3D3D 808080 8CE88E 7B6CF0 C2C2C2")},
    {"palette_6569R5_v1r", "VICE's PALette 6569R5",
     rgb16("000000 FFFFFF 8D3043 66C0AD 90359F 49A64B 3829AD C7D555 8E5117 533D00 BE6275 4E4E4E 767676 8CE88E 7162E6 A3A3A3")},
    {"palette_8565R2_v1r", "VICE's PALette 8565R2",
     rgb16("000000 FFFFFF 8B3436 65BEB9 8D36A2 4AA646 2D30A8 D2CF57 8E501B 543D00 BC6568 4E4E4E 767676 8DE989 6669E1 A3A3A3")},
    {"pc64", "VICE's PC64",
     rgb16("212121 FFFFFF B52121 73FFFF B521B5 21B521 2121B5 FFFF21 B57321 944221 FF7373 737373 949494 73FF73 7373FF B5B5B5")},
    {"pepto-ntsc-sony", "VICE's Pepto (NTSC, Sony matrix)",
     rgb16("000000 FFFFFF 7C352B 5AA6B1 694185 5D8643 212E78 CFBE6F 894A26 5B3300 AF6459 434343 6B6B6B A0CB84 5665B3 959595")},
    {"pepto-ntsc", "VICE's Pepto (NTSC)",
     rgb16("000000 FFFFFF 67372B 70A3B1 6F3D86 588C42 342879 B7C66E 6F4E25 423800 996659 434343 6B6B6B 9AD183 6B5EB5 959595")},
    {"pepto-pal", "VICE's Pepto (PAL)",
     rgb16("000000 FFFFFF 68372B 70A4B2 6F3D86 588D43 352879 B8C76F 6F4F25 433900 9A6759 444444 6C6C6C 9AD284 6C5EB5 959595")},
    {"pepto-palold", "VICE's Pepto (old PAL)",
     rgb16("000000 FFFFFF 58291D 91C6D5 915CA8 588D43 352879 B8C76F 916F43 433900 9A6759 353535 747474 9AD284 7466BE B8B8B8")},
    {"pixcen", "VICE's PixCen",
     rgb16("000000 FFFFFF 894036 7ABFC7 8A46AE 68A941 3E31A2 D0DC71 905F25 5C4700 BB776D 555555 808080 ACEA88 7C70DA ABABAB")},
    {"ptoing", "VICE's Ptoing",
     rgb16("000000 FFFFFF 8C3E34 7ABFC7 8D47B3 68A941 3E31A2 D0DC71 905F25 574200 BB776D 545454 808080 ACEA88 7C70DA ABABAB")},
    {"vice", "VICE's old default",
     rgb16("000000 FDFEFC BE1A24 30E6C6 B41AE2 1FD21E 211BAE DFF60A B84104 6A3304 FE4A57 424540 70746F 59FE59 5F53FE A4A7A2")},
}};

} // namespace

// Hands out the table itself and not a copy; it lives as long as the program, so callers may keep
// the reference or views of its keys and names.
const PaletteTable& palette_table() {
    return kPaletteTable;
}

// Returns the colours by value, so the result stays valid after the settings change or are gone.
Rgb16 conversion_palette(const Settings& settings) {
    if (settings.palette == "pepto") return kPaletteTable[1].rgb;
    // Both conditions are needed: custom_palette may be unset, and reading through it then would
    // be invalid. "custom" without a palette therefore falls through to row 0, as does a key such
    // as "vice", although the table has a row for it.
    if (settings.palette == "custom" && settings.custom_palette) return settings.custom_palette->rgb;
    return kPaletteTable[0].rgb;
}

std::array<Lab, 16> palette_to_lab(const Rgb16& palette) {
    std::array<Lab, 16> out{};
    // Goes through palette_to_rgb so that the Lab values start from the same floats other users of
    // the palette get.
    const std::array<Rgb, 16> rgb = palette_to_rgb(palette);
    for (std::size_t c = 0; c < 16; ++c) out[c] = srgb_to_lab(rgb[c]);
    return out;
}

std::array<Rgb, 16> palette_to_rgb(const Rgb16& palette) {
    std::array<Rgb, 16> out{};
    for (std::size_t c = 0; c < 16; ++c) {
        // Only the type changes, not the scale: byte 129 becomes 129.0f, not 0.506. A float holds
        // every byte value exactly, and these whole numbers let srgb_to_linear answer from its
        // table instead of computing a power.
        for (std::size_t k = 0; k < 3; ++k) out[c][k] = static_cast<float>(palette[c][k]);
    }
    return out;
}

} // namespace vardello
