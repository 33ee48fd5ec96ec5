// The dither dispatch over all fifteen methods: every index stays in its pixel's colour set,
// strength 0 and one-colour sets fall back to the nearest colour, the per-pixel state agrees
// with the whole-picture path, and the thread count never changes a byte.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/pairmix.hpp"

namespace vardello {
namespace {

// Later tests name colours by number (0 as the dark end, 1 as the light end, 3 as a pair's second
// colour), so their expected values hold only for palette table entry 0.
LabPalette dither_colodore() { return palette_to_lab(palette_table()[0].rgb); }

// Tests loop over this list, so a method left out here goes untested in this file without any
// failure. The order carries no meaning here; the per-pixel test relies on the numeric order of
// the enum instead.
constexpr DitherMethod kMethods[] = {
    DitherMethod::none,   DitherMethod::bayer2, DitherMethod::bayer4,   DitherMethod::bayer8, DitherMethod::blue,
    DitherMethod::pair2,  DitherMethod::pair4,  DitherMethod::floyd,    DitherMethod::atkinson,
    DitherMethod::sierra, DitherMethod::jjn,    DitherMethod::stucki,   DitherMethod::burkes,
    DitherMethod::sierra3, DitherMethod::sierra2};

struct Step {
    unsigned x, y;
};
// One square step, one wide, one tall, and one that is equal both ways without being 1, so code
// that tests for x == y and code that tests for 1 x 1 are both exercised.
constexpr Step kSteps[] = {{1, 1}, {2, 1}, {1, 2}, {4, 4}};
constexpr DitherWide kWides[] = {DitherWide::diagonal, DitherWide::classic, DitherWide::rows};

// The generator comes in by reference and moves on with each call, so adding, removing or
// reordering calls in a test changes every picture, set and mask drawn after that point.
RgbImage random_picture(std::size_t w, std::size_t h, std::mt19937& rng) {
    // Smooth ramps with noise, so that flat runs, edges and out-of-gamut sums all occur.
    std::uniform_real_distribution<float> noise(-40.0f, 40.0f);
    std::uniform_real_distribution<float> base(0.0f, 255.0f);
    const float r0 = base(rng), g0 = base(rng), b0 = base(rng);
    RgbImage picture(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // Red climbs and green falls along the ramp while blue stays level. At x = 28, y = 18
            // the ramp is 28 * 7 + 18 * 3 = 250, so on larger pictures red settles near 255 and
            // green near 0, and the clamps keep the channels in range.
            const float ramp = static_cast<float>(x * 7 + y * 3);
            picture.at(x, y) = {std::clamp(r0 + ramp + noise(rng), 0.0f, 255.0f),
                                std::clamp(g0 - ramp + noise(rng), 0.0f, 255.0f),
                                std::clamp(b0 + noise(rng), 0.0f, 255.0f)};
        }
    return picture;
}

// Draws one set per pixel and never an empty one: the single and double cases set at least one bit
// and the mask range starts at 1. The membership test needs this, since no index could lie in an
// empty set.
std::vector<ColourSet> random_sets(std::size_t n, std::mt19937& rng) {
    std::uniform_int_distribution<unsigned> kind(0, 3);
    std::uniform_int_distribution<unsigned> colour(0, 15);
    std::uniform_int_distribution<unsigned> mask(1, 0xFFFF);
    std::vector<ColourSet> sets(n);
    // Runs of equal sets, like the cells of a mode, mixed with one-colour and two-colour sets.
    ColourSet run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Runs are four pixels long in index order and ignore row ends. With a width of 29, pixel
        // 28 closes row 0 and shares its set with pixels 29 to 31 of row 1.
        if (i % 4 == 0) {
            switch (kind(rng)) {
            case 0: run = static_cast<ColourSet>(1u << colour(rng)); break;
            // Both draws may give the same colour, which leaves a one-colour set. The order in
            // which the two draws are evaluated does not matter, because OR gives the same set
            // either way.
            case 1: run = static_cast<ColourSet>((1u << colour(rng)) | (1u << colour(rng))); break;
            // Kinds 2 and 3 both land here, so about half of the runs get an arbitrary mask.
            default: run = static_cast<ColourSet>(mask(rng)); break;
            }
        }
        sets[i] = run;
    }
    return sets;
}

// Marks about one pixel in five as protected (1); the rest are 0.
std::vector<std::uint8_t> random_protect(std::size_t n, std::mt19937& rng) {
    std::bernoulli_distribution on(0.2);
    std::vector<std::uint8_t> protect(n);
    for (auto& p : protect) p = on(rng) ? 1 : 0;
    return protect;
}

// Protected pixels are checked like the others: protection does not excuse an index from lying in
// the pixel's set.
TEST(Dither, EveryIndexLiesInItsPixelsSet) {
    const LabPalette palette = dither_colodore();
    std::mt19937 rng(1234);
    for (int round = 0; round < 3; ++round) {
        const RgbImage picture = random_picture(29, 19, rng);
        const auto sets = random_sets(picture.pixels.size(), rng);
        const auto protect = random_protect(picture.pixels.size(), rng);
        for (DitherMethod method : kMethods) {
            for (bool serpentine : {false, true}) {
                Dither dither;
                dither.method = method;
                dither.serpentine = serpentine;
                // Strength is 1, 1 and 4 over the three rounds, and the spread on the next line is
                // 0.15, 0 and 0.45, so the last round pushes both well up together.
                dither.strength = round == 2 ? 4.0f : 1.0f;
                dither.spread = round == 1 ? 0.0f : 0.15f * static_cast<float>(round + 1);
                // An ASSERT inside a lambda returns from the lambda only. A size mismatch
                // therefore skips the index loop, which would read out of step with the sets, but
                // the remaining methods and steps still run.
                auto check = [&](const std::vector<std::uint8_t>& out, const char* what) {
                    ASSERT_EQ(out.size(), picture.pixels.size());
                    for (std::size_t i = 0; i < out.size(); ++i)
                        ASSERT_TRUE(sets[i] & (1u << out[i]))
                            << what << " method " << static_cast<int>(method) << " pixel " << i;
                };
                // The empty vector stands for no protection at all, so each setting runs once
                // without a mask and once with it.
                for (const std::vector<std::uint8_t>& pr : {std::vector<std::uint8_t>{}, protect}) {
                    check(dither_indexes_square(picture, palette, dither, sets, pr), "square");
                    for (Step step : kSteps)
                        for (DitherWide wide : kWides) {
                            dither.wide = wide;
                            check(dither_indexes(picture, palette, dither, sets, pr, step.x, step.y), "stepped");
                        }
                }
            }
        }
    }
}

// At strength 0 the threshold must have no influence, so each ordered method has to match the
// plain nearest-colour result byte for byte, with and without colour sets and for every step.
TEST(Dither, StrengthZeroOrderedIsNearest) {
    const LabPalette palette = dither_colodore();
    std::mt19937 rng(99);
    const RgbImage picture = random_picture(33, 21, rng);
    const auto sets = random_sets(picture.pixels.size(), rng);
    for (const std::vector<ColourSet>& allowed : {std::vector<ColourSet>{}, sets}) {
        const auto nearest = quantize_nearest(picture, palette, allowed);
        for (DitherMethod method : {DitherMethod::bayer2, DitherMethod::bayer4, DitherMethod::bayer8, DitherMethod::blue}) {
            Dither dither;
            dither.method = method;
            dither.strength = 0.0f;
            EXPECT_EQ(dither_indexes_square(picture, palette, dither, allowed, {}), nearest);
            for (Step step : kSteps)
                EXPECT_EQ(dither_indexes(picture, palette, dither, allowed, {}, step.x, step.y), nearest);
            // With strength the ordered methods do dither.
            dither.strength = 1.0f;
            EXPECT_NE(dither_indexes_square(picture, palette, dither, allowed, {}), nearest);
        }
        // `none` ignores the step.
        Dither none;
        none.method = DitherMethod::none;
        EXPECT_EQ(dither_indexes(picture, palette, none, allowed, {}, 2, 1), nearest);
    }
}

// Neighbouring pixels mostly hold different single colours, so diffusion carries error across set
// borders at strength 2. The pick must still be the only colour allowed, however large the carried
// error.
TEST(Dither, OneColourSetAlwaysGivesThatColour) {
    const LabPalette palette = dither_colodore();
    std::mt19937 rng(5);
    const RgbImage picture = random_picture(25, 17, rng);
    std::uniform_int_distribution<unsigned> colour(0, 15);
    std::vector<ColourSet> sets(picture.pixels.size());
    std::vector<std::uint8_t> want(picture.pixels.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        want[i] = static_cast<std::uint8_t>(colour(rng));
        // The set holds just the wanted colour's bit: colour 5 gives 1 << 5 = 0x0020.
        sets[i] = static_cast<ColourSet>(1u << want[i]);
    }
    for (DitherMethod method : kMethods) {
        Dither dither;
        dither.method = method;
        dither.strength = 2.0f;
        EXPECT_EQ(dither_indexes_square(picture, palette, dither, sets, {}), want) << static_cast<int>(method);
        for (Step step : kSteps)
            EXPECT_EQ(dither_indexes(picture, palette, dither, sets, {}, step.x, step.y), want)
                << static_cast<int>(method);
    }
}

TEST(Dither, EmptySetsGiveColourZeroEverywhere) {
    const LabPalette palette = dither_colodore();
    std::mt19937 rng(6);
    const RgbImage picture = random_picture(10, 9, rng);
    // A full-length vector of zeros is not the same as an empty vector: here each pixel is allowed
    // no colour, whereas an empty vector puts no limit on the colours.
    const std::vector<ColourSet> empty(picture.pixels.size(), 0);
    const std::vector<std::uint8_t> zeros(picture.pixels.size(), 0);
    for (DitherMethod method : kMethods) {
        Dither dither;
        dither.method = method;
        EXPECT_EQ(dither_indexes_square(picture, palette, dither, empty, {}), zeros);
        EXPECT_EQ(dither_indexes(picture, palette, dither, empty, {}, 2, 1), zeros);
    }
}

TEST(Dither, OneThreadAndManyGiveTheSameBytes) {
    const LabPalette palette = dither_colodore();
    std::mt19937 rng(77);
    // Large enough for several chunks per stage.
    const RgbImage picture = random_picture(160, 64, rng);
    const auto sets = random_sets(picture.pixels.size(), rng);
    const auto protect = random_protect(picture.pixels.size(), rng);
    for (DitherMethod method : kMethods) {
        Dither dither;
        dither.method = method;
        // The lambda only reads what it captures and draws no random numbers, so both runs see
        // identical input and any difference comes from how the work is split.
        auto run = [&] {
            std::vector<std::vector<std::uint8_t>> out;
            // The three calls cover the square entry with sets and mask, a wide step without sets,
            // and a 1 x 1 step without a mask.
            out.push_back(dither_indexes_square(picture, palette, dither, sets, protect));
            out.push_back(dither_indexes(picture, palette, dither, {}, protect, 2, 1));
            out.push_back(dither_indexes(picture, palette, dither, sets, {}, 1, 1));
            return out;
        };
        EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run)) << static_cast<int>(method);
    }
}

