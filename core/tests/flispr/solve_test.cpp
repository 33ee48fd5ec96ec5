// The FLI-with-sprites solver steps and runs: the gain picker, the shared and sprite-0 colours,
// the solver runs an ordered method takes, the background and colour settings.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "colour/palette.hpp"
#include "flispr/colour_steps.hpp"
#include "flispr/solve.hpp"
#include "flispr/solver_steps.hpp"
#include "ppm_fixture.hpp"

namespace vardello {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const Rgb16& solve_colodore() { return palette_table()[0].rgb; }

ColourSet bit(unsigned c) { return static_cast<ColourSet>(1u << c); }

std::size_t width_of(FliSpritesKind kind) { return kind == FliSpritesKind::hires ? 320 : 160; }

// The rose photograph stretched to the working size by nearest sampling.
RgbImage rose(FliSpritesKind kind) {
    return testing::stretched_ppm_fixture("pipeline/rose_96x60.ppm", width_of(kind), 200);
}

struct Run {
    FliSpritesKind kind = FliSpritesKind::koala;
    DitherMethod method = DitherMethod::none;
    Quality quality = Quality::fast;
    ColourSet allowed = kAllColours;
    Fli fli;
    OptionalColour bg;
};

FliSpritesSolution solve(const Run& r, FliSpritesSolveLog* log = nullptr, const RgbImage* picture = nullptr) {
    Dither d;
    d.method = r.method;
    return solve_fli_sprites(r.kind, picture ? *picture : rose(r.kind), solve_colodore(), r.allowed, d, r.fli, r.bg, {},
                             r.quality, log);
}

TEST(FliSpritesColourSteps, PickColourByGain) {
    struct Case {
        const char* what;
        std::array<double, 16> gains;
        ColourSet allowed;
        std::vector<ColourIndex> excluded;
        ColourIndex expected;
    };
    std::array<double, 16> zero{};
    std::array<double, 16> nine_best{};
    nine_best[5] = 3.0;
    nine_best[9] = 4.0;
    std::array<double, 16> tie = nine_best;
    tie[9] = 3.0;
    std::array<double, 16> nan_first{};
    nan_first[2] = kNaN;
    nan_first[3] = 5.0;
    std::array<double, 16> nan_later{};
    nan_later[2] = 1.0;
    nan_later[3] = kNaN;
    const Case cases[] = {
        {"all gains 0: the lowest allowed colour not excluded", zero, kAllColours, {0, 1}, 2},
        {"all gains 0 in a small set", zero, static_cast<ColourSet>(bit(3) | bit(5) | bit(9)), {3}, 5},
        {"allowed = the two excluded: the lower", nine_best, static_cast<ColourSet>(bit(7) | bit(4)), {7, 4}, 4},
        {"nothing allowed", nine_best, 0, {}, 0},
        {"nothing allowed, some excluded", nine_best, 0, {1, 2}, 0},
        {"the greatest gain", nine_best, kAllColours, {}, 9},
        {"equal gains keep the lower colour", tie, kAllColours, {}, 5},
        {"a kept NaN is never replaced", nan_first, static_cast<ColourSet>(bit(2) | bit(3)), {}, 2},
        {"a NaN never wins", nan_later, static_cast<ColourSet>(bit(2) | bit(3)), {}, 2},
        {"excluded colours never win while another is allowed", nine_best, kAllColours, {9, 5}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_colour_by_gain(c.gains, c.allowed, c.excluded), c.expected) << c.what;
}

TEST(FliSpritesColourSteps, SharedColours) {
    // Given colours are kept, even outside the allowed set.
    const std::vector<float> none;
    EXPECT_EQ(choose_shared_colours({.d025 = 4, .d026 = 11}, bit(1), {none, none}, {none, none}),
              (std::array<ColourIndex, 2>{4, 11}));
    // One allowed colour that is the given one: the other falls back to it.
    EXPECT_EQ(choose_shared_colours({.d025 = 6, .d026 = std::nullopt}, bit(6), {none, none}, {none, none}),
              (std::array<ColourIndex, 2>{6, 6}));

    // Two items: the first costs 10 and 2 in colour 5, 8 in colour 3; the second (second list)
    // costs 10 and 1 in colour 3. $D025: gains 8 (5) against 2 + 9 (3), so 3; $D026 with 3
    // present: the first item's cost drops to 8, colour 5 gains 6, the second nothing more.
    std::vector<float> current = {10.0f}, colours(16, 20.0f);
    colours[5] = 2.0f;
    colours[3] = 8.0f;
    std::vector<float> current2 = {10.0f}, colours2(16, 20.0f);
    colours2[3] = 1.0f;
    EXPECT_EQ(choose_shared_colours({}, kAllColours, {current, colours}, {current2, colours2}),
              (std::array<ColourIndex, 2>{3, 5}));
    // A NaN cost adds no gain.
    current2[0] = kNaN;
    colours[3] = 9.0f;
    EXPECT_EQ(choose_shared_colours({}, kAllColours, {current, colours}, {current2, colours2})[0], 5);
}

TEST(FliSpritesColourSteps, FlatBugAreaPicksItsColour) {
    // A flat picture of colour 7: every bug block and every sprite-0 band takes 7.
    FliSpritesContext context;
    context.width = 160;
    context.picture = RgbImage(160, 200);
    const auto& rgb = solve_colodore()[7];
    for (Rgb& p : context.picture.pixels) p = {float(rgb[0]), float(rgb[1]), float(rgb[2])};
    const std::array<Rgb, 16> palette = palette_to_rgb(solve_colodore());
    for (std::size_t c = 0; c < 16; ++c) context.lab_palette[c] = srgb_to_lab(palette[c]);
    context.lab = picture_to_lab(context.picture);
    std::array<std::uint8_t, 136> all_pairs;
    all_pairs.fill(1);
    context.pair_errors = method_pair_errors(context.lab, context.lab_palette, DitherMethod::none, 2, 1, Dither{}, all_pairs);

    const std::vector<float> sums = bug_block_pair_sums(context, 1);
    const BugBlockCosts costs = bug_block_colour_costs(context, sums);
    for (std::size_t i = 0; i < kBugBlocks; ++i) {
        ASSERT_EQ(costs.chosen[i], costs.colours[i * 16 + 7]) << i;
        ASSERT_LE(costs.colours[i * 16 + 7], 1e-3f) << i;
    }
    std::array<ColourIndex, kSpriteBandCount> owns{};
    owns.fill(2);
    choose_bug_band_colours(context, sums, {0, 1}, owns);
    for (std::size_t b = 0; b < kSpriteBandCount; ++b) EXPECT_EQ(owns[b], b < 5 ? 7 : 2) << b;
    // Not allowed: the sprite-0 bands take the lowest allowed colour of least sum instead.
    context.allowed = static_cast<ColourSet>(bit(0) | bit(1));
    choose_bug_band_colours(context, sums, {0, 1}, owns);
    for (std::size_t b = 0; b < 5; ++b) EXPECT_LE(owns[b], 1) << b;
}

// Part of every run-count case: which runs ran, in order.
struct RunCount {
    Quality quality;
    DitherMethod method;
    std::vector<std::pair<DitherMethod, bool>> runs; // a trial's winner is filled in below
};

TEST(FliSpritesSolve, SolverRunsOfEachQualityAndMethod) {
    // The koalafli solver is the quicker; the driver runs both kinds alike.
    const RunCount cases[] = {
        {Quality::fast, DitherMethod::bayer4, {{DitherMethod::bayer4, false}, {DitherMethod::none, false}}},
#if !VARDELLO_SANITIZED
        {Quality::fast, DitherMethod::floyd, {{DitherMethod::floyd, false}}},
        {Quality::fast, DitherMethod::pair2, {{DitherMethod::pair2, false}}},
        {Quality::best, DitherMethod::floyd, {{DitherMethod::floyd, true}}},
        {Quality::best, DitherMethod::bayer4,
         {{DitherMethod::bayer4, false}, {DitherMethod::none, false}, {DitherMethod::bayer4, true}}},
#endif
    };
    for (const RunCount& c : cases) {
        SCOPED_TRACE(std::string(kQualityKeys[static_cast<std::size_t>(c.quality)]) + " " +
                     std::string(kDitherMethodKeys[static_cast<std::size_t>(c.method)]));
        FliSpritesSolveLog log;
        const FliSpritesSolution result = solve({.method = c.method, .quality = c.quality}, &log);
        ASSERT_EQ(log.runs.size(), c.runs.size());
        for (std::size_t i = 0; i < log.runs.size(); ++i) {
            EXPECT_EQ(log.runs[i].refine, c.runs[i].second) << i;
            if (i < 2) {
                EXPECT_EQ(log.runs[i].method, c.runs[i].first) << i;
            }
        }
        if (log.runs.size() < 2) continue;
        // The trial's winner: none only when strictly lower.
        const DitherMethod winner = log.runs[1].score < log.runs[0].score ? DitherMethod::none : c.method;
        if (c.quality == Quality::best) {
            EXPECT_EQ(log.runs[2].method, winner);
        } else {
            EXPECT_EQ(result.indexes, solve({.method = winner}).indexes);
        }
    }
}

TEST(FliSpritesSolve, TrialsWithoutAFiniteErrorAreDropped) {
    // A picture the metric can't measure (NaN pixels): both trials are dropped, and a third run
    // under the settings' method gives the result.
    RgbImage picture = rose(FliSpritesKind::koala);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 7) picture.pixels[i] = {kNaN, kNaN, kNaN};
    FliSpritesSolveLog log;
    const FliSpritesSolution result = solve({.method = DitherMethod::bayer4}, &log, &picture);
    ASSERT_EQ(log.runs.size(), 3u);
    EXPECT_FALSE(std::isfinite(log.runs[0].score));
    EXPECT_FALSE(std::isfinite(log.runs[1].score));
    EXPECT_EQ(log.runs[2].method, DitherMethod::bayer4);
    EXPECT_FALSE(log.runs[2].refine);
    EXPECT_EQ(result.indexes.size(), 160u * 200u);
    EXPECT_TRUE(std::all_of(result.indexes.begin(), result.indexes.end(), [](std::uint8_t c) { return c < 16; }));
}

TEST(FliSpritesSolve, BackgroundAndColourSettings) {
    // A Cells background the allowed set holds is the picture's; one outside it is ignored.
    EXPECT_EQ(solve({.bg = 6}).background, OptionalColour(6));
    const ColourSet without6 = static_cast<ColourSet>(kAllColours & ~bit(6));
    const FliSpritesSolution ignored = solve({.allowed = without6, .bg = 6});
    EXPECT_EQ(ignored.background, solve({.allowed = without6}).background);
    ASSERT_TRUE(ignored.background.has_value());
    EXPECT_NE(*ignored.background, 6);

    // Both shared colours given: they are the picture's, even outside the allowed set.
    const ColourSet few = static_cast<ColourSet>(bit(0) | bit(1) | bit(2) | bit(9));
#if VARDELLO_SANITIZED
    const FliSpritesKind kinds[] = {FliSpritesKind::koala};
#else
    const FliSpritesKind kinds[] = {FliSpritesKind::hires, FliSpritesKind::koala};
#endif
    for (const FliSpritesKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const FliSpritesSolution given = solve({.kind = kind, .allowed = few, .fli = {.d025 = 5, .d026 = 14}});
        EXPECT_EQ(given.shared, (std::array<ColourIndex, 2>{5, 14}));
        EXPECT_EQ(given.background.has_value(), kind == FliSpritesKind::koala);

        // One allowed colour and no shared colours given: a flat picture, every sprite colour that colour.
        const FliSpritesSolution flat = solve({.kind = kind, .method = DitherMethod::pair2, .allowed = bit(9)});
        EXPECT_TRUE(std::all_of(flat.indexes.begin(), flat.indexes.end(), [](std::uint8_t c) { return c == 9; }));
        EXPECT_EQ(flat.shared, (std::array<ColourIndex, 2>{9, 9}));
        EXPECT_TRUE(std::all_of(flat.owns.begin(), flat.owns.end(), [](ColourIndex c) { return c == 9; }));

        // No allowed colour counts as all sixteen.
        const FliSpritesSolution none = solve({.kind = kind, .allowed = 0});
        const FliSpritesSolution all = solve({.kind = kind});
        EXPECT_EQ(none.indexes, all.indexes);
        EXPECT_EQ(none.shared, all.shared);
        EXPECT_EQ(none.owns, all.owns);
    }
}

} // namespace
} // namespace vardello
