/*
 * Lowers a picture's perceptual error by trying other colour sets on blocks of pixels and keeping
 * those that help. Control splits on whether make_dither_state yields a state: with one, every
 * candidate is coloured once up front and the passes only compare; without one, the picture is
 * error-diffused, blocks are tried with a local approximation, and the whole picture is diffused
 * again after a pass. Both ways share refine_pass, which tries a phase's blocks in parallel
 * against an unchanging model and then commits the winners one by one. Index picture, sets,
 * choices and metric model must move together, since later phases read them.
 */
#include "optimize/masked_refine.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/srgb.hpp"
#include "optimize/model.hpp"
#include "quantize/diffuse.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/threshold.hpp"

namespace vardello {

// Compares the new sets with each listed candidate in turn. The first call on an empty list
// creates candidate 0, which must be the block's current sets, because refinement starts with
// every choice at 0 and does not try that one.
bool MaskBlock::add_candidate(std::span<const ColourSet> sets) {
    const std::size_t n = w * h;
    ensure(sets.size() == n, "a candidate holds one set a block pixel");
    for (std::size_t c = 0, count = candidate_count(); c < count; ++c)
        if (std::equal(sets.begin(), sets.end(), candidates.begin() + static_cast<std::ptrdiff_t>(c * n))) return false;
    candidates.insert(candidates.end(), sets.begin(), sets.end());
    return true;
}

namespace {

// A block's colours under its candidates, candidate c's w × h indexes at c · w · h. A colourer
// fills the candidates other than `skip` (the block's current choice, which needs no trial).
using BlockColourer = std::function<void(std::size_t block, std::size_t skip, std::vector<std::uint8_t>& out)>;

// A worker's winning trial for one block, held until the whole phase has been tried. It owns its
// colours because the worker's scratch is reused for the next block.
struct BlockChange {
    std::vector<std::uint8_t> colours;
    std::size_t block = 0;
    std::size_t candidate = 0;
    CellChange change;
};

// The change of the error that counts as an improvement must be below this.
constexpr float kLeastGain = -0.001f;
// An upper limit: both pass loops also stop at the first pass that changes nothing.
constexpr std::size_t kMaxPasses = 3;

// Checks what the later address arithmetic relies on, so that no block loop needs bounds checks of
// its own.
void check_blocks(std::span<const MaskBlock> blocks, const BlockGrid& grid, const IndexImage& indexes) {
    ensure(grid.pitch_x > 0 && grid.pitch_y > 0, "a block grid's pitch is never 0");
    for (const MaskBlock& b : blocks) {
        ensure(b.w > 0 && b.h > 0, "a block is at least one pixel wide and high");
        // Comparing the size with what is left after the offset avoids an unsigned sum that could
        // wrap; the offset test must come first, or the subtraction itself would wrap.
        ensure(b.x <= indexes.w && b.w <= indexes.w - b.x && b.y <= indexes.h && b.h <= indexes.h - b.y,
               "a block lies outside the picture");
        ensure(b.candidates.size() >= b.w * b.h && b.candidates.size() % (b.w * b.h) == 0,
               "a block's candidates hold w × h sets each");
    }
}

// The blocks of each phase, phases row phase by row phase, each in block order.
std::vector<std::vector<std::size_t>> refine_phases(std::span<const MaskBlock> blocks, const BlockGrid& grid,
                                                    std::size_t reach_x, std::size_t reach_y) {
    // Number of phases along one axis: the pitches needed to cover a block grown by the reach on
    // both sides, rounded up, plus one to spare. With reach 4, span 8 and pitch 8 this is (8 + 8 +
    // 7) / 8 = 2, plus 1 = 3, so blocks of one phase start 24 pixels apart while a grown block is
    // 16 wide.
    auto count = [](std::size_t reach, std::size_t span, std::size_t pitch) {
        return std::max<std::size_t>((2 * reach + span + pitch - 1) / pitch, 1) + 1;
    };
    const std::size_t px = count(reach_x, grid.span_x, grid.pitch_x);
    const std::size_t py = count(reach_y, grid.span_y, grid.pitch_y);
    // Blocks share a phase when both remainders agree. The separation therefore rests on col and
    // row matching the block's real position and on the grid's spans covering its largest block.
    std::vector<std::vector<std::size_t>> phases(px * py);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        phases[(blocks[i].row % py) * px + blocks[i].col % px].push_back(i);
    return phases;
}

// The source is packed, b.w colours a row, while the target rows are indexes.w apart.
void copy_block(std::span<const std::uint8_t> from, IndexImage& indexes, const MaskBlock& b) {
    for (std::size_t j = 0; j < b.h; ++j)
        std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(j * b.w), b.w,
                    indexes.pixels.begin() + static_cast<std::ptrdiff_t>((b.y + j) * indexes.w + b.x));
}

// Which blocks need trying again. A block's trial reads the model only inside its block grown
// by the model's reach; when no change was committed there since its last trial (and so its own
// pixels are unchanged too), the trial would give the same answer: no change. Only colourers
// that depend on nothing but the block's candidates may skip such blocks.
class TrialStamps {
public:
    // Zero in tried_ means never tried, so the first pass tries every block that has an
    // alternative.
    TrialStamps(const MetricModel& model, std::size_t blocks)
        : model_(model), stamps_(model.width * model.height, 0), tried_(blocks, 0) {}

