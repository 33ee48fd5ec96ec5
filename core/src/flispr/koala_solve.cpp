/*
 * Turns the per-pixel colour pair errors of the context into an index image, a background and
 * sprite colours. The FLI layer and the sprites compete for each half-cell (2 x 2 working pixels,
 * x 12-155) in alternating passes, and the outcome becomes one allowed colour set per pixel, which
 * both the dithering and the refinement read. Working x 0-11 take another path, through the bug
 * blocks. In the refinement the colour RAM phase has to finish before the line pair phase, which
 * takes the chosen colour RAM colours as fixed.
 */
#include "flispr/koala_solve.hpp"

#include <algorithm>
#include <compare>

#include "base/error.hpp"
#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"
#include "flispr/bands.hpp"
#include "flispr/colour_steps.hpp"
#include "flispr/layer.hpp"
#include "flispr/shapes.hpp"
#include "flispr/solver_steps.hpp"

namespace vardello {
namespace {

constexpr std::size_t kWidth = kFliLayerWidth;
constexpr std::size_t kCharRows = 25;
constexpr std::size_t kBugWidth = 1; // a bug block's width in working pixels
constexpr std::size_t kBugPixels = 12; // working x 0-11 lie under sprite 0
// Each side's best colours depend on which half-cells the other side holds, so the two are solved
// in turn this many times.
constexpr std::size_t kRounds = 3;
constexpr std::size_t kFastBackgrounds = 4;
constexpr std::size_t kColourRamTrials = 8;
constexpr std::size_t kLinePairTrials = 24;

ColourSet pair_set(std::size_t pair) {
    const ColourPair& p = colour_pairs()[pair];
    return static_cast<ColourSet>(colour_bit(p.first) | colour_bit(p.second));
}

// The subtraction is unsigned, so x must be at least 12; callers test under_half_cells first.
// Pixel (15, 3) gives 1 x kHalfCellsPerLinePair + 1, the second half-cell of the second line pair.
std::size_t half_cell_at(std::size_t x, std::size_t y) { return (y / 2) * kHalfCellsPerLinePair + (x - 12) / 2; }
// Working x 156-159, the last cell column, lie right of the half-cells and so stay with the FLI
// layer throughout.
bool under_half_cells(std::size_t x) { return x >= kBugPixels && x <= 155; }

// A pixel's set under an alternative whose FLI colours are `fli`: an opaque half-cell's colour
// over it wins; cut to the allowed colours.
ColourSet alternative_set(const KoalaRefineInput& input, std::size_t x, std::size_t y, ColourSet fli) {
    // The sprite colour replaces the whole FLI set instead of joining it: an opaque half-cell
    // hides the layer, so a change of cell colours can't alter its pixels.
    if (under_half_cells(x))
        if (const OptionalColour sprite = input.sprite_colours[half_cell_at(x, y)]) fli = colour_bit(*sprite);
    return within_allowed(fli, input.context.allowed);
}

std::span<const std::uint8_t> edges_of(const FliSpritesContext& context) {
    return context.protect_mask ? std::span<const std::uint8_t>(*context.protect_mask) : std::span<const std::uint8_t>();
}

FliLayerSolution solve_layer(const FliSpritesContext& context, std::uint8_t background,
                             std::span<const std::uint8_t> mask) {
    return solve_multicolor_fli_layer(background, mask, ContextPairErrors(context, background));
}

std::vector<float> layer_half_cell_costs(const FliSpritesContext& context, const FliLayerSolution& layer,
                                         std::uint8_t background) {
    return half_cell_sums(fli_layer_pixel_errors(layer, background, context));
}

// A given background is taken without a trial if it is an allowed colour. Otherwise the layer is
// solved once for each candidate and the least error sum decides: every allowed colour when
// refining, else at most a handful picked by nearest count.
std::uint8_t choose_background(const FliSpritesContext& context, OptionalColour cells_bg) {
    const ColourSet allowed = context.allowed;
    if (cells_bg && *cells_bg < 16 && (allowed & colour_bit(*cells_bg)) != 0) return *cells_bg;
    std::vector<std::uint8_t> candidates;
    if (context.refine) {
        for (std::uint8_t c = 0; c < 16; ++c)
            if ((allowed & colour_bit(c)) != 0) candidates.push_back(c);
    } else {
        candidates = colours_by_nearest_count(context.lab, context.lab_palette, allowed, kFastBackgrounds);
    }
    ensure(!candidates.empty(), "a background to try");
    // The bug pixels are masked out here because their errors would otherwise count in error_sum
    // and sway the choice, although the layer doesn't show there.
    std::vector<std::uint8_t> mask(kWidth * kLines, 1);
    for (std::size_t y = 0; y < kLines; ++y) std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(y * kWidth), kBugPixels, 0);
    std::vector<float> sums;
    for (const std::uint8_t c : candidates) sums.push_back(solve_layer(context, c, mask).error_sum);
    return candidates[smallest_indices(sums, 1).front()];
}

} // namespace

