/*
 * Checks a refiner that improves a picture block by block, where each pixel may use only the
 * colours in its bit set and each block offers several candidate sets. The tests build a picture,
 * starting masks and a list of MaskBlocks, then call refine_masked_pixels, which rewrites the
 * indexes and masks in place and returns the chosen candidates and the final error. That outcome
 * is compared with a metric model built afresh from the result and, for error diffusion, with a
 * fresh diffusion of the final masks. Because the call overwrites its arguments, tests that need
 * the starting state copy it first.
 */
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/palette.hpp"
#include "optimize/masked_refine.hpp"
#include "optimize/model.hpp"
#include "quantize/diffuse.hpp"
#include "quantize/pairmix.hpp"
#include "quantize/threshold.hpp"

namespace vardello {
namespace {

constexpr std::size_t kW = 32;
constexpr std::size_t kH = 16;

// One bit for each palette colour. Callers keep c within 0 to 15, by a literal or by % 16.
ColourSet bit(unsigned c) { return static_cast<ColourSet>(1u << c); }

// Built once, on first use, and then shared, so that the refiner, the reference model and the Lab
// palette all work from the same colours.
const Rgb16& palette() {
    static const Rgb16 p = conversion_palette(settings_default());
    return p;
}

LabPalette lab_palette() {
    return palette_to_lab(palette());
}

// A picture of palette colours: 8 × 1 runs of colour (x / 8 + 2 y) % 16.
std::uint8_t source_colour(std::size_t x, std::size_t y) { return static_cast<std::uint8_t>((x / 8 + 2 * y) % 16); }

// Each pixel is exactly a palette colour, so a block offered its own colour can reach a perfect
// match and the best choice is known beforehand.
RgbImage palette_picture() {
    RgbImage out(kW, kH);
    const auto rgb = palette_to_rgb(palette());
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x) out.pixels[y * kW + x] = rgb[source_colour(x, y)];
    return out;
}

Dither dither_of(DitherMethod method) {
    Dither d;
    d.method = method;
    return d;
}

// One 8 × 1 block a cell line, candidate 0 the current masks, then the given candidates' sets
// (each filling the block) in order.
std::vector<MaskBlock> line_blocks(const std::vector<ColourSet>& masks,
                                   const std::function<std::vector<ColourSet>(std::size_t x, std::size_t y)>& extra) {
    // Blocks are listed row by row, four to a row, so the block at column c and line y has index 4
    // * y + c. Its candidates lie in one flat list, eight sets each: candidate i covers entries 8
    // * i to 8 * i + 7.
    std::vector<MaskBlock> blocks;
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t c = 0; c < kW / 8; ++c) {
            MaskBlock b;
            b.x = 8 * c;
            b.y = y;
            b.w = 8;
            b.h = 1;
            b.col = c;
            b.row = y;
            b.candidates = mask_rows_block(masks, kW, b.x, b.y, 8, 1);
            for (const ColourSet s : extra(b.x, b.y)) b.candidates.insert(b.candidates.end(), 8, s);
            blocks.push_back(std::move(b));
        }
    return blocks;
}

// The reference value for the errors the refiner reports. step_x has to be the one given to the
// refiner, or the two measure different things.
float model_mean(const RgbImage& picture, const IndexImage& indexes, unsigned step_x) {
    return metric_model_mean(build_metric_model(picture, indexes, palette(), step_x, 1));
}

