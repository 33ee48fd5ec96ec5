/*
 * Runs the conversion entry from decoded pixels to colour indexes and checks sizes, palettes,
 * colour rules, the reported frame and independence from the thread count. Settings are normalised
 * first, the source is prepared under them, and convert_picture then reads the prepared source
 * through a pointer, or gets null for a blank picture. Small helpers build the settings for a mode
 * and run these steps in order. The last two tests convert the same source held in two different
 * forms and require identical results, which ties the memory-saving forms to the plain float
 * picture.
 */
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "pipeline/prepared_source.hpp"
#include "raced/hires240.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// The modes swept by the dither test and the thread test. Cell modes such as hires and koala are
// not among them.
constexpr Mode kConvertingModes[] = {Mode::hires16, Mode::chunky160, Mode::chunky80, Mode::hires240, Mode::mixed};

// Takes the working size from the mode table, because changing the format alone would leave the
// default width and height in place.
Settings for_mode(Mode mode) {
    Settings s = settings_default();
    s.format = mode;
    s.w = mode_info(mode).w;
    s.h = mode_info(mode).h;
    return s;
}

// The same paths on fewer pixels under the sanitizers: the modes whose size may change convert at
// 64 × 48 there (mixed, always 320 or 384 wide, at 48 lines).
Settings sized_for_mode(Mode mode) {
    Settings s = for_mode(mode);
#ifdef VARDELLO_SANITIZED
    if (mode_info(mode).size.kind == ModeSize::Kind::free) {
        if (mode != Mode::mixed) s.w = 64;
        s.h = 48;
    }
#endif
    return s;
}

// Prepares and converts under the same settings. The source is prepared from settings normalised
// twice and converted with settings normalised once, so the helper relies on a second
// normalisation changing nothing. The prepared source lives until the conversion has returned.
Result<Conversion> convert(const DecodedPicture& source, const Settings& settings) {
    const Settings s = normalize_settings(settings).get();
    const PreparedSource prepared = prepare_source(source, normalize_settings(s), std::nullopt);
    return convert_picture(normalize_settings(settings), &prepared);
}

TEST(ConvertPicture, EveryFreeColourAndTurboModeConvertsAtEveryDitherMethod) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    for (const Mode mode : kConvertingModes) {
        for (std::size_t m = 0; m < kDitherMethodKeys.size(); ++m) {
            Settings s = sized_for_mode(mode);
            // The cast relies on the key table being in the order of the enum, which also lets the
            // failure message name the method by the same number.
            s.dither.method = static_cast<DitherMethod>(m);
            const Result<Conversion> c = convert(source, s);
            ASSERT_TRUE(c.has_value()) << kModeKeys[static_cast<std::size_t>(mode)] << " " << kDitherMethodKeys[m];
            // The expected size comes from the normalised settings, since normalisation may adjust
            // the size that was asked for.
            const Settings n = normalize_settings(s).get();
            EXPECT_EQ(c->indexes.w, n.w);
            EXPECT_EQ(c->indexes.h, n.h);
            EXPECT_EQ(c->target.w, n.w);
            EXPECT_EQ(c->target.h, n.h);
            EXPECT_TRUE(std::all_of(c->indexes.pixels.begin(), c->indexes.pixels.end(), [](std::uint8_t v) { return v < 16; }));
            // The rose is red and green: a conversion that used one colour everywhere went wrong.
            std::array<bool, 16> used{};
            for (std::uint8_t v : c->indexes.pixels) used[v] = true;
            // Counts distinct colours, not pixels, so a picture with three colours passes however
            // unevenly they are spread.
            EXPECT_GE(std::count(used.begin(), used.end(), true), 3);
            // The size of the decoded source, not of the working picture or of a reduction made on
            // the way.
            EXPECT_EQ(c->source_size, (std::array<std::size_t, 2>{96, 60}));
            EXPECT_EQ(c->settings, normalize_settings(s).get());
        }
    }
}

// Covers two separate paths: a restricted colour set in the 80 × 50 mode, and the majority filter,
// which chooses indexes directly.
TEST(ConvertPicture, ColourSetsChunky80GridAndMajorityPath) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = for_mode(Mode::chunky80);
    s.allowed.fill(false);
    // Allows the first three colours, so the check below can be written as v < 3.
    s.allowed[0] = s.allowed[1] = s.allowed[2] = true;
    const Result<Conversion> three = convert(source, s);
    ASSERT_TRUE(three.has_value());
    EXPECT_EQ(three->indexes.w, 80u);
    EXPECT_EQ(three->indexes.h, 50u);
    EXPECT_TRUE(std::all_of(three->indexes.pixels.begin(), three->indexes.pixels.end(), [](std::uint8_t v) { return v < 3; }));

    Settings majority = for_mode(Mode::hires16);
    majority.frame.filter = Filter::majority;
    // Protection is asked for on purpose: the majority path must still return no edges.
    majority.edges.protect = 0.8f;
    const Result<Conversion> m = convert(source, majority);
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->edges.has_value());
    // The working picture is the majority indexes' own colours.
    for (std::size_t i = 0; i < m->indexes.pixels.size(); ++i) {
        const auto& rgb = m->palette[m->indexes.pixels[i]];
        // Exact equality holds because a palette byte from 0 to 255 converts to float without
        // rounding.
        ASSERT_EQ(m->target.pixels[i], (Rgb{float(rgb[0]), float(rgb[1]), float(rgb[2])}));
    }
}