std::vector<CellColourCandidate> flispr_cell_colour_candidates(const KoalaRefineInput& input, std::size_t row,
                                                               std::size_t column) {
    ensure(row < kCharRows && column < kColumns, "a cell of the picture");
    const ContextPairErrors source(input.context, input.background);
    std::vector<CellColourCandidate> out;
    for (std::uint8_t colour = 0; colour < 16; ++colour) {
        if (colour == input.background) continue;
        std::array<std::array<float, kPairs>, 4> sums{};
        for (std::size_t l = 0; l < 8; ++l) {
            const std::size_t y = 8 * row + l;
            // Line pair 99 shows line pair 98's screen colours.
            const std::size_t lp = row + 1 == kCharRows ? std::min<std::size_t>(l / 2, 2) : l / 2;
            for (std::size_t x = 4 * column; x < 4 * column + 4; ++x) {
                const std::size_t pixel = y * kWidth + x;
                // Pixels held by an opaque sprite or lying under the bug add nothing, so a fully
                // covered line pair costs 0 under every colour and settles on pair 0.
                if (input.fli_pixels[pixel] == 1) source.add(pixel, colour, sums[lp].data());
            }
        }
        CellColourCandidate candidate;
        candidate.colour = colour;
        for (std::size_t lp = 0; lp < 4; ++lp) {
            std::size_t best = 0;
            for (std::size_t k = 1; k < kPairs; ++k)
                if (sums[lp][k] < sums[lp][best]) best = k;
            candidate.pairs[lp] = static_cast<std::uint8_t>(best);
            candidate.cost += sums[lp][best];
        }
        out.push_back(candidate);
    }
    return out;
}

// Groups run over columns 3-39, as columns 0-2 lie under the bug: group 40 is row 1, column 6.
// Each alternative colour comes with its own best screen pairs, so it is judged at its best and
// not under the pairs of the current colour.
ColourRamGroup colour_ram_refine_group(const KoalaRefineInput& input, std::size_t group) {
    const std::size_t row = group / kRefinedColumns, column = group % kRefinedColumns + 3;
    ensure(row < kCharRows, "a colour RAM group of char rows 0-24");
    std::vector<CellColourCandidate> candidates = flispr_cell_colour_candidates(input, row, column);
    // A stable sort keeps equal costs in colour order, which makes the cut to kColourRamTrials
    // repeatable.
    std::stable_sort(candidates.begin(), candidates.end(), [](const CellColourCandidate& a, const CellColourCandidate& b) {
        return std::strong_order(a.cost, b.cost) < 0;
    });
    candidates.resize(std::min(candidates.size(), kColourRamTrials));

    ColourRamGroup out;
    out.cell = row * kColumns + column;
    MaskBlock& block = out.block;
    block.x = 4 * column;
    block.y = 8 * row;
    block.w = 4;
    block.h = 8;
    block.col = column;
    block.row = row;
    block.candidates = mask_rows_block(input.masks, kWidth, block.x, block.y, block.w, block.h);
    // Entry 0 stands for the current masks, already in the block as its first candidate. From here
    // on colours and block.candidates must grow in step, since the refinement's choice is an index
    // into both.
    out.colours.push_back(input.colour_ram[out.cell]);
    std::vector<ColourSet> sets(32);
    for (const CellColourCandidate& c : candidates) {
        for (std::size_t j = 0; j < sets.size(); ++j) {
            const std::size_t line = j / 4;
            const std::size_t lp = row + 1 < kCharRows ? line / 2 : std::min<std::size_t>(line / 2, 2);
            const ColourSet fli = static_cast<ColourSet>(colour_bit(c.colour) | colour_bit(input.background) | pair_set(c.pairs[lp]));
            sets[j] = alternative_set(input, block.x + j % 4, block.y + line, fli);
        }
        // The colour is recorded on acceptance alone; pushing it for a refused candidate would
        // shift all later colours against their masks.
        if (block.add_candidate(sets)) out.colours.push_back(c.colour);
    }
    return out;
}

