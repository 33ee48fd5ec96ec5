/*
 * Checks the tone stage on small synthetic pictures. The lightness, colour and sharpening tests
 * make colours from Lab values, pass them through apply_tone and mostly measure them in Lab again,
 * so their tolerances cover the trip through sRGB. The neutral and thread tests demand exact
 * equality instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/parallel.hpp"
#include "colour/lab.hpp"
#include "pipeline/tone.hpp"

namespace vardello {
namespace {

// A grey of lightness L, and the lightness the tone stage gives it.
float toned_lightness(float l, const Tone& tone) {
    RgbImage picture(1, 1, lab_to_srgb(Lab{l, 0.0f, 0.0f}));
    return srgb_to_lab(apply_tone(picture, tone).pixels[0]).l;
}

TEST(Tone, LightnessAdjustmentsMoveLAsDocumented) {
    struct Case {
        const char* what;
        Tone tone;
        float in, out;
    };
    Tone bright;
    bright.brightness = 1.0f;
    Tone black;
    // L is cut at 20 and the rest stretched back to 100: (60 - 20) / (100 - 20) * 100 = 50.
    black.black = 0.2f;
    Tone gamma;
    // L 25 becomes 100 * 0.25 ^ (1 / 2) = 50.
    gamma.gamma = 2.0f;
    Tone flat;
    // Zero contrast leaves just the middle: 50 + 0 * (80 - 50) = 50.
    flat.contrast = 0.0f;
    const Case cases[] = {
        {"brightness 1 on black", bright, 0.0f, 50.0f}, {"brightness 1 on mid grey", bright, 50.0f, 100.0f},
        {"black 0.2 on L 60", black, 60.0f, 50.0f},      {"black 0.2 on white", black, 100.0f, 100.0f},
        {"black 0.2 on L 20", black, 20.0f, 0.0f},       {"gamma 2 on L 25", gamma, 25.0f, 50.0f},
        {"contrast 0 on L 80", flat, 80.0f, 50.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(toned_lightness(c.in, c.tone), c.out, 0.05f) << c.what;
}

TEST(Tone, CutLightnessIsPureBlackAndHueAndSaturationTurnAndScaleTheColourPlane) {
    Tone black;
    black.black = 0.2f;
    // L 15 lies under the cut at 20. Its a and b must go too, or lightness 0 would keep a tint.
    RgbImage dark(1, 1, lab_to_srgb(Lab{15.0f, 20.0f, -10.0f}));
    EXPECT_EQ(apply_tone(dark, black).pixels[0], (Rgb{0.0f, 0.0f, 0.0f}));

    const Lab colour{60.0f, 30.0f, -20.0f};
    const RgbImage picture(1, 1, lab_to_srgb(colour));
    const Lab before = srgb_to_lab(picture.pixels[0]);
    Tone half_turn;
    half_turn.hue = 180.0f;
    const Lab turned = srgb_to_lab(apply_tone(picture, half_turn).pixels[0]);
    EXPECT_NEAR(turned.a, -before.a, 0.1f);
    EXPECT_NEAR(turned.b, -before.b, 0.1f);
    Tone grey;
    grey.saturation = 0.0f;
    const Lab greyed = srgb_to_lab(apply_tone(picture, grey).pixels[0]);
    EXPECT_NEAR(greyed.a, 0.0f, 0.05f);
    EXPECT_NEAR(greyed.b, 0.0f, 0.05f);
    EXPECT_NEAR(greyed.l, before.l, 0.05f);
}

TEST(Tone, NeutralToneCopiesValueForValue) {
    RgbImage picture(3, 2);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = Rgb{static_cast<float>(i) * 40.3f, 255.0f - static_cast<float>(i), 0.125f};
    }
    EXPECT_TRUE(tone_is_neutral(Tone{}));
    // Exact equality rules out a trip through Lab and back, which would change low bits.
    EXPECT_EQ(apply_tone(picture, Tone{}), picture);
    Tone nan;
    nan.hue = std::nanf("");
    EXPECT_FALSE(tone_is_neutral(nan));
}

TEST(Tone, SharpeningLeavesFlatAreasAndRaisesALineAgainstItsBlur) {
    Tone sharpen;
    sharpen.sharpen = 1.0f;
    const Rgb grey = lab_to_srgb(Lab{50.0f, 0.0f, 0.0f});
    RgbImage flat(9, 9, grey);
    // A flat area equals its own blur, so there is no difference to add. The loop takes in the
    // border pixels, where the blur lacks neighbours.
    for (const Rgb& p : apply_tone(flat, sharpen).pixels) {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(p[c], grey[c], 0.01f);
    }
    RgbImage line = flat;
    for (std::size_t y = 0; y < 9; ++y) line.at(4, y) = lab_to_srgb(Lab{60.0f, 0.0f, 0.0f});
    const RgbImage out = apply_tone(line, sharpen);
    // The blur lies under 60 on the line and above 50 beside it; adding the difference pushes the
    // line over 60 and its neighbour under 50.
    EXPECT_GT(srgb_to_lab(out.at(4, 4)).l, 60.5f);
    EXPECT_LT(srgb_to_lab(out.at(3, 4)).l, 49.5f);
}

TEST(Tone, BlurOfAOnePixelWideColumnOnlyBlursDownTheColumn) {
    const std::vector<float> column = {0, 0, 0, 0, 9, 0, 0, 0, 0};
    const std::vector<float> blurred = gaussian_blur_plane(column, 1, 9, 1.0f);
    const std::vector<float> row = gaussian_blur_plane(column, 9, 1, 1.0f);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(blurred[i], row[i], 1e-6f) << i;
    float sum = 0.0f;
    for (float v : blurred) sum += v;
    // The sum stays 9 if the weights add up to 1 and none are lost past the ends.
    EXPECT_NEAR(sum, 9.0f, 1e-4f);
    // exp(-1/2) of the centre tap, after normalisation alike.
    EXPECT_NEAR(blurred[5] / blurred[4], std::exp(-0.5f), 1e-6f);
}

TEST(Tone, SameBytesWithOneThreadAndMany) {
    RgbImage picture(97, 61);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = Rgb{static_cast<float>(i % 256), static_cast<float>((i * 7) % 256), static_cast<float>((i / 97) * 4 % 256)};
    }
    Tone tone;
    // Sharpening reads neighbouring pixels, so results could differ where the work of two threads
    // meets.
    tone.sharpen = 0.7f;
    tone.hue = 33.0f;
    tone.gamma = 1.3f;
    tone.black = 0.05f;
    const auto run = [&] { return apply_tone(picture, tone); };
    EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run));
}

} // namespace
} // namespace vardello
