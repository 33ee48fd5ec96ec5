/*
 * Brings a copy of the settings into range and wraps it, with the matte colour as bytes, in a
 * NormalizedSettings. The mode's catalogue row and the working size come first, because the mixed
 * band is clipped to the height and the framing measures one pixel by the settled size.
 * Out-of-range numbers, colours and matte text are replaced or cleared rather than reported, each
 * helper editing the copy in place.
 */
#include "settings/normalize.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/error.hpp"
#include "settings/catalogue.hpp"
#include "settings/hex_colour.hpp"

namespace vardello {

namespace {

// Min first, then max: should rounding at the end of the placement range ever make lo > hi,
// the result is lo (the rectangle stays a pixel wide) and clamping it again keeps it.
template <class F>
F clamp_low_wins(F value, F lo, F hi) {
    return std::max(std::min(value, hi), lo);
}

template <class F>
F finite_or(F value, F fallback) {
    return std::isfinite(value) ? value : fallback;
}

// A value that is not finite takes its default; any other is clamped into [lo, hi].
float finite_in_range(float value, float fallback, float lo, float hi) {
    // A NaN compares false with both bounds, so std::clamp alone would hand it back.
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

std::uint64_t chunky_block_height(Chunky chunky) {
    switch (chunky) {
    case Chunky::c2x1: return 1;
    case Chunky::c2x2: return 2;
    case Chunky::c4x4: return 4;
    }
    internal_error("chunky block value outside its enumeration");
}

} // namespace

// Rounds both ends of the band down to whole chunky blocks and clips them to h. With 4-line blocks
// and h 200, y0 50 and y1 103 become 48 and 100. A y1 above y0 counts as y0, which leaves an empty
// band, and an end at or past h becomes h itself, even where h is no multiple of the block.
void normalize_mixed_band(Mixed& mixed, std::uint64_t h) {
    const std::uint64_t b = chunky_block_height(mixed.chunky);
    const std::uint64_t y0 = mixed.y0;
    std::uint64_t first = std::min(y0, h);
    if (y0 < h) first = first / b * b;
    const std::uint64_t s = mixed.y1 < std::min(y0, h) ? y0 : mixed.y1;
    std::uint64_t after = std::min(s, h);
    if (s < h) after = std::max(s / b * b, first);
    mixed.y0 = first;
    mixed.y1 = after;
}

namespace {

// Modes that aren't raced leave both the clock and the held choice alone, so a choice set aside by
// a one-clock mode survives a visit to them. It is stored only when none is held; otherwise
// normalising twice would replace the user's clock with the forced one.
void normalize_clock(Settings& s, const ModeInfo& info) {
    if (!info.raced || info.clock.empty()) return;
    if (info.clock.size() == 1) {
        // Hold the user's clock aside so that a two-clock mode can restore it.
        if (!s.clock_choice) s.clock_choice = s.clock;
        s.clock = clock_of_mhz(info.clock.front());
        return;
    }
    // The held choice wins over the current clock and is then cleared, so a later change of the
    // clock counts.
    const Clock chosen = s.clock_choice.value_or(s.clock);
    s.clock_choice.reset();
    const bool listed = std::ranges::find(info.clock, clock_mhz(chosen)) != info.clock.end();
    s.clock = listed ? chosen : clock_of_mhz(info.clock.front());
}

void normalize_framing(FrameSettings& frame, const FrameSettings& defaults, std::uint64_t w,
                       std::uint64_t h, std::uint64_t band) {
    frame.zoom = std::isfinite(frame.zoom) ? std::clamp(frame.zoom, 0.001, 1000.0) : defaults.zoom;
    for (std::size_t i = 0; i < 2; ++i)
        frame.pan[i] = std::isfinite(frame.pan[i]) ? std::clamp(frame.pan[i], -1.0, 2.0) : defaults.pan[i];
    frame.rotate = finite_or(frame.rotate, defaults.rotate);
    if (!frame.place) return;
    auto& [left, top, right, bottom] = *frame.place;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) {
        frame.place.reset();
        return;
    }
    // At least one pixel wide and high.
    const double pixel_w = 1.0 / static_cast<double>(std::max<std::uint64_t>(w + band, 1));
    const double pixel_h = 1.0 / static_cast<double>(std::max<std::uint64_t>(h, 1));
    // Left and top stop one pixel short of 1000 to leave room for the far edges. They are clamped
    // first because right and bottom take their lower limits from the results.
    left = clamp_low_wins(left, -1000.0, 1000.0 - pixel_w);
    top = clamp_low_wins(top, -1000.0, 1000.0 - pixel_h);
    right = clamp_low_wins(right, left + pixel_w, 1000.0);
    bottom = clamp_low_wins(bottom, top + pixel_h, 1000.0);
}

// Brightness, saturation, hue and sharpen keep any finite value; the others are also held to a
// range.
void normalize_tone(Tone& tone, const Tone& d) {
    tone.brightness = finite_or(tone.brightness, d.brightness);
    tone.contrast = finite_in_range(tone.contrast, d.contrast, 0.0f, 10.0f);
    tone.gamma = finite_in_range(tone.gamma, d.gamma, 0.05f, 10.0f);
    tone.saturation = finite_or(tone.saturation, d.saturation);
    tone.hue = finite_or(tone.hue, d.hue);
    tone.sharpen = finite_or(tone.sharpen, d.sharpen);
    tone.black = finite_in_range(tone.black, d.black, 0.0f, 0.95f);
}

// Colours are numbered 0 to 15; a higher number becomes unset instead of being clamped to a colour
// nobody picked.
void drop_unreal_colour(OptionalColour& colour) {
    if (colour && *colour >= 16) colour.reset();
}

} // namespace

// The first pin with a nonzero id keeps it; zeros and repeats get new ones counting up from the
// largest. Ids 5, 0, 5 become 5, 6, 7. The count is 64-bit so that one past the largest 32-bit id
// doesn't wrap.
void assign_pin_ids(std::vector<Pin>& pins) {
    constexpr std::uint64_t kLargestId = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t next = 1;
    for (const Pin& pin : pins) next = std::max<std::uint64_t>(next, std::uint64_t{pin.id} + 1);
    // Every id a pin holds on entry or is given: a new id never repeats one of them.
    std::unordered_set<std::uint32_t> taken;
    // Filled before any id is given out, so that an early pin can't take a low id that a later pin
    // already holds.
    for (const Pin& pin : pins) taken.insert(pin.id);
    std::unordered_set<std::uint32_t> seen;
    std::uint64_t lowest_candidate = 1;
    for (Pin& pin : pins) {
        if (pin.id != 0 && seen.insert(pin.id).second) continue;
        std::uint64_t id = next;
        if (next <= kLargestId) {
            ++next;
        } else {
            // Counting on would wrap to 0; take the smallest id nobody holds instead.
            while (lowest_candidate <= kLargestId &&
                   taken.contains(static_cast<std::uint32_t>(lowest_candidate)))
                ++lowest_candidate;
            ensure(lowest_candidate <= kLargestId, "every pin id is in use");
            id = lowest_candidate;
        }
        pin.id = static_cast<std::uint32_t>(id);
        taken.insert(pin.id);
        seen.insert(pin.id);
    }
}

NormalizedSettings::NormalizedSettings() {
    // Worked out once and copied from then on. normalize_settings must not default-construct its
    // result, or it would re-enter this initialisation.
    static const NormalizedSettings defaults = normalize_settings(settings_default());
    *this = defaults;
}

// Needs no second normalisation, since no rule there reads or changes the quality.
NormalizedSettings NormalizedSettings::with_quality(Quality quality) const {
    NormalizedSettings out = *this;
    out.settings_.quality = quality;
    return out;
}

NormalizedSettings normalize_settings(const Settings& settings) {
    static const Settings defaults = settings_default();
    Settings s = settings;
    const ModeInfo& info = mode_info(s.format);

    const ModeDimensions size = mode_working_size(s.format, s.w, s.h);
    s.w = size.w;
    s.h = size.h;
    if (info.options.mixed) normalize_mixed_band(s.mixed, s.h);
    normalize_clock(s, info);
    normalize_framing(s.frame, defaults.frame, s.w, s.h, info.band);

    // The text is rewritten from the parsed bytes so the two agree: "red" is stored as "#000000".
    const std::array<std::uint8_t, 3> matte = parse_hex_colour(s.frame.matte);
    s.frame.matte = fmt::format("#{:02x}{:02x}{:02x}", matte[0], matte[1], matte[2]);

    // A saved record must open again, so no float leaves here non-finite.
    normalize_tone(s.tone, defaults.tone);
    s.dither.strength = finite_in_range(s.dither.strength, defaults.dither.strength, 0.0f, 4.0f);
    s.dither.spread = finite_in_range(s.dither.spread, defaults.dither.spread, 0.0f, 4.0f);
    s.edges.protect = finite_in_range(s.edges.protect, defaults.edges.protect, 0.0f, 1.0f);
    s.ecm.cut = finite_in_range(s.ecm.cut, defaults.ecm.cut, 0.01f, 0.99f);
    s.ks.blend = finite_in_range(s.ks.blend, defaults.ks.blend, 0.0f, 1.0f);

    s.edges.grow = std::min<std::uint32_t>(s.edges.grow, 8);
    s.chars.reserved = std::min<std::uint64_t>(s.chars.reserved, 255);
    s.chars.limit = s.chars.limit == 0 ? 1 : std::min<std::uint64_t>(s.chars.limit, 256);

    drop_unreal_colour(s.cells.bg);
    drop_unreal_colour(s.cells.reserve);
    for (OptionalColour& colour : s.chars.colors) drop_unreal_colour(colour);
    drop_unreal_colour(s.ks.d025);
    drop_unreal_colour(s.ks.d026);
    drop_unreal_colour(s.fli.d025);
    drop_unreal_colour(s.fli.d026);
    // The two shared sprite colours must differ: if both are 5, d025 keeps it and d026 becomes
    // unset.
    if (s.ks.d025 && s.ks.d026 && *s.ks.d025 == *s.ks.d026) s.ks.d026.reset();

    assign_pin_ids(s.ks.pins);
    return NormalizedSettings(std::move(s), matte);
}

} // namespace vardello
