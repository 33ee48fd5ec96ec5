#pragma once
// The ordered dithering of a piece, lined up with the front end's threshold maps: each pixel's
// threshold comes with the request. Plan maps read a plan of colours sorted by lightness (the
// pattern dither's plan); pair maps take one level a pair of colours from the luminance-weighted
// projection of the colour onto the pair, and show the pair's second colour where the mix's share
// passes the threshold. Both are worked out once per distinct (rounded colour, colour set).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "colour/colour_pairs.hpp"
#include "colour/lab.hpp"
#include "image/colour_index.hpp"
#include "image/image.hpp"
#include "quantize/nearest.hpp"
#include "quantize/pairmix.hpp"

namespace vardello {

// A plan map with the length of its plans, or a pair map (plan length 0) with its mix levels.
struct PieceOrderedMap {
    unsigned plan_length = 0;
    unsigned levels = 16;

    bool operator==(const PieceOrderedMap&) const = default;
};

// "bayer2", "bayer4", "bayer8" and "blue" are the plan maps (plans of 4, 16, 32 and 16 colours);
// any other name, or none, is a pair map: 16 levels when none are given, at least 1, at most 4096.
PieceOrderedMap piece_ordered_map(std::optional<std::string_view> map, std::optional<std::uint64_t> levels);

inline constexpr unsigned kMostPieceLevels = 4096;

// What the pair maps' picks of one request share: per pair a < b its luminance-weighted span in
// linear light and its penalty weight, and the Lab colours of its mix levels (pair_mix_level's),
// each level worked out when a pick first needs it and kept for every thread: a pick needs only
// the levels of the pairs near its colour, one level a pair.
class PieceMixLevels {
public:
    PieceMixLevels(const LabPalette& palette, unsigned levels, float spread);

    unsigned levels() const { return levels_; }
    const LabPalette& palette() const { return palette_; }
    const LinearPalette& lin() const { return lin_; }
    // Level k (at most levels()) of the pair a < b; safe from several threads at once. Inline: a
    // pick asks for many levels, most of them kept already.
    Lab at(std::uint8_t a, std::uint8_t b, unsigned k) const {
        const std::size_t slot = slot_of(a, b, k);
        if (states_[slot].load(std::memory_order_acquire) == 2)
            return Lab{kept_[slot][0], kept_[slot][1], kept_[slot][2]};
        return work_out(slot, a, b, k);
    }

    // The pairs a < b in order (a ascending, then b), 120 of them, each by its facts: its first
    // colour in linear light, 0.2126, 0.7152 and 0.0722 times its span (second colour's linear
    // light less the first's), that span's weighted square, and its Lab distance times the spread.
    static constexpr std::size_t kPairs = 120;
    struct PairSpans {
        alignas(32) std::array<float, kPairs> first_r{}, first_g{}, first_b{};
        alignas(32) std::array<float, kPairs> weighted_r{}, weighted_g{}, weighted_b{};
        alignas(32) std::array<float, kPairs> square{}, penalty_weight{};
    };
    const PairSpans& spans() const { return spans_; }

private:
    // The place of level k of the pair a < b (checked).
    std::size_t slot_of(std::uint8_t a, std::uint8_t b, unsigned k) const;
    Lab work_out(std::size_t slot, std::uint8_t a, std::uint8_t b, unsigned k) const;

    LabPalette palette_;
    LinearPalette lin_;
    unsigned levels_ = 1;
    PairSpans spans_{};
    // 0: not worked out, 1: being written, 2: kept.
    std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
    std::unique_ptr<std::array<float, 3>[]> kept_;
};

// A pair map's pick for one colour: show b where t passes the threshold, else a.
struct PiecePairPick {
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    float t = 0.0f;

    bool operator==(const PiecePairPick&) const = default;
};

// The pick for the colour (Lab p, linear light c) over `set`: each colour alone, in ascending
// order, by its distance; then each pair a < b at its level k = round(t * levels), t the
// luminance-weighted projection of c onto the pair clamped to 0..1, by the uneven-mix penalty
// q (1 - q) d(a, b) spread (q = k / levels) plus the distance to that level's mix; a later pick
// replaces only a strictly lower one. An empty set picks (0, 0, 0).
PiecePairPick piece_pair_pick(const Lab& p, const LinearRgb& c, ColourSet set, const PieceMixLevels& mixes);

// Every pixel of the piece whose mask byte is 1 coloured from its set and its threshold; the
// other pixels get 0. Rows run in parallel, each task with its own memo.
std::vector<std::uint8_t> ordered_piece(const RgbImage& pixels, std::span<const std::uint8_t> mask,
                                        std::span<const float> thresholds, std::span<const ColourSet> sets,
                                        const PieceOrderedMap& map, const LabPalette& palette, float amount,
                                        float spread);

} // namespace vardello
