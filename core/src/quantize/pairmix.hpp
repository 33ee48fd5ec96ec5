#pragma once
// The two pixel-local dithers: pair mixing (a pixel explained as two allowed colours mixed in
// linear light at one of n levels, the threshold map choosing which of the two it shows) and
// pattern choice (a pattern of allowed colours whose linear-light mean approaches the pixel,
// sorted by lightness, the threshold picking one entry). Both work without neighbours, so cell
// solvers can colour single pixels with `dither_pick_colour`.

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "colour/lab.hpp"
#include "image/image.hpp"
#include "quantize/nearest.hpp"
#include "quantize/threshold_map.hpp"

namespace vardello {

using LinearPalette = std::array<LinearRgb, 16>;

// The palette's Lab colours taken back to sRGB and into linear light.
LinearPalette linear_palette(const LabPalette& palette);

struct PairCandidates {
    // Per candidate slot: Lab of the mix, the level's uneven-mix penalty and the pair's squared
    // distance, its colours and level. Each pair's candidates start on a whole number of search
    // lanes; the slots that fill up a pair's last lanes hold NaN mixes, which never win.
    std::vector<float> l, a, b, penalty, dist;
    std::vector<std::uint8_t> first, second, level;
    // Per pair: its slots [begin, end), the colours it needs (bits of both) and the Lab box
    // around its inner mixes (levels 1 .. n - 1; empty, low > high, when there are none).
    std::array<std::uint32_t, 136> begin{}, end{};
    std::array<std::int32_t, 136> needs{};
    std::array<float, 136> low_l{}, high_l{}, low_a{}, high_a{}, low_b{}, high_b{};
    // The pair distances and colours again, and the colours alone, for the search's bounds.
    std::array<float, 136> pair_dist{};
    std::array<std::uint8_t, 136> pair_first{}, pair_second{};
    std::array<float, 16> colour_l{}, colour_a{}, colour_b{};
    // The smallest penalty of an inner level (all penalties are then non-negative).
    float inner_penalty = 0.0f;
    // Pruning by the boxes needs costs that never drop below the distance term.
    bool penalties_nonnegative = false;
    bool built = false;
};

struct PairMixTable {
    // 136 x (n + 1) mixes: pair p at level k (share k / n of the pair's second colour) is
    // entry p * (n + 1) + k.
    std::vector<Lab> mixes;
    // Squared Lab distance between the two colours of each pair.
    std::array<float, 136> dists{};
    unsigned n = 0;
    // Extra cost of uneven mixes of distant colours: 0.3 on wide pixels, else 0.
    float bias = 0.0f;
    // The same candidates flattened for the per-pixel search: every (pair, level) that the
    // search may pick, in search order (pairs in order, levels ascending, a colour with itself
    // at level 0 only), one array per channel so that several candidates are costed at once.
    // `pair_mix_table` fills them; a table without them is searched candidate by candidate.
    PairCandidates candidates;
};

struct PairChoice {
    unsigned level = 0;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    float cost = 0.0f;
};

// A pattern of up to 64 colours, of which the first n are used.
using Pattern = std::array<std::uint8_t, 64>;

PairMixTable pair_mix_table(const LabPalette& palette, unsigned n, float bias);

// Level k of n of the colours a and b, the table's entry: a's own Lab at 0, b's at n, between
// them the Lab of the mix in linear light (k / n of b). `lin` is linear_palette(palette).
Lab pair_mix_level(const LabPalette& palette, const LinearPalette& lin, std::uint8_t a, std::uint8_t b, unsigned k,
                   unsigned n);

// The uneven-mix penalty of level k of n: mixing far-apart colours costs more, uneven mixes more
// still with a bias. Multiplied by the pair's distance and the spread, it is a mix's pattern cost.
float pair_mix_penalty(unsigned k, unsigned n, float bias);

PairChoice choose_pair_mix(const PairMixTable& table, const Lab& p, ColourSet set, float spread);

// `lab`: the pixels in CIELAB (srgb_to_lab of each) when the caller has them, else empty.
std::vector<std::uint8_t> pair_dither(const RgbImage& pixels, const LabPalette& palette,
                                      std::span<const ColourSet> allowed,
                                      std::span<const std::uint8_t> protect, float spread,
                                      const ThresholdMatrix& matrix, unsigned step_x, unsigned step_y,
                                      std::span<const Lab> lab = {});

Pattern build_pattern(const LinearRgb& target, ColourSet set, const LabPalette& palette,
                      const LinearPalette& lin, unsigned n, float multiplier);

float pattern_cost(const Lab& p, const Pattern& pattern, unsigned n, const LabPalette& palette,
                   const LinearPalette& lin, float weight);

std::uint8_t pattern_pick_colour(const Rgb& pixel, ColourSet set, const LabPalette& palette,
                                 const LinearPalette& lin, unsigned pattern_length,
                                 float half_strength, float spread, float t);

std::vector<std::uint8_t> pattern_dither(const RgbImage& pixels, const LabPalette& palette,
                                         std::span<const ColourSet> allowed,
                                         std::span<const std::uint8_t> protect, float strength,
                                         float spread, const ThresholdMatrix& matrix,
                                         unsigned pattern_length);

// The dither context a cell solver keeps to colour single pixels.
struct OrderedDitherState {
    ThresholdMatrix matrix;
    unsigned pattern_length = 16;
    LinearPalette lin{};
    float half_strength = 0.0f;
    float spread = 0.0f;
};

struct PairDitherState {
    ThresholdMatrix matrix;
    PairMixTable table;
    float spread = 0.0f;
};

using DitherState = std::variant<std::monostate, OrderedDitherState, PairDitherState>;

// What the pattern dither needs of the palette besides the linear colours: its channels for
// the nearest-colour searches, and the colours darkest first (equal lightness by number), the
// order a pattern is read in.
struct PatternPalette {
    const LabPalette& palette;
    PaletteChannels channels;
    std::array<std::uint8_t, 16> by_lightness{};
};

PatternPalette pattern_palette(const LabPalette& palette);

// The pattern the pattern dither shows for `pixel` under `set`, before it is read darkest first:
// the nearest colour throughout where the dither reduces to it (a set of at most one colour, no
// strength, a pattern shorter than 2), else the set's pattern or, with a spread, that of the
// set's colours close to the pixel when it costs less. Its first min(pattern_length, 64) entries
// count.
Pattern pixel_pattern(const Rgb& pixel, ColourSet set, const PatternPalette& pp, const LinearPalette& lin,
                      unsigned pattern_length, float half_strength, float spread);

// pixel_pattern of many pixels, each under its own set (out[i] for pixels[i] under sets[i]): the
// same patterns, bit for bit. A pattern's colours follow one another, each waiting for the last,
// so four pixels' patterns are built side by side, one a vector lane.
void pixel_patterns(std::span<const Rgb> pixels, std::span<const ColourSet> sets, const PatternPalette& pp,
                    const LinearPalette& lin, unsigned pattern_length, float half_strength, float spread,
                    std::span<Pattern> out);

// Entry floor(t * n) of the pattern's first n colours sorted darkest first (equal lightness by
// number); a t below 0 reads the first entry, one of 1 or more the last.
std::uint8_t pattern_entry(const Pattern& pattern, unsigned n, float t, const PatternPalette& pp);

// The pattern dither's picks for one pixel under many sets, each the colour dither_pick_colour
// gives an unprotected pixel. A pattern's next colour depends only on the colours chosen before
// it, so the patterns of different sets that begin with the same colours share the colour
// conversions of that beginning: the picker keeps the beginnings met for the pixel as a tree.
// One picker serves one thread.
class PatternPicker {
public:
    PatternPicker(const OrderedDitherState& state, const LabPalette& palette);