TEST(Dither, PerPixelStateAgreesWithWholePicture) {
    const LabPalette palette = dither_colodore();
    std::mt19937 rng(8);
    const RgbImage picture = random_picture(27, 18, rng);
    const auto sets = random_sets(picture.pixels.size(), rng);
    const auto protect = random_protect(picture.pixels.size(), rng);
    for (DitherMethod method : kMethods) {
        for (Step step : kSteps) {
            Dither dither;
            dither.method = method;
            const auto state = make_dither_state(dither, palette, step.x, step.y);
            // This relies on the enum placing floyd first among the diffusion methods and nothing
            // else after it. A new non-diffusion method added behind floyd would make the next
            // check fail.
            const bool diffusion = static_cast<unsigned>(method) >= static_cast<unsigned>(DitherMethod::floyd);
            // Diffusion has no per-pixel state, because a pixel's colour depends on error passed
            // on by pixels visited before it. The other methods can decide from the pixel, its
            // position and its set alone.
            ASSERT_EQ(state.has_value(), !diffusion) << static_cast<int>(method);
            if (!state) continue;
            const auto whole = dither_indexes(picture, palette, dither, sets, protect, step.x, step.y);
            for (std::size_t i = 0; i < whole.size(); ++i) {
                const Rgb& px = picture.pixels[i];
                // The index is turned back into a position: with a width of 27, pixel 30 is x = 3,
                // y = 1. The position must match the one used for the whole picture, or a
                // different threshold would be applied.
                const auto one = dither_pick_colour(*state, px, srgb_to_lab(px), i % picture.w, i / picture.w,
                                                    sets[i], protect[i] != 0, palette);
                ASSERT_EQ(one, whole[i]) << static_cast<int>(method) << " pixel " << i;
            }
        }
    }
}