// The colour RAM colour is held fixed and the screen pairs are ranked by the summed errors of the
// cell line pair's visible layer pixels. It therefore has to read the colour RAM as the first
// phase left it.
MaskBlock line_pair_refine_group(const KoalaRefineInput& input, std::size_t group) {
    const std::size_t line_pair = group / kRefinedColumns, column = group % kRefinedColumns + 3;
    ensure(line_pair < kFliSpriteLinePairs - 1, "a line pair group of line pairs 0-98");
    // Line pair 98 also sets the colours shown on line pair 99, so its block spans four lines and
    // both are judged together.
    const std::size_t h = line_pair == kFliSpriteLinePairs - 2 ? 4 : 2;
    const std::uint8_t ram = input.colour_ram[(line_pair / 4) * kColumns + column];
    std::array<float, kPairs> sums{};
    for (std::size_t y = 2 * line_pair; y < 2 * line_pair + h; ++y)
        for (std::size_t x = 4 * column; x < 4 * column + 4; ++x) {
            const std::size_t pixel = y * kWidth + x;
            if (input.fli_pixels[pixel] != 0)
                accumulate_pair_errors(&input.context.pair_errors[pixel * kPairs], input.background, ram, sums.data());
        }
    MaskBlock block;
    block.x = 4 * column;
    block.y = 2 * line_pair;
    block.w = 4;
    block.h = h;
    block.col = column;
    block.row = line_pair;
    block.candidates = mask_rows_block(input.masks, kWidth, block.x, block.y, block.w, block.h);
    std::vector<ColourSet> sets(4 * h);
    for (const std::size_t pair : smallest_indices(sums, kLinePairTrials)) {
        const ColourSet fli = static_cast<ColourSet>(colour_bit(input.background) | colour_bit(ram) | pair_set(pair));
        for (std::size_t j = 0; j < sets.size(); ++j) sets[j] = alternative_set(input, block.x + j % 4, block.y + j / 4, fli);
        block.add_candidate(sets);
    }
    return block;
}

