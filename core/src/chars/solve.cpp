/*
 * Converts a source picture into a CharsPicture for one of the three character modes. The solve
 * prepares a working picture, measures pair errors per cell, chooses the shared colours and each
 * cell's colour set from them, then dithers within those sets and encodes the result. If asked, it
 * fits the glyphs to the limit, and it draws the final pixels back from the encoded cells. The
 * steps depend on that order: the style's colours must be filled in before encoding, and the
 * fallback colour is taken after fitting. A blank picture leaves early with no working picture,
 * which solve_chars_mode uses to tell the two cases apart.
 */
#include "chars/solve.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "chars/colour_choice.hpp"
#include "chars/fit.hpp"
#include "pipeline/working_picture.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/edges.hpp"
#include "quantize/nearest.hpp"
#include "quantize/pairmix.hpp"
#include "quantize/threshold.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

namespace {

constexpr const char* kFallbackWarning =
    "Some cells came out with colors they can't show (an allowed color left out?): they're outlined.";

// Bit c of the mask stands for colour c: a mask of 0x0003 allows colours 0 and 1.
bool allowed_colour(std::uint16_t allowed, std::uint8_t c) { return (allowed >> c & 1u) != 0; }

// A picture with alpha is never treated as blank, even if its pixels all equal the matte.
bool is_blank(const SolveContext& context) {
    if (context.alpha) return false;
    return every_pixel_is(context.picture, context.settings.matte_rgb());
}

// Nothing to convert: a picture all of the background, the other shared colours from a fixed
// sequence of greys.
std::array<std::uint8_t, 4> blank_colours(const SolveContext& context, CharsKind kind,
                                          const std::array<OptionalColour, 4>& fixed) {
    std::array<std::uint8_t, 4> colours{};
    if (fixed[0]) {
        colours[0] = *fixed[0];
    } else {
        const Lab m = srgb_to_lab(context.settings.matte_rgb());
        colours[0] = nearest_allowed_colour(m, context.allowed, context.palette_lab);
    }
    // The greys come first, then the allowed colours in order as a reserve. With background 0,
    // nothing fixed and all colours allowed, ECM gets 11, 12 and 15.
    std::vector<std::uint8_t> sequence = {11, 12, 15, 0, 1};
    for (std::uint8_t c = 0; c < 16; ++c)
        if (allowed_colour(context.allowed, c)) sequence.push_back(c);
    // Kept across slots, so that each slot carries on where the one before it stopped.
    std::size_t next = 0;
    const std::size_t slots = chars_shared_count(kind);
    for (std::size_t slot = 1; slot < slots; ++slot) {
        if (fixed[slot]) {
            colours[slot] = *fixed[slot];
            continue;
        }
        // Stands if the sequence runs out: the slot then repeats the background.
        colours[slot] = colours[0];
        while (next < sequence.size()) {
            const std::uint8_t c = sequence[next++];
            // Looks at the fixed colours of later slots too, so a free slot doesn't take a colour
            // that a later one is fixed to.
            const bool fixed_colour = std::any_of(fixed.begin(), fixed.end(), [&](const OptionalColour& f) { return f == c; });
            if (c == colours[0] || fixed_colour || !allowed_colour(context.allowed, c)) continue;
            colours[slot] = c;
            break;
        }
    }
    return colours;
}

// Picks the error model that goes with the way solve will quantize: the majority filter ends in
// quantize_nearest whatever the dither method, so it is tested first. Pair mixing gets the weight
// 0.3 when sx is greater than sy, and 0 otherwise.
CellDither pair_error_dither(const Settings& s, const LabPalette& palette, unsigned sx, unsigned sy) {
    if (s.frame.filter == Filter::majority) return CellDither::nearest();
    switch (s.dither.method) {
    case DitherMethod::none: return CellDither::nearest();
    case DitherMethod::pair2:
    case DitherMethod::pair4:
        return CellDither::pair_mix(pair_mix_table(palette, threshold_matrix(s.dither.method, sx, sy, s.dither.wide).levels,
                                                   sx > sy ? 0.3f : 0.0f));
    default: return CellDither::blended();
    }
}

// The allowed colour nearest to each pixel, counted.
std::array<std::uint64_t, 16> nearest_counts(std::span<const Lab> lab, std::uint16_t allowed, const LabPalette& palette) {
    const PaletteChannels channels = palette_channels(palette);
    const std::size_t chunks = (lab.size() + kPixelChunk - 1) / kPixelChunk;
    // Each chunk counts into its own array, so the threads share no counter. The totals are
    // integer sums and don't depend on which chunk ends first; an empty picture has no chunks and
    // gives all zeros.
    std::vector<std::array<std::uint64_t, 16>> partial(chunks);
    parallel::for_each_index(chunks, [&](std::size_t c) {
        const std::size_t end = std::min(lab.size(), (c + 1) * kPixelChunk);
        for (std::size_t i = c * kPixelChunk; i < end; ++i) ++partial[c][nearest_allowed_colour(lab[i], allowed, channels)];
    });
    std::array<std::uint64_t, 16> counts{};
    for (const auto& p : partial)
        for (std::size_t i = 0; i < 16; ++i) counts[i] += p[i];
    return counts;
}

// On success picture is set. Working is empty for a blank picture; edges is empty for that and
// under the majority filter.
struct CharsSolve {
    std::shared_ptr<const CharsPicture> picture;
    std::optional<RgbImage> working;
    std::optional<std::vector<std::uint8_t>> edges;
};

Result<CharsSolve> solve(const SolveContext& context) {
    const Settings& s = context.settings.get();
    const auto kind = chars_kind_of(s.format);
    if (!kind) return std::unexpected(EngineError::message("not a character format"));
    const CharsLimits limits = chars_limits(s.format, s.chars);
    const std::size_t cw = chars_cell_width(*kind);
    const std::size_t w = s.w;
    const std::size_t h = s.h;
    // Zero passes the remainder test, since 0 % 8 is 0, so it is refused separately.
    if (h == 0 || h % 8 != 0 || w == 0 || w % cw != 0)
        return std::unexpected(EngineError::message(fmt::format("a picture in characters is whole {} \u00d7 8 cells", cw)));

    std::array<OptionalColour, 4> fixed{};
    // A colour of 16 or more, or one in a slot the kind doesn't use, is dropped; a dropped colour
    // in a used slot leaves that slot for the solver to choose.
    for (std::size_t i = 0; i < chars_shared_count(*kind); ++i)
        if (s.chars.colors[i] && *s.chars.colors[i] < 16) fixed[i] = s.chars.colors[i];

    CharsStyle style{s.chars.per_char, *kind, {}};
    if (is_blank(context)) {
        style.colors = blank_colours(context, *kind, fixed);
        auto picture = std::make_shared<const CharsPicture>(IndexImage(w, h, style.colors[0]), std::vector<CellPosition>{},
                                                            std::vector<std::string>{}, limits, context.palette, style);
        return CharsSolve{std::move(picture), std::nullopt, std::nullopt};
    }

    const ModeInfo& info = mode_info(s.format);
    const unsigned sx = static_cast<unsigned>(info.px[0]);
    const unsigned sy = static_cast<unsigned>(info.px[1]);
    RgbImage working = prepare_working_picture(context, w, h);
    const std::vector<Lab> lab = picture_to_lab(working);
    const LabPalette& palette_lab = context.palette_lab;
    const std::array<std::uint64_t, 16> counts = nearest_counts(lab, context.allowed, palette_lab);

    // The block ends the life of the pair errors before dithering begins; only the choice is
    // carried on.
    CharsColourChoice choice;
    {
        const CharsPairErrors errors =
            chars_pair_errors(*kind, lab, w, h, palette_lab, s.dither.spread, pair_error_dither(s, palette_lab, sx, sy));
        const CharsColourInputs inputs{errors, colour_set_list(context.allowed), fixed, counts};
        choice = choose_chars_colours(*kind, inputs);
    }
    // Keeps the copy below from writing past the four slots; slots beyond the choice's own count
    // stay 0.
    ensure(choice.shared.size() <= style.colors.size(), "a character picture shares at most four colours");
    std::ranges::copy(choice.shared, style.colors.begin());

    // Spreads each cell's colour set over its pixels, so the quantizers can look up the permitted
    // colours pixel by pixel.
    const std::vector<std::uint16_t> sets = cell_values_to_pixels(choice.sets, w, h, cw, 8);
    IndexImage dithered(w, h);
    std::optional<std::vector<std::uint8_t>> edges;
    if (s.frame.filter == Filter::majority) {
        dithered.pixels = quantize_nearest(working, palette_lab, sets);
    } else {
        edges = edge_mask(working, s.edges.grow, s.edges.protect);
        const std::span<const std::uint8_t> protect = edges ? std::span<const std::uint8_t>(*edges) : std::span<const std::uint8_t>();
        dithered.pixels = dither_indexes(working, palette_lab, s.dither, sets, protect, sx, sy, lab);
    }

    const CharLayout layout = chars_build_charset(style, context.palette, dithered);
    // The warning rests on the layout before fitting, so it tells of cells the dither left with
    // unshowable colours.
    std::vector<std::string> warnings;
    if (std::any_of(layout.fallback.begin(), layout.fallback.end(), [](std::uint8_t f) { return f != 0; }))
        warnings.emplace_back(kFallbackWarning);
    FittedCells fitted{layout.cells, std::vector<std::uint8_t>(layout.cells.size())};
    // One character is held back for the blank glyph, which counts towards the limit: limit 200
    // with 32 reserved leaves 167. chars_limits keeps limit above reserved, so the result can't
    // wrap.
    if (s.chars.reduce)
        fitted = chars_fit_glyphs(style, palette_lab, layout.cells, limits.limit - limits.reserved - 1);

    // Taken from the fitted cells rather than the layout's, because fitting may have replaced some
    // of them.
    const std::uint8_t fallback = chars_fallback_colour(style, fitted.cells);
    // Drawn from the encoded cells instead of reusing the dithered pixels, so the stored picture
    // shows what the characters show after fitting and fallback recolouring.
    IndexImage drawn(w, h);
    std::vector<CellPosition> changed;
    for (std::size_t i = 0; i < fitted.cells.size(); ++i) {
        chars_draw_cell(drawn, *kind, layout.columns, i, chars_glyph_pixels(style, fitted.cells[i], fallback));
        if (fitted.changed[i])
            changed.push_back({static_cast<std::uint32_t>(i % layout.columns), static_cast<std::uint32_t>(i / layout.columns)});
    }
    auto picture = std::make_shared<const CharsPicture>(std::move(drawn), std::move(changed), std::move(warnings), limits,
                                                        context.palette, style);
    return CharsSolve{std::move(picture), std::move(working), std::move(edges)};
}

} // namespace