TEST(PairMixing, PaletteColourGetsItselfAndLevelsShowTheirEnds) {
    const LabPalette palette = dither_colodore();
    RgbImage picture(16, 1);
    for (unsigned n = 0; n < 16; ++n) {
        const auto& rgb = palette_table()[0].rgb[n];
        // Pixel n is exactly palette colour n, so a cost of zero is available by showing that
        // colour unmixed, and the pair methods must return n at every step.
        picture.pixels[n] = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
    }
    std::vector<std::uint8_t> want(16);
    for (unsigned n = 0; n < 16; ++n) want[n] = static_cast<std::uint8_t>(n);
    for (DitherMethod method : {DitherMethod::pair2, DitherMethod::pair4}) {
        Dither dither;
        dither.method = method;
        for (Step step : kSteps) EXPECT_EQ(dither_indexes(picture, palette, dither, {}, {}, step.x, step.y), want);
        EXPECT_EQ(dither_indexes_square(picture, palette, dither, {}, {}), want);
    }
    // Bias changes the choice, not the mixes; level 0 is the first colour, level n the second.
    const PairMixTable plain = pair_mix_table(palette, 8, 0.0f);
    const PairMixTable biased = pair_mix_table(palette, 8, 0.3f);
    EXPECT_EQ(plain.mixes, biased.mixes);
    // Each pair owns n + 1 consecutive mixes, here 9. Pairs run (0,0), (0,1) to (0,15), then
    // (1,1), (1,2), (1,3), which makes (1,3) number 18. Its level 0 is colour 1 and its level 8 is
    // colour 3.
    EXPECT_EQ(plain.mixes[18 * 9 + 0], palette[1]);
    EXPECT_EQ(plain.mixes[18 * 9 + 8], palette[3]);
    // Half black, half white in linear light is a grey of L about 76, not the Lab midpoint 50.
    EXPECT_NEAR(plain.mixes[1 * 9 + 4].l, 76.07f, 0.05f);
}

