// Lab conversion, colour pairs and the palette table.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "colour/srgb.hpp"
#include "settings/settings.hpp"

namespace vardello {
namespace {

Rgb rgb_of(const std::array<std::uint8_t, 3>& c) {
    return Rgb{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
}

TEST(LabConversion, KnownColours) {
    struct Case { Rgb rgb; Lab lab; float tolerance; };
    const Case cases[] = {
        // The 4-digit constants put red a few hundredths from the textbook (53.24, 80.09, 67.20).
        {{255.0f, 0.0f, 0.0f}, {53.24f, 80.09f, 67.20f}, 0.03f},
        {{255.0f, 255.0f, 255.0f}, {100.0f, 0.0f, 0.0f}, 0.005f},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        const Lab got = srgb_to_lab(c.rgb);
        EXPECT_NEAR(got.l, c.lab.l, c.tolerance) << c.rgb[0];
        EXPECT_NEAR(got.a, c.lab.a, c.tolerance) << c.rgb[0];
        EXPECT_NEAR(got.b, c.lab.b, c.tolerance) << c.rgb[0];
    }
    // Black is exactly zero: the linear branch gives 0, and 116 * (16/116) - 16 cancels.
    EXPECT_EQ(srgb_to_lab({0.0f, 0.0f, 0.0f}), (Lab{0.0f, 0.0f, 0.0f}));
}

// The written-out cube root gives std::cbrt's bits: every float of the binades the Lab function
// meets most, a spread over all the others, and the inputs it hands back to std::cbrt.
TEST(LabConversion, CubeRootIsTheLibrarysBitForBit) {
    auto same = [](float x) {
        const float a = cube_root(x);
        const float b = std::cbrt(x);
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
#if VARDELLO_SANITIZED
    constexpr std::uint32_t kDense = 257;
#else
    constexpr std::uint32_t kDense = 1;
#endif
    // 2^-7 (below the Lab function's threshold) up to 2.
    for (std::uint32_t bits = 0x3C000000u; bits < 0x40000000u; bits += kDense) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        ASSERT_TRUE(same(x)) << x;
    }
    for (std::uint32_t bits = 0; bits < 0xFF800000u; bits += 4099) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        ASSERT_TRUE(same(x)) << x;
    }
    for (const float x : {0.0f, -0.0f, -8.0f, 1e-40f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::max()})
        EXPECT_TRUE(same(x)) << x;
    EXPECT_TRUE(std::isnan(cube_root(std::numeric_limits<float>::quiet_NaN())));
}

TEST(LabConversion, TransferBranchesAndUnclampedInput) {
    // v = 0.04045 exactly (as a float) takes the linear branch; the power branch would give a
    // value a few ulps higher.
    const float at_knee = 0.04045f * 255.0f;
    ASSERT_EQ(at_knee / 255.0f, 0.04045f);
    EXPECT_EQ(srgb_to_linear(at_knee), 0.04045f / 12.92f);
    EXPECT_LT(srgb_to_linear(-10.0f), 0.0f);
    EXPECT_GT(srgb_to_linear(300.0f), 1.0f);
    const Lab below = srgb_to_lab({-10.0f, -10.0f, -10.0f});
    EXPECT_LT(below.l, 0.0f);
}

// The transfer against the textbook's, byte value by byte value, both ways; the front end's
// transfer is held to the same lines, so the two can't drift apart.
TEST(LabConversion, TransferAgreesWithTextbookOnEveryByte) {
    const std::string command = "python3 " VARDELLO_TEST_DATA "/textbook_lab.py --transfer";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe) << command;
    const SrgbToLinear& table = build_srgb_to_linear();
    for (int byte = 0; byte < 256; ++byte) {
        double want = 0;
        ASSERT_EQ(std::fscanf(pipe.get(), "%lf", &want), 1) << "python3 output ended early";
        const auto value = static_cast<float>(byte);
        EXPECT_NEAR(table[static_cast<std::size_t>(byte)], want, 1e-6 * want) << byte;
        EXPECT_NEAR(linear_to_srgb(static_cast<float>(want)), value, 1e-4) << byte;
    }
}

// The engine's converter against an independent double-precision textbook converter run by
// python3. The engine's constants are 4-digit roundings of the textbook ones (white 0.9505 and
// 1.089, kappa 7.787), which moves these colours by less than 0.01 (stated bound 0.02).
TEST(LabConversion, AgreesWithTextbookConverterOnPaletteColours) {
    std::string command = "python3 " VARDELLO_TEST_DATA "/textbook_lab.py";
    std::vector<Rgb> colours;
    for (const NamedPalette& row : {palette_table()[0], palette_table()[1]}) {
        for (const auto& c : row.rgb) {
            command += fmt::format(" {:02x}{:02x}{:02x}", c[0], c[1], c[2]);
            colours.push_back(rgb_of(c));
        }
    }
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe) << command;
    for (const Rgb& colour : colours) {
        double l = 0, a = 0, b = 0;
        ASSERT_EQ(std::fscanf(pipe.get(), "%lf %lf %lf", &l, &a, &b), 3) << "python3 output ended early";
        const Lab got = srgb_to_lab(colour);
        EXPECT_NEAR(got.l, l, 0.02) << colour[0] << " " << colour[1] << " " << colour[2];
        EXPECT_NEAR(got.a, a, 0.02) << colour[0] << " " << colour[1] << " " << colour[2];
        EXPECT_NEAR(got.b, b, 0.02) << colour[0] << " " << colour[1] << " " << colour[2];
    }
}