// Three fallbacks: a custom palette that is named but not given, a custom palette that is given
// but not named, and a colour selection with nothing in it.
TEST(ConvertPicture, PaletteAndAllowedColourRules) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings custom = for_mode(Mode::hires16);
    // No custom palette is set, so the first palette of the table has to be used.
    custom.palette = "custom";
    const Result<Conversion> fallback = convert(source, custom);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->palette, palette_table()[0].rgb);

    Settings pepto = for_mode(Mode::hires16);
    pepto.palette = "pepto";
    // The palette name decides: a custom palette that happens to be present must not replace the
    // named one.
    pepto.custom_palette = Palette{};
    const Result<Conversion> p = convert(source, pepto);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->palette, palette_table()[1].rgb);

    Settings none = for_mode(Mode::chunky160);
    // With no colour allowed there would be nothing to draw with, so this must convert exactly as
    // the default selection does.
    none.allowed.fill(false);
    const Result<Conversion> all_by_none = convert(source, none);
    const Result<Conversion> all = convert(source, for_mode(Mode::chunky160));
    ASSERT_TRUE(all_by_none.has_value() && all.has_value());
    EXPECT_EQ(all_by_none->indexes, all->indexes);
}

// A null source stands for a blank picture filled with the matte. The blank has its own size:
// chunky80 works at 80 × 50 but must report a source of 320 × 200.
TEST(ConvertPicture, WithoutASourceTheMatteBlankOfTheModesPixelSizeIsConverted) {
    struct Case {
        Mode mode;
        std::array<std::size_t, 2> blank;
    };
    for (const Case c : {Case{Mode::chunky160, {320, 200}}, Case{Mode::chunky80, {320, 200}}, Case{Mode::hires240, {320, 200}},
                         Case{Mode::mixed, {320, 200}}}) {
        Settings s = for_mode(c.mode);
        s.frame.matte = "#000000";
        // Black must stay exactly 0 in the target and give colour 0 at each pixel, so neither the
        // filter nor the dither may add anything to a flat picture.
        const Result<Conversion> black = convert_picture(normalize_settings(s), nullptr);
        ASSERT_TRUE(black.has_value());
        EXPECT_EQ(black->source_size, c.blank);
        for (const Rgb& p : black->target.pixels) ASSERT_EQ(p, (Rgb{0.0f, 0.0f, 0.0f}));
        EXPECT_TRUE(std::all_of(black->indexes.pixels.begin(), black->indexes.pixels.end(), [](std::uint8_t v) { return v == 0; }));

        // Changes the matte alone. White must give colour 1 throughout.
        s.frame.matte = "#ffffff";
        const Result<Conversion> white = convert_picture(normalize_settings(s), nullptr);
        ASSERT_TRUE(white.has_value());
        EXPECT_TRUE(std::all_of(white->indexes.pixels.begin(), white->indexes.pixels.end(), [](std::uint8_t v) { return v == 1; }));
    }
}

// The conversion reads a picture reduced by 2, 48 × 30 pixels, but the frame it reports must be in
// pixels of the original, so its right edge is 96 and not 48.
TEST(ConvertPicture, FrameIsMappedBackToTheWholeSource) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = for_mode(Mode::hires240);
    // 8 × 5 has the same 1.6 ratio as 96 × 60, so the frame covers the whole source and the
    // expected corners are simply those of the picture.
    s.w = 8;
    s.h = 5;  // small enough that the 96 × 60 rose is reduced by 2
    s = normalize_settings(s).get();
    const PreparedSource prepared = prepare_source(source, normalize_settings(s), std::nullopt);
    // Makes sure a reduction really took place. At a factor of 1 the mapping back would change
    // nothing and the checks below would pass without testing it.
    ASSERT_EQ(prepared.factor, 2u);
    const Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->frame.x0, 0.0, 1e-9);
    EXPECT_NEAR(c->frame.y0, 0.0, 1e-9);
    EXPECT_NEAR(c->frame.x1, 96.0, 1e-9);
    EXPECT_NEAR(c->frame.y1, 60.0, 1e-9);
}