    // A block tried when the clock stood at 5 is marked 6. Commits before that carry at most 5 and
    // are ignored; the next commit carries 6, and if its rectangle meets the block's reach, 6 >= 6
    // asks for a new trial. The block's own committed change counts too.
    bool needs_trial(const MaskBlock& b, std::size_t block) const {
        if (tried_[block] == 0) return true;
        const auto [x0, x1, y0, y1] = reach(b);
        for (std::size_t y = y0; y < y1; ++y)
            for (std::size_t x = x0; x < x1; ++x)
                if (stamps_[y * model_.width + x] >= tried_[block]) return true;
        return false;
    }
    // Called for every block tried in a phase, before its changes are committed.
    void tried(std::size_t block) { tried_[block] = clock_ + 1; }
    // The clock advances before stamping, so that a commit made after tried() is never numbered
    // below the mark tried() left.
    void committed(const CellChange& change) {
        ++clock_;
        for (std::size_t j = 0; j < change.rect_h; ++j)
            std::fill_n(stamps_.begin() + static_cast<std::ptrdiff_t>((change.y0 + j) * model_.width + change.x0),
                        change.rect_w, clock_);
    }

private:
    // Returns x0, x1, y0, y1 with exclusive ends, clipped to the picture. Subtracting the smaller
    // of position and radius keeps the unsigned start from wrapping: x = 2 with radius 5 gives 0.
    std::array<std::size_t, 4> reach(const MaskBlock& b) const {
        return {b.x - std::min(b.x, model_.radius_x), std::min(model_.width, b.x + b.w + model_.radius_x),
                b.y - std::min(b.y, model_.radius_y), std::min(model_.height, b.y + b.h + model_.radius_y)};
    }