// Blocks offered the source's own colours take them, with the candidate named in `choices`;
// an identical later candidate never wins over the earlier one; a block with one candidate stays.
TEST(MaskedRefine, BlocksTakeTheSourcesOwnColours) {
    for (const DitherMethod method : {DitherMethod::none, DitherMethod::bayer4, DitherMethod::pair2}) {
        SCOPED_TRACE(static_cast<int>(method));
        const RgbImage picture = palette_picture();
        IndexImage indexes(kW, kH, 0);
        std::vector<ColourSet> masks(kW * kH, bit(0));
        // Candidate 0 is the current mask, 1 a wrong colour, and 2 and 3 are both the right one.
        // The expected choice is therefore 2: candidate 3 only equals it and must not replace it.
        std::vector<MaskBlock> blocks = line_blocks(masks, [](std::size_t x, std::size_t y) {
            const ColourSet own = bit(source_colour(x, y));
            return std::vector<ColourSet>{bit((source_colour(x, y) + 7) % 16), own, own};
        });
        // The block at (0, 3) keeps its one candidate.
        blocks[3 * 4].candidates.resize(8);
        const float before = model_mean(picture, indexes, 1);
        const RefineOutcome out = refine_masked_pixels(picture, indexes, masks, blocks, BlockGrid{8, 1, 8, 1},
                                                       dither_of(method), palette(), 1, 1, {});
        EXPECT_LT(out.error, before);
        // The tolerance leaves room for the rounding between the reported error and a model built
        // in one go.
        EXPECT_NEAR(out.error, model_mean(picture, indexes, 1), 1e-4f);
        ASSERT_EQ(out.choices.size(), blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const MaskBlock& b = blocks[i];
            const bool single = i == 3 * 4;
            const bool colour0 = source_colour(b.x, b.y) == 0;
            // A block whose own colour is its current one has nothing to gain.
            EXPECT_EQ(out.choices[i], single || colour0 ? 0u : 2u) << "block " << i;
            for (std::size_t k = 0; k < 8; ++k) {
                const std::size_t q = b.y * kW + b.x + k;
                EXPECT_EQ(indexes.pixels[q], single ? 0 : source_colour(b.x + k, b.y));
                // The masks have to follow the choices, also in the block that could not change.
                EXPECT_EQ(masks[q], single ? bit(0) : b.candidates[out.choices[i] * 8 + k]);
            }
        }
    }
}