std::optional<CharsKind> chars_kind_of(Mode mode) {
    switch (mode) {
    case Mode::hireschars: return CharsKind::hires;
    case Mode::mcchars: return CharsKind::multi;
    case Mode::ecmchars: return CharsKind::ecm;
    default: return std::nullopt;
    }
}

Mode chars_mode_of(CharsKind kind) {
    switch (kind) {
    case CharsKind::hires: return Mode::hireschars;
    case CharsKind::multi: return Mode::mcchars;
    case CharsKind::ecm: return Mode::ecmchars;
    }
    // Reached only by a value outside the enumeration, as each listed kind returns above.
    internal_error("a character kind outside its enumeration");
}

// Clamps the settings to what the CharsPicture constructor demands, reserved < limit <= max. With
// a max of 64, reserved 100 becomes 63, and a limit of 10, not being above that, becomes 64. The
// mode's charset must hold at least one glyph, because max - 1 is taken.
CharsLimits chars_limits(Mode mode, const Chars& chars) {
    CharsLimits l;
    l.max = static_cast<std::size_t>(mode_info(mode).charset.glyphs);
    l.reserved = static_cast<std::size_t>(std::min<std::uint64_t>(chars.reserved, l.max - 1));
    l.limit = chars.limit > l.reserved ? static_cast<std::size_t>(std::min<std::uint64_t>(chars.limit, l.max)) : l.reserved + 1;
    return l;
}

Result<std::shared_ptr<const CharsPicture>> convert_chars(const SolveContext& context) {
    auto solved = solve(context);
    if (!solved) return std::unexpected(solved.error());
    return std::move(solved->picture);
}

Result<SolvedPicture> solve_chars_mode(const SolveContext& context) {
    auto solved = solve(context);
    if (!solved) return std::unexpected(solved.error());
    // No working picture means the blank case, where the target still has to be made.
    if (!solved->working) return solved_with_picture(context, std::move(solved->picture));
    // The conversion keeps the working picture the solve used (what solved_with_picture would make
    // again) and, as for every mode with a result object, no edge mask.
    SolvedPicture out;
    // The indexes and background are read through the pointer, so both must be taken before the
    // picture is moved out below.
    out.indexes = solved->picture->indexes();
    out.target = std::move(*solved->working);
    out.background = solved->picture->background();
    out.picture = std::move(solved->picture);
    return out;
}

} // namespace vardello
