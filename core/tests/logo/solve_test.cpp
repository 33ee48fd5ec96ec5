#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "logo/glyphs.hpp"
#include "logo/letter_strength.hpp"
#include "logo/solve.hpp"
#include "logo_fixtures.hpp"

namespace vardello {
namespace {

using testing::mask_of;
using testing::pattern;

// A solve context over a picture of its own, shown whole (or through `frame`) at w × h.
struct Source {
    Settings settings = settings_default();
    RgbImage picture;
    std::optional<RgbImage> alpha;
    Rgb16 palette{};
    std::optional<FrameWindow> frame;
    // What the last context lends the solver.
    mutable NormalizedSettings normalized;

    Source(RgbImage p, std::uint64_t w, std::uint64_t h) : picture(std::move(p)) {
        settings.format = Mode::ecm;
        settings.w = w;
        settings.h = h;
        settings.ecm.clean = false;
    }
    SolveContext context() const {
        normalized = normalize_settings(settings);
        SolveContext c{normalized, picture, palette, alpha ? &*alpha : nullptr};
        c.frame = frame.value_or(FrameWindow{0.0, 0.0, static_cast<double>(picture.w), static_cast<double>(picture.h)});
        return c;
    }
    std::shared_ptr<const EcmPicture> convert() const {
        auto out = convert_ecm(context());
        EXPECT_TRUE(out) << engine_error_display(out.error());
        return out ? *out : nullptr;
    }
};

Rgb grey(float v) { return Rgb{v, v, v}; }

// A picture of a letter mask: black letters (0) on white (255), one pixel a working pixel.
RgbImage drawn(const IndexImage& mask) {
    RgbImage out(mask.w, mask.h);
    for (std::size_t i = 0; i < mask.pixels.size(); ++i) out.pixels[i] = grey(mask.pixels[i] != 0 ? 0.0f : 255.0f);
    return out;
}

std::size_t letters(const IndexImage& mask) {
    return static_cast<std::size_t>(std::count(mask.pixels.begin(), mask.pixels.end(), 1));
}

TEST(EcmConvert, EdgeCasesOfTheSource) {
    // A source all in the matte colour: all 0, without a solve; shape "alpha" gives no warning.
    for (const EcmShape shape : {EcmShape::auto_, EcmShape::alpha, EcmShape::light}) {
        Source matte(RgbImage(5, 3, Rgb{10.0f, 20.0f, 30.0f}), 16, 8);
        matte.settings.frame.matte = "#0a141e";
        matte.settings.ecm.shape = shape;
        const auto p = matte.convert();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->indexes(), IndexImage(16, 8));
        EXPECT_TRUE(p->warnings().empty());
        EXPECT_EQ(p->shape(), shape == EcmShape::auto_ ? EcmShape::dark : shape);
    }
    // Shape "alpha" without transparency: the warning, every pixel that shows the source is
    // letter, working pixels beyond it are not.
    Source opaque(RgbImage(8, 8, grey(200.0f)), 16, 8);
    opaque.settings.ecm.shape = EcmShape::alpha;
    opaque.frame = FrameWindow{0.0, 0.0, 16.0, 8.0};
    const auto p = opaque.convert();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->warnings(), std::vector<std::string>{"The picture has no transparency: by its alpha it is all letter."});
    IndexImage half(16, 8);
    for (std::size_t y = 0; y < 8; ++y) std::fill_n(half.pixels.begin() + static_cast<std::ptrdiff_t>(y * 16), 8, 1);
    EXPECT_EQ(p->indexes(), half);
    // Too small for a cell: the settings the solver takes are fitted to whole cells first.
    Source tiny(RgbImage(4, 4, grey(9.0f)), 4, 16);
    const auto fitted = convert_ecm(tiny.context());
    ASSERT_TRUE(fitted) << engine_error_display(fitted.error());
    EXPECT_EQ((*fitted)->indexes().w, tiny.normalized->w);
    EXPECT_EQ((*fitted)->indexes().h, tiny.normalized->h);
}