TEST(ConvertPicture, SameBytesWithOneThreadAndMany) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    for (const Mode mode : kConvertingModes) {
        for (const DitherMethod method : {DitherMethod::pair2, DitherMethod::floyd, DitherMethod::blue}) {
            Settings s = sized_for_mode(mode);
            s.dither.method = method;
            // Edge protection and sharpening are switched on so that these stages also run under
            // both thread counts.
            s.edges.protect = 0.4f;
            s.tone.sharpen = 0.3f;
            const auto run = [&] { return convert(source, s); };
            const Result<Conversion> one = parallel::with_threads(1, run);
            const Result<Conversion> many = parallel::with_threads(8, run);
            ASSERT_TRUE(one.has_value() && many.has_value());
            EXPECT_EQ(one->indexes, many->indexes) << kModeKeys[static_cast<std::size_t>(mode)];
            // The target and the edges are compared as well as the indexes, because a small
            // difference in an earlier stage could vanish when colours are chosen.
            EXPECT_EQ(one->target, many->target);
            EXPECT_EQ(one->edges, many->edges);
        }
    }
}

// A source kept whole at full size is read through an 8-bit view; it converts exactly as its
// composited float picture does, on every path that reads the full-size source (the charset logo,
// the sprite sheet, each filter, the tone's coverage), opaque and translucent.
TEST(ConvertPicture, SourceKeptWholeConvertsAsItsFloatPicture) {
    // One conversion to compare in both forms. With tone set, the brightness is changed too, so
    // the tone step has work to do.
    struct Case {
        Mode mode;
        Filter filter;
        bool tone;
    };
    const Case cases[] = {
        {Mode::ecm, Filter::lanczos, false},     {Mode::sprites, Filter::lanczos, false},
        {Mode::hires16, Filter::lanczos, true},  {Mode::hires16, Filter::lanczosclean, false},
        {Mode::hires16, Filter::box, false},     {Mode::hires16, Filter::bilinear, false},
        {Mode::hires16, Filter::nearest, false}, {Mode::hires16, Filter::majority, true},
    };
    for (const bool translucent : {false, true}) {
        // A generated 120 × 90 picture. When translucent, columns below 30 are fully clear,
        // columns above 80 are opaque, and those between vary: x = 30, y = 0 gives alpha 90, while
        // x = 80, y = 89 gives 329, which wraps to 73.
        const DecodedPicture source = testing::decoded_from(120, 90, [&](std::uint32_t x, std::uint32_t y) {
            const auto a = static_cast<std::uint8_t>(!translucent || x > 80 ? 255 : (x < 30 ? 0 : x * 3 + y));
            return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 2 + y), static_cast<std::uint8_t>(y * 3),
                                               static_cast<std::uint8_t>((x * y) % 253), a};
        });
        for (const Case& c : cases) {
            Settings s = for_mode(c.mode);
            // Small working sizes: the source is read whole all the same.
            s.w = std::min<std::uint64_t>(s.w, 64);
            // Takes the smaller value, so a mode with fewer than 48 lines keeps its own height.
            s.h = std::min<std::uint64_t>(s.h, 48);
            s.frame.filter = c.filter;
            s.frame.matte = "#3060c0";
            if (c.tone) s.tone.brightness = 0.3f;
            s = normalize_settings(s).get();
            const PreparedSource whole = prepare_source(source, normalize_settings(s), std::nullopt);
            // Proves that the source was kept whole. Otherwise both conversions would read the
            // same float picture and agree without testing the 8-bit view.
            ASSERT_NE(whole.whole, nullptr);
            // Copies everything else that was prepared, then swaps the view for a float picture
            // composited over the same matte. The two conversions therefore differ in the form of
            // the source alone.
            PreparedSource floats = whole;
            floats.whole = nullptr;
            floats.picture = std::make_shared<const RgbImage>(composite_over_matte(source, whole.matte));
            // The alpha has to be replaced with the picture, as it is otherwise read from the same
            // source. An opaque source needs none.
            if (translucent) floats.alpha = std::make_shared<const RgbImage>(alpha_picture(source));
            const Result<Conversion> a = convert_picture(normalize_settings(s), &whole);
            const Result<Conversion> b = convert_picture(normalize_settings(s), &floats);
            const std::string what = fmt::format("{} {} translucent {}", kModeKeys[static_cast<std::size_t>(c.mode)],
                                                 kFilterKeys[static_cast<std::size_t>(c.filter)], translucent);
            ASSERT_TRUE(a && b) << what;
            EXPECT_EQ(a->indexes, b->indexes) << what;
            EXPECT_EQ(a->target, b->target) << what;
        }
    }
}

