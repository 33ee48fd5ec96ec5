/*
 * Serves cell colours from one flat cache that is filled on first request. colour_cell finds the
 * set's slot, chooses a fill by the kind of dither and copies the slot out. Pair mixing and
 * ordered dithers fill all of a cell's slots together under a per-cell flag, while other dithers
 * fill a single slot under its own flag. The once flags are the only locking, so every write to
 * the cache after construction has to happen under one.
 */
#include "optimize/cell_colourer.hpp"

#include <algorithm>

#include "base/error.hpp"

namespace vardello {

// The dither, source, palette and candidate lists are held by reference and the spans are
// borrowed, so their data must outlive this object. The lists must also keep their order and
// length, because a set's position in its list decides its slot.
CachedCellColourer::CachedCellColourer(const DitherState& dither, const RgbImage& source,
                                       std::span<const Lab> source_lab, const LabPalette& palette_lab,
                                       const std::vector<std::vector<ColourSet>>& candidates,
                                       std::span<const std::uint8_t> edge_mask, std::size_t cell_w,
                                       std::size_t cell_h)
    : dither_(dither), source_(source), source_lab_(source_lab), palette_lab_(palette_lab),
      candidates_(candidates), edge_mask_(edge_mask), cell_w_(cell_w), cell_h_(cell_h) {
    ensure(source_lab.size() == source.pixels.size(), "the Lab source matches the source");
    offsets_.reserve(candidates.size() + 1);
    std::size_t slots = 0;
    for (const auto& list : candidates) {
        // Lists of 3, 0 and 2 sets give offsets 0, 3, 3 and a closing 5, the number of slots.
        offsets_.push_back(slots);
        slots += list.size();
    }
    offsets_.push_back(slots);
    filled_ = std::make_unique<std::once_flag[]>(slots);
    cell_filled_ = std::make_unique<std::once_flag[]>(candidates.size());
    // Full size from the start, so the buffer never moves while workers write to their own parts
    // of it.
    cache_.assign(slots * cell_w * cell_h, 0);
}

void CachedCellColourer::fill_cell_pair_mix(std::size_t col, std::size_t row, std::size_t n) const {
    const PairDitherState& pair = std::get<PairDitherState>(dither_);
    const std::size_t size = cell_w_ * cell_h_;
    const auto& list = candidates_[n];
    // Only the pairs the candidates read are scored.
    const PairPositions pairs = pairs_of_sets(list);
    PairMixChoices choices;
    for (std::size_t r = 0; r < cell_h_; ++r)
        for (std::size_t c = 0; c < cell_w_; ++c) {
            const std::size_t x = col * cell_w_ + c;
            const std::size_t y = row * cell_h_ + r;
            ensure(x < source_.w && y < source_.h, "cell outside the picture");
            const std::size_t p = y * source_.w + x;
            const std::size_t q = r * cell_w_ + c;
            // As dither_pick_colour: a protected pixel takes its nearest colour.
            if (!edge_mask_.empty() && edge_mask_[p] != 0) {
                for (std::size_t i = 0; i < list.size(); ++i)
                    cache_[(offsets_[n] + i) * size + q] = nearest_allowed_colour(source_lab_[p], list[i], palette_lab_);
                continue;
            }
            pair_mix_choices(pair.table, source_lab_[p], pair.spread, pairs, choices);
            // Read at the picture's position, not the cell's, so the matrix carries on across cell
            // borders.
            const float t = pair.matrix.at(x, y);
            for (std::size_t i = 0; i < list.size(); ++i)
                cache_[(offsets_[n] + i) * size + q] =
                    pair_mix_pick(choose_from_pair_mix_choices(choices, list[i]), pair.table.n, t);
        }
}

void CachedCellColourer::fill_cell_pattern(std::size_t col, std::size_t row, std::size_t n) const {
    const OrderedDitherState& ordered = std::get<OrderedDitherState>(dither_);
    const std::size_t size = cell_w_ * cell_h_;
    const auto& list = candidates_[n];
    PatternPicker picker(ordered, palette_lab_);
    for (std::size_t r = 0; r < cell_h_; ++r)
        for (std::size_t c = 0; c < cell_w_; ++c) {
            const std::size_t x = col * cell_w_ + c;
            const std::size_t y = row * cell_h_ + r;
            ensure(x < source_.w && y < source_.h, "cell outside the picture");
            const std::size_t p = y * source_.w + x;
            const std::size_t q = r * cell_w_ + c;
            // The pixel's byte in the first candidate's slot; the other candidates follow at steps
            // of size. In a 4x8 cell, c = 1 and r = 2 give q = 9, so the bytes lie 9, 41, 73 and
            // so on from the start of the cell's first slot.
            std::uint8_t* out = &cache_[offsets_[n] * size + q];
            // As dither_pick_colour: a protected pixel takes its nearest colour.
            if (!edge_mask_.empty() && edge_mask_[p] != 0) {
                for (std::size_t i = 0; i < list.size(); ++i)
                    out[i * size] = nearest_allowed_colour(source_lab_[p], list[i], palette_lab_);
                continue;
            }
            picker.pick(source_.pixels[p], source_lab_[p], ordered.matrix.at(x, y), list, out, size);
        }
}

void CachedCellColourer::colour_cell(std::size_t col, std::size_t row, ColourSet set,
                                     std::span<std::uint8_t> out) const {
    ensure(cell_w_ > 0 && source_.w % cell_w_ == 0, "the picture is a whole number of cells");
    const std::size_t n = col + row * (source_.w / cell_w_);
    ensure(n < candidates_.size() && out.size() == cell_w_ * cell_h_, "cell outside the candidate lists");
    const auto& list = candidates_[n];
    // A set listed twice resolves to its first slot each time. One that isn't listed has no slot,
    // so it is computed straight into out and not kept.
    const auto found = std::find(list.begin(), list.end(), set);
    if (found == list.end()) {
        colour_cell_direct(col, row, set, out);
        return;
    }
    const std::size_t slot = offsets_[n] + static_cast<std::size_t>(found - list.begin());
    const std::span<std::uint8_t> bytes(&cache_[slot * out.size()], out.size());
    // A worker that arrives during a fill waits for it, and a fill that throws leaves the flag
    // unset, so the next caller tries again. The kind is tested first because std::get in the
    // fills throws on any other.
    if (std::holds_alternative<PairDitherState>(dither_))
        std::call_once(cell_filled_[n], [&] { fill_cell_pair_mix(col, row, n); });
    else if (std::holds_alternative<OrderedDitherState>(dither_))
        std::call_once(cell_filled_[n], [&] { fill_cell_pattern(col, row, n); });
    else
        std::call_once(filled_[slot], [&] { colour_cell_direct(col, row, set, bytes); });
    // Needs no lock: a finished call_once makes the fill's writes visible here, and these bytes
    // are not written again.
    std::copy(bytes.begin(), bytes.end(), out.begin());
}

// Never touches the cache itself, so it can fill a slot through out or answer for an unlisted set.
void CachedCellColourer::colour_cell_direct(std::size_t col, std::size_t row, ColourSet set,
                                            std::span<std::uint8_t> out) const {
    if (cell_w_ == 0 || cell_h_ == 0) return;
    ensure(out.size() == cell_w_ * cell_h_, "a cell's colours fill cell_w x cell_h bytes");
    for (std::size_t r = 0; r < cell_h_; ++r)
        for (std::size_t c = 0; c < cell_w_; ++c) {
            const std::size_t x = col * cell_w_ + c;
            const std::size_t y = row * cell_h_ + r;
            ensure(x < source_.w && y < source_.h, "cell outside the picture");
            const std::size_t p = y * source_.w + x;
            const bool protect = !edge_mask_.empty() && edge_mask_[p] != 0;
            out[r * cell_w_ + c] =
                dither_pick_colour(dither_, source_.pixels[p], source_lab_[p], x, y, set, protect, palette_lab_);
        }
}

} // namespace vardello