FliSpritesSolution solve_fli_sprites_multicolor(const FliSpritesContext& context, OptionalColour cells_bg) {
    ensure(context.width == kWidth && context.picture.w == kWidth && context.picture.h == kLines &&
               context.pair_errors.size() == kWidth * kLines * kPairs,
           "a koalafli context of 160 x 200 pixels");
    const ColourSet allowed = context.allowed;
    const BandGrid& grid = band_grid();
    const PairIndex& index = pair_index();

    // The error of a pixel shown in one plain colour c is that of the pair (c, c). An opaque
    // half-cell has just one colour, so these values price the sprites.
    std::vector<float> single(kWidth * kLines * 16);
    parallel::for_each_index(kLines, [&](std::size_t y) {
        for (std::size_t i = y * kWidth; i < (y + 1) * kWidth; ++i)
            for (std::size_t c = 0; c < 16; ++c) single[i * 16 + c] = context.pair_errors[i * kPairs + index[c][c]];
    });

    const std::uint8_t bg = choose_background(context, cells_bg);
    const std::vector<float> colour_sums = half_cell_colour_sums(single);
    // The first solve masks nothing out. Counting the bug pixels does no harm here: they fill cell
    // columns 0-2 exactly, cells are solved independently, and the half-cell costs start at x 12.
    const std::vector<std::uint8_t> all_pixels(kWidth * kLines, 1);
    FliLayerSolution layer = solve_layer(context, bg, all_pixels);
    const std::vector<float> bug_sums = bug_block_pair_sums(context, kBugWidth);

    FliSpritesSolution solution;
    std::array<ColourIndex, 2> shared{};
    std::vector<float> gains(kHalfCells * 16);
    std::vector<std::uint8_t> sprite_mask(kWidth * kLines);
    for (std::size_t round = 0; round < kRounds; ++round) {
        const std::vector<float> cur = layer_half_cell_costs(context, layer, bg);
        // The shared colours are chosen once, against the layer solved without sprites, and stay
        // fixed in the later rounds; the band colours are chosen anew each time.
        if (round == 0) {
            const BugBlockCosts bug_costs = bug_block_colour_costs(context, bug_sums);
            shared = choose_shared_colours(context.fli, allowed, {cur, colour_sums},
                                           {bug_costs.chosen, bug_costs.colours});
        }
        for (std::size_t k = 0; k < kHalfCells; ++k) {
            const float* s = &colour_sums[k * 16];
            // A band colour is worth what it saves over the best choice the half-cell already has.
            // With a layer cost of 5 and shared colours at 4 and 6, a colour costing 3 gains 1 and
            // one costing 7 gains 0.
            const float best = std::min(std::min(cur[k], s[shared[0]]), s[shared[1]]);
            for (std::size_t c = 0; c < 16; ++c) {
                const float d = best - s[c];
                gains[k * 16 + c] = d > 0.0f ? d : 0.0f;
            }
        }
        choose_band_own_colours(context, gains, shared, solution.owns);
        const std::vector<std::uint8_t> band_colours = half_cell_band_colours(solution.owns);
        // The mask starts full in each round, so a half-cell the sprites took earlier can return
        // to the layer.
        std::fill(sprite_mask.begin(), sprite_mask.end(), 1);
        for (std::size_t k = 0; k < kHalfCells; ++k) {
            const float* s = &colour_sums[k * 16];
            const float own = grid.own_shown[k] ? s[band_colours[k]] : kInfinity;
            // The test is strict, so on equal cost the half-cell stays with the layer. Where no
            // own colour is shown its cost is infinite and it can't win.
            if (std::min(std::min(s[shared[0]], s[shared[1]]), own) < cur[k]) {
                const std::size_t x = 12 + 2 * (k % kHalfCellsPerLinePair), y = 2 * (k / kHalfCellsPerLinePair);
                for (std::size_t yy = y; yy <= y + 1; ++yy) sprite_mask[yy * kWidth + x] = sprite_mask[yy * kWidth + x + 1] = 0;
            }
        }
        // The bug pixels are cleared after each refill of the mask, so they don't pull on the
        // layer's colours.
        for (std::size_t y = 0; y < kLines; ++y)
            std::fill_n(sprite_mask.begin() + static_cast<std::ptrdiff_t>(y * kWidth), kBugPixels, 0);
        layer = solve_layer(context, bg, sprite_mask);
    }

    // The bug's bands are settled after the rounds, once the shared colours are fixed. The last
    // layer was solved after the last mask, so the sprites' claims are then weighed again against
    // its actual costs.
    choose_bug_band_colours(context, bug_sums, shared, solution.owns);
    const std::vector<std::uint8_t> band_colours = half_cell_band_colours(solution.owns);
    const std::vector<float> cur = layer_half_cell_costs(context, layer, bg);
    std::vector<OptionalColour> sprite_colours(kHalfCells);
    for (std::size_t k = 0; k < kHalfCells; ++k) {
        const float* s = &colour_sums[k * 16];
        const float a = s[shared[0]], b = s[shared[1]];
        const float own = grid.own_shown[k] ? s[band_colours[k]] : kInfinity;
        std::uint8_t colour = shared[0];
        float cost = a;
        // On equal costs shared[0] goes before shared[1], and both before the band's own colour.
        // With a = 3, b = 2 and own = 2 the first test fails and shared[1] is taken at cost 2.
        if (std::min(a, b) > own)
            colour = band_colours[k], cost = own;
        else if (b < a)
            colour = shared[1], cost = b;
        // An entry left empty means transparent: the half-cell shows the FLI layer.
        if (cost < cur[k]) sprite_colours[k] = colour;
    }

    std::vector<ColourSet> masks(kWidth * kLines);
    for (std::size_t y = 0; y < kLines; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) {
            ColourSet set;
            const OptionalColour sprite = under_half_cells(x) ? sprite_colours[half_cell_at(x, y)] : std::nullopt;
            if (sprite) {
                set = colour_bit(*sprite);
            } else {
                // The first colour of the pair is in the low byte and the second in the high byte,
                // as packed_pair in the layer solver stores them.
                const std::uint16_t pair = layer.pairs[(y / 2) * kColumns + x / 4];
                set = static_cast<ColourSet>(colour_bit(pair & 0xFF) | colour_bit(pair >> 8) |
                                             colour_bit(layer.colour_ram[(y / 8) * kColumns + x / 4]) | colour_bit(bg));
            }
            masks[y * kWidth + x] = within_allowed(set, allowed);
        }

    const std::vector<std::uint8_t> bug_colours = dither_bug_blocks(context, shared, solution.owns, kBugWidth);
    // The alternative is rendered from the masks as they stand before any refinement, and competes
    // with the finished main picture at the end.
    std::optional<std::vector<std::uint8_t>> alternative =
        render_square_alternative(context, bug_colours, kBugWidth, masks);
    IndexImage main(kWidth, kLines);
    main.pixels = render_with_masks(context, bug_colours, kBugWidth, masks);
    // Opaque half-cells get their sprite colour directly, whatever the dithering gave at these
    // pixels.
    for (std::size_t y = 0; y < kLines; ++y)
        for (std::size_t x = kBugPixels; x <= 155; ++x)
            if (const OptionalColour sprite = sprite_colours[half_cell_at(x, y)]) main.pixels[y * kWidth + x] = *sprite;

    if (context.refine) {
        // This marks the pixels whose errors the refinement groups may sum: not the bug, not an
        // opaque half-cell.
        std::vector<std::uint8_t> fli_pixels(kWidth * kLines, 1);
        for (std::size_t y = 0; y < kLines; ++y)
            for (std::size_t x = 0; x < kWidth; ++x)
                if (x < kBugPixels || (under_half_cells(x) && sprite_colours[half_cell_at(x, y)]))
                    fli_pixels[y * kWidth + x] = 0;
        std::vector<std::uint8_t> colour_ram = layer.colour_ram;
        const auto x_step = static_cast<unsigned>(context.x_step), y_step = static_cast<unsigned>(context.y_step);

        // The refinement may hand back the masks in another buffer: each phase reads them afresh.
        const KoalaRefineInput first{context, bg, colour_ram, fli_pixels, sprite_colours, masks};
        std::vector<ColourRamGroup> groups = parallel::map(
            kCharRows * kRefinedColumns, [&](std::size_t g) { return colour_ram_refine_group(first, g); });
        std::vector<MaskBlock> blocks;
        blocks.reserve(groups.size());
        // Moving the blocks out keeps their order, so choice g still belongs to groups[g], whose
        // cell and colours stay behind for the lookup below.
        for (ColourRamGroup& g : groups) blocks.push_back(std::move(g.block));
        const RefineOutcome chosen =
            refine_masked_pixels(context.picture, main, masks, blocks, BlockGrid{4, 8, 4, 8}, context.dither,
                                 context.palette, x_step, y_step, edges_of(context));
        // Choice 0 is the current candidate and writes back the colour the cell already had.
        for (std::size_t g = 0; g < groups.size(); ++g) colour_ram[groups[g].cell] = groups[g].colours.at(chosen.choices.at(g));

        const KoalaRefineInput second{context, bg, colour_ram, fli_pixels, sprite_colours, masks};
        const std::vector<MaskBlock> lines = parallel::map(
            (kFliSpriteLinePairs - 1) * kRefinedColumns, [&](std::size_t g) { return line_pair_refine_group(second, g); });
        // The outcome isn't needed this time: nothing after this step reads the screen pairs, and
        // the result is taken from the pixels in main.
        refine_masked_pixels(context.picture, main, masks, lines, BlockGrid{4, 2, 4, 4}, context.dither,
                             context.palette, x_step, y_step, edges_of(context));
    }

    solution.indexes = choose_better_render(context, std::move(main.pixels), std::move(alternative));
    solution.background = bg;
    solution.shared = shared;
    return solution;
}

} // namespace vardello
