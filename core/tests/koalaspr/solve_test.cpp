// The solver of hiresspr and koalaspr on the rose photograph: its edge cases (the size message,
// an empty allowed set, the dither candidates, equal shared colours, nothing placed, the reserve
// colour) and the same result with one thread and with many.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "koalaspr/picture.hpp"
#include "koalaspr/solve.hpp"
#include "ppm_fixture.hpp"

namespace vardello {
namespace {

// Entry 0 of the palette table gives the target colours for all the solves below. The reference
// points into that table, so the table must outlive the call.
const Rgb16& colodore() { return palette_table()[0].rgb; }

// The rose photograph stretched to 320 x 200 by nearest sampling.
const RgbImage& rose() {
    // A function-local static, so the fixture is read and stretched once, on the first call, and
    // each later call returns the same image.
    static const RgbImage picture = [] {
        const RgbImage source = testing::read_ppm_fixture("pipeline/rose_96x60.ppm");
        RgbImage out(320, 200);
        // Multiplying before dividing floors each coordinate into the 96 x 60 source: y = 199
        // gives row 59 and x = 319 gives column 95, so no read leaves it. The source row is
        // floored before the factor 96; otherwise the index would start in the middle of a row.
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 0; x < 320; ++x) out.pixels[y * 320 + x] = source.pixels[(y * 60 / 200) * 96 + x * 96 / 320];
        return out;
    }();
    return picture;
}

#if defined(VARDELLO_SANITIZED)
// The same paths with fewer sprites under the sanitizers.
constexpr std::uint64_t kAuto = 4;
#else
// Only the size test and the thread comparison use this default; the other tests pass 0, 4 or 8
// automatic sprites.
constexpr std::uint64_t kAuto = 64;
#endif

// Fields not set here keep the defaults of Settings, and a test changes single ones on the
// returned copy.
Settings settings_for(Mode mode, DitherMethod method = DitherMethod::pair2, std::uint64_t auto_count = kAuto) {
    Settings s;
    s.format = mode;
    s.w = 320;
    s.h = 200;
    s.dither.method = method;
    s.ks.auto_ = auto_count;
    return s;
}

// The result of one solve with the trace written along the way. record() reads through picture,
// which is set only when the solve succeeded.
struct Solved {
    std::shared_ptr<const KoalaSpritesPicture> picture;
    BitmapSpritesTrace trace;
    const KoalaSpritesRecord& record() const { return picture->record(); }
};

Solved solve(const Settings& s, ColourSet allowed = kAllColours) {
    Solved out;
    auto solved = solve_bitmap_sprites(s, rose(), colodore(), allowed, &out.trace);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so can't stand
    // in a function that returns one.
    EXPECT_TRUE(solved.has_value());
    if (solved) out.picture = *solved;
    return out;
}

TEST(SolveBitmapSprites, OnlyA320By200PictureConverts) {
    for (const Mode mode : {Mode::hiresspr, Mode::koalaspr}) {
        // The settings still say 320 x 200, so the refusal comes from the size of the image
        // itself.
        const auto solved = solve_bitmap_sprites(settings_for(mode), RgbImage(160, 200), colodore(), kAllColours);
        ASSERT_FALSE(solved.has_value());
        EXPECT_EQ(engine_error_display(solved.error()), "Koala + sprites converts 320 × 200 pictures, not 160 × 200");
    }
}

TEST(SolveBitmapSprites, OrderedDithersTryNoneToo) {
    struct Case {
        Mode mode;
        DitherMethod method;
        std::size_t candidates;
    };
    // An ordered method is solved twice, as itself and with none, hence 2; the pair, error
    // diffusion and none cases have a single candidate.
    std::vector<Case> cases = {
        {Mode::koalaspr, DitherMethod::bayer2, 2}, {Mode::koalaspr, DitherMethod::bayer4, 2},
        {Mode::koalaspr, DitherMethod::bayer8, 2}, {Mode::koalaspr, DitherMethod::blue, 2},
        {Mode::koalaspr, DitherMethod::pair2, 1},  {Mode::koalaspr, DitherMethod::floyd, 1},
        {Mode::koalaspr, DitherMethod::none, 1},   {Mode::hiresspr, DitherMethod::bayer4, 2},
        {Mode::hiresspr, DitherMethod::blue, 2},   {Mode::hiresspr, DitherMethod::atkinson, 1},
    };
#if defined(VARDELLO_SANITIZED)
    // The two cases left both have two candidates, so the branch for a single one runs only in the
    // full build.
    cases.resize(2);
#endif
    for (const Case& c : cases) {
        const Solved s = solve(settings_for(c.mode, c.method, 0));
        EXPECT_EQ(s.trace.dither_candidates, c.candidates) << static_cast<int>(c.method);
        if (c.candidates == 1) {
            EXPECT_TRUE(s.trace.candidate_errors.empty());
            continue;
        }
        // Fatal, because the lines below read both entries.
        ASSERT_EQ(s.trace.candidate_errors.size(), 2u);
        // The method itself stays unless none is strictly better.
        const std::size_t expected = s.trace.candidate_errors[1] < s.trace.candidate_errors[0] ? 1 : 0;
        // Index 0 is the method and 1 is none: errors of 3.0 and 3.0 keep 0, while 3.0 and 2.9
        // keep 1.
        EXPECT_EQ(s.trace.kept_candidate, expected);
    }
}

TEST(SolveBitmapSprites, EdgeCases) {
    // Nothing placed: one layer solve, no pruning, the plan of the empty list.
    for (const Mode mode : {Mode::hiresspr, Mode::koalaspr}) {
        const Solved s = solve(settings_for(mode, DitherMethod::pair2, 0));
        EXPECT_TRUE(s.record().sprites.empty());
        EXPECT_EQ(s.trace.layer_solves, 1u);
        EXPECT_TRUE(s.record().plan.ok);
        EXPECT_TRUE(s.record().frame_use.has_value());
        EXPECT_EQ(s.record().hires, mode == Mode::hiresspr);
        // Only koalaspr has one background colour for the whole picture; in hiresspr the field
        // stays empty.
        EXPECT_EQ(s.record().background.has_value(), mode == Mode::koalaspr);
    }
    // An empty allowed set is every colour.
    {
        const Settings s = settings_for(Mode::koalaspr, DitherMethod::pair2, 4);
        const Solved none = solve(s, 0);
        const Solved all = solve(s, kAllColours);
        EXPECT_EQ(none.record().indexes.pixels, all.record().indexes.pixels);
        EXPECT_EQ(none.record().sprites, all.record().sprites);
    }
    // d025 = d026 = 5: d025 stays, d026 is chosen by score and is not 5.
    {
        Settings s = settings_for(Mode::koalaspr, DitherMethod::pair2, 4);
        s.ks.d025 = 5;
        s.ks.d026 = 5;
        const Solved solved = solve(s);
        EXPECT_EQ(solved.record().shared.d025, 5);
        EXPECT_NE(solved.record().shared.d026, 5);
        for (const PlacedSprite& p : solved.record().sprites)
            if (p.multicolor) {
                // Only multicolour sprites show the shared colours, so only their own colour must
                // differ from both; a hires sprite may repeat one.
                EXPECT_TRUE(p.colour != 5 && p.colour != solved.record().shared.d026);
            }
    }
}

TEST(SolveBitmapSprites, ABackgroundOutsideTheAllowedColours) {
    // Its pairs are blocked, so no other cell colour pairs with it; gains stay numbers and the
    // sprites keep to the allowed colours.
    Settings s = settings_for(Mode::koalaspr, DitherMethod::pair2, 8);
    s.cells.bg = 9;
    // Colour c is bit c of the set, so this clears colour 9 and leaves the others allowed.
    const ColourSet allowed = static_cast<ColourSet>(kAllColours & ~(1u << 9));
    const Solved solved = solve(s, allowed);
    const KoalaSpritesRecord& r = solved.record();
    // A background fixed in the settings is kept although the allowed set lacks it.
    EXPECT_EQ(r.background, 9);
    // With an empty list the colour loop below would pass without checking anything.
    EXPECT_FALSE(r.sprites.empty());
    for (const PlacedSprite& p : r.sprites) EXPECT_NE(p.colour, 9);
    EXPECT_NE(r.shared.d025, 9);
    EXPECT_NE(r.shared.d026, 9);
}

TEST(SolveBitmapSprites, ReserveColours) {
    struct Case {
        OptionalColour bg;
        ColourIndex reserve;
        std::size_t colours_beside; // colours a cell shows beside the fixed ones
    };
    // In turn: a reserve apart from the background, a reserve equal to it, and a background left
    // to the solver.
    std::vector<Case> cases = {{OptionalColour{0}, 7, 2}, {OptionalColour{0}, 0, 2}, {std::nullopt, 1, 2}};
#if defined(VARDELLO_SANITIZED)
    cases.resize(1);
#endif
    for (const Case& c : cases) {
        Settings s = settings_for(Mode::koalaspr, DitherMethod::pair2, 0);
        s.cells.bg = c.bg;
        s.cells.reserve = c.reserve;
        const Solved solved = solve(s);
        const KoalaSpritesRecord& r = solved.record();
        ASSERT_TRUE(r.background.has_value());
        if (c.bg) {
            EXPECT_EQ(r.background, c.bg);
        }
        EXPECT_EQ(r.reserve, c.reserve);
        // Background 0 and reserve 7 give bits 0 and 7, 0x81; when both are 0 the set holds one
        // colour, and the limit beside it is still 2.
        const ColourSet fixed = static_cast<ColourSet>(1u << *r.background | 1u << c.reserve);
        const IndexImage bitmap = koalaspr_bitmap_pixels(*solved.picture, r.indexes);
        EXPECT_TRUE(cells_within_colour_limit(bitmap, 8, static_cast<std::uint16_t>(c.colours_beside), fixed));
        // Without sprites the solved picture is the bitmap.
        EXPECT_EQ(bitmap.pixels, r.indexes.pixels);
    }
}

TEST(SolveBitmapSprites, OneThreadOrMany) {
    std::vector<DitherMethod> methods{DitherMethod::pair2, DitherMethod::bayer4, DitherMethod::floyd};
#if defined(VARDELLO_SANITIZED)
    methods.resize(1);
#endif
    for (const Mode mode : {Mode::hiresspr, Mode::koalaspr})
        for (const DitherMethod method : methods) {
            const Settings s = settings_for(mode, method);
            const Solved many = solve(s);
            // The same settings solved again inside a call that limits the work to one thread; a
            // result that depends on the order in which threads finish would differ from the
            // first.
            const Solved one = parallel::with_threads(1, [&] { return solve(s); });
            const KoalaSpritesRecord& a = many.record();
            const KoalaSpritesRecord& b = one.record();
            EXPECT_EQ(a.indexes.pixels, b.indexes.pixels);
            EXPECT_EQ(a.sprites, b.sprites);
            EXPECT_EQ(a.plan, b.plan);
            EXPECT_EQ(a.shared, b.shared);
            EXPECT_EQ(a.background, b.background);
            // Both sides are dereferenced, so the comparison is of the exported contents and not
            // of where they are held.
            EXPECT_EQ(*many.picture->data(a.indexes), *one.picture->data(b.indexes));
            // Makes sure that the sprite lists compared above weren't both empty; as they must be
            // equal, checking one is enough.
            EXPECT_FALSE(a.sprites.empty());
        }
}

} // namespace
} // namespace vardello
