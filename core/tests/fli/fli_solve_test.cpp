// The AFLI and FLI colour solve on a photograph scaled to the working size: the background and
// colour settings, which colour solves run, the colour RAM candidates of a char cell.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cells/pair_errors.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/palette.hpp"
#include "fli/solve.hpp"
#include "ppm_fixture.hpp"

namespace vardello {
namespace {

const Rgb16& solve_colodore() { return palette_table()[0].rgb; }

std::size_t width_of(FliKind kind) { return kind == FliKind::hires_afli ? 296 : 148; }

// The rose photograph stretched to the working size by nearest sampling.
RgbImage rose(FliKind kind) { return testing::stretched_ppm_fixture("pipeline/rose_96x60.ppm", width_of(kind), 200); }

Dither dither_of(DitherMethod method) {
    Dither d;
    d.method = method;
    return d;
}

FliSolved solve(FliKind kind, DitherMethod method, bool refine, ColourSet allowed = kAllColours,
                OptionalColour bg = std::nullopt, FliSolveLog* log = nullptr) {
    return solve_fli(kind, rose(kind), solve_colodore(), allowed, dither_of(method), bg, {}, refine, log);
}

ColourSet bit(unsigned c) { return static_cast<ColourSet>(1u << c); }

TEST(FliSolve, BackgroundSettingAndAllowedColours) {
    // A background the allowed set holds is the picture's; one outside it is ignored.
    EXPECT_EQ(solve(FliKind::multicolor_fli, DitherMethod::none, false, kAllColours, 6).background, OptionalColour(6));
    const ColourSet without6 = static_cast<ColourSet>(kAllColours & ~bit(6));
    const FliSolved ignored = solve(FliKind::multicolor_fli, DitherMethod::none, false, without6, 6);
    ASSERT_TRUE(ignored.background.has_value());
    EXPECT_NE(*ignored.background, 6);
    for (const std::uint8_t c : ignored.indexes) EXPECT_NE(c, 6);

    for (const FliKind kind : {FliKind::hires_afli, FliKind::multicolor_fli}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // One allowed colour: a flat picture.
        const FliSolved flat = solve(kind, DitherMethod::pair2, false, bit(9));
        EXPECT_TRUE(std::all_of(flat.indexes.begin(), flat.indexes.end(), [](std::uint8_t c) { return c == 9; }));
        // No allowed colour counts as all sixteen.
        const FliSolved none = solve(kind, DitherMethod::pair2, false, 0);
        const FliSolved all = solve(kind, DitherMethod::pair2, false, kAllColours);
        EXPECT_EQ(none.indexes, all.indexes);
        EXPECT_EQ(none.background, all.background);
        EXPECT_EQ(all.background.has_value(), kind == FliKind::multicolor_fli);
    }
}

// Error diffusion and pair mixing run one colour solve; an ordered method tries itself and
// none unrefined, and at best refines under the one that scored lower (itself on a tie).
TEST(FliSolve, OrderedMethodsTryNoneFirst) {
    for (const FliKind kind : {FliKind::hires_afli, FliKind::multicolor_fli}) {
        SCOPED_TRACE(static_cast<int>(kind));
#if VARDELLO_SANITIZED
        const bool refine = false;
#else
        const bool refine = true;
#endif
        FliSolveLog floyd;
        solve(kind, DitherMethod::floyd, refine, kAllColours, std::nullopt, &floyd);
        ASSERT_EQ(floyd.solves.size(), 1u);
        EXPECT_EQ(floyd.solves[0].method, DitherMethod::floyd);
        EXPECT_EQ(floyd.solves[0].refine, refine);

#if !VARDELLO_SANITIZED
        FliSolveLog ordered;
        solve(kind, DitherMethod::bayer4, true, kAllColours, std::nullopt, &ordered);
        ASSERT_EQ(ordered.solves.size(), 3u);
        EXPECT_EQ(ordered.solves[0].method, DitherMethod::bayer4);
        EXPECT_EQ(ordered.solves[1].method, DitherMethod::none);
        EXPECT_FALSE(ordered.solves[0].refine || ordered.solves[1].refine);
        const DitherMethod winner =
            ordered.solves[1].score < ordered.solves[0].score ? DitherMethod::none : DitherMethod::bayer4;
        EXPECT_EQ(ordered.solves[2].method, winner);
        EXPECT_TRUE(ordered.solves[2].refine);
#endif

        // At fast the result is the winning trial's picture.
        FliSolveLog fast;
        const FliSolved result = solve(kind, DitherMethod::bayer4, false, kAllColours, std::nullopt, &fast);
        ASSERT_EQ(fast.solves.size(), 2u);
        const DitherMethod kept = fast.solves[1].score < fast.solves[0].score ? DitherMethod::none : DitherMethod::bayer4;
        EXPECT_EQ(result.indexes, solve(kind, kept, false).indexes);
    }
}

// A char cell's colour RAM candidates: fifteen, never the background, best first, each one's
// error the cell's summed least pair error with every pixel free to take the background, the
// colour RAM colour or its line's pair.
TEST(FliSolve, ColourRamCandidatesOfACell) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> value(0.0f, 100.0f);
    std::vector<float> errors(148 * 200 * 136);
    for (float& e : errors) e = value(rng);
    const auto& pairs = colour_pairs();
    struct Case {
        std::size_t row, column;
        std::uint8_t background;
    };
    for (const Case c : {Case{0, 0, 0}, Case{11, 20, 7}, Case{24, 36, 15}}) {
        const std::vector<FliCandidate> list = fli_cell_candidates(errors, c.background, c.row, c.column);
        ASSERT_EQ(list.size(), 15u);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const FliCandidate& k = list[i];
            EXPECT_NE(k.colour, c.background);
            if (i > 0) {
                EXPECT_TRUE(list[i - 1].error < k.error || (list[i - 1].error == k.error && list[i - 1].colour < k.colour));
            }
            // The entries: eight lines, or 192-196 with 196 standing for 196-199.
            const std::size_t entries = c.row < 24 ? 8 : 5;
            float total = 0.0f;
            for (std::size_t e = 0; e < entries; ++e) {
                const std::size_t line = c.row * 8 + e;
                std::array<float, 136> sums{};
                for (std::size_t y = line; y <= (line == 196 ? 199 : line); ++y)
                    for (std::size_t x = 4 * c.column; x < 4 * c.column + 4; ++x) {
                        const float* px = &errors[(y * 148 + x) * 136];
                        auto at = [&](unsigned a, unsigned b) { return px[colour_pair_position(a, b)]; };
                        for (std::size_t p = 0; p < 136; ++p) {
                            const unsigned j = pairs[p].first, l = pairs[p].second;
                            sums[p] += std::min({px[p], at(c.background, j), at(k.colour, j), at(c.background, l),
                                                 at(k.colour, l), at(c.background, k.colour)});
                        }
                    }
                const auto least = std::min_element(sums.begin(), sums.end());
                EXPECT_EQ(k.pairs[e], least - sums.begin());
                total += *least;
            }
            EXPECT_EQ(k.error, total);
        }
    }
}

} // namespace
} // namespace vardello
