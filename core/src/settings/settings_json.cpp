/*
 * Builds, for each record of the settings, the table by which the JSON engine reads and writes it:
 * a JSON key beside a pointer to the struct member it belongs to. Each description() makes its
 * table on the first call and returns the same object from then on. The tables nest through the
 * member types: Settings names members such as frame and ks, whose own types are described here
 * too. The tables give no ranges, so bringing values into range is left to normalize_settings.
 */
#include "settings/settings_json.hpp"

namespace vardello::json {

// place is an optional, so its key is left out when it is unset and a text without the key reads
// back as unset, the member's default. Absent::takes_default has to be spelled out there because
// the Written argument comes after it.
const RecordDescription<FrameSettings>& Record<FrameSettings>::description() {
    static const Member<FrameSettings> members[] = {
        member<&FrameSettings::mode>("mode"),
        member<&FrameSettings::zoom>("zoom"),
        member<&FrameSettings::pan>("pan"),
        member<&FrameSettings::place>("place", Absent::takes_default, Written::when_present),
        member<&FrameSettings::rotate>("rotate"),
        member<&FrameSettings::flip_h>("flip_h"),
        member<&FrameSettings::flip_v>("flip_v"),
        member<&FrameSettings::aspect>("aspect"),
        member<&FrameSettings::filter>("filter"),
        member<&FrameSettings::matte>("matte"),
    };
    // The array is static like the description built from it, so whatever the description keeps of
    // the array stays valid after the return. Both are initialised once, even if several threads
    // make the first call together.
    static const RecordDescription<FrameSettings> d{"FrameSettings", members};
    return d;
}

// The entries run row by row, brightness, contrast, gamma and so on, to match the struct. A key
// finds its member through the pointer, not through its place in the array, but moving an entry
// changes the order of the keys in written text.
const RecordDescription<Tone>& Record<Tone>::description() {
    static const Member<Tone> members[] = {
        member<&Tone::brightness>("brightness"), member<&Tone::contrast>("contrast"),
        member<&Tone::gamma>("gamma"),           member<&Tone::saturation>("saturation"),
        member<&Tone::hue>("hue"),               member<&Tone::sharpen>("sharpen"),
        member<&Tone::black>("black"),
    };
    static const RecordDescription<Tone> d{"Tone", members};
    return d;
}

// rgb is required because its default is all zeros: an object without the key fails to read
// instead of passing for a palette of sixteen black entries.
const RecordDescription<Palette>& Record<Palette>::description() {
    static const Member<Palette> members[] = {member<&Palette::rgb>("rgb", Absent::fails)};
    static const RecordDescription<Palette> d{"Palette", members};
    return d;
}

// method and wide are enumerations and travel as texts from their key tables, so the defaults
// appear as "pair2" and "diagonal".
const RecordDescription<Dither>& Record<Dither>::description() {
    static const Member<Dither> members[] = {
        member<&Dither::method>("method"),         member<&Dither::strength>("strength"),
        member<&Dither::spread>("spread"),         member<&Dither::serpentine>("serpentine"),
        member<&Dither::wide>("wide"),
    };
    static const RecordDescription<Dither> d{"Dither", members};
    return d;
}

const RecordDescription<Edges>& Record<Edges>::description() {
    static const Member<Edges> members[] = {member<&Edges::protect>("protect"), member<&Edges::grow>("grow")};
    static const RecordDescription<Edges> d{"Edges", members};
    return d;
}

const RecordDescription<Cells>& Record<Cells>::description() {
    static const Member<Cells> members[] = {member<&Cells::bg>("bg"), member<&Cells::reserve>("reserve")};
    static const RecordDescription<Cells> d{"Cells", members};
    return d;
}

// The band is taken as given, even with y1 above y0 in the picture. It is normalize_mixed_band
// that fits it later: for a picture of 200 lines, y0 = 64 and y1 = 32 end as 64 and 64.
const RecordDescription<Mixed>& Record<Mixed>::description() {
    static const Member<Mixed> members[] = {
        member<&Mixed::y0>("y0"), member<&Mixed::y1>("y1"), member<&Mixed::chunky>("chunky")};
    static const RecordDescription<Mixed> d{"Mixed", members};
    return d;
}

// The keys limit, reduce and reserved occur in Chars as well, but each record has its own values
// and defaults: limit is 64 here and 256 there.
const RecordDescription<Ecm>& Record<Ecm>::description() {
    static const Member<Ecm> members[] = {
        member<&Ecm::shape>("shape"),   member<&Ecm::cut>("cut"),   member<&Ecm::limit>("limit"),
        member<&Ecm::reduce>("reduce"), member<&Ecm::clean>("clean"), member<&Ecm::mode>("mode"),
        member<&Ecm::reserved>("reserved"),
    };
    static const RecordDescription<Ecm> d{"Ecm", members};
    return d;
}

const RecordDescription<Chars>& Record<Chars>::description() {
    static const Member<Chars> members[] = {
        member<&Chars::colors>("colors"), member<&Chars::per_char>("per_char"), member<&Chars::limit>("limit"),
        member<&Chars::reduce>("reduce"), member<&Chars::reserved>("reserved"),
    };
    static const RecordDescription<Chars> d{"Chars", members};
    return d;
}

// The JSON key is "auto" while the member is auto_, since auto is a C++ keyword.
const RecordDescription<SpriteSheet>& Record<SpriteSheet>::description() {
    static const Member<SpriteSheet> members[] = {
        member<&SpriteSheet::colors>("colors"),   member<&SpriteSheet::clear>("clear"),
        member<&SpriteSheet::matches>("matches"), member<&SpriteSheet::owns>("owns"),
        member<&SpriteSheet::auto_>("auto"),
    };
    // Besides the table it is handed sprite_sheet_default, which returns a sheet whose owns list
    // already has eight entries of 12 and is not empty.
    static const RecordDescription<SpriteSheet> d{"SpriteSheet", members, &sprite_sheet_default};
    return d;
}

// A pin must state its position, as the default of 0, 0 would look like a real one. An id of 0 or
// one used twice is accepted here and settled by assign_pin_ids: ids 5, 0, 5 become 5, 6, 7.
const RecordDescription<Pin>& Record<Pin>::description() {
    static const Member<Pin> members[] = {
        member<&Pin::x>("x", Absent::fails), member<&Pin::y>("y", Absent::fails), member<&Pin::kind>("kind"),
        member<&Pin::own>("own"),            member<&Pin::id>("id"),
    };
    static const RecordDescription<Pin> d{"Pin", members};
    return d;
}

const RecordDescription<Avoid>& Record<Avoid>::description() {
    static const Member<Avoid> members[] = {member<&Avoid::x>("x", Absent::fails),
                                            member<&Avoid::y>("y", Absent::fails)};
    static const RecordDescription<Avoid> d{"Avoid", members};
    return d;
}

// "auto" is a number here, 64 by default, whereas the same key in SpriteSheet is a bool.
const RecordDescription<KoalaSprites>& Record<KoalaSprites>::description() {
    static const Member<KoalaSprites> members[] = {
        member<&KoalaSprites::auto_>("auto"), member<&KoalaSprites::kinds>("kinds"),
        member<&KoalaSprites::d025>("d025"),  member<&KoalaSprites::d026>("d026"),
        member<&KoalaSprites::blend>("blend"), member<&KoalaSprites::pins>("pins"),
        member<&KoalaSprites::avoid>("avoid"),
    };
    static const RecordDescription<KoalaSprites> d{"KoalaSprites", members};
    return d;
}

const RecordDescription<Fli>& Record<Fli>::description() {
    static const Member<Fli> members[] = {member<&Fli::d025>("d025"), member<&Fli::d026>("d026")};
    static const RecordDescription<Fli> d{"Fli", members};
    return d;
}

const RecordDescription<Scpu>& Record<Scpu>::description() {
    static const Member<Scpu> members[] = {member<&Scpu::vic>("vic")};
    static const RecordDescription<Scpu> d{"Scpu", members};
    return d;
}

// A new field of Settings needs an entry here, at the same position as in the struct. Without one
// it would still count in operator==, yet be neither read nor written, so two unequal settings
// could give the same text. The Mode goes under the key "format", not "mode". clock_choice is left
// out when unset, whereas custom_palette, also an optional, does not carry that mark.
const RecordDescription<Settings>& Record<Settings>::description() {
    static const Member<Settings> members[] = {
        member<&Settings::format>("format"),
        member<&Settings::w>("w"),
        member<&Settings::h>("h"),
        member<&Settings::frame>("frame"),
        member<&Settings::tone>("tone"),
        member<&Settings::palette>("palette"),
        member<&Settings::custom_palette>("custom_palette"),
        member<&Settings::allowed>("allowed"),
        member<&Settings::dither>("dither"),
        member<&Settings::edges>("edges"),
        member<&Settings::cells>("cells"),
        member<&Settings::mixed>("mixed"),
        member<&Settings::ecm>("ecm"),
        member<&Settings::chars>("chars"),
        member<&Settings::sprites>("sprites"),
        member<&Settings::ks>("ks"),
        member<&Settings::fli>("fli"),
        member<&Settings::scpu>("scpu"),
        member<&Settings::quality>("quality"),
        member<&Settings::clock>("clock"),
        member<&Settings::clock_choice>("clock_choice", Absent::takes_default, Written::when_present),
    };
    static const RecordDescription<Settings> d{"Settings", members, &settings_default};
    return d;
}

} // namespace vardello::json