TEST(PairMixing, SpreadZeroChoosesByDistanceAlone) {
    // A pixel exactly at the quarter mix of black and white is explained by that mix.
    const LabPalette palette = dither_colodore();
    const PairMixTable table = pair_mix_table(palette, 4, 0.0f);
    // With 4 levels a pair has 5 entries, so index 1 * 5 + 1 is pair (0,1) at level 1: one quarter
    // white in linear light.
    const Lab quarter = table.mixes[1 * 5 + 1];
    const PairChoice choice = choose_pair_mix(table, quarter, (1u << 0) | (1u << 1), 0.0f);
    EXPECT_EQ(choice.a, 0);
    EXPECT_EQ(choice.b, 1);
    EXPECT_EQ(choice.level, 1u);
    // Exact equality is justified: the pixel is a copy of the table entry, so its distance is 0,
    // and a spread of 0 adds no penalty.
    EXPECT_EQ(choice.cost, 0.0f);
    // With a spread penalty mixing the far pair costs more than showing one colour (level 0
    // or n of the pair: white, the nearer one).
    const PairChoice spread = choose_pair_mix(table, quarter, (1u << 0) | (1u << 1), 4.0f);
    // White may appear as the first colour at level 0 or the second at level 4, and both are
    // accepted. A real mix (levels 1 to 3) maps to 255 and fails. The quarter mix has L of about
    // 57, so it is 43 from white and 57 from black.
    EXPECT_EQ(spread.level == 0 ? spread.a : spread.level == 4 ? spread.b : 255, 1);
}

