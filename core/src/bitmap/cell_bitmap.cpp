/*
 * Turns a picture into palette indexes under the colour limits of a mode's cells. On the usual
 * path it chooses colour sets for the cells, dithers the working picture inside them, and at best
 * quality hands the result to an optimiser along with alternative sets for it to draw on. With the
 * majority filter it instead maps pixels to the nearest colour in their cell's set, without
 * dithering. Both paths share the same cell choice and end in with_bitmap_picture, carrying the
 * background along when the mode's rule has one.
 */
#include "bitmap/cell_bitmap.hpp"

#include <algorithm>
#include <bit>

#include "base/error.hpp"
#include "bitmap/picture.hpp"
#include "cells/pair_errors.hpp"
#include "cells/shared_colours.hpp"
#include "colour/metric.hpp"
#include "optimize/cell_optimizer.hpp"
#include "pipeline/working_picture.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/pairmix.hpp"
#include "quantize/threshold.hpp"

namespace vardello {

namespace {

bool is_ordered(DitherMethod method) {
    return method == DitherMethod::bayer2 || method == DitherMethod::bayer4 || method == DitherMethod::bayer8 ||
           method == DitherMethod::blue;
}

// The dither kind the pairs of a cell choice are scored under.
CellDither choice_dither(DitherMethod method, const Settings& settings, const LabPalette& palette, unsigned step_x,
                         unsigned step_y) {
    // The method here is the one being tried for the choice, which can differ from the configured
    // one. When none is tried while an ordered method is configured, the pixels may still be
    // dithered with that ordered method, so pairs are scored as smooth rather than nearest.
    switch (method) {
    case DitherMethod::none:
        return is_ordered(settings.dither.method) ? CellDither::smooth() : CellDither::nearest();
    case DitherMethod::pair2:
    case DitherMethod::pair4:
        return CellDither::pair_mix(pair_mix_table(
            palette, threshold_matrix(method, step_x, step_y, settings.dither.wide).levels,
            step_x > step_y ? 0.3f : 0.0f));
    default:
        return CellDither::blended();
    }
}

// A reserve of 16 or more lies outside the palette and counts as not set.
std::optional<std::uint8_t> reserve_colour(const Settings& settings) {
    if (settings.cells.reserve && *settings.cells.reserve < 16) return *settings.cells.reserve;
    return std::nullopt;
}

ColourSet colour_bit(std::uint8_t c) { return static_cast<ColourSet>(1u << c); }

std::vector<std::uint8_t> colours_of(ColourSet set) {
    std::vector<std::uint8_t> out;
    for (unsigned n = 0; n < 16; ++n)
        if (set >> n & 1u) out.push_back(static_cast<std::uint8_t>(n));
    return out;
}

std::vector<std::uint8_t> dither_in_choice(const RgbImage& working, const LabPalette& palette_lab,
                                           const Settings& settings, ColourSet allowed, const CellSetChoice& choice,
                                           const std::optional<std::vector<std::uint8_t>>& edges,
                                           std::array<std::uint64_t, 2> step) {
    // Only the chosen masks and the background reach the ditherer; the candidate lists are left
    // for the optimiser. The dithering follows settings.dither whichever method the sets were
    // chosen under, so results from different choices can be compared directly.
    const CellChoice view{choice.sets.masks, choice.sets.cell_w, choice.sets.cell_h, choice.background};
    return dither_in_cell_sets(working, working.w, working.h, palette_lab, settings.dither, allowed, step, edges,
                               view);
}

} // namespace

std::optional<CellSetChoice> choose_cell_sets(std::span<const Lab> lab, std::size_t w, std::size_t h,
                                           const LabPalette& palette, const ModeCells& rule, const Settings& settings,
                                           ColourSet allowed, DitherMethod method, unsigned step_x, unsigned step_y,
                                           std::size_t keep) {
    // Other kinds of cell rule have no choice to make here, and callers must handle the empty
    // result.
    if (rule.kind != ModeCells::Kind::free && rule.kind != ModeCells::Kind::background) return std::nullopt;
    const std::size_t cw = rule.cw;
    const std::size_t ch = rule.ch;
    const std::size_t n = rule.colors;
    const CellDither dither = choice_dither(method, settings, palette, step_x, step_y);
    const float spread = settings.dither.spread;
    CellSetChoice choice;
    choice.sets.cell_w = cw;
    choice.sets.cell_h = ch;

    if (rule.kind == ModeCells::Kind::free) {
        const auto pairs = cells_choose_pairs(lab, w, h, palette, spread, allowed, dither, cw, ch, keep);
        choice.sets.masks.reserve(pairs.size());
        choice.sets.candidates.reserve(pairs.size());
        for (const auto& list : pairs) {
            std::vector<ColourSet> sets;
            sets.reserve(list.size());
            // A packed pair holds one colour in its low byte and one in its high byte: 0x0602 sets
            // bits 2 and 6, giving the mask 0x0044. A pair of two equal colours becomes a
            // one-colour set.
            for (const PackedPair p : list)
                sets.push_back(static_cast<ColourSet>(colour_bit(p & 0xFF) | colour_bit(static_cast<std::uint8_t>(p >> 8))));
            // The first pair of a cell becomes its standing mask, so no list may be empty. The
            // mask is copied before the list is moved away on the next line.
            choice.sets.masks.push_back(sets.front());
            choice.sets.candidates.push_back(std::move(sets));
        }
        return choice;
    }

    // Each cell's pair errors are made as its cell is searched (once for all the backgrounds).
    const CellPairColumns blocks(lab, w, h, palette, spread, cw, ch, dither);
    // A background given in the settings is the sole candidate. Otherwise a search keeping one set
    // per cell tries a short list of colours by nearest count, and a wider search tries every
    // allowed colour.
    std::vector<std::uint8_t> candidates;
    if (settings.cells.bg && *settings.cells.bg < 16)
        candidates = {*settings.cells.bg};
    else if (keep <= 1)
        candidates = colours_by_nearest_count(lab, palette, allowed, 4);
    else
        candidates = colours_of(allowed);
    const std::optional<std::uint8_t> reserve = reserve_colour(settings);
    // One background is asked for and the front taken, so the result must hold at least one entry.
    BackgroundResult bg =
        std::move(order_backgrounds_by_cell(blocks, n, reserve, allowed, candidates, 1).front());
    choice.background = bg.background;
    if (keep <= 1) {
        choice.sets.candidates.reserve(bg.sets.size());
        for (const ColourSet s : bg.sets) choice.sets.candidates.push_back({s});
    } else {
        // The background and the reserve belong to every candidate set, so they are taken out of
        // the colours left to choose from; otherwise a cell could spend a place on a colour it
        // already has.
        std::vector<std::uint8_t> fixed{bg.background};
        if (reserve && *reserve != bg.background) fixed.push_back(*reserve);
        ColourSet rest = allowed;
        for (const std::uint8_t c : fixed) rest = static_cast<ColourSet>(rest & ~colour_bit(c));
        // The reserve uses up one of the cell's own colours: with n = 3 and a reserve, two are
        // left to add. The check for zero keeps the unsigned subtraction from wrapping.
        const std::size_t add = reserve ? (n > 0 ? n - 1 : 0) : n;
        choice.sets.candidates = cells_choose_sets_by_cell(blocks, add, fixed, rest, keep);
    }
    // Moved last, because the single-set branch above still reads these sets to build its
    // candidates.
    choice.sets.masks = std::move(bg.sets);
    return choice;
}

PixelSets majority_cell_masks(std::span<const Lab> lab, std::size_t w, std::size_t h, const LabPalette& palette,
                              const ModeCells& rule, const Settings& settings, ColourSet allowed) {
    const ModeInfo& info = mode_info(settings.format);
    const auto choice = choose_cell_sets(lab, w, h, palette, rule, settings, allowed, DitherMethod::none,
                                         static_cast<unsigned>(info.px[0]), static_cast<unsigned>(info.px[1]), 1);
    PixelSets out;
    if (!choice) {
        // Without a cell choice the pixels are limited by the allowed colours alone.
        out.sets.assign(w * h, allowed);
        return out;
    }
    // The masks are one per cell; the nearest-colour step needs one per pixel, so they are spread
    // over the picture.
    out.sets = cell_values_to_pixels(choice->sets.masks, w, h, choice->sets.cell_w, choice->sets.cell_h);
    out.background = choice->background;
    return out;
}

CellBitmap solve_cell_bitmap(const RgbImage& working, const std::optional<std::vector<std::uint8_t>>& edges,
                             const Settings& settings, const Rgb16& palette, const LabPalette& palette_lab,
                             ColourSet allowed) {
    const ModeInfo& info = mode_info(settings.format);
    const unsigned sx = static_cast<unsigned>(info.px[0]);
    const unsigned sy = static_cast<unsigned>(info.px[1]);
    ensure(working.pixels.size() == working.w * working.h, "the working picture matches its size");
    ensure(!edges || edges->size() == working.pixels.size(), "the edge mask covers the working picture");
    // This is a view into the caller's edge mask, or empty when there is none; it must not outlive
    // the mask.
    const std::span<const std::uint8_t> protect = edges ? std::span<const std::uint8_t>(*edges)
                                                        : std::span<const std::uint8_t>();
    const std::vector<Lab> lab = picture_to_lab(working);
    const bool ordered = is_ordered(settings.dither.method);
    // An ordered method gets a second try with sets chosen under none, since pairs scored as
    // blended don't necessarily give the lower error once the picture is dithered.
    std::vector<DitherMethod> methods{settings.dither.method};
    if (ordered) methods.push_back(DitherMethod::none);
    const bool best = settings.quality == Quality::best;
    // Best quality keeps up to 32 sets per cell as alternatives for the optimiser; otherwise the
    // one chosen set is enough.
    const std::size_t keep = best ? 32 : 1;

    std::optional<CellSetChoice> standing;
    IndexImage indexes;
    float standing_score = 0.0f;
    for (const DitherMethod method : methods) {
        auto choice = choose_cell_sets(lab, working.w, working.h, palette_lab, info.cells, settings, allowed, method,
                                       sx, sy, keep);
        ensure(choice.has_value(), "a cell bitmap mode has a cell rule");
        IndexImage candidate(working.w, working.h);
        candidate.pixels = dither_in_choice(working, palette_lab, settings, allowed, *choice, edges, info.px);
        // Without an ordered method there is a single try, so no error needs measuring and 0
        // stands in for it.
        const float score = ordered ? palette_error(working, candidate, palette, sx, sy) : 0.0f;
        // The first try is taken whatever its score. The strict comparison then lets the
        // configured method win a tie. The choice and its indexes must be replaced together, as
        // the optimiser starts from both.
        if (!standing || score < standing_score) {
            standing = std::move(choice);
            indexes = std::move(candidate);
            standing_score = score;
        }
    }

    if (best) {
        // A dither state means the pixels can be optimised with the local routine; without one the
        // diffused routine is used, which takes the dither settings themselves. Both work on the
        // indexes and the standing sets in place.
        if (const auto state = make_dither_state(settings.dither, palette_lab, sx, sy))
            optimize_cells_local(working, indexes, standing->sets, *state, palette, palette_lab, sx, sy, protect, 3);
        else
            optimize_cells_diffused(working, indexes, standing->sets, settings.dither, palette, palette_lab, sx, sy,
                                    protect, 3);
    }
    return CellBitmap{std::move(indexes), standing->background};
}

CellBitmap solve_cell_bitmap_majority(const RgbImage& working, const Settings& settings,
                                      const LabPalette& palette_lab, ColourSet allowed) {
    const ModeInfo& info = mode_info(settings.format);
    const std::vector<Lab> lab = picture_to_lab(working);
    PixelSets sets = majority_cell_masks(lab, working.w, working.h, palette_lab, info.cells, settings, allowed);
    IndexImage indexes(working.w, working.h);
    // Each pixel takes the nearest colour within its own cell's set, so the cell limits hold
    // without a later repair.
    indexes.pixels = quantize_nearest(working, palette_lab, sets.sets);
    return CellBitmap{std::move(indexes), sets.background};
}

Result<SolvedPicture> solve_cell_bitmap_mode(const SolveContext& context) {
    const Settings& s = context.settings.get();
    const std::size_t w = s.w;
    const std::size_t h = s.h;
    if (s.frame.filter == Filter::majority) {
        // No edge mask on this path, and no optimiser at either quality.
        MajorityPicture majority = prepare_working_picture_majority(context, w, h);
        // The majority indexes are painted back in palette colours, and that picture is both what
        // the cells are solved against and what is returned as the target. It is moved into the
        // result only after the solve has read it.
        RgbImage target = palette_picture(majority.indexes, w, h, context.palette);
        CellBitmap bitmap = solve_cell_bitmap_majority(target, s, context.palette_lab, context.allowed);
        return with_bitmap_picture(s, context.palette, SolvedPicture{std::move(bitmap.indexes), std::move(target),
                                                                     std::nullopt, bitmap.background, nullptr});
    }
    WorkingWithEdges working = working_picture_with_edges(context, w, h);
    // The solver reads the picture and the edges by reference, so both can be moved into the
    // result afterwards.
    CellBitmap bitmap =
        solve_cell_bitmap(working.picture, working.edges, s, context.palette, context.palette_lab, context.allowed);
    return with_bitmap_picture(s, context.palette,
                               SolvedPicture{std::move(bitmap.indexes), std::move(working.picture),
                                             std::move(working.edges), bitmap.background, nullptr});
}

} // namespace vardello