TEST(EcmConvert, RotationMarksTheBlackRowEndsOutside) {
    // A light picture whose rows start and end with exact black, as a free turn leaves them.
    RgbImage picture(16, 8, grey(220.0f));
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 3; ++x) picture.at(x, y) = grey(0.0f);
        picture.at(15, y) = grey(0.0f);
    }
    picture.at(8, 4) = grey(0.0f); // black inside a row is picture
    struct Case {
        const char* what;
        double rotate;
        std::size_t letters;
    };
    const Case cases[] = {
        {"square", 0.0, 8 * 4 + 1},
        {"1e-10 off a right angle counts as square", 90.0 + 1e-10, 8 * 4 + 1},
        {"45 degrees: the row ends are outside", 45.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source s(picture, 16, 8);
        s.settings.frame.rotate = c.rotate;
        s.settings.ecm.shape = EcmShape::dark;
        const auto p = s.convert();
        ASSERT_TRUE(p);
        EXPECT_EQ(letters(p->indexes()), c.letters);
    }
    // The outside pixels are left out of the border median: with them the border is dark.
    const std::vector<std::uint8_t> outside = ecm_outside_mask(picture);
    EXPECT_EQ(std::count(outside.begin(), outside.end(), 1), 8 * 4);
    EXPECT_EQ(ecm_resolve_shape(picture, nullptr, EcmShape::auto_, &outside), EcmShape::dark);
    RgbImage mostly_black(16, 8, grey(0.0f));
    for (std::size_t x = 3; x < 6; ++x) mostly_black.at(x, 0) = grey(250.0f);
    const std::vector<std::uint8_t> ends = ecm_outside_mask(mostly_black);
    EXPECT_EQ(ecm_resolve_shape(mostly_black, nullptr, EcmShape::auto_, nullptr), EcmShape::light);
    EXPECT_EQ(ecm_resolve_shape(mostly_black, nullptr, EcmShape::auto_, &ends), EcmShape::dark);
    // Rows wider than the pieces they are read in: black runs across pieces at both ends, and a
    // row black throughout.
    RgbImage wide(10000, 2, grey(0.0f));
    for (std::size_t x = 5000; x < 5003; ++x) wide.at(x, 0) = grey(90.0f);
    const std::vector<std::uint8_t> wide_ends = ecm_outside_mask(wide);
    EXPECT_EQ(std::count(wide_ends.begin(), wide_ends.begin() + 10000, 1), 10000 - 3);
    EXPECT_EQ(wide_ends[4999] + wide_ends[5000] + wide_ends[5002] + wide_ends[5003], 2);
    EXPECT_EQ(std::count(wide_ends.begin() + 10000, wide_ends.end(), 1), 10000);
}