    // Held by reference, so the model must outlive the stamps; only its size and radii are read
    // here.
    const MetricModel& model_;
    // Per pixel, the number of the last commit whose rectangle covered it.
    std::vector<std::size_t> stamps_;
    // Per block, the clock at its last trial plus one.
    std::vector<std::size_t> tried_;
    std::size_t clock_ = 0;
};

// Returns how many blocks changed. Within a phase the workers only read the model and the index
// picture; all writes to shared state wait for the serial loop after them. A null `stamps` means
// every block with an alternative is tried.
std::size_t refine_pass(MetricModel& model, IndexImage& indexes, std::vector<ColourSet>& masks,
                        std::span<const MaskBlock> blocks, std::vector<std::size_t>& choices,
                        const std::vector<std::vector<std::size_t>>& phases, const BlockColourer& colourer,
                        TrialStamps* stamps) {
    std::size_t changed = 0;
    std::vector<std::optional<BlockChange>> found;
    std::vector<std::size_t> phase_blocks;
    for (const std::vector<std::size_t>& all : phases) {
        phase_blocks.clear();
        for (const std::size_t bi : all) {
            if (blocks[bi].candidate_count() < 2) continue;
            if (stamps && !stamps->needs_trial(blocks[bi], bi)) continue;
            phase_blocks.push_back(bi);
        }
        // One slot per tried block lets the workers store results without a lock and fixes the
        // order in which they are applied.
        found.assign(phase_blocks.size(), std::nullopt);
        parallel::for_each_chunk_with_state(
            phase_blocks.size(), 1, [] { return std::array<std::vector<std::uint8_t>, 2>{}; },
            [&](std::array<std::vector<std::uint8_t>, 2>& scratch, std::size_t item) {
                const std::size_t bi = phase_blocks[item];
                const MaskBlock& b = blocks[bi];
                const std::size_t n = b.w * b.h;
                const std::size_t count = b.candidate_count();
                // The present colours come from the index picture, not from the colourer, because
                // the metric change must be taken from what the model currently holds.
                std::vector<std::uint8_t>& current = scratch[0];
                current.resize(n);
                for (std::size_t j = 0; j < b.h; ++j)
                    std::copy_n(indexes.pixels.begin() + static_cast<std::ptrdiff_t>((b.y + j) * indexes.w + b.x), b.w,
                                current.begin() + static_cast<std::ptrdiff_t>(j * b.w));
                std::vector<std::uint8_t>& coloured = scratch[1];
                // The scratch keeps its contents between blocks, so a slot the colourer leaves out
                // holds stale colours and must not be read.
                coloured.resize(count * n);
                colourer(bi, choices[bi], coloured);
                std::optional<CellChange> best;
                std::size_t best_candidate = 0;
                for (std::size_t c = 0; c < count; ++c) {
                    if (c == choices[bi]) continue;
                    const std::uint8_t* fresh = coloured.data() + c * n;
                    // Identical colours cannot change the error, so a candidate that differs from
                    // the current one in its sets alone is not taken.
                    if (std::equal(fresh, fresh + n, current.begin())) continue;
                    // An earlier candidate with the same colours had the same change, and wins ties.
                    bool seen = false;
                    // The current choice is left out of the comparison because the colourer need
                    // not have filled its slot.
                    for (std::size_t e = 0; e < c && !seen; ++e)
                        seen = e != choices[bi] && std::equal(fresh, fresh + n, coloured.data() + e * n);
                    if (seen) continue;
                    // Only a change below the least gain and the best so far can win.
                    const float limit = best ? std::min(kLeastGain, best->total) : kLeastGain;
                    // An empty result means the change was shown not to get below the limit. A
                    // returned change may still lie above it, since the limit only cuts work
                    // short, so the next test has to decide.
                    std::optional<CellChange> change = metric_cell_change_below(
                        model, b.x, b.y, b.w, b.h, current, std::span<const std::uint8_t>(fresh, n), limit);
                    if (!change) continue;
                    if (refine_change_wins(change->total, best ? std::optional<float>(best->total) : std::nullopt)) {
                        best = std::move(change);
                        best_candidate = c;
                    }
                }
                // Leaving the slot empty marks the block as unchanged in this phase.
                if (!best) return;
                found[item] = BlockChange{std::vector<std::uint8_t>(coloured.begin() + static_cast<std::ptrdiff_t>(best_candidate * n),
                                                                    coloured.begin() + static_cast<std::ptrdiff_t>((best_candidate + 1) * n)),
                                          bi, best_candidate, std::move(*best)};
            });
        if (stamps)
            for (const std::size_t bi : phase_blocks) stamps->tried(bi);
        // Applied serially in block order. The rectangles of one phase do not overlap, so each
        // change still has the effect that was measured, even after the others are committed.
        for (const std::optional<BlockChange>& f : found) {
            if (!f) continue;
            const MaskBlock& b = blocks[f->block];
            copy_block(f->colours, indexes, b);
            const std::span<const ColourSet> sets = b.candidate(f->candidate);
            for (std::size_t j = 0; j < b.h; ++j)
                std::copy_n(sets.begin() + static_cast<std::ptrdiff_t>(j * b.w), b.w,
                            masks.begin() + static_cast<std::ptrdiff_t>((b.y + j) * indexes.w + b.x));
            // The next trial of this block skips the candidate recorded here, so it must name the
            // colours just written to the index picture.
            choices[f->block] = f->candidate;
            metric_commit_cell_change(model, f->change);
            if (stamps) stamps->committed(f->change);
            ++changed;
        }
    }
    return changed;
}

} // namespace

