/*
 * Converts a 320 x 200 picture to a Koala or hires bitmap with multiplexed sprites. The bitmap is
 * first made alone, which gives the cells' colours, the error to beat and the gains that sprite
 * placement works from. Then bitmap and sprites are solved together, and again whenever sprites
 * that don't help or don't fit the raster plan are dropped. The Koala and hires branches each fill
 * their own context. Large tables are freed and made again on the way, so the order of steps
 * matters for memory as well as for results.
 */
#include "koalaspr/solve.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/lab.hpp"
#include "koalaspr/hires.hpp"
#include "koalaspr/koala.hpp"
#include "koalaspr/pixel_tables.hpp"
#include "koalaspr/place.hpp"
#include "koalaspr/upkeep.hpp"
#include "pipeline/working_picture.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/edges.hpp"
#include "viewers/sprite_viewer.hpp"
#include "viewers/usage.hpp"

namespace vardello {

namespace {

// With the first solve, these bounds allow at most 1 + 3 + 8 = 12 layer solves; both loops stop
// earlier when a pass drops nothing.
constexpr std::size_t kPruningPasses = 3;
constexpr std::size_t kFittingPasses = 8;

class Stopwatch {
public:
    // Restarts the clock as it reads it, so laps in a row split the time with no gap or overlap.
    // Ignoring the result throws away the time since the last lap.
    double lap() {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - start_).count();
        start_ = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The methods for which the first bitmap is also tried undithered; any other method gives a single
// candidate.
bool is_ordered(DitherMethod method) {
    return method == DitherMethod::bayer2 || method == DitherMethod::bayer4 || method == DitherMethod::bayer8 ||
           method == DitherMethod::blue;
}

// Adds in double, so that small errors aren't rounded away once the total is large.
double error_sum(std::span<const float> errors) {
    double sum = 0.0;
    for (const float e : errors) sum += static_cast<double>(e);
    return sum;
}

// An empty span stands for no edge mask. The span borrows the vector, so the optional has to
// outlive its use.
std::span<const std::uint8_t> protect_of(const std::optional<std::vector<std::uint8_t>>& edges) {
    return edges ? std::span<const std::uint8_t>(*edges) : std::span<const std::uint8_t>();
}

// The colour of one free shared-colour slot: the best score, the lowest colour on ties; when no
// colour may take it, the lowest allowed colour not used.
ColourIndex pick_shared(const std::array<double, 16>& scores, ColourSet allowed, std::span<const ColourIndex> used) {
    std::size_t chosen = 0;
    double best = scores[0];
    for (std::size_t c = 1; c < 16; ++c)
        if (scores[c] > best) {
            chosen = c;
            best = scores[c];
        }
    // The callers give colours that may not be taken -1.0, while a gain of 0 is still a valid
    // choice. Written as a negated test so that a NaN in the first score, which no later score can
    // beat, also ends in the fallback.
    if (!(best >= 0.0)) return lowest_free_colour(allowed, used);
    return static_cast<ColourIndex>(chosen);
}

// The pair errors belong to the method, as the table was made under that dither. The method is
// kept because the solver frees the table before placing sprites and has to make the same one
// again afterwards.
struct FirstBitmap {
    IndexImage alone;
    DitherMethod method = DitherMethod::none;
    std::vector<ColourSet> cells;
    PairErrorTable pair_errors;
    std::optional<ColourIndex> background;
};

// The multicolor bitmap alone, under the method and, for an ordered dither, also none.
FirstBitmap koala_first_bitmap(const Settings& s, const RgbImage& half, const std::vector<Lab>& half_lab,
                               const LabPalette& palette_lab, ColourSet allowed,
                               const std::optional<std::vector<std::uint8_t>>& edges, const SpriteMetricModel& model,
                               BitmapSpritesTrace& trace) {
    // A background in the settings is the only candidate; a value of 16 or more counts as not set,
    // and the candidates then come from the colours nearest to the picture's pixels.
    std::vector<ColourIndex> backgrounds;
    if (s.cells.bg && *s.cells.bg < 16)
        backgrounds = {*s.cells.bg};
    else
        backgrounds = colours_by_nearest_count(half_lab, palette_lab, allowed, 4);
    std::optional<std::uint8_t> reserve;
    if (s.cells.reserve && *s.cells.reserve < 16) reserve = *s.cells.reserve;
    // An ordered dither gives two candidates in this order, so in the trace error 0 is the
    // dithered one and error 1 the undithered.
    std::vector<DitherMethod> methods{s.dither.method};
    if (is_ordered(s.dither.method)) methods.push_back(DitherMethod::none);
    std::optional<FirstBitmap> kept;
    double kept_score = 0.0;
    for (const DitherMethod m : methods) {
        ++trace.dither_candidates;
        FirstBitmap candidate;
        candidate.method = m;
        candidate.pair_errors =
            cells_pair_errors_with_dither(half_lab, 160, 200, palette_lab, s.dither.spread, 4, 8, m);
        BackgroundResult bg = best_background(candidate.pair_errors, kKoalaCellPixels, 3, reserve, allowed, backgrounds);
        // Each wide pixel gets its cell's set as its mask, so that dithering can't bring in a
        // colour the cell doesn't hold.
        std::vector<ColourSet> masks(160 * 200);
        for (std::size_t q = 0; q < masks.size(); ++q) masks[q] = bg.sets[koala_cell_of(q)];
        const std::vector<std::uint8_t> wide = dither_indexes(half, palette_lab, s.dither, masks, protect_of(edges), 2, 1);
        candidate.alone = IndexImage(320, 200);
        for (std::size_t q = 0; q < wide.size(); ++q) {
            candidate.alone.pixels[2 * q] = wide[q];
            candidate.alone.pixels[2 * q + 1] = wide[q];
        }
        candidate.cells = std::move(bg.sets);
        candidate.background = bg.background;
        // A lone candidate has nothing to be compared with, so it isn't scored and the trace's
        // candidate errors stay empty.
        if (methods.size() == 1) return candidate;
        const double score = error_sum(sprite_metric_errors(model, candidate.alone));
        trace.candidate_errors.push_back(score);
        // Strictly lower, so the dithered candidate, made first, wins a tie. The first one is kept
        // whatever its score, which is why there is a value to return after the loop.
        if (!kept || score < kept_score) {
            kept = std::move(candidate);
            kept_score = score;
            trace.kept_candidate = trace.candidate_errors.size() - 1;
        }
    }
    return std::move(*kept);
}

// Carries no pair-error table, unlike the Koala's first bitmap, only the dither it was made under;
// the rows of the cells that sprites touch are made again from that after the placement.
struct HiresFirst {
    IndexImage alone;
    CellDither dither;
    std::vector<PairSums> sums;
    std::vector<ColourSet> cells;
    // The hires-sprite gains of the bitmap alone.
    std::vector<std::array<float, 16>> gains;
};

// The hires bitmap alone, under the method and, for an ordered dither, also none. Each cell's
// pair errors are reduced as they are made (sums, pair, the gains of its pixels): the table of
// the whole picture is never kept.
HiresFirst hires_first_bitmap(const Settings& s, const RgbImage& picture, const std::vector<Lab>& lab,
                              const LabPalette& palette_lab, ColourSet allowed, const std::array<bool, 136>& usable,
                              const std::optional<std::vector<std::uint8_t>>& edges, const SpriteMetricModel& model,
                              BitmapSpritesTrace& trace) {
    std::vector<DitherMethod> methods{s.dither.method};
    if (is_ordered(s.dither.method)) methods.push_back(DitherMethod::none);
    std::optional<HiresFirst> kept;
    double kept_score = 0.0;
    for (const DitherMethod m : methods) {
        ++trace.dither_candidates;
        HiresFirst candidate;
        candidate.dither = cell_dither_for_method(m, palette_lab);
        // These vectors get their full size before the cells are walked, because the callback
        // writes by index. No two cells share an entry: a gains entry is two pixels side by side,
        // and a cell 8 wide starts at an even x.
        candidate.sums.resize(kHiresCells);
        candidate.cells.resize(kHiresCells);
        candidate.gains.resize(160 * 200);
        for_each_cell_pair_errors(
            lab, 320, 200, palette_lab, s.dither.spread, 8, 8, candidate.dither, [&](std::size_t cell, const float* rows) {
                candidate.sums[cell] = hires_cell_pair_sums(std::span(rows, kHiresCellPixels * kColourPairCount));
                // The gains below are taken with this pair as the cell's colours, so it has to be
                // chosen first.
                const ColourSet pair = best_usable_pair(candidate.sums[cell], usable);
                candidate.cells[cell] = pair;
                const std::size_t x0 = (cell % 40) * 8;
                const std::size_t y0 = (cell / 40) * 8;
                for (std::size_t b = 0; b < kHiresCellPixels; b += 2) {
                    const std::size_t n = (y0 + b / 8) * 320 + x0 + b % 8;
                    const auto left = hires_pixel_gains_of_row(rows + b * kColourPairCount, lab[n], palette_lab, pair,
                                                               allowed);
                    const auto right = hires_pixel_gains_of_row(rows + (b + 1) * kColourPairCount, lab[n + 1],
                                                                palette_lab, pair, allowed);
                    auto& row = candidate.gains[n / 2];
                    for (std::size_t c = 0; c < 16; ++c) row[c] = left[c] + right[c];
                }
            });
        std::vector<ColourSet> masks(64000);
        for (std::size_t n = 0; n < masks.size(); ++n) masks[n] = candidate.cells[hires_cell_of(n % 320, n / 320)];
        candidate.alone = IndexImage(320, 200);
        candidate.alone.pixels = dither_indexes(picture, palette_lab, s.dither, masks, protect_of(edges), 1, 1);
        if (methods.size() == 1) return candidate;
        const double score = error_sum(sprite_metric_errors(model, candidate.alone));
        trace.candidate_errors.push_back(score);
        if (!kept || score < kept_score) {
            kept = std::move(candidate);
            kept_score = score;
            trace.kept_candidate = trace.candidate_errors.size() - 1;
        }
    }
    return std::move(*kept);
}

// The pair errors of the cells the sprites' boxes meet, under the kept dither.
std::vector<PairErrorTable> touched_cell_rows(const std::vector<Lab>& lab, const LabPalette& palette_lab, float spread,
                                              const CellDither& dither, std::span<const PlacedSprite> sprites) {
    // The callback sees every cell, but only the touched ones are copied; the other entries stay
    // empty, which saves memory. Reading a cell's row is therefore only valid for cells that were
    // touched by this sprite list.
    const std::vector<std::uint8_t> touched = hires_touched_cells(sprites);
    std::vector<PairErrorTable> rows(kHiresCells);
    for_each_cell_pair_errors(lab, 320, 200, palette_lab, spread, 8, 8, dither, [&](std::size_t cell, const float* r) {
        if (touched[cell] != 0) rows[cell].assign(r, r + kHiresCellPixels * kColourPairCount);
    });
    return rows;
}

// Builds a viewer with zero-filled data of the real sizes and measures that, so the time can be
// known before the final bitmap and sprite data exist. Only the plan, the number of sprites and
// the bitmap kind have a part in it. None when the plan failed or the viewer couldn't be built.
std::optional<ClockUse> blank_viewer_timing(const RasterPlan& plan, std::size_t sprites, bool hires) {
    if (!plan.ok) return std::nullopt;
    const std::vector<std::uint8_t> bitmap(8000, 0);
    const std::vector<std::uint8_t> screen(1000, 0);
    const std::vector<std::uint8_t> colours(1000, 0);
    const std::vector<SpriteBlock> blocks(sprites, SpriteBlock{});
    SpriteViewerInput input;
    // Colour RAM data is handed over for a Koala only; leaving it unset is how the hires case is
    // told to the builder. The span borrows the vector above, which has to live through the build.
    if (!hires) input.colors = std::span<const std::uint8_t>(colours);
    input.bitmap = bitmap;
    input.screen = screen;
    input.blocks = blocks;
    input.handlers = plan.interrupts;
    input.priority = hires ? 0xFF : 0x00;
    input.multicolor = hires ? 0 : 1;
    const Result<C64Program> viewer = build_sprite_viewer(input, true);
    if (!viewer) return std::nullopt;
    return measure_viewer_timing(viewer->prg, bitmap_sprites_timing_text(plan));
}

} // namespace

std::string bitmap_sprites_timing_text(const RasterPlan& plan) {
    const std::size_t n = plan.interrupts.size();
    std::string pal;
    if (top_border_sprite_mask(plan.interrupts))
        pal = fmt::format(" On PAL one more at line {}: it turns on the sprites in the picture's top 6 lines, which the "
                          "frame start leaves off (their Y would match PAL's last lines too: fetched again, unseen, "
                          "in the border).",
                          kPalWakeLine);
    return fmt::format("The raster code: {} interrupt{} a frame, the frame start's at line 251{}, waiting for a line "
                       "where a write must come after it.{}",
                       n, n == 1 ? "" : "s", n >= 2 ? ", the others where the sprites' next uses are due" : "", pal);
}

Result<std::shared_ptr<const KoalaSpritesPicture>> solve_bitmap_sprites(const Settings& settings,
                                                                        const RgbImage& picture, const Rgb16& palette,
                                                                        ColourSet allowed, BitmapSpritesTrace* trace) {
    // The steps below have these sizes written in (64000 pixels, 160 x 200 wide pixels), so
    // another size is turned away before any table is made.
    if (picture.w != 320 || picture.h != 200)
        return std::unexpected(EngineError::message(
            fmt::format("Koala + sprites converts 320 × 200 pictures, not {} × {}", picture.w, picture.h)));
    // Without a caller's trace a local one takes the figures, so no step has to ask whether there
    // is one. A caller's trace is reset, since counts and times are added up from here.
    BitmapSpritesTrace local;
    BitmapSpritesTrace& t = trace != nullptr ? *trace : local;
    t = BitmapSpritesTrace{};
    Stopwatch clock;
    const bool hires = settings.format == Mode::hiresspr;
    const SpriteOptions options = normalize_koala_sprites(settings.ks);
    const LabPalette palette_lab = palette_to_lab(palette);
    // An empty set means all colours. This has to come before the distances, the first of many
    // steps that take the set.
    if (allowed == 0) allowed = kAllColours;
    std::vector<Lab> lab = picture_to_lab(picture);
    std::vector<ColourDistances> distances = palette_distances(lab, allowed, palette_lab);
    const SpriteMetricModel model = sprite_metric_model(picture, palette);

    SharedColours shared;
    GainTables gains;
    IndexImage alone;
    OptionalColour background;
    // Just one of the two contexts is filled, by the value of hires, and the later dereferences go
    // by that same flag.
    std::optional<MulticolorContext> koala;
    std::optional<HiresContext> hires_context;
    CellDither hires_dither;
    std::vector<Lab> half_lab;
    DitherMethod koala_method = DitherMethod::none;

    if (!hires) {
        MulticolorContext c;
        c.half = lab_halve_width(picture);
        c.edges = edge_mask(c.half, settings.edges.grow, settings.edges.protect);
        half_lab = picture_to_lab(c.half);
        FirstBitmap first = koala_first_bitmap(settings, c.half, half_lab, palette_lab, allowed, c.edges, model, t);
        background = first.background;
        koala_method = first.method;
        const ColourIndex bg = *first.background;
        // The colours every cell has, then how many it may add. A reserve takes up colour RAM,
        // which leaves 2 of a cell's 3 own colours. When the reserve equals the background it
        // isn't listed twice, but colour RAM is still taken: with both 0, fixed is {0} and add is
        // 2.
        c.fixed = {bg};
        const bool reserved = settings.cells.reserve && *settings.cells.reserve < 16;
        if (reserved && *settings.cells.reserve != bg) c.fixed.push_back(*settings.cells.reserve);
        c.add = reserved ? 2 : 3;
        forbid_colour_pairs(first.pair_errors, pairs_outside(allowed));
        c.pair_errors = std::move(first.pair_errors);
        c.cells = std::move(first.cells);
        alone = std::move(first.alone);
        c.detail.resize(160 * 200);
        c.half_distance.resize(160 * 200);
        // Notes what halving the width loses. Detail marks pairs more than 20 apart; exactly 20
        // isn't marked. A quarter of the squared distance is each pixel's squared distance from
        // the pair's Lab midpoint: for two pixels 24 apart, detail is 1 and the half distance 0.25
        // * 576 = 144, which is 12 squared.
        for (std::size_t q = 0; q < 160 * 200; ++q) {
            const Lab& l = lab[2 * q];
            const Lab& r = lab[2 * q + 1];
            const float dl = l.l - r.l;
            const float da = l.a - r.a;
            const float db = l.b - r.b;
            const float d2 = dl * dl + da * da + db * db;
            c.detail[q] = std::sqrt(d2) > 20.0f ? 1 : 0;
            c.half_distance[q] = 0.25f * d2;
        }
        // Added, not set: the lap after the two branches puts the time for the shared colours into
        // the same figure.
        t.first_bitmap_ms += clock.lap();
        // The shared colours, $D025 first: a colour scores what it would lower the picture's
        // error as one more colour beside the cells' own and the other shared colour.
        const auto choose = [&](OptionalColour fixed, OptionalColour other) -> ColourIndex {
            // A colour from the options is taken as it is, without scoring, so the two can still
            // come out equal; that is settled after both calls.
            if (fixed) return *fixed;
            // Each row returns its own 16 gains, added up in row order afterwards, so the rows
            // share no running total while they are worked out.
            const std::vector<std::array<double, 16>> rows = parallel::map(200, [&](std::size_t row) {
                return koala_shared_colour_gains(row, c.cells, c.pair_errors, other);
            });
            std::array<double, 16> scores{};
            for (const auto& row : rows)
                for (std::size_t k = 0; k < 16; ++k) scores[k] += row[k];
            // Besides colours outside the set, this rules out the background, which every cell
            // already has, and the other shared colour, as a second copy would add nothing.
            for (std::size_t k = 0; k < 16; ++k)
                if ((allowed >> k & 1u) == 0 || k == bg || (other && k == *other)) scores[k] = -1.0;
            std::vector<ColourIndex> used{bg};
            if (other) used.push_back(*other);
            return pick_shared(scores, allowed, used);
        };
        // The first call gets the $D026 option, so it can keep clear of a fixed one; the second
        // gets the final $D025. Swapping them would change which colour is chosen first.
        shared.d025 = choose(options.d025, options.d026);
        shared.d026 = choose(options.d026, shared.d025);
        // $D025 keeps its colour and $D026 gives way: if both are 5, $D026 becomes the lowest
        // allowed colour other than 5.
        if (shared.d025 == shared.d026) {
            const std::array<ColourIndex, 1> used{shared.d025};
            shared.d026 = lowest_free_colour(allowed, used);
        }
        c.options = options;
        c.dither = settings.dither;
        c.palette_lab = palette_lab;
        c.distances = std::move(distances);
        c.allowed = allowed;
        c.shared = shared;
        // Takes the whole context, so the options, palette, distances and shared colours have to
        // be filled in before this call.
        gains = multicolor_picture_gains(c, c.cells);
        // The table is made again after the placement: not holding it meanwhile keeps the
        // peak memory down.
        c.pair_errors = PairErrorTable();
        koala = std::move(c);
    } else {
        HiresContext c;
        c.edges = edge_mask(picture, settings.edges.grow, settings.edges.protect);
        const ColourPairs& pairs = colour_pairs();
        // A pair can be used only when both its colours are allowed. There are 136 pairs, 16 * 17
        // / 2, as a colour also pairs with itself: with just 0 and 1 allowed, 0-0, 0-1 and 1-1
        // remain.
        for (std::size_t k = 0; k < kColourPairCount; ++k)
            c.usable[k] = (allowed >> pairs[k].first & 1u) != 0 && (allowed >> pairs[k].second & 1u) != 0;
        HiresFirst first =
            hires_first_bitmap(settings, picture, lab, palette_lab, allowed, c.usable, c.edges, model, t);
        alone = std::move(first.alone);
        hires_dither = first.dither;
        gains.hires = std::move(first.gains);
        c.pair_sums = std::move(first.sums);
        c.cells = std::move(first.cells);
        // The Lab picture and the distances are moved, not copied, so this has to stay after the
        // first bitmap, which still reads the Lab picture.
        c.lab = std::move(lab);
        c.distances = std::move(distances);
        c.options = options;
        c.dither = settings.dither;
        c.palette_lab = palette_lab;
        c.picture = picture;
        c.allowed = allowed;
        t.first_bitmap_ms += clock.lap();
        // A shared colour scores the gain it brings over the other shared colour.
        const auto choose = [&](OptionalColour fixed, OptionalColour other) -> ColourIndex {
            if (fixed) return *fixed;
            std::array<double, 16> scores{};
            // With the other colour known, only the gain above it counts, and never less than 0. A
            // pixel gaining 5 against the other's 3 adds 2; one gaining 1 against 3 adds 0, not
            // -2, because the other colour can serve it.
            for (const auto& row : gains.hires)
                for (std::size_t k = 0; k < 16; ++k)
                    scores[k] += other ? static_cast<double>(std::fmax(row[k] - row[*other], 0.0f))
                                       : static_cast<double>(row[k]);
            for (std::size_t k = 0; k < 16; ++k)
                if ((allowed >> k & 1u) == 0 || (other && k == *other)) scores[k] = -1.0;
            std::vector<ColourIndex> used;
            if (other) used.push_back(*other);
            return pick_shared(scores, allowed, used);
        };
        shared.d025 = choose(options.d025, options.d026);
        shared.d026 = choose(options.d026, shared.d025);
        if (shared.d025 == shared.d026) {
            const std::array<ColourIndex, 1> used{shared.d025};
            shared.d026 = lowest_free_colour(allowed, used);
        }
        // Worked out from the hires gains for the two shared colours, so both have to be final by
        // now.
        gains.multicolor = shared_colour_gains(gains.hires, shared);
        hires_context = std::move(c);
    }
    t.first_bitmap_ms += clock.lap();

    // The raster plan check goes along, so the placement can take the plan into account while it
    // chooses; the fitting passes further down still test the finished list.
    Placement placement = place_sprites(options, gains, allowed, shared, raster_plan_check());
    // Assigning empty vectors gives the memory back, which clearing them would not. The gains have
    // no use after the placement, and the next step makes large tables again.
    gains = GainTables{std::vector<std::array<float, 16>>(), std::vector<std::array<float, 16>>()};
    std::vector<PlacedSprite> sprites = std::move(placement.sprites);
    t.placed = sprites.size();
    t.placement_ms += clock.lap();
    // The sprite list only shrinks from here: the cells its boxes meet now are all that can
    // change.
    if (hires) {
        hires_context->cell_rows =
            touched_cell_rows(hires_context->lab, palette_lab, settings.dither.spread, hires_dither, sprites);
    } else {
        koala->pair_errors =
            cells_pair_errors_with_dither(half_lab, 160, 200, palette_lab, settings.dither.spread, 4, 8, koala_method);
        // The new table knows nothing of the pairs ruled out in the first one, so they have to be
        // ruled out again before any layer is solved.
        forbid_colour_pairs(koala->pair_errors, pairs_outside(allowed));
    }
    t.layers_ms += clock.lap();

    // Lives outside the lambda so that each multicolor solve can use what earlier ones left in it;
    // the hires solve doesn't take it.
    MulticolorCellCache cell_cache;
    // Captures the sprite list by reference, so each call solves the list as it stands. It has to
    // be called after every change to the list, or the shown picture would no longer match the
    // sprites. Its own stopwatch leaves the outer clock alone.
    const auto solve_layer = [&]() -> IndexImage {
        ++t.layer_solves;
        Stopwatch layer_clock;
        IndexImage shown = hires ? solve_hires_layer(*hires_context, sprites, shared).parts.shown
                                 : solve_multicolor_layer(*koala, sprites, &cell_cache).indexes;
        t.layers_ms += layer_clock.lap();
        return shown;
    };
    IndexImage shown = solve_layer();
    if (!sprites.empty()) {
        Stopwatch maps_clock;
        // The errors of the bitmap without sprites stay the same through all passes, so they are
        // worked out once; those of the shown picture are made afresh after each solve.
        const std::vector<float> before = sprite_metric_errors(model, alone);
        t.error_maps_ms += maps_clock.lap();
        // Dropping a sprite changes the cells under it and so the worth of its neighbours, which
        // is why the rest are judged again on a new solve. An unchanged count ends the loop
        // without solving again.
        for (std::size_t pass = 0; pass < kPruningPasses; ++pass) {
            maps_clock.lap();
            const std::vector<float> after = sprite_metric_errors(model, shown);
            std::vector<PlacedSprite> kept = keep_helpful_sprites(sprites, before, after);
            t.error_maps_ms += maps_clock.lap();
            if (kept.size() == sprites.size()) break;
            sprites = std::move(kept);
            shown = solve_layer();
        }
    }
    // Comes after the pruning, so sprites that don't help no longer take up slots or raster time
    // when the list is fitted. If the passes run out first, the plan made below records whether
    // the list holds.
    for (std::size_t pass = 0; pass < kFittingPasses; ++pass) {
        std::vector<PlacedSprite> fitted = trim_sprites_to_plan(sprites);
        if (fitted.size() == sprites.size()) break;
        sprites = std::move(fitted);
        shown = solve_layer();
    }
    // Throws away the time since the placement tables were made: the solves and error maps in it
    // are already counted by their own stopwatches and would otherwise be counted again as timing.
    clock.lap();

    KoalaSpritesRecord record;
    // Made from the final list, as the plan's slots go by position in it. The plan and the timing
    // both need the list, so they come before it is moved into the record.
    record.plan = plan_sprite_raster(sprites);
    record.frame_use = blank_viewer_timing(record.plan, sprites.size(), hires);
    t.timing_ms += clock.lap();
    record.indexes = std::move(shown);
    record.sprites = std::move(sprites);
    record.dropped = std::move(placement.dropped);
    // The ids come from the normalized options, the same list the placement was given, so a
    // sprite's pin index finds its own id.
    for (const Pin& pin : options.pins) record.pin_ids.push_back(pin.id);
    record.lab_palette = palette_lab;
    if (!hires) {
        // Left empty for hires, which has neither a shared background nor colour RAM.
        record.background = background;
        if (settings.cells.reserve && *settings.cells.reserve < 16) record.reserve = *settings.cells.reserve;
    }
    record.shared = shared;
    record.hires = hires;
    return std::make_shared<const KoalaSpritesPicture>(std::move(record));
}

// Brings the picture to 320 x 200 first, so the solver's size check holds, and passes a solver
// error on unchanged.
Result<SolvedPicture> solve_bitmap_sprites_mode(const SolveContext& context) {
    RgbImage working = prepare_working_picture(context, 320, 200);
    auto solved = solve_bitmap_sprites(context.settings.get(), working, context.palette, context.allowed);
    if (!solved) return std::unexpected(solved.error());
    SolvedPicture out;
    // The indexes and background are read through the solved picture before its pointer is moved
    // out below; after that move it would be null. The working picture is likewise moved only once
    // the solver is done with it.
    out.indexes = (*solved)->indexes();
    out.target = std::move(working);
    out.background = (*solved)->background();
    out.picture = std::move(*solved);
    return out;
}

} // namespace vardello