TEST(EcmConvert, ShapeResolution) {
    // A 2 × 1 border gives six samples, three of each pixel: the median is the two lumas' mean.
    struct Case {
        const char* what;
        float left, right;
        std::optional<float> alpha_low;
        EcmShape expected;
    };
    const Case cases[] = {
        {"a median of exactly 128 is dark", 127.0f, 129.0f, std::nullopt, EcmShape::dark},
        {"a median of 127.5 is light", 126.0f, 129.0f, std::nullopt, EcmShape::light},
        {"both above: dark", 128.0f, 255.0f, std::nullopt, EcmShape::dark},
        {"both below: light", 0.0f, 127.0f, std::nullopt, EcmShape::light},
        {"alpha across 128 decides", 255.0f, 255.0f, 0.0f, EcmShape::alpha},
        {"all-255 alpha falls back to the median", 20.0f, 20.0f, 255.0f, EcmShape::light},
        {"alpha all below 128 too", 220.0f, 220.0f, 0.5f, EcmShape::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RgbImage picture(2, 1);
        picture.at(0, 0) = grey(c.left);
        picture.at(1, 0) = grey(c.right);
        std::optional<RgbImage> alpha;
        if (c.alpha_low) {
            alpha = RgbImage(2, 1, grey(c.alpha_low == 0.0f ? 255.0f : *c.alpha_low));
            alpha->at(0, 0) = grey(*c.alpha_low);
        }
        EXPECT_EQ(ecm_resolve_shape(picture, alpha ? &*alpha : nullptr, EcmShape::auto_, nullptr), c.expected);
    }
    EXPECT_EQ(ecm_resolve_shape(RgbImage(), nullptr, EcmShape::auto_, nullptr), EcmShape::light);
    EXPECT_EQ(ecm_resolve_shape(RgbImage(2, 1), nullptr, EcmShape::light, nullptr), EcmShape::light);
}

TEST(EcmConvert, LetterStrengthOfTranslucentPixels) {
    // Grey 200 at alpha 128 over a black matte: light keeps the pixel's own share, dark none.
    RgbImage picture(3, 1, grey(200.0f));
    RgbImage alpha(3, 1, grey(128.0f));
    alpha.at(1, 0) = grey(255.0f);
    alpha.at(2, 0) = grey(0.0f);
    struct Case {
        EcmShape shape;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {EcmShape::light, {128.0f, 200.0f, 0.0f}},
        {EcmShape::dark, {0.0f, 55.0f, 0.0f}},
        {EcmShape::alpha, {128.0f, 255.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const EcmStrength s =
            ecm_letter_strength(picture, &alpha, FrameWindow{0.25, -1.0, 2.5, 1.0}, {0, 0, 0}, c.shape, nullptr);
        ASSERT_EQ(s.w, 3u);
        ASSERT_EQ(s.h, 1u);
        EXPECT_EQ(s.values, std::vector<float>(c.expected.begin(), c.expected.end()));
        EXPECT_EQ(s.rectangle, (FrameWindow{0.25, -1.0, 2.5, 1.0}));
    }
    // The crop box: whole source pixels of the frame, within the source.
    const EcmStrength box = ecm_letter_strength(RgbImage(10, 6, grey(0.0f)), nullptr, FrameWindow{2.5, 1.2, 7.1, 9.0},
                                                {0, 0, 0}, EcmShape::dark, nullptr);
    EXPECT_EQ(box.w, 6u);
    EXPECT_EQ(box.h, 5u);
    EXPECT_EQ(box.rectangle, (FrameWindow{2.5 - 2.0, 1.2 - 1.0, 7.1 - 2.0, 9.0 - 1.0}));
    EXPECT_TRUE(std::all_of(box.values.begin(), box.values.end(), [](float v) { return v == 255.0f; }));
}

TEST(EcmConvert, WorkingStrengthIsTheResampledStrengthOfTheCropBox) {
    // A frame reaching past the source on two sides, black row ends for the outside mask.
    RgbImage picture(97, 61);
    RgbImage alpha(97, 61);
    for (std::size_t y = 0; y < picture.h; ++y)
        for (std::size_t x = 0; x < picture.w; ++x) {
            const bool end = x < y / 5 || x + y / 3 > 90;
            picture.at(x, y) = end ? grey(0.0f) : Rgb{static_cast<float>((x * 7 + y) % 256), static_cast<float>(y * 4), 60.0f};
            alpha.at(x, y) = grey(static_cast<float>((x * 5 + y * 3) % 256));
        }
    const std::vector<std::uint8_t> outside = ecm_outside_mask(picture);
    const FrameWindow frame{-6.5, 3.25, 101.75, 70.0};
    for (const EcmShape shape : {EcmShape::dark, EcmShape::light, EcmShape::alpha})
        for (const bool with_alpha : {false, true})
            for (const bool with_outside : {false, true}) {
                const PictureView a = with_alpha ? PictureView(alpha) : PictureView();
                const std::vector<std::uint8_t>* o = with_outside ? &outside : nullptr;
                const std::vector<float> expected =
                    ecm_resample_strength(ecm_letter_strength(picture, a, frame, {40, 90, 200}, shape, o), 40, 24);
                const std::vector<float> fused = ecm_working_strength(picture, a, frame, {40, 90, 200}, shape, o, 40, 24);
                EXPECT_EQ(fused, expected) << static_cast<int>(shape) << with_alpha << with_outside;
                EXPECT_GT(std::count_if(fused.begin(), fused.end(), [](float v) { return v > 0.0f; }), 0);
            }
}

TEST(EcmConvert, CleanReductionAndLimits) {
    // 40 × 10 cells of 300 distinct glyphs and 100 blank ones, drawn one pixel a working pixel.
    std::vector<std::uint64_t> cells;
    for (std::size_t k = 0; k < 400; ++k) cells.push_back(k < 300 ? pattern(k * 0x10001) : kBlankGlyph);
    const IndexImage mask = mask_of(40, 10, cells);
    Source s(drawn(mask), 320, 80);
    s.settings.ecm.shape = EcmShape::dark;

    // Mode "charset" with reduce off keeps all 300; the data refuses them.
    s.settings.ecm.mode = EcmMode::charset;
    s.settings.ecm.reduce = false;
    auto kept = s.convert();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->indexes(), mask);
    EXPECT_TRUE(kept->changed().empty());
    const auto refused = kept->data(kept->indexes());
    ASSERT_FALSE(refused);
    EXPECT_EQ(engine_error_display(refused.error()), "the logo needs 302 glyphs: 46 more than a charset holds");

    // Reduced to the limit: limit − reserved − 2 glyphs stay.
    s.settings.ecm.reduce = true;
    s.settings.ecm.mode = EcmMode::ecm;
    s.settings.ecm.reserved = 10;
    const auto reduced = s.convert();
    ASSERT_TRUE(reduced);
    EXPECT_EQ(ecm_count_glyphs(reduced->indexes()).glyphs.size(), 52u);
    EXPECT_EQ(reduced->changed().size(), 300u - 52u);
    EXPECT_TRUE(reduced->data(reduced->indexes()));

    // A limit below reserved + 2 merges everything into blank and full.
    s.settings.ecm.limit = 3;
    s.settings.ecm.reserved = 2;
    const auto all = s.convert();
    ASSERT_TRUE(all);
    EXPECT_TRUE(ecm_count_glyphs(all->indexes()).glyphs.empty());
    EXPECT_EQ(all->limits().limit, 4u);

    // Clean flips a lone pixel inside but not on the edge.
    IndexImage dots(16, 16);
    dots.at(5, 5) = 1;
    dots.at(0, 9) = 1;
    Source d(drawn(dots), 16, 16);
    d.settings.ecm.shape = EcmShape::dark;
    d.settings.ecm.clean = true;
    const auto cleaned = d.convert();
    ASSERT_TRUE(cleaned);
    IndexImage edge_only(16, 16);
    edge_only.at(0, 9) = 1;
    EXPECT_EQ(cleaned->indexes(), edge_only);
}

TEST(EcmConvert, SameResultWithOneThreadAndMany) {
    // A turned-looking photo-like source: black row ends, a gradient with rings.
    RgbImage picture(613, 401);
    for (std::size_t y = 0; y < picture.h; ++y)
        for (std::size_t x = 0; x < picture.w; ++x) {
            const float v = 127.5f + 127.5f * std::sin(0.05f * static_cast<float>(x) + 0.002f * static_cast<float>(x * y));
            const bool outside = x < y / 3 || x + y / 4 > 600;
            picture.at(x, y) = outside ? grey(0.0f) : Rgb{v, 255.0f - v, 90.0f};
        }
    Source s(picture, 320, 200);
    s.settings.frame.rotate = 12.5;
    s.frame = FrameWindow{-3.25, 7.5, 610.0, 390.5};
    const auto one = parallel::with_threads(1, [&] { return s.convert(); });
    const auto many = parallel::with_threads(8, [&] { return s.convert(); });
    ASSERT_TRUE(one && many);
    EXPECT_EQ(one->indexes(), many->indexes());
    EXPECT_EQ(one->changed(), many->changed());
    EXPECT_GT(letters(one->indexes()), 1000u);
    EXPECT_GT(one->changed().size(), 0u);
}

} // namespace
} // namespace vardello