// Candidate 0 is taken as the block's present state. With a dither state the incoming indexes are
// kept as the starting picture; under error diffusion they are replaced by a fresh diffusion of
// `masks` before anything is measured.
RefineOutcome refine_masked_pixels(const RgbImage& picture, IndexImage& indexes, std::vector<ColourSet>& masks,
                                   std::span<const MaskBlock> blocks, const BlockGrid& grid, const Dither& dither,
                                   const Rgb16& palette, unsigned step_x, unsigned step_y,
                                   std::span<const std::uint8_t> edges) {
    const std::size_t w = indexes.w;
    const std::size_t pixel_count = indexes.w * indexes.h;
    ensure(picture.w == indexes.w && picture.h == indexes.h && picture.pixels.size() == pixel_count &&
               indexes.pixels.size() == pixel_count,
           "the refined picture and its indexes differ in size");
    ensure(masks.size() == pixel_count, "one colour set a pixel");
    ensure(edges.empty() || edges.size() == pixel_count, "the edge mask differs from the picture in size");
    check_blocks(blocks, grid, indexes);

    LabPalette lab_palette{};
    const std::array<Rgb, 16> rgb = palette_to_rgb(palette);
    for (std::size_t c = 0; c < 16; ++c) lab_palette[c] = srgb_to_lab(rgb[c]);

    RefineOutcome outcome;
    outcome.choices.assign(blocks.size(), 0);
    // An empty state selects the error diffusion path below.
    const std::optional<DitherState> state = make_dither_state(dither, lab_palette, step_x, step_y);
    auto edge_at = [&](std::size_t q) { return !edges.empty() && edges[q] != 0; };

    if (state) {
        const std::vector<Lab> lab = picture_to_lab(picture);
        MetricModel model = build_metric_model(picture, indexes, palette, step_x, step_y);
        const auto phases = refine_phases(blocks, grid, model.radius_x, model.radius_y);
        // The colouring of a block under a candidate depends on neither the model nor the other
        // blocks: every candidate is coloured once, before the passes.
        std::vector<std::size_t> offsets(blocks.size() + 1, 0);
        // Running totals of the candidate lists' lengths, one colour per listed set: lists of 8
        // and 12 sets give offsets 0, 8 and 20, and 20 colours are allocated.
        for (std::size_t i = 0; i < blocks.size(); ++i) offsets[i + 1] = offsets[i] + blocks[i].candidates.size();
        std::vector<std::uint8_t> colourings(offsets.back());
        // Each block writes only its own slice of `colourings`, so the chunks need no locking.
        // Blocks with a single candidate leave their slice at zero, and refine_pass never asks for
        // it.
        parallel::for_each_chunk(blocks.size(), 16, [&](std::size_t begin, std::size_t end) {
            for (std::size_t bi = begin; bi < end; ++bi) {
                const MaskBlock& b = blocks[bi];
                if (b.candidate_count() < 2) continue;
                // The pointer walks candidate by candidate and row by row, the layout refine_pass
                // expects, so the loop order below must stay as it is.
                std::uint8_t* out = colourings.data() + offsets[bi];
                for (std::size_t c = 0, count = b.candidate_count(); c < count; ++c) {
                    const ColourSet* sets = b.candidates.data() + c * b.w * b.h;
                    for (std::size_t j = 0; j < b.h; ++j)
                        for (std::size_t i = 0; i < b.w; ++i) {
                            const std::size_t q = (b.y + j) * w + b.x + i;
                            *out++ = dither_pick_colour(*state, picture.pixels[q], lab[q], b.x + i, b.y + j,
                                                        sets[j * b.w + i], edge_at(q), lab_palette);
                        }
                }
            }
        });
        // `skip` can be ignored because copying the whole slice is cheap; `out` is exactly as long
        // as the block's candidate list.
        const BlockColourer colourer = [&](std::size_t bi, std::size_t, std::vector<std::uint8_t>& out) {
            std::copy_n(colourings.begin() + static_cast<std::ptrdiff_t>(offsets[bi]), out.size(), out.begin());
        };
        // Skipping blocks by stamp is valid here because the colourings never change between
        // passes.
        TrialStamps stamps(model, blocks.size());
        for (std::size_t pass = 0; pass < kMaxPasses; ++pass) {
            // No pass is undone on this path: the colours committed are the very ones measured,
            // with no new dither afterwards to alter them.
            if (refine_pass(model, indexes, masks, blocks, outcome.choices, phases, colourer, &stamps) == 0) break;
            ++outcome.kept_passes;
        }
        outcome.error = metric_model_mean(model);
        return outcome;
    }

    // Error diffusion: a block is diffused within itself, spreading only how its colours' errors
    // differ from those under the pass's starting sets, and the whole picture is diffused again
    // after each pass; a pass that doesn't lower the error is undone.
    const DiffusionKernel kernel = diffusion_kernel_cached(dither.method, step_x, step_y);
    // The palette in linear light on a scale of 0 to 1, the space in which errors are carried
    // below.
    std::array<WorkingValue, 16> linear_palette{};
    for (std::size_t c = 0; c < 16; ++c) {
        const Rgb s = lab_to_srgb(lab_palette[c]);
        linear_palette[c] = {srgb_unit_to_linear(s[0] / 255.0f), srgb_unit_to_linear(s[1] / 255.0f),
                             srgb_unit_to_linear(s[2] / 255.0f)};
    }
    DiffusionResult diffused =
        diffuse_dither(picture, lab_palette, masks, edges, kernel, dither.serpentine, true, dither.strength);
    // The model must be built from the diffused colours, so this comes before it.
    indexes.pixels = diffused.indexes;
    MetricModel model = build_metric_model(picture, indexes, palette, step_x, step_y);
    const auto phases = refine_phases(blocks, grid, model.radius_x, model.radius_y);
    // The starting diffusion is the first best state, so if the first pass fails, this is what the
    // caller gets back.
    float best = metric_model_mean(model);
    std::vector<ColourSet> best_masks = masks;
    std::vector<std::uint8_t> best_pixels = indexes.pixels;
    std::vector<std::size_t> best_choices = outcome.choices;
    std::vector<ColourSet> snapshot;
    const float strength = dither.strength;

    // Approximates a new diffusion inside the block. Each pixel starts from the value it had in
    // the last full diffusion and adds only the carried differences. Under the pass's starting
    // sets every difference is 0, so nothing is carried. Errors crossing the block's border are
    // dropped; the full diffusion after the pass accounts for them.
    const BlockColourer colourer = [&](std::size_t bi, std::size_t skip, std::vector<std::uint8_t>& out) {
        const MaskBlock& b = blocks[bi];
        const std::size_t n = b.w * b.h;
        // The baseline errors: each pixel's own diffused colour under the pass's starting set.
        std::vector<WorkingValue> baseline(n);
        for (std::size_t j = 0; j < b.h; ++j)
            for (std::size_t i = 0; i < b.w; ++i) {
                const std::size_t q = (b.y + j) * w + b.x + i;
                // The sets come from the snapshot, not from `masks`, which earlier phases of the
                // same pass may already have changed; diffused.values belongs to the snapshot's
                // sets.
                const ColourSet set = snapshot[q];
                const WorkingValue& v = diffused.values[q];
                baseline[j * b.w + i] =
                    diffusion_pick_colour(lab_palette, linear_palette, true, v, colour_box(set, lab_palette), set, 0.0f,
                                          0, v)
                        .strict;
            }
        std::vector<WorkingValue> carried(n);
        for (std::size_t c = 0, count = b.candidate_count(); c < count; ++c) {
            if (c == skip) continue;
            const ColourSet* sets = b.candidates.data() + c * n;
            std::uint8_t* colours = out.data() + c * n;
            // The carry must start at zero for each candidate, or one trial would leak into the
            // next.
            std::fill(carried.begin(), carried.end(), WorkingValue{0.0f, 0.0f, 0.0f});
            for (std::size_t j = 0; j < b.h; ++j) {
                const std::size_t py = b.y + j;
                // The direction follows the picture's row, not the block's, to agree with the full
                // diffusion: a block starting at row 3 begins reversed.
                const bool reversed = dither.serpentine && py % 2 == 1;
                for (std::size_t k = 0; k < b.w; ++k) {
                    const std::size_t i = reversed ? b.w - 1 - k : k;
                    const std::size_t p = j * b.w + i;
                    const std::size_t q = py * w + b.x + i;
                    const WorkingValue& own = diffused.values[q];
                    const WorkingValue target{own[0] + carried[p][0], own[1] + carried[p][1], own[2] + carried[p][2]};
                    const ColourSet set = sets[p];
                    const DiffusionPick r1 = diffusion_pick_colour(lab_palette, linear_palette, true, target,
                                                                   colour_box(set, lab_palette), set, 0.0f, 0, target);
                    colours[p] = r1.colour;
                    // A protected pixel still gets a colour but passes no error on, and the test
                    // in the tap loop keeps it from receiving any.
                    if (edge_at(q)) continue;
                    const WorkingValue& r2 = baseline[p];
                    for (const KernelTap& tap : kernel.taps) {
                        const std::size_t tj = j + static_cast<std::size_t>(tap.dy);
                        if (tj >= b.h) continue;
                        // On a reversed row the taps are mirrored. The sum is signed because a tap
                        // may point left of the block's first column.
                        const std::ptrdiff_t ti = static_cast<std::ptrdiff_t>(i) + (reversed ? -tap.dx : tap.dx);
                        if (ti < 0 || ti >= static_cast<std::ptrdiff_t>(b.w)) continue;
                        const std::size_t tp = tj * b.w + static_cast<std::size_t>(ti);
                        if (edge_at((b.y + tj) * w + b.x + static_cast<std::size_t>(ti))) continue;
                        // With a strict error of 0.10 against a baseline of 0.04, strength 1 and a
                        // tap weight of 0.25, the target pixel receives 0.06 × 0.25 = 0.015.
                        for (int ch = 0; ch < 3; ++ch)
                            carried[tp][ch] += ((r1.strict[ch] - r2[ch]) * strength) * tap.weight;
                    }
                }
            }
        }
    };

    for (std::size_t pass = 0; pass < kMaxPasses; ++pass) {
        // Taken before refine_pass starts writing to `masks`, and kept unchanged while the
        // colourer reads it.
        snapshot = masks;
        // No stamps here: the block colours depend on the last full diffusion, so an untouched
        // neighbourhood does not prove that a trial would repeat its answer.
        if (refine_pass(model, indexes, masks, blocks, outcome.choices, phases, colourer, nullptr) == 0) break;
        diffused = diffuse_dither(picture, lab_palette, masks, edges, kernel, dither.serpentine, true, dither.strength);
        indexes.pixels = diffused.indexes;
        // The new diffusion can change pixels anywhere, so the planes and errors are worked out
        // afresh instead of from committed deltas.
        metric_model_error(model, indexes);
        const float e = metric_model_mean(model);
        // Written as a negation so that an equal error, or a NaN, also ends the passes.
        if (!(e < best)) {
            outcome.pass_undone = true;
            break;
        }
        // All parts of the best state are saved together, since the choices, sets and colours
        // returned must describe the same picture.
        ++outcome.kept_passes;
        best = e;
        best_masks = masks;
        best_pixels = indexes.pixels;
        best_choices = outcome.choices;
    }
    // Puts back the last kept state. After an undone pass this discards its sets, colours and
    // choices; after a pass without changes it restores what is already there.
    masks = std::move(best_masks);
    indexes.pixels = std::move(best_pixels);
    outcome.choices = std::move(best_choices);
    outcome.error = best;
    return outcome;
}