// The acceptance rule: an improvement is a change below −0.001, strictly below the best so far.
TEST(MaskedRefine, ChangesMustBeatTheThresholdAndTheEarlierBest) {
    struct Case {
        float change;
        std::optional<float> best;
        bool wins;
    };
    // Both limits are strict: a change of exactly -0.001 loses, and so does one that only equals
    // the best so far. Without a best, the threshold alone decides.
    const Case cases[] = {
        {-0.001f, std::nullopt, false}, {-0.0010001f, std::nullopt, true}, {0.5f, std::nullopt, false},
        {-0.5f, -0.5f, false},          {-0.6f, -0.5f, true},               {-0.4f, -0.5f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(refine_change_wins(c.change, c.best), c.wins) << c.change;
}

// No blocks: an ordered picture stays as given; error diffusion gives the masks' diffused picture.
TEST(MaskedRefine, EmptyBlockListKeepsOrDiffusesThePicture) {
    const RgbImage picture = palette_picture();
    std::mt19937 rng(5);
    std::vector<ColourSet> masks(kW * kH);
    // Up to three colours a pixel, fewer when the draws repeat. The given indexes are drawn
    // separately and need not lie in these sets, so a picture rebuilt from the masks would differ
    // from the given one.
    for (ColourSet& m : masks) m = static_cast<ColourSet>(bit(rng() % 16) | bit(rng() % 16) | bit(rng() % 16));
    IndexImage given(kW, kH);
    for (std::size_t i = 0; i < given.pixels.size(); ++i) given.pixels[i] = static_cast<std::uint8_t>(rng() % 16);

    IndexImage ordered = given;
    std::vector<ColourSet> ordered_masks = masks;
    const RefineOutcome o = refine_masked_pixels(picture, ordered, ordered_masks, {}, BlockGrid{8, 1, 8, 1},
                                                 dither_of(DitherMethod::bayer4), palette(), 1, 1, {});
    EXPECT_EQ(ordered, given);
    EXPECT_EQ(ordered_masks, masks);
    EXPECT_FLOAT_EQ(o.error, model_mean(picture, given, 1));

    IndexImage diffused = given;
    const Dither floyd = dither_of(DitherMethod::floyd);
    // The given indexes count for nothing here: with error diffusion the picture comes from the
    // masks alone. The step of 2 goes to the refiner, the kernel and the model alike.
    const RefineOutcome d = refine_masked_pixels(picture, diffused, masks, {}, BlockGrid{8, 1, 8, 1}, floyd,
                                                 palette(), 2, 1, {});
    const DiffusionResult expected = diffuse_dither(picture, lab_palette(), masks, {},
                                                    diffusion_kernel_cached(DitherMethod::floyd, 2, 1),
                                                    floyd.serpentine, true, floyd.strength);
    EXPECT_EQ(diffused.pixels, expected.indexes);
    EXPECT_FLOAT_EQ(d.error, model_mean(picture, diffused, 2));
}

// With error diffusion the result is always one consistent state: the masks of each block are
// its chosen candidate, the indexes are those masks diffused, and the error is theirs and never
// above the unrefined picture's. A pass whose re-dither doesn't lower the error is undone in full:
// when it is the first, masks, indexes and choices are exactly the unrefined ones. The seeds are
// random pictures chosen for what their passes do (kept, and whether one more was undone).
TEST(MaskedRefine, DiffusionKeepsOnlyPassesThatLowerTheError) {
    struct Case {
        unsigned seed;
        unsigned step_x;
        std::size_t kept;
        bool undone;
    };
    // The four seeds cover: first pass undone, one pass kept and the next undone, two kept and the
    // next undone, and three kept with none undone.
    const Case cases[] = {{674, 1, 0, true}, {43, 2, 1, true}, {12, 1, 2, true}, {0, 1, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // One generator feeds first the picture and then the candidates. An added, dropped or
        // reordered draw gives other pictures, and the seeds in the table would no longer do what
        // it says.
        std::mt19937 rng(c.seed);
        RgbImage picture(kW, kH);
        for (Rgb& p : picture.pixels)
            for (float& v : p) v = static_cast<float>(rng() % 256);
        std::vector<ColourSet> masks(kW * kH, static_cast<ColourSet>(bit(0) | bit(1)));
        const std::vector<ColourSet> start = masks;
        // The lambda takes rng by reference and carries on the picture's sequence. The two draws
        // of a set may be evaluated in either order, but joining them with | gives the same set.
        const std::vector<MaskBlock> blocks = line_blocks(masks, [&](std::size_t, std::size_t) {
            std::vector<ColourSet> sets;
            for (int k = 0; k < 2; ++k) sets.push_back(static_cast<ColourSet>(bit(rng() % 16) | bit(rng() % 16)));
            return sets;
        });
        IndexImage indexes(kW, kH, 0);
        const Dither floyd = dither_of(DitherMethod::floyd);
        const RefineOutcome out = refine_masked_pixels(picture, indexes, masks, blocks, BlockGrid{8, 1, 8, 1}, floyd,
                                                       palette(), c.step_x, 1, {});
        EXPECT_EQ(out.kept_passes, c.kept);
        EXPECT_EQ(out.pass_undone, c.undone);
        const DiffusionKernel kernel = diffusion_kernel_cached(DitherMethod::floyd, c.step_x, 1);
        IndexImage unrefined(kW, kH);
        // The baseline is the diffusion of the starting masks, not the all-zero index picture
        // passed in. The literals true and 1.0f have to agree with the serpentine and strength of
        // the default Dither the refiner gets.
        unrefined.pixels = diffuse_dither(picture, lab_palette(), start, {}, kernel, true, true, 1.0f).indexes;
        const float unrefined_error = model_mean(picture, unrefined, c.step_x);
        // With no pass kept the state must equal the unrefined one exactly. With a kept pass the
        // error must be strictly lower, as an equal error is no reason to keep one.
        if (c.kept == 0) {
            EXPECT_EQ(masks, start);
            EXPECT_EQ(indexes, unrefined);
            EXPECT_EQ(out.choices, std::vector<std::size_t>(blocks.size(), 0));
            EXPECT_FLOAT_EQ(out.error, unrefined_error);
        } else {
            EXPECT_LT(out.error, unrefined_error);
        }
        for (std::size_t i = 0; i < blocks.size(); ++i)
            for (std::size_t k = 0; k < 8; ++k)
                ASSERT_EQ(masks[blocks[i].y * kW + blocks[i].x + k], blocks[i].candidates[out.choices[i] * 8 + k]);
        // Diffusing the final masks again shows that indexes and masks belong together; indexes
        // left over from an undone pass would differ here.
        EXPECT_EQ(indexes.pixels, diffuse_dither(picture, lab_palette(), masks, {}, kernel, true, true, 1.0f).indexes);
        EXPECT_FLOAT_EQ(out.error, model_mean(picture, indexes, c.step_x));
    }
}

// One thread and many give the same picture.
TEST(MaskedRefine, SameResultOnOneThreadAndMany) {
    std::mt19937 rng(3);
    RgbImage picture(64, 24);
    for (Rgb& p : picture.pixels)
        for (float& c : p) c = static_cast<float>(rng() % 256);
    for (const DitherMethod method : {DitherMethod::bayer4, DitherMethod::floyd}) {
        // Each run builds its own masks, candidates and indexes, with a generator seeded inside,
        // so the thread count is the only difference between the two.
        auto run = [&](std::size_t threads) {
            return parallel::with_threads(threads, [&] {
                std::vector<ColourSet> masks(64 * 24, static_cast<ColourSet>(bit(0) | bit(15)));
                std::mt19937 local(9);
                std::vector<MaskBlock> blocks;
                for (std::size_t y = 0; y < 24; ++y)
                    for (std::size_t c = 0; c < 8; ++c) {
                        MaskBlock b;
                        b.x = 8 * c, b.y = y, b.w = 8, b.h = 1, b.col = c, b.row = y;
                        b.candidates = mask_rows_block(masks, 64, b.x, b.y, 8, 1);
                        for (int k = 0; k < 8; ++k)
                            b.candidates.insert(b.candidates.end(), 8,
                                                static_cast<ColourSet>(bit(local() % 16) | bit(local() % 16)));
                        blocks.push_back(std::move(b));
                    }
                IndexImage indexes(64, 24, 0);
                const RefineOutcome out = refine_masked_pixels(picture, indexes, masks, blocks, BlockGrid{8, 1, 8, 1},
                                                               dither_of(method), palette(), 1, 1, {});
                return std::make_tuple(indexes, masks, out.choices, out.error);
            });
        };
        // The tuples are compared exactly, the float error included, so even its rounding must not
        // depend on how the work is split.
        EXPECT_EQ(run(1), run(8));
    }
}

TEST(MaskedRefine, SmallestIndicesAndRowBlocks) {
    const std::vector<float> v{0.5f, 0.1f, 0.5f, 0.2f};
    // The result is in order of value, and equal values keep their index order: 0.5 at index 0
    // comes before 0.5 at index 2. Asking for 9 of 4 gives all 4.
    EXPECT_EQ(smallest_indices(v, 3), (std::vector<std::size_t>{1, 3, 0}));
    EXPECT_EQ(smallest_indices(v, 9), (std::vector<std::size_t>{1, 3, 0, 2}));
    std::vector<ColourSet> grid(6 * 3);
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<ColourSet>(i);
    EXPECT_EQ(mask_rows_block(grid, 6, 4, 1, 2, 2), (std::vector<ColourSet>{10, 11, 16, 17}));
}

// Ordered methods score pairs as blended mixes, none as the nearer colour, and the pair methods
// by their mix table, with the 0.3 bias on wide pixels.
TEST(MaskedRefine, PairErrorsFollowTheDither) {
    const LabPalette pal = lab_palette();
    std::mt19937 rng(2);
    std::vector<Lab> pixels(40);
    for (Lab& p : pixels) p = srgb_to_lab(Rgb{float(rng() % 256), float(rng() % 256), float(rng() % 256)});
    const auto& pairs = colour_pairs();
    // A failed ASSERT leaves only this lambda, so the checks of the other methods still run.
    auto check = [&](DitherMethod method, unsigned sx, const CellDither& expected) {
        const PairErrorTable got = dither_pair_errors(pixels, pal, method, sx, 1, DitherWide::diagonal, 0.15f);
        // Sixteen colours form 16 * 17 / 2 = 136 unordered pairs when a colour may pair with
        // itself. The table holds all pairs of one pixel together, so pair k of pixel p is at p *
        // 136 + k.
        ASSERT_EQ(got.size(), pixels.size() * 136);
        for (std::size_t p = 0; p < pixels.size(); ++p)
            for (std::size_t k = 0; k < 136; ++k)
                ASSERT_EQ(got[p * 136 + k],
                          pair_pixel_error(expected, pixels[p], pal, k, pairs[k].first, pairs[k].second, 0.15f))
                    << static_cast<int>(method) << " pixel " << p << " pair " << k;
    };
    check(DitherMethod::bayer4, 1, CellDither::blended());
    check(DitherMethod::floyd, 2, CellDither::blended());
    check(DitherMethod::none, 2, CellDither::nearest());
    // The mix table depends on the number of levels in the threshold matrix, so it is read from
    // the matrix of the same method and pixel step. The bias is 0.3 for step 2 and 0 for the
    // square pixels of pair4 below.
    const unsigned levels = threshold_matrix(DitherMethod::pair2, 2, 1, DitherWide::diagonal).levels;
    check(DitherMethod::pair2, 2, CellDither::pair_mix(pair_mix_table(pal, levels, 0.3f)));
    const unsigned square = threshold_matrix(DitherMethod::pair4, 1, 1, DitherWide::diagonal).levels;
    check(DitherMethod::pair4, 1, CellDither::pair_mix(pair_mix_table(pal, square, 0.0f)));
}

} // namespace
} // namespace vardello
