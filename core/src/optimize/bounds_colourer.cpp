/*
 * Colours one cell under a trial set by replaying the diffusion inside it. The constructor checks
 * the inputs and repeats each pixel's pick from its recorded working value, keeping the errors in
 * recorded_ as a baseline. colour_cell then walks the cell in the picture's scan order and passes
 * on how far each trial error departs from that baseline. Both must narrow, jitter and pick alike,
 * or the recorded set itself would show a difference.
 */
#include "optimize/bounds_colourer.hpp"

#include <bit>
#include <vector>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "quantize/blue_noise.hpp"

namespace vardello {

namespace {

// As the diffusion narrows a pixel's set to the colours close to a flat area.
ColourSet narrowed(ColourSet set, ColourSet close) {
    // Sets of one or two colours are never narrowed, and an empty overlap falls back to the whole
    // set, so only an empty set gives an empty result. With close 0b0100, 0b0111 becomes 0b0100
    // while 0b0110 stays as it is.
    const ColourSet both = static_cast<ColourSet>(set & close);
    return std::popcount(set) >= 3 && both != 0 ? both : set;
}

// The jitter's colour pair: the set's colour nearest the source pixel, and the next nearest.
ColourSet jitter_pair(const Lab& source, ColourSet set, const LabPalette& palette) {
    const std::uint8_t a = nearest_allowed_colour(source, set, palette);
    ColourSet pair = static_cast<ColourSet>(1u << a);
    const ColourSet rest = static_cast<ColourSet>(set & ~(1u << a));
    if (rest != 0) pair = static_cast<ColourSet>(pair | (1u << nearest_allowed_colour(source, rest, palette)));
    return pair;
}

} // namespace

BoundsCellColourer::BoundsCellColourer(const Inputs& inputs) : in_(inputs) {
    ensure(in_.palette != nullptr && in_.working_palette != nullptr, "the cell colourer needs its palettes");
    ensure(in_.cell_w > 0 && in_.cell_h > 0 && in_.width % in_.cell_w == 0, "the picture is a whole number of cells");
    const std::size_t n = in_.working.size();
    ensure(in_.source_lab.size() == n && in_.source_linear.size() == n && in_.close.size() == n &&
               (in_.edge_mask.empty() || in_.edge_mask.size() == n) && n % in_.width == 0,
           "the cell colourer's per-pixel inputs differ in size");
    ensure(in_.masks.size() == (in_.width / in_.cell_w) * (n / in_.width / in_.cell_h), "one set per cell");
    recorded_.resize(n);
    const std::size_t cols = in_.width / in_.cell_w;
    const ThresholdMatrix* noise = jitter_map();
    // The recorded values already include all the error received, so the pixels need no scan order
    // here and the chunks can run in parallel, each writing only its own entries.
    parallel::for_each_chunk(n, kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
            const std::size_t x = p % in_.width;
            const std::size_t y = p / in_.width;
            const ColourSet set = in_.masks[(y / in_.cell_h) * cols + x / in_.cell_w];
            recorded_[p] = pick(set, x, y, noise, in_.working[p]);
        }
    });
}

// Null means no jitter; the negated test sends a NaN strength there too.
const ThresholdMatrix* BoundsCellColourer::jitter_map() const {
    if (!(in_.kernel.jitter > 0.0f)) return nullptr;
    return in_.kernel.wide ? &blue_noise_wide() : &blue_noise_square();
}

DiffusionPick BoundsCellColourer::pick(ColourSet set, std::size_t x, std::size_t y, const ThresholdMatrix* noise,
                                       const WorkingValue& value) const {
    const std::size_t p = y * in_.width + x;
    const LabPalette& palette = *in_.palette;
    const ColourSet g = narrowed(set, in_.close[p]);
    // An empty set colours nothing and passes no error on.
    if (g == 0) return DiffusionPick{};
    float jitter = 0.0f;
    ColourSet pair = 0;
    if (noise != nullptr) {
        // Centred so that thresholds below 0.5 give a negative jitter: strength 0.2 and threshold
        // 0.75 give 0.05, and exactly 0.5 gives none and skips the pair search.
        const float v = in_.kernel.jitter * (noise->at(x, y) - 0.5f);
        if (v != 0.0f) {
            jitter = v;
            pair = jitter_pair(in_.source_lab[p], g, palette);
        }
    }
    return diffusion_pick_colour(palette, *in_.working_palette, true, value, colour_box(g, palette), g, jitter, pair,
                                 in_.source_linear[p]);
}