TEST(LabConversion, BackToSrgbRoundTripsAndClampsOutOfGamut) {
    for (const auto& c : palette_table()[0].rgb) {
        const Rgb back = lab_to_srgb(srgb_to_lab(rgb_of(c)));
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(back[k], c[k], 0.01f);
    }
    const Rgb vivid = lab_to_srgb(Lab{50.0f, 120.0f, -120.0f});
    const Rgb bright = lab_to_srgb(Lab{150.0f, 0.0f, 0.0f});
    const Rgb dark = lab_to_srgb(Lab{-20.0f, 0.0f, 0.0f});
    EXPECT_EQ(vivid[1], 0.0f);
    EXPECT_EQ(lab_to_srgb(Lab{std::nanf(""), 0.0f, 0.0f}), (Rgb{0.0f, 0.0f, 0.0f}));
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(bright[k], 255.0f, 0.001f);
        EXPECT_LE(bright[k], 255.0f);
        EXPECT_EQ(dark[k], 0.0f);
    }
}

TEST(LabConversion, PictureToLabKeepsPixelOrderAndIgnoresThreadCount) {
    EXPECT_TRUE(picture_to_lab(RgbImage()).empty());
    RgbImage picture(97, 61);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = {static_cast<float>(i % 256), static_cast<float>(i * 7 % 256),
                             static_cast<float>(i * 13 % 256) + 0.25f};
    }
    const auto one = parallel::with_threads(1, [&] { return picture_to_lab(picture); });
    const auto many = parallel::with_threads(8, [&] { return picture_to_lab(picture); });
    ASSERT_EQ(one.size(), picture.pixels.size());
    EXPECT_EQ(one, many);
    EXPECT_EQ(one[1234], srgb_to_lab(picture.pixels[1234]));
}

TEST(ColourPairTables, OrderAndIndex) {
    const ColourPairs& pairs = colour_pairs();
    const PairIndex& index = pair_index();
    std::set<std::pair<int, int>> seen;
    for (std::size_t n = 0; n < pairs.size(); ++n) {
        const ColourPair p = pairs[n];
        ASSERT_LE(p.first, p.second);
        ASSERT_LT(p.second, 16);
        if (n > 0) {
            EXPECT_TRUE(std::pair(pairs[n - 1].first, pairs[n - 1].second) < std::pair(p.first, p.second));
        }
        EXPECT_EQ(index[p.first][p.second], n);
        EXPECT_EQ(index[p.second][p.first], n);
        seen.insert({p.first, p.second});
    }
    EXPECT_EQ(seen.size(), 136u);
    struct Case { int a, b; std::uint64_t at; };
    for (const Case c : {Case{0, 0, 0}, {0, 15, 15}, {1, 1, 16}, {1, 15, 30}, {2, 2, 31}, {14, 15, 134},
                         {15, 15, 135}, {3, 1, 18}, {1, 3, 18}}) {
        EXPECT_EQ(index[c.a][c.b], c.at) << c.a << "," << c.b;
    }
    EXPECT_EQ(pairs[18], (ColourPair{1, 3}));
}

TEST(ColourPairTables, FirstUseFromManyThreadsSeesOneTable) {
    const auto addresses = parallel::with_threads(8, [] {
        return parallel::map(64, [](std::size_t) { return &colour_pairs(); });
    });
    for (const auto* a : addresses) EXPECT_EQ(a, addresses[0]);
}

TEST(PaletteChoice, OnlyPeptoAndCustomLeaveColodore) {
    const Rgb16& colodore = palette_table()[0].rgb;
    const Rgb16& pepto = palette_table()[1].rgb;
    Rgb16 own = palette_table()[2].rgb;
    struct Case { const char* key; bool with_custom; const Rgb16* want; };
    const Case cases[] = {
        {"colodore", false, &colodore}, {"pepto", false, &pepto}, {"Pepto", false, &colodore},
        {"c64hq", false, &colodore}, {"", false, &colodore}, {"custom", false, &colodore},
        {"custom", true, &own}, {"pepto", true, &pepto}, {"colodore", true, &colodore},
    };
    for (const Case& c : cases) {
        Settings s;
        s.palette = c.key;
        if (c.with_custom) s.custom_palette = Palette{own};
        EXPECT_EQ(conversion_palette(s), *c.want) << '"' << c.key << "\" custom " << c.with_custom;
    }
    Settings defaults;
    EXPECT_EQ(conversion_palette(defaults), colodore);
    // A custom palette equal to a table row is still the custom one (nothing to tell apart, but
    // pepto's colours through "custom" must come back unchanged).
    Settings custom_pepto;
    custom_pepto.palette = "custom";
    custom_pepto.custom_palette = Palette{pepto};
    EXPECT_EQ(conversion_palette(custom_pepto), pepto);
}

TEST(PaletteForms, LabAndFloatFormsFollowColourOrder) {
    const Rgb16& p = palette_table()[0].rgb;
    const auto lab = palette_to_lab(p);
    const auto rgb = palette_to_rgb(p);
    for (std::size_t c = 0; c < 16; ++c) {
        EXPECT_EQ(rgb[c], rgb_of(p[c]));
        EXPECT_EQ(lab[c], srgb_to_lab(rgb[c]));
    }
}

} // namespace
} // namespace vardello
