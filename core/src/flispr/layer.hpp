#pragma once
// The FLI layer of a multicolor FLI-with-sprites picture (160 x 200 wide pixels): for every
// 4 x 8 cell its colour RAM colour and, for every line pair of the cell, its two screen colours,
// chosen so that the pixels the layer must show have the least summed error; and per-half-cell
// sums of per-pixel values, which the sprite layer is compared by.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "flispr/context.hpp"

namespace vardello {

inline constexpr std::size_t kFliLayerWidth = 160;
inline constexpr std::size_t kFliLayerLines = 200;

// sums[q] += row[q] for the 136 pairs, four at a time (each entry's sum is the same as one by one).
inline void add_pair_row(float* sums, const float* row) {
    using Four = float __attribute__((vector_size(16)));
    for (std::size_t q = 0; q < 136; q += 4) {
        Four a, b;
        std::memcpy(&a, sums + q, sizeof a);
        std::memcpy(&b, row + q, sizeof b);
        a += b;
        std::memcpy(sums + q, &a, sizeof a);
    }
}

// Adds one pixel's 136 pair errors, when its cell's colour RAM colour is `candidate`, to the
// running sums of its cell line pair.
class PixelErrorSource {
public:
    virtual ~PixelErrorSource() = default;
    virtual void add(std::size_t pixel, std::uint8_t candidate, float* sums) const = 0;
    // A value no sum `add` adds for the pixel goes below, under any candidate; -infinity when the
    // source knows none. The layer solve gives up a colour RAM candidate once these bounds show
    // that it can't win.
    virtual float least(std::size_t pixel) const;
};

// The source over a solver context: accumulate_pair_errors of the pixel's pair errors with the
// background and the candidate.
class ContextPairErrors final : public PixelErrorSource {
public:
    ContextPairErrors(const FliSpritesContext& context, std::uint8_t background);
    void add(std::size_t pixel, std::uint8_t candidate, float* sums) const override;
    // The pixel's least pair error: every pair's sum takes one of its pair errors.
    float least(std::size_t pixel) const override;

private:
    const FliSpritesContext& context_;
    std::uint8_t background_;
};

struct FliLayerSolution {
    std::vector<std::uint16_t> pairs;     // 100 line pairs x 40: first colour low byte, second high
    std::vector<std::uint8_t> colour_ram; // 25 rows x 40
    float error_sum = 0.0f;
};

struct FliLayerRow {
    std::vector<std::uint16_t> pairs;     // 4 line pairs x 40, line pair major
    std::vector<std::uint8_t> colour_ram; // 40
    float cost = 0.0f;
};

struct FliLayerCandidateRow {
    std::vector<float> cell_costs;      // 40
    std::vector<std::uint8_t> pair_of;  // 40 cells x 4 line pairs: the best pair's position
};

// `mask`: one byte a pixel, 1 where the layer must show it. The 25 rows and in each the 16
// colour RAM candidates run on the pool; results are joined in order.
FliLayerSolution solve_multicolor_fli_layer(std::uint8_t background, std::span<const std::uint8_t> mask,
                                            const PixelErrorSource& source);
FliLayerRow solve_fli_layer_row(std::size_t row, std::uint8_t background, std::span<const std::uint8_t> mask,
                                const PixelErrorSource& source);
FliLayerCandidateRow colour_ram_candidate_row(std::size_t row, std::uint8_t candidate, std::uint8_t background,
                                              std::span<const std::uint8_t> mask, const PixelErrorSource& source);

// Each working pixel's least pair error among the pairs of the four colours its cell shows.
std::vector<float> fli_layer_pixel_errors(const FliLayerSolution& layer, std::uint8_t background,
                                          const FliSpritesContext& context);

// 7,200 sums of the 2 x 2 wide pixels of each half-cell: 0 + v(12 + 2j, 2r) + v(13 + 2j, 2r)
// + v(12 + 2j, 2r + 1) + v(13 + 2j, 2r + 1).
std::vector<float> half_cell_sums(std::span<const float> values);
// The same for 16 values a pixel: 7,200 x 16.
std::vector<float> half_cell_colour_sums(std::span<const float> values);

} // namespace vardello