// A wide picture filling a small frame has its reduction held only about what the frame reads.
// Converting through it, whatever the framing, filter, mirrors or right-angle turn, gives the
// picture the whole reduction gives, and makes no pixel as it is read: the held part holds all
// that the conversion reads.
TEST(ConvertPicture, AReductionHeldInPartConvertsAsTheWholeOne) {
    // One way of placing the picture in the frame. Together the entries move the part that is read
    // to different places and turn or mirror it, which is where a held part could turn out too
    // small.
    struct Frame {
        Filter filter;
        double zoom;
        std::array<double, 2> pan;
        double rotate;
        bool flip_h, flip_v;
    };
    const Frame frames[] = {
        {Filter::lanczos, 1.0, {0.5, 0.5}, 0.0, false, false},
        {Filter::lanczos, 1.0, {0.0, 0.5}, 0.0, false, false},
        {Filter::lanczosclean, 1.0, {1.0, 0.5}, 0.0, true, false},
        {Filter::bilinear, 0.8, {0.3, 0.5}, 0.0, false, true},
        {Filter::box, 1.0, {0.7, 0.5}, 180.0, true, true},
        {Filter::lanczos, 1.0, {0.5, 0.2}, 90.0, false, false},
        {Filter::bilinear, 0.9, {0.5, 0.9}, -90.0, true, false},
    };
    for (const bool translucent : {false, true}) {
        // The source is ten times as wide as it is high. At zoom 1 a 40 × 24 frame filled by its
        // height reads about 40 × 400 / 24 = 667 of the 4000 columns, so a large share of the
        // reduction need not be held.
        const auto source = std::make_shared<const DecodedPicture>(
            testing::decoded_from(4000, 400, [&](std::uint32_t x, std::uint32_t y) {
                // When translucent, columns 0 to 200 of each 500 have varying alpha and the rest
                // are opaque, so a window some 667 columns wide contains both kinds wherever it
                // lies.
                const auto a = static_cast<std::uint8_t>(!translucent || x % 500 > 200 ? 255 : (x * 3 + y) % 256);
                return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3 + x / 16),
                                                   static_cast<std::uint8_t>((x * y) % 253), a};
            }));
        for (const Frame& f : frames) {
            // True for quarter turns: 90 and -90 leave a remainder, 0 and 180 do not. The frame is
            // then made upright, 24 × 40, so that the turned picture still overfills it along its
            // length.
            const bool across = static_cast<int>(f.rotate) % 180 != 0;
            Settings s = for_mode(Mode::hires16);
            s.w = across ? 24 : 40;
            s.h = across ? 40 : 24;
            s.frame.filter = f.filter;
            s.frame.zoom = f.zoom;
            s.frame.pan = f.pan;
            s.frame.rotate = f.rotate;
            s.frame.flip_h = f.flip_h;
            s.frame.flip_v = f.flip_v;
            s.frame.matte = "#3060c0";
            s = normalize_settings(s).get();
            const std::string what = fmt::format("{} zoom {} pan {},{} rotate {} flips {}{} translucent {}",
                                                 kFilterKeys[static_cast<std::size_t>(f.filter)], f.zoom, f.pan[0],
                                                 f.pan[1], f.rotate, f.flip_h, f.flip_v, translucent);
            const PreparedSource part = prepare_source(source, normalize_settings(s), std::nullopt);
            // Without a partly held reduction the comparison would be empty, so the test stops
            // here if the whole was kept.
            ASSERT_NE(part.part, nullptr) << what;
            // Keeps the factor and the matte and replaces the held part with the full reduction,
            // so the extent is the one thing that differs.
            PreparedSource whole = part;
            whole.part = nullptr;
            whole.picture = reduce_source(*source, part.factor, part.matte).picture;
            // Read just before the first conversion and compared just after it, ahead of the
            // second, so the count covers the partly held source alone. A higher count means a
            // pixel outside the held part was needed and made on the spot: the picture would still
            // be right, but the part too small.
            const std::uint64_t made = reduced_pixels_made_when_read();
            const Result<Conversion> a = convert_picture(normalize_settings(s), &part);
            EXPECT_EQ(reduced_pixels_made_when_read(), made) << what;
            const Result<Conversion> b = convert_picture(normalize_settings(s), &whole);
            ASSERT_TRUE(a && b) << what;
            EXPECT_EQ(a->indexes, b->indexes) << what;
            EXPECT_EQ(a->target, b->target) << what;
            // The frame must match too, as a held part has an offset of its own that must not leak
            // into the reported position.
            EXPECT_EQ(a->frame, b->frame) << what;
        }
    }
}

} // namespace
} // namespace vardello