// A requested length above 64 must behave as 64, so asking for 500 entries changes no pick at any
// of the thresholds tried.
TEST(PatternDither, LongPatternsUseSixtyFourEntries) {
    const LabPalette palette = dither_colodore();
    const LinearPalette lin = linear_palette(palette);
    const Rgb grey{128.0f, 128.0f, 128.0f};
    const ColourSet bw = (1u << 0) | (1u << 1);
    // At the top threshold a 64-entry pattern and a 500-entry request pick the same entry.
    for (float t : {0.001f, 0.3f, 0.6f, 0.999f})
        EXPECT_EQ(pattern_pick_colour(grey, bw, palette, lin, 500, 0.5f, 0.0f, t),
                  pattern_pick_colour(grey, bw, palette, lin, 64, 0.5f, 0.0f, t));
    // Low thresholds show the dark entries, high ones the light.
    EXPECT_EQ(pattern_pick_colour(grey, bw, palette, lin, 16, 0.5f, 0.0f, 0.01f), 0);
    EXPECT_EQ(pattern_pick_colour(grey, bw, palette, lin, 16, 0.5f, 0.0f, 0.99f), 1);
}

TEST(PatternDither, PickerForManySetsAgreesWithOneSetAtATime) {
    // The picker shares pattern beginnings between the sets of one pixel and stops counting
    // once the pick is settled; each pick must still be the one-set answer, whatever the other
    // sets and their order. Sets: repeats, none, one colour, pairs, larger and all colours.
    const LabPalette palette = dither_colodore();
    std::mt19937 rng(43);
#ifdef VARDELLO_SANITIZED
    const RgbImage picture = random_picture(4, 3, rng);  // the same cases on fewer pixels
#else
    const RgbImage picture = random_picture(9, 7, rng);
#endif
    std::vector<ColourSet> sets = {0x0003, 0x0000, 0x0100, 0x0003, 0x8001, 0x0006, 0x0441, 0x1230, 0xFFFF};
    std::uniform_int_distribution<unsigned> colour(0, 15);
    // Adds 24 sets of up to three colours; every third one gets the extra draw. Repeated draws
    // simply leave a smaller set.
    for (int i = 0; i < 24; ++i)
        sets.push_back(static_cast<ColourSet>((1u << colour(rng)) | (1u << colour(rng)) |
                                              (i % 3 == 0 ? 1u << colour(rng) : 0u)));
    // Set k of the forward list sits at size - 1 - k here. With 9 fixed and 24 random sets, set 0
    // is at position 32.
    std::vector<ColourSet> reversed(sets.rbegin(), sets.rend());
    struct Case {
        DitherMethod method;
        float strength, spread;
    };
    const Case cases[] = {{DitherMethod::bayer4, 1.0f, 0.15f}, {DitherMethod::bayer2, 1.0f, 0.0f},
                          {DitherMethod::bayer8, 2.0f, 4.0f},  {DitherMethod::blue, 0.5f, 0.15f},
                          {DitherMethod::bayer4, 0.0f, 0.15f}};
    // The forward results are written with a stride of 2 and so need twice the room; the reversed
    // ones are packed with a stride of 1.
    std::vector<std::uint8_t> out(sets.size() * 2), back(sets.size());
    for (const Case& c : cases) {
        Dither dither;
        dither.method = c.method;
        dither.strength = c.strength;
        dither.spread = c.spread;
        const auto state = make_dither_state(dither, palette, 1, 1);
        ASSERT_TRUE(state.has_value());
        // This reference points into the optional above, which must outlive it. std::get throws if
        // the method gave another kind of state, so the cases list only Bayer and blue-noise
        // methods.
        const auto& ordered = std::get<OrderedDitherState>(*state);
        // One picker serves all pixels, thresholds and both orders, so anything wrongly carried
        // over from an earlier pick would show up as a mismatch.
        PatternPicker picker(ordered, palette);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            const Rgb& px = picture.pixels[i];
            const Lab lab = srgb_to_lab(px);
            // Includes both ends of the threshold range, 0 and 1, where choosing an entry from the
            // pattern is most likely to run off by one.
            for (float t : {0.0f, 0.3f, ordered.matrix.at(i % 5, i / 5), 0.97f, 1.0f}) {
                picker.pick(px, lab, t, sets, out.data(), 2);
                picker.pick(px, lab, t, reversed, back.data(), 1);
                for (std::size_t k = 0; k < sets.size(); ++k) {
                    // The expected colour comes from the one-set function with the same state
                    // values, so this checks that the two agree, not that either matches a
                    // recorded result.
                    const auto want = pattern_pick_colour(px, sets[k], palette, ordered.lin, ordered.pattern_length,
                                                          ordered.half_strength, ordered.spread, t);
                    ASSERT_EQ(out[k * 2], want) << "pixel " << i << " set " << sets[k] << " t " << t;
                    ASSERT_EQ(back[sets.size() - 1 - k], want) << "pixel " << i << " set " << sets[k];
                }
            }
        }
    }
}

