/*
 * Chooses the settings a newly opened picture starts with, from the current settings, an optional
 * preset and the picture's pixels. The old picture's framing is cleared and the preset merged, and
 * then one of two paths is taken. A picture recognised as already being in a C64 format gets
 * settings that reproduce it and returns early. Otherwise choose_framing picks a size, fit and
 * filter, and the preset is merged again on top so that its values win. Along the way a note for
 * the user is put together, and snapshots from before and after show whether the picture changed
 * the settings.
 */
#include "api/files/new_picture_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/white_space.hpp"
#include "colour/palette.hpp"
#include "detect/detect.hpp"
#include "image/colour_index.hpp"
#include "pipeline/tone.hpp"
#include "settings/bake_snapshot.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"
#include "settings/pixel_aspect.hpp"
#include "settings/settings_value.hpp"

namespace vardello::api {
namespace {

// ln 1.25: a picture up to a quarter wider or taller than the format still fills it.
constexpr double kShapeThreshold = 0.22314355131420976;
// One more than the 64 colours that still count as few: counting can stop at 65, as that already
// proves there are too many.
constexpr std::size_t kColourLimit = 65;

bool sized_mode(Mode mode) { return mode_info(mode).size.from_picture; }

// Without a preset no group is set, so kept_note then withholds no phrase on a preset's account.
bool has_group(const Preset* preset, PresetGroup group) {
    return preset != nullptr && std::ranges::find(preset->groups, group) != preset->groups.end();
}


// Drops what was placed by hand or worked out for the last picture's layout: framing, sprite pins,
// avoided places and sprite ownership. The pixel aspect survives, which is why kept_note may
// mention it.
void reset_framing(Settings& s) {
    const Aspect aspect = s.frame.aspect;
    s.frame = FrameSettings{};
    s.frame.aspect = aspect;
    s.ks.pins.clear();
    s.ks.avoid.clear();
    s.sprites.owns.clear();
    s.sprites.auto_ = true;
}

std::string hex_colour_text(const std::array<std::uint8_t, 3>& rgb) {
    return fmt::format("#{:02x}{:02x}{:02x}", rgb[0], rgb[1], rgb[2]);
}

// Builds the sentence from optional parts, each empty when it has nothing to add. The size appears
// only if it differs from the mode's own, the scale only above 1. A hires picture of the usual
// size at scale 2 with an unnamed palette reads "Already a hires picture, saved at 2×, its own C64
// colors (kept as a custom palette): ...".
std::string exact_picture_note(const Detection& d) {
    const ModeInfo& info = mode_info(d.mode);
    const std::string a = info.exports.multicolor ? "a Koala (multicolor)" : "a hires";
    const std::string size = d.width == info.w && d.height == info.h ? std::string()
                                                                     : fmt::format(" {} \u00d7 {}", d.width, d.height);
    const std::string saved = d.scale > 1 ? fmt::format(", saved at {}\u00d7", d.scale) : std::string();
    std::string palette;
    if (d.palette_key) {
        const PaletteTable& table = palette_table();
        // The key itself stands in for the name if no row of the table has it.
        std::string_view name = *d.palette_key;
        for (const NamedPalette& row : table) {
            if (row.key == *d.palette_key) {
                name = row.name;
                break;
            }
        }
        palette = fmt::format(", {} colors", name);
    } else if (d.palette_name) {
        palette = fmt::format(", {} colors (kept as a custom palette)", *d.palette_name);
    } else {
        palette = ", its own C64 colors (kept as a custom palette)";
    }
    return fmt::format("Already {} picture{}{}{}: opened in that format, a pixel each and undithered, so it "
                       "converts back exactly.",
                       a, size, saved, palette);
}

// Replaces the settings that could alter a pixel on the way through: palette, allowed colours,
// tone, dither, background, placement and filter. A palette without a known key is stored as the
// custom one, so its exact colours are kept.
void take_exact_picture(Settings& s, const Detection& d) {
    s.format = d.mode;
    if (d.palette_key) {
        s.palette = *d.palette_key;
    } else {
        s.palette = "custom";
        s.custom_palette = Palette{d.palette};
    }
    s.allowed.fill(true);
    s.tone = Tone{};
    s.dither.method = DitherMethod::none;
    s.cells.bg = d.background;
    s.cells.reserve = std::nullopt;
    s.frame.place = d.place;
    s.frame.filter = Filter::majority;
    // The mask keeps the index within the palette's 16 entries.
    s.frame.matte = hex_colour_text(d.palette[d.fill & 15]);
}

// The framing of an ordinary picture; its note, if any.
std::optional<std::string> choose_framing(Settings& s, const DecodedPicture& picture) {
    // Normalised settings are used for measuring only; the choices are written to s.
    const Settings n = normalize_settings(s).get();
    const ModeInfo& info = mode_info(n.format);
    const double pw = picture.width;
    const double ph = picture.height;
    // Frame size in screen pixels: 160 pixels that are 2 wide make 320.
    const double W = static_cast<double>(n.w * info.px[0]);
    const double H = static_cast<double>(n.h * info.px[1]);
    // The log of the two shapes' ratio: 0 for the same shape, and equally far from 0 for too wide
    // and too tall. With a display aspect of 1, a 1000 by 400 picture on a 320 by 200 frame gives
    // ln(2.5 / 1.6) = 0.446, beyond the threshold, so it is fitted.
    const double r = std::log((pw / ph) / (W * display_pixel_aspect(n.frame.aspect) / H));
    const PixelArtCounts counts = pixel_art_counts(picture, kColourLimit);
    const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
    // More than 60% of the pixels equal their left neighbour, as in drawn areas of one colour. The
    // max avoids dividing by zero for an empty picture.
    const bool flat = static_cast<double>(counts.equal_right) / static_cast<double>(std::max<std::uint64_t>(pixels, 1)) > 0.6;
    const bool fits = ph <= 4 * H && pw <= 4 * W;
    const bool few_colours = counts.colours <= 64;

    // If no size can be derived from the picture, control falls through to the ordinary rules
    // below.
    if (sized_mode(s.format)) {
        if (const auto size = mode_size_from_picture(s.format, picture.width, picture.height)) {
            s.w = size->w;
            s.h = size->h;
            s.frame.mode = FrameMode::fit;
            s.frame.aspect = Aspect::square;
            if (fits && flat && few_colours) s.frame.filter = Filter::majority;
            const bool wide = mode_info(s.format).px[0] == 2;
            return fmt::format("Sized from the picture: {} \u00d7 {}, {}", s.w, s.h,
                               wide ? "each wide pixel two source pixels across." : "one source pixel per pixel.");
        }
    }
    // Up to 256 pixels, such as a 16 by 16 icon, the flatness test is waived: so small a picture
    // may have few equal neighbours.
    if (fits && few_colours && (pixels <= 256 || flat)) {
        s.frame.filter = Filter::majority;
        s.frame.mode = FrameMode::fit;
        return "Looks like pixel art: framed to fit, scaled by majority, no dither.";
    }
    if (std::fabs(r) > kShapeThreshold) {
        s.frame.mode = FrameMode::fit;
        return "The picture's shape differs from the format's: it is fitted inside the frame (Crop to fill, in the "
               "Frame tool's bar, fills it instead).";
    }
    // The shape is close enough, so the framing stays as the reset or the preset left it and there
    // is nothing to tell.
    return std::nullopt;
}

// Together with first_letter_small this lets a whole note stand in brackets inside another
// sentence: "Sized so." becomes "sized so".
std::string without_trailing_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string first_letter_small(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Merges the preset a second time, now over what choose_framing set, so the preset's own framing
// wins. A mode sized from the picture skips this, as the merge could undo the derived size and
// fit. If the merge fails, s keeps its values.
std::optional<std::string> preset_note(Settings& s, const Preset& preset, std::optional<std::string> note) {
    if (sized_mode(s.format)) {
        const std::string text = fmt::format("{} Started from the preset {}.", note.value_or(""), preset.name);
        // Without a note the text would begin with the space that separates the two sentences.
        return std::string(trim_leading_white_space(text));
    }
    Result<Settings> merged = merge_settings_value(s, preset.name, preset.values);
    Settings s2 = merged ? std::move(*merged) : settings_clone(s);
    // The size chosen so far stands, whatever the preset's values say.
    s2.w = s.w;
    s2.h = s.h;
    // Tells whether the preset overrode the framing or the dither, in which case the framing note
    // is worded as what the picture would have got.
    const bool changed = !frame_settings_eq(s2.frame, s.frame) || !(s2.dither == s.dither);
    s = std::move(s2);
    if (!note) return fmt::format("Started from the preset {}.", preset.name);
    if (changed)
        return fmt::format("Started from the preset {}, over the framing this picture would get ({}).", preset.name,
                           first_letter_small(without_trailing_stops(*note)));
    return fmt::format("{} Started from the preset {}.", *note, preset.name);
}

// What the last picture left that the user might not expect, unless the preset set it.
std::optional<std::string> kept_note(const Settings& s, const Preset* preset) {
    std::vector<std::string> phrases;
    if (!has_group(preset, PresetGroup::adjust) && !tone_is_neutral(s.tone)) phrases.push_back("its adjustments");
    if (!has_group(preset, PresetGroup::colors)) {
        // A background is mentioned only if the mode has that option; otherwise the kept value has
        // no visible effect to explain.
        if (s.cells.bg && mode_info(s.format).options.background) {
            const ColourIndex c = *s.cells.bg;
            phrases.push_back(fmt::format("its background ({} {})", c, c64_colour_names[c & 15]));
        }
        if (std::ranges::find(s.allowed, false) != s.allowed.end()) phrases.push_back("its allowed colors");
    }
    if (!has_group(preset, PresetGroup::framing)) {
        if (s.frame.aspect == Aspect::pal) phrases.push_back("its pixel aspect (PAL)");
        if (s.frame.aspect == Aspect::ntsc) phrases.push_back("its pixel aspect (NTSC)");
    }
    if (!has_group(preset, PresetGroup::format)) {
        const ModeOptions& options = mode_info(s.format).options;
        if (options.ks) {
            if (s.ks.auto_ != 64) phrases.push_back(fmt::format("its sprite count (up to {})", s.ks.auto_));
            if (s.ks.d025 || s.ks.d026) phrases.push_back("its sprites' shared colors");
        } else if (options.fli) {
            if (s.fli.d025 || s.fli.d026) phrases.push_back("its sprites' shared colors");
        }
    }
    if (phrases.empty()) return std::nullopt;
    // Joins one phrase as "a", two as "a and b" and three as "a, b and c". The loop adds just the
    // middle phrases, so with two it doesn't run.
    std::string list = phrases.back();
    if (phrases.size() > 1) {
        list = phrases.front();
        for (std::size_t i = 1; i + 1 < phrases.size(); ++i) list += ", " + phrases[i];
        list += " and " + phrases.back();
    }
    return fmt::format("Kept from the last picture: {}.", list);
}

// Pixel x of a row as one 32-bit value.
std::uint32_t rgba_at(const std::uint8_t* row, std::size_t x) {
    // Copied because the bytes need not be aligned for a 32-bit read. The value depends on the
    // machine's byte order, but the callers only test it for equality and hash it, so the counts
    // don't. Alpha is part of the value, so pixels differing only there are different colours.
    std::uint32_t value;
    std::memcpy(&value, row + 4 * x, 4);
    return value;
}

// Empty when the picture changed nothing in the snapshot, so the caller gets a pair only for a
// real difference.
std::optional<BakePair> changed_pair(const BakeSnapshot& before, const Settings& s) {
    BakeSnapshot after = bake_snapshot(normalize_settings(s).get());
    if (api_settings_eq(before, after)) return std::nullopt;
    return BakePair{before, std::move(after)};
}

} // namespace

// The colour count stops at the limit, so a result equal to it means "at least that many". The
// neighbour count covers the whole picture regardless.
PixelArtCounts pixel_art_counts(const DecodedPicture& picture, std::size_t limit) {
    ensure(limit < 128, "the colour count's table holds fewer than 128 colours");
    ensure(picture.pixels.size() == std::size_t{picture.width} * picture.height * 4, "a picture of the wrong size");
    // Open addressing over 128 slots: at most 127 of them ever fill, so a probe always ends.
    std::array<std::uint32_t, 128> slots{};
    // Kept apart from the values because 0 is a possible pixel value and can't mark a free slot.
    std::array<bool, 128> used{};
    PixelArtCounts counts;
    const std::size_t w = picture.width;
    for (std::size_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.pixels.data() + y * w * 4;
        // Shared by both loops: the second goes on where the first stopped, so the row in which
        // the limit is reached has no pixel skipped or counted twice. It starts at 1 at the
        // earliest, as a row's first pixel has no left neighbour.
        std::size_t x = 0;
        // While colours are still counted: a value equal to its left neighbour is counted already.
        for (; x < w && counts.colours < limit; ++x) {
            const std::uint32_t value = rgba_at(row, x);
            if (x > 0 && value == rgba_at(row, x - 1)) {
                ++counts.equal_right;
                continue;
            }
            // The product wraps at 32 bits and its top 7 bits give a slot from 0 to 127; the value
            // 1 lands in slot 79.
            std::size_t slot = (value * 2654435761u) >> 25;
            while (used[slot] && slots[slot] != value) slot = (slot + 1) & 127;
            if (!used[slot]) {
                used[slot] = true;
                slots[slot] = value;
                ++counts.colours;
            }
        }
        // The rest of the picture only compares neighbours: a photograph gets here at once.
        for (x = std::max<std::size_t>(x, 1); x < w; ++x) counts.equal_right += rgba_at(row, x) == rgba_at(row, x - 1);
    }
    return counts;
}

NewPictureChoice new_picture_settings(const Settings& current, const std::optional<Preset>& preset,
                                      const DecodedPicture& picture) {
    NewPictureChoice out;
    Settings s = settings_clone(current);
    reset_framing(s);

    std::optional<std::string> preset_error;
    bool preset_merged = false;
    if (preset) {
        // A failed merge leaves s as the reset made it; its error text replaces the framing's note
        // further down.
        Result<Settings> merged = merge_settings_value(s, preset->name, preset->values);
        if (merged) {
            s = std::move(*merged);
            preset_merged = true;
        } else {
            preset_error = engine_error_display(merged.error());
        }
    }
    // Taken after the first merge, so the pair shows what the picture changed, not what the preset
    // did.
    const BakeSnapshot before = bake_snapshot(s);

    if (!sized_mode(s.format)) {
        if (const std::optional<Detection> detection = detect_picture(picture)) {
            take_exact_picture(s, *detection);
            out.note = exact_picture_note(*detection);
            out.to_frame = false;
            // Has to read s before the next line moves it away.
            out.pair = changed_pair(before, s);
            out.settings = std::move(s);
            return out;
        }
    }

    std::optional<std::string> note = choose_framing(s, picture);
    if (preset_error) {
        note = preset_error;
    } else if (preset_merged) {
        note = preset_note(s, *preset, std::move(note));
    }
    // Comes after preset_note, so framing that the preset took back doesn't count as a change.
    out.pair = changed_pair(before, s);
    // A preset that didn't merge set nothing: every phrase may show.
    if (const std::optional<std::string> kept = kept_note(s, preset_merged ? &*preset : nullptr)) {
        note = note ? *note + " " + *kept : *kept;
    }
    out.note = std::move(note);
    out.settings = std::move(s);
    return out;
}

} // namespace vardello::api