// The set must hold a colour, as there is no early return for an empty one like that in pick; the
// optimiser's check_cells rejects empty candidates.
void BoundsCellColourer::colour_cell(std::size_t col, std::size_t row, ColourSet set,
                                     std::span<std::uint8_t> out) const {
    const std::size_t cw = in_.cell_w;
    const std::size_t ch = in_.cell_h;
    ensure(out.size() == cw * ch, "a cell's colours fill cell_w x cell_h bytes");
    ensure(col + row * (in_.width / cw) < in_.masks.size(), "cell outside the picture");
    const LabPalette& palette = *in_.palette;
    const auto& working_palette = *in_.working_palette;
    const ColourBox whole_box = colour_box(set, palette);
    const ThresholdMatrix* noise = jitter_map();
    auto is_protected = [&](std::size_t p) { return !in_.edge_mask.empty() && in_.edge_mask[p] != 0; };

    std::array<WorkingValue, 64> small{};
    std::vector<WorkingValue> large;
    WorkingValue* carry = small.data();
    // Cells of up to 64 pixels, such as 8x8, need no heap allocation per trial.
    if (cw * ch > small.size()) {
        large.assign(cw * ch, WorkingValue{0.0f, 0.0f, 0.0f});
        carry = large.data();
    }
    for (std::size_t r = 0; r < ch; ++r) {
        const std::size_t y = row * ch + r;
        // The direction follows the picture's row, not the cell's: with cells 21 high, the first
        // line of cell row 1 is y = 21 and runs right to left.
        const bool reversed = in_.serpentine && y % 2 == 1;
        for (std::size_t i = 0; i < cw; ++i) {
            const std::size_t c = reversed ? cw - 1 - i : i;
            const std::size_t x = col * cw + c;
            const std::size_t p = y * in_.width + x;
            const std::size_t q = r * cw + c;
            const ColourSet g = narrowed(set, in_.close[p]);

            float jitter = 0.0f;
            ColourSet pair = 0;
            if (noise != nullptr) {
                const float v = in_.kernel.jitter * (noise->at(x, y) - 0.5f);
                if (v != 0.0f) {
                    jitter = v;
                    pair = jitter_pair(in_.source_lab[p], g, palette);
                }
            }
            WorkingValue value = in_.working[p];
            for (int k = 0; k < 3; ++k) value[k] += carry[q][k];
            const DiffusionPick trial =
                diffusion_pick_colour(palette, working_palette, true, value, g == set ? whole_box : colour_box(g, palette),
                                      g, jitter, pair, in_.source_linear[p]);
            out[q] = trial.colour;
            // A protected pixel gets a colour but sends no difference on, and the check on the
            // target below keeps it from receiving any.
            if (is_protected(p) || in_.kernel.taps.empty()) continue;
            const DiffusionPick& recorded = recorded_[p];
            // Equal errors cancel to zero and change nothing further on. A trial error of 0.3
            // against a recorded 0.1 leaves 0.2, of which a tap of weight 0.5 at strength 1 adds
            // 0.1 to its target.
            WorkingValue e{};
            for (int k = 0; k < 3; ++k)
                e[k] = in_.kernel.wide ? trial.strict[k] - recorded.strict[k] : trial.loose[k] - recorded.loose[k];
            for (const KernelTap& tap : in_.kernel.taps) {
                const std::size_t tr = r + static_cast<std::size_t>(tap.dy);
                if (tr >= ch) continue;
                // Signed because a target can fall left of the cell: a reversed row mirrors the
                // tap, so at c = 0 a dx of 1 lands on -1 and is dropped.
                const std::int64_t tc = static_cast<std::int64_t>(c) + (reversed ? -tap.dx : tap.dx);
                if (tc < 0 || tc >= static_cast<std::int64_t>(cw)) continue;
                const std::size_t target_q = tr * cw + static_cast<std::size_t>(tc);
                const std::size_t target_p = (row * ch + tr) * in_.width + col * cw + static_cast<std::size_t>(tc);
                if (is_protected(target_p)) continue;
                for (int k = 0; k < 3; ++k) carry[target_q][k] += e[k] * in_.strength * tap.weight;
            }
        }
    }
}

} // namespace vardello