TEST(Dither, BrokenCallsAreInternalErrorsNotCrashes) {
    const LabPalette palette = dither_colodore();
    const RgbImage picture(4, 3, Rgb{10.0f, 20.0f, 30.0f});
    Dither dither;
    // The picture has 4 * 3 = 12 pixels, so 5 sets and 2 protect flags are both too short. Neither
    // is empty, which would mean that none were given.
    const std::vector<ColourSet> short_sets(5, 0xFFFF);
    const std::vector<std::uint8_t> short_protect(2, 0);
    for (DitherMethod method : kMethods) {
        dither.method = method;
        EXPECT_THROW(dither_indexes(picture, palette, dither, short_sets, {}, 1, 1), InternalError);
        EXPECT_THROW(dither_indexes_square(picture, palette, dither, {}, short_protect), InternalError);
        EXPECT_THROW(dither_indexes(picture, palette, dither, {}, {}, 0, 1), InternalError);
    }
    // Default-constructed tables hold no thresholds or mixes, so each of these calls must be
    // refused before anything is looked up.
    EXPECT_THROW(pair_dither(picture, palette, {}, {}, 0.1f, ThresholdMatrix{}, 1, 1), InternalError);
    EXPECT_THROW(ordered_dither_square(picture, palette, {}, {}, 1.0f, ThresholdMatrix{}), InternalError);
    EXPECT_THROW(choose_pair_mix(PairMixTable{}, Lab{}, 0xFFFF, 0.1f), InternalError);
    EXPECT_THROW(dither_pick_colour(DitherState{OrderedDitherState{}}, Rgb{}, Lab{}, 0, 0, 0xFFFF, false, palette),
                 InternalError);
    // A picture whose size does not match its pixels.
    RgbImage broken(4, 3);
    // The picture now claims 5 * 3 = 15 pixels while its vector still holds 12.
    broken.w = 5;
    EXPECT_THROW(quantize_nearest(broken, palette, {}), InternalError);
}

TEST(EdgeGradient, ConstantPlaneIsZeroAlsoAtCorners) {
    const std::vector<float> plane(12, 3.5f);
    // The plane is deliberately not zero: if neighbours outside the picture counted as 0, the
    // border pixels would show a gradient here.
    for (std::size_t i = 0; i < plane.size(); ++i) EXPECT_EQ(edge_gradient(plane, 4, 3, i), 0.0f);
    // A vertical step of 1 reads 4 across (1-2-1 weights) and nothing down.
    const std::vector<float> step{0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    // Index 5 is x = 1, y = 1. The column to its right is 1 and the one to its left 0, so the
    // across sum is 1 + 2 + 1 = 4 and the down sum 0; the result is the squared size, 4 * 4 = 16.
    EXPECT_EQ(edge_gradient(step, 4, 3, 5), 16.0f);
    // At the corner the step lies two columns away, outside the 3 x 3 window, so the result is 0.
    EXPECT_EQ(edge_gradient(step, 4, 3, 0), 0.0f);
}

} // namespace
} // namespace vardello
