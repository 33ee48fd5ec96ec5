// The sprite sheet's solvers: the size limits, the keyed solve by match colours, the automatic
// solve's background, candidates and fallbacks, and their helpers.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "sheet/solve.hpp"
#include "sheet_fixtures.hpp"

namespace vardello {
namespace {

using testing::rgb_of;
using testing::SheetSource;

std::size_t count_of(const std::vector<std::uint8_t>& v, std::uint8_t x) {
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), x));
}

TEST(SheetSolve, SizeLimits) {
    struct Case {
        std::uint64_t w, h;
        bool ok;
    };
    for (const Case c : {Case{96, 189, true}, Case{12, 21, true}, Case{107, 209, true}, Case{11, 21, false},
                         Case{12, 20, false}, Case{108, 21, false}, Case{12, 210, false}, Case{0, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        const SheetSource source(RgbImage(4, 4, Rgb{200.0f, 30.0f, 30.0f}), c.w, c.h);
        const auto picture = convert_sprite_sheet(source.context());
        // A size outside the sheet's never reaches the solver: the settings it takes are fitted first.
        ASSERT_TRUE(picture.has_value()) << engine_error_display(picture.error());
        EXPECT_EQ(picture->get()->indexes().w, source.normalized->w);
        EXPECT_EQ(picture->get()->indexes().h, source.normalized->h);
        if (c.ok) {
            EXPECT_LE(source.normalized->w, c.w);
            EXPECT_LE(source.normalized->h, c.h);
        }
    }
}

TEST(SheetSolve, AllMatteIsCodeZeroAndNotAutomatic) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        SheetSource source(RgbImage(10, 10, Rgb{16.0f, 32.0f, 48.0f}), 24, 42);
        source.settings.frame.matte = "#102030";
        source.settings.sprites.auto_ = automatic;
        const auto picture = convert_sprite_sheet(source.context());
        ASSERT_TRUE(picture);
        EXPECT_FALSE((*picture)->solved_automatically());
        EXPECT_EQ((*picture)->indexes(), IndexImage(24, 42, 4));
    }
}