    // out[i * stride] = the pick under sets[i] of `pixel`, whose Lab colour is p, at threshold t.
    void pick(const Rgb& pixel, const Lab& p, float t, std::span<const ColourSet> sets, std::uint8_t* out,
              std::size_t stride);

private:
    // A pattern's beginning: the error carried after it and the Lab colour of the next attempt.
    struct Beginning {
        LinearRgb carried{};
        Lab next{};
        std::int32_t first_longer = -1;  // the beginnings one colour longer, linked by sibling
        std::int32_t sibling = -1;
        std::uint8_t colour = 0;  // the last colour of the beginning
        bool converted = false;
    };

    // A set's colours in ascending number and darkest first.
    struct SetOrder {
        std::array<std::uint8_t, 16> ascending{};
        std::array<std::uint8_t, 16> lightest_last{};
        unsigned count = 0;
    };

    SetOrder set_order(ColourSet set) const;
    // The colour chosen after the beginning `at` (which it moves one colour on).
    std::uint8_t next_colour(std::size_t& at, const SetOrder& set);
    Pattern build(ColourSet set);
    // The pick of a set of two colours or more when no alternative pattern is tried.
    std::uint8_t pick_by_counts(ColourSet set, unsigned wanted);

    const OrderedDitherState& state_;
    PatternPalette pp_;
    unsigned n_ = 0;
    LinearRgb target_{};
    std::vector<Beginning> tree_;
};

// choose_pair_mix in two steps, for code that chooses among many sets for the same pixel: the
// best level of every pair once (pairs in ColourPairs order), then for a set the first pair of
// least cost among its pairs, which is the choice choose_pair_mix makes.
using PairMixChoices = std::array<PairChoice, 136>;
void pair_mix_choices(const PairMixTable& table, const Lab& p, float spread, PairMixChoices& out);
PairChoice choose_from_pair_mix_choices(const PairMixChoices& choices, ColourSet set);
// The pairs choose_from_pair_mix_choices reads for any of the sets (by position), and
// pair_mix_choices for those pairs only: for those sets the choices are the same.
using PairPositions = std::bitset<136>;
PairPositions pairs_of_sets(std::span<const ColourSet> sets);
void pair_mix_choices(const PairMixTable& table, const Lab& p, float spread, const PairPositions& pairs,
                      PairMixChoices& out);

// The colour a pair choice shows where the threshold map holds t (the pair dither's rule).
std::uint8_t pair_mix_pick(const PairChoice& choice, unsigned n, float t);

// One pixel under a dither state; (x, y) only place the pixel on the threshold map.
std::uint8_t dither_pick_colour(const DitherState& state, const Rgb& pixel, const Lab& p,
                                std::size_t x, std::size_t y, ColourSet set, bool protect,
                                const LabPalette& palette);

} // namespace vardello