// Both comparisons are strict: -0.0005 is rejected, -0.002 wins when nothing was found before, and
// a second -0.002 does not replace the first. A NaN never wins.
bool refine_change_wins(float change, std::optional<float> best) {
    return change < kLeastGain && (!best || change < *best);
}

// In a grid 10 sets wide, a block at (3, 2) that is 4 wide and 2 high takes the sets at 23 to 26
// and 33 to 36. The width check stops a row from running on into the next one; the check inside
// the loop guards the grid's end.
std::vector<ColourSet> mask_rows_block(std::span<const ColourSet> grid, std::size_t width, std::size_t x,
                                       std::size_t y, std::size_t w, std::size_t h) {
    ensure(x <= width && w <= width - x, "a block row runs past the grid's width");
    std::vector<ColourSet> out;
    out.reserve(w * h);
    for (std::size_t j = 0; j < h; ++j) {
        const std::size_t start = (y + j) * width + x;
        ensure(start + w <= grid.size(), "a block row runs past the grid's end");
        out.insert(out.end(), grid.begin() + static_cast<std::ptrdiff_t>(start),
                   grid.begin() + static_cast<std::ptrdiff_t>(start + w));
    }
    return out;
}

// Sorts positions, not values: {3, 1, 1} with n = 2 gives {1, 2}. An n beyond the number of values
// returns them all.
std::vector<std::size_t> smallest_indices(std::span<const float> values, std::size_t n) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // strong_order ranks every float, NaN included, which keeps the comparison valid for the
        // sort; a plain < would not be with NaN present. It also puts -0 before +0.
        return std::strong_order(values[a], values[b]) < 0;
    });
    order.resize(std::min(n, order.size()));
    return order;
}

PairErrorTable dither_pair_errors(std::span<const Lab> pixels, const LabPalette& palette, DitherMethod method,
                                  unsigned step_x, unsigned step_y, DitherWide wide, float spread) {
    // Methods other than none, pair2 and pair4 keep this blended form.
    CellDither cell = CellDither::blended();
    if (method == DitherMethod::none) {
        cell = CellDither::nearest();
    } else if (method == DitherMethod::pair2 || method == DitherMethod::pair4) {
        // The pair table is built from the levels of the matrix for these steps; its last argument
        // is 0.3 only when step_y is smaller than step_x, otherwise 0.
        const ThresholdMatrix matrix = threshold_matrix(method, step_x, step_y, wide);
        cell = CellDither::pair_mix(pair_mix_table(palette, matrix.levels, step_y < step_x ? 0.3f : 0.0f));
    }
    // One-pixel cells: the per-cell table is the per-pixel one.
    return cells_pair_errors(pixels, pixels.size(), pixels.empty() ? 0 : 1, palette, spread, 1, 1, cell);
}

} // namespace vardello