TEST(SheetSolve, FlatColourBecomesAllTransparent) {
    struct Case {
        const char* what;
        std::array<ColourIndex, 4> colors;
        std::uint16_t allowed;
        std::array<ColourIndex, 3> want; // first shared, second shared, own
    };
    const Case cases[] = {
        {"preferred colours", {4, 0, 12, 1}, 0xFFFF, {0, 1, 12}},
        {"preferred colours, another set", {2, 5, 9, 6}, 0xFFFF, {5, 6, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SheetSource source(RgbImage(8, 8, Rgb{200.0f, 30.0f, 30.0f}), 24, 21);
        source.settings.sprites.colors = c.colors;
        SolveContext context = source.context();
        context.allowed = c.allowed;
        const auto picture = convert_sprite_sheet(context);
        ASSERT_TRUE(picture);
        EXPECT_TRUE((*picture)->solved_automatically());
        const SheetRoles& roles = (*picture)->roles();
        EXPECT_EQ(roles.colors[1], c.want[0]);
        EXPECT_EQ(roles.colors[3], c.want[1]);
        EXPECT_EQ(roles.owns, (std::array<ColourIndex, 8>{c.want[2], c.want[2], c.want[2], c.want[2], c.want[2],
                                                          c.want[2], c.want[2], c.want[2]}));
        EXPECT_EQ(roles.colors[0], c.colors[0]);
        EXPECT_EQ((*picture)->indexes(), IndexImage(24, 21, c.colors[0]));
    }
}

TEST(SheetSolve, TakeFreeColour) {
    struct Case {
        const char* what;
        std::uint16_t allowed;
        ColourIndex preferred;
        std::vector<ColourIndex> used;
        std::vector<ColourIndex> taken;
        ColourIndex want;
    };
    std::vector<ColourIndex> all(16);
    for (std::size_t c = 0; c < 16; ++c) all[c] = static_cast<ColourIndex>(c);
    const Case cases[] = {
        // The preferred colour is not checked against the allowed set.
        {"preferred, outside allowed", 0x0010, 7, {}, {}, 7},
        {"used: lowest allowed", 0x0030, 7, {7}, {}, 4},
        {"taken: lowest allowed free", 0x0030, 7, {4}, {7}, 5},
        {"mask 0 allows all", 0x0000, 7, {7, 0}, {1}, 2},
        {"no allowed colour free: lowest free", 0x0003, 0, {0}, {1}, 2},
        {"nothing free: preferred", 0xFFFF, 3, all, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ColourIndex> used = c.used;
        EXPECT_EQ(take_free_colour(c.allowed, c.preferred, used, c.taken), c.want);
        ASSERT_EQ(used.size(), c.used.size() + 1);
        EXPECT_EQ(used.back(), c.want);
    }
}

TEST(SheetSolve, MostFrequentColourAndCoverage) {
    ColourCounts counts{};
    counts[3] = 5;
    counts[9] = 5;
    counts[12] = 2;
    EXPECT_EQ(most_frequent_colour(counts, counts, 0, 16, {}), 3);
    const std::vector<ColourIndex> three = {3};
    EXPECT_EQ(most_frequent_colour(counts, counts, 0, 16, three), 9);
    const std::vector<ColourIndex> present = {3, 9, 12};
    EXPECT_EQ(most_frequent_colour(counts, counts, 0, 16, present), std::nullopt);
    EXPECT_EQ(most_frequent_colour(counts, counts, 4, 10, {}), 9);
    EXPECT_EQ(most_frequent_colour(counts, counts, 10, 99, {}), 12);
    // Present with a value of 0 still qualifies; absent never does.
    ColourCounts values{};
    values[12] = 1;
    EXPECT_EQ(most_frequent_colour(counts, values, 0, 16, {}), 12);
    EXPECT_EQ(most_frequent_colour(ColourCounts{}, values, 0, 16, {}), std::nullopt);

    const std::vector<ColourCounts> columns = {counts, counts};
    const std::vector<std::optional<ColourIndex>> owns = {12, std::nullopt, 3};
    // Per column first + second + own; the third own colour has no column.
    EXPECT_EQ(role_coverage(columns, 3, 9, owns), 12u + 10u);
    EXPECT_EQ(role_coverage(columns, std::nullopt, 9, owns), 7u + 5u);
}

TEST(SheetSolve, MatchClassesAndTies) {
    const std::array<Lab, 4> black_twice = {srgb_to_lab(Rgb{255, 0, 255}), srgb_to_lab(Rgb{0, 0, 0}),
                                            srgb_to_lab(Rgb{0, 0, 0}), srgb_to_lab(Rgb{255, 255, 255})};
    RgbImage samples(4, 1);
    samples.pixels = {Rgb{0, 0, 0}, Rgb{250, 250, 250}, Rgb{250, 0, 250}, Rgb{90, 90, 90}};
    EXPECT_EQ(classify_by_matches(samples, black_twice), (std::vector<std::uint8_t>{1, 3, 0, 1}));
    // Match 0 not a number: never the nearest.
    std::array<Lab, 4> nan_first = black_twice;
    nan_first[0].l = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(classify_by_matches(samples, nan_first), (std::vector<std::uint8_t>{1, 3, 3, 1}));
    // Many samples, few of them distinct (as a keyed sheet's whole-number samples are): every
    // class as the sample alone gets it.
    RgbImage repeats(300, 200);
    for (std::size_t i = 0; i < repeats.pixels.size(); ++i) {
        const auto v = static_cast<float>((i * 2654435761u >> 7) % 97);
        repeats.pixels[i] = Rgb{v * 2.0f, 255.0f - v, static_cast<float>(i % 3) * 100.0f};
    }
    const std::vector<std::uint8_t> classes = classify_by_matches(repeats, black_twice);
    for (std::size_t i = 0; i < repeats.pixels.size(); i += 7) {
        RgbImage alone(1, 1, repeats.pixels[i]);
        ASSERT_EQ(classes[i], classify_by_matches(alone, black_twice)[0]) << i;
    }
    // No allowed colour: 0.
    const std::array<Lab, 16> palette = palette_to_lab(conversion_palette(settings_default()));
    EXPECT_EQ(nearest_allowed_colours(samples, palette, 0), (std::vector<std::uint8_t>(4, 0)));
    EXPECT_EQ(nearest_allowed_colours(samples, palette, 0xFFFF)[0], 0);
    EXPECT_EQ(nearest_allowed_colours(samples, palette, 0xFFFF)[1], 1);
}

// A 24 × 21 sheet: background colour bg, a block of colour c at columns x0..x1, rows y0..y1.
RgbImage drawn(const Rgb16& palette, ColourIndex bg, ColourIndex c, std::size_t x0, std::size_t x1, std::size_t y0,
               std::size_t y1) {
    RgbImage out(24, 21, rgb_of(palette, bg));
    for (std::size_t y = y0; y <= y1; ++y)
        for (std::size_t x = x0; x <= x1; ++x) out.pixels[y * 24 + x] = rgb_of(palette, c);
    return out;
}

TEST(SheetSolve, BorderBackground) {
    const Rgb16 palette = conversion_palette(settings_default());
    {
        // A shape on a background that touches the border: the background is transparent, the
        // shape is the first shared colour.
        const SheetSource source(drawn(palette, 6, 2, 4, 15, 5, 14), 24, 21);
        const SheetSolution s = solve_sprite_sheet_auto(source.context(), sprite_sheet_roles(source.settings.sprites));
        EXPECT_EQ(s.roles.colors[1], 2);
        EXPECT_EQ(count_of(s.codes, 1), 12u * 10u);
        EXPECT_EQ(count_of(s.codes, 0), 24u * 21u - 120u);
        EXPECT_EQ(s.codes[0], 0);
        EXPECT_EQ(s.codes[10 * 24 + 10], 1);
        // The rest from the fallbacks: second shared 1 (preferred), own 12, background 4.
        EXPECT_EQ(s.roles.colors, (std::array<ColourIndex, 4>{4, 2, 12, 1}));
        EXPECT_EQ(s.roles.matches[0], (RgbBytes{255, 0, 255}));
        EXPECT_EQ(s.roles.matches[1], palette[2]);
    }
    {
        // The shape's colour covers more than half of the border: it is the background; the
        // other colour stays visible and nothing else is removed.
        const SheetSource source(drawn(palette, 6, 2, 0, 23, 0, 12), 24, 21);
        const SheetSolution s = solve_sprite_sheet_auto(source.context(), sprite_sheet_roles(source.settings.sprites));
        EXPECT_EQ(count_of(s.codes, 0), 24u * 13u);
        EXPECT_EQ(s.roles.colors[1], 6);
    }
    {
        // Three bands: the border's most frequent colour covers less than half of it and stays.
        RgbImage bands(24, 21);
        for (std::size_t i = 0; i < bands.pixels.size(); ++i) {
            const std::size_t y = i / 24;
            bands.pixels[i] = rgb_of(palette, y < 7 ? 2 : y < 14 ? 6 : 9);
        }
        const SheetSource source(bands, 24, 21);
        const SheetSolution s = solve_sprite_sheet_auto(source.context(), sprite_sheet_roles(source.settings.sprites));
        EXPECT_EQ(count_of(s.codes, 0), 0u);
    }
}

TEST(SheetSolve, CandidatesAndAlpha) {
    const Rgb16 palette = conversion_palette(settings_default());
    // Two columns, each with its own dominant colour and one colour they share most: both
    // candidates cover the same pixels, and the second (own colours first) is kept.
    RgbImage picture(24, 21, rgb_of(palette, 7));
    for (std::size_t y = 0; y < 21; ++y)
        for (std::size_t x = 0; x < 24; ++x) {
            const bool own_part = y >= 14;
            if (own_part) picture.pixels[y * 24 + x] = rgb_of(palette, x < 12 ? 5 : 14);
        }
    SheetSource source(picture, 24, 21);
    // All opaque pixels, with a clear band on the left: transparency from the alpha, no border rule.
    RgbImage alpha(24, 21, Rgb{255, 255, 255});
    for (std::size_t y = 0; y < 21; ++y) alpha.pixels[y * 24] = Rgb{0, 0, 0};
    source.alpha = alpha;
    const SheetSolution s = solve_sprite_sheet_auto(source.context(), sprite_sheet_roles(source.settings.sprites));
    // First candidate: shared 7 and 5 (5 has 77, 14 has 84: 14 wins), owns the rest.
    // Second candidate: owns 5 and 14, shared 7 and nothing: the same 7 + own coverage, kept.
    EXPECT_EQ(s.roles.colors[1], 7);
    EXPECT_EQ(s.roles.owns[0], 5);
    EXPECT_EQ(s.roles.owns[1], 14);
    EXPECT_EQ(s.roles.owns[7], 5);
    EXPECT_EQ(count_of(s.codes, 0), 21u);
    EXPECT_EQ(s.codes[1], 1);
    EXPECT_EQ(s.codes[20 * 24 + 3], 2);

    // An alpha all opaque or all clear counts as none: the border rule applies and the whole
    // flat-bordered sheet's colour 7 goes.
    for (const float a : {255.0f, 0.0f}) {
        source.alpha = RgbImage(24, 21, Rgb{a, a, a});
        const SheetSolution none = solve_sprite_sheet_auto(source.context(), sprite_sheet_roles(source.settings.sprites));
        EXPECT_EQ(count_of(none.codes, 0), 24u * 14u);
    }
}

TEST(SheetSolve, SameResultOnOneThreadAndMany) {
    RgbImage picture(97, 203);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = Rgb{static_cast<float>(i * 7 % 256), static_cast<float>(i * 13 % 256),
                                static_cast<float>((i / 97) % 256)};
    for (const bool automatic : {true, false}) {
        SheetSource source(picture, 96, 189);
        source.settings.sprites.auto_ = automatic;
        const auto one = parallel::with_threads(1, [&] { return convert_sprite_sheet(source.context()); });
        const auto many = parallel::with_threads(8, [&] { return convert_sprite_sheet(source.context()); });
        ASSERT_TRUE(one && many);
        EXPECT_EQ((*one)->indexes(), (*many)->indexes());
        EXPECT_EQ((*one)->roles(), (*many)->roles());
    }
}

} // namespace
} // namespace vardello
