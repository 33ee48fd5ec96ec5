// hiresspr and koalaspr end to end: photographs through the conversion entry at several
// dithers, the limits every result keeps, the gain of the sprites over the bitmap alone, the
// viewer program in the timing emulator and its frame-time report.

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "colour/metric.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "koalaspr/picture.hpp"
#include "koalaspr/place.hpp"
#include "koalaspr/raster_plan.hpp"
#include "koalaspr/solve.hpp"
#include "pipeline/prepared_source.hpp"
#include "settings/normalize.hpp"
#include "source/source.hpp"
#include "sprite_viewer_check.hpp"
#include "viewers/usage.hpp"

namespace vardello {
namespace {

constexpr const char* kHopper = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

struct Photo {
    std::string name;
    DecodedPicture picture;
};

// Built on first use and then shared by the tests. Its length depends on the build and the
// machine: rose is always there and first, wizard only without sanitizers, hopper only if its file
// also decodes.
const std::vector<Photo>& photos() {
    static const std::vector<Photo> list = [] {
        std::vector<Photo> out;
        out.push_back({"rose", testing::decoded_fixture("pipeline/rose_96x60.ppm")});
#if !defined(VARDELLO_SANITIZED)
        out.push_back({"wizard", testing::decoded_fixture("koalaspr/wizard_100x125.ppm")});
        if (Result<DecodedPicture> hopper = decode_picture_file(kHopper)) out.push_back({"hopper", std::move(*hopper)});
#endif
        return out;
    }();
    return list;
}

// Returns the plain struct taken out of the normalized settings, so that a test can still change
// fields; convert normalizes them again.
Settings sprites_settings(Mode mode, DitherMethod method) {
    Settings s = settings_default();
    s.format = mode;
    s.w = 320;
    s.h = 200;
    s.dither.method = method;
#if defined(VARDELLO_SANITIZED)
    // The same paths with fewer sprites under the sanitizers.
    s.ks.auto_ = 8;
#endif
    return normalize_settings(s).get();
}

Conversion convert(const DecodedPicture& picture, const Settings& s) {
    const PreparedSource prepared = prepare_source(picture, normalize_settings(s), std::nullopt);
    Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
    // A failed conversion throws, so the tests can take the result as a value; the exception fails
    // the test that asked for it.
    if (!c) throw std::runtime_error(engine_error_display(c.error()));
    return std::move(*c);
}

// The reference points into c, which must outlive it. A picture of another kind makes the cast
// throw std::bad_cast.
const KoalaSpritesPicture& sprites_picture(const Conversion& c) {
    return dynamic_cast<const KoalaSpritesPicture&>(*c.picture);
}

float error_of(const Conversion& c) { return palette_error(c.target, c.indexes, c.palette, 1, 1); }

// What every result keeps: at most 64 sprites, none overlapping another, at most 8 on a line
// (counted from the list), a plan that holds, colours from the allowed set, and for koalaspr
// Koala cells in its bitmap part.
void expect_limits(const Conversion& c, ColourSet allowed, const std::string& what) {
    const KoalaSpritesPicture& picture = sprites_picture(c);
    const KoalaSpritesRecord& r = picture.record();
    EXPECT_LE(r.sprites.size(), 64u) << what;
    EXPECT_TRUE(r.plan.ok) << what << ": " << r.plan.reason;
    std::array<int, 200> lines{};
    for (std::size_t i = 0; i < r.sprites.size(); ++i) {
        const PlacedSprite& s = r.sprites[i];
        for (std::size_t l = s.y; l < s.y + 21; ++l) ++lines[l];
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(sprites_overlap(s.x, s.y, r.sprites[j].x, r.sprites[j].y)) << what << ": " << i << ", " << j;
        // The shift binds tighter than the &, so this reads bit s.colour of the set: for 0b0111
        // colour 2 gives 1 and colour 3 gives 0.
        EXPECT_TRUE(allowed >> s.colour & 1u) << what << ": sprite " << i << " colour " << int(s.colour);
    }
    EXPECT_LE(*std::max_element(lines.begin(), lines.end()), 8) << what;
    // The assertion leaves only this function at the first bad pixel, which avoids up to 64000
    // messages; the calling test goes on.
    for (const std::uint8_t p : c.indexes.pixels) ASSERT_TRUE(allowed >> p & 1u) << what << ": colour " << int(p);
    // Hires results skip this part, and only here is the background dereferenced. It is passed as
    // a one-colour set: background 2 becomes 1 << 2 = 4.
    if (!r.hires) {
        const IndexImage bitmap = koalaspr_bitmap_pixels(picture, c.indexes);
        EXPECT_TRUE(cells_within_colour_limit(bitmap, 8, 3, static_cast<ColourSet>(1u << *r.background))) << what;
    }
}

std::size_t unshown_of(const Conversion& c) {
    return c.picture->render(c.indexes).report["unshown"].get<std::size_t>();
}

// Pixels the hires bitmap and its sprites can't show of the solver's own picture, at most.
constexpr std::size_t kHiresUnshownBound = 0;

TEST(BitmapSprites, PhotographsKeepTheLimitsAtEveryDither) {
    std::vector<DitherMethod> methods{DitherMethod::pair2, DitherMethod::bayer4, DitherMethod::floyd};
#if defined(VARDELLO_SANITIZED)
    methods.resize(1);
#endif
    // The worst hiresspr count over the photographs and dithers, compared with the bound once
    // after the loops; koalaspr must reach 0 each time.
    std::size_t hires_unshown = 0;
    for (const Photo& photo : photos())
        for (const Mode mode : {Mode::hiresspr, Mode::koalaspr})
            for (const DitherMethod method : methods) {
                const std::string what = fmt::format("{} {} {}", photo.name, mode == Mode::hiresspr ? "hiresspr" : "koalaspr",
                                                     kDitherMethodKeys[static_cast<std::size_t>(method)]);
                const Conversion c = convert(photo.picture, sprites_settings(mode, method));
                expect_limits(c, kAllColours, what);
                EXPECT_FALSE(sprites_picture(c).record().sprites.empty()) << what;
                const std::size_t unshown = unshown_of(c);
                if (mode == Mode::koalaspr) {
                    EXPECT_EQ(unshown, 0u) << what;
                } else {
                    hires_unshown = std::max(hires_unshown, unshown);
                }
            }
    EXPECT_LE(hires_unshown, kHiresUnshownBound);
}

TEST(BitmapSprites, SpritesLowerThePaletteErrorOfTheBitmapAlone) {
    for (const Photo& photo : photos())
        for (const Mode mode : {Mode::hiresspr, Mode::koalaspr}) {
            const Settings s = sprites_settings(mode, DitherMethod::pair2);
            Settings alone = s;
            // With no sprites placed automatically the same conversion gives the bitmap alone; the
            // other settings stay equal, so the two errors differ by the sprites only.
            alone.ks.auto_ = 0;
            const float with = error_of(convert(photo.picture, s));
            const float without = error_of(convert(photo.picture, alone));
            EXPECT_LT(with, without) << photo.name << " " << static_cast<int>(mode);
            std::printf("%s %s palette_error %.4f with sprites, %.4f without\n", photo.name.c_str(),
                        mode == Mode::hiresspr ? "hiresspr" : "koalaspr", static_cast<double>(with),
                        static_cast<double>(without));
        }
}

TEST(BitmapSprites, AllowedColoursPinsAndSettings) {
    // The first photograph is rose in every build, so the expectations below don't depend on the
    // optional files.
    const Photo& photo = photos().front();
    // Eight allowed colours: the picture, the sprites and the shared colours keep to them.
    const ColourSet allowed = 0b1001101001000111;
    for (const Mode mode : {Mode::hiresspr, Mode::koalaspr}) {
        Settings s = sprites_settings(mode, DitherMethod::pair2);
        // Bit c of the set becomes allowed[c]. The set bits are 0, 1, 2, 6, 9, 11, 12 and 15.
        for (std::size_t c = 0; c < 16; ++c) s.allowed[c] = (allowed >> c & 1u) != 0;
        const Conversion c = convert(photo.picture, s);
        expect_limits(c, allowed, "allowed");
        const SharedColours shared = sprites_picture(c).record().shared;
        // expect_limits looks at the pixels and each sprite's own colour, so the shared pair needs
        // its own check.
        EXPECT_TRUE((allowed >> shared.d025 & 1u) && (allowed >> shared.d026 & 1u));
    }
    // Pins of each kind, one with its own colour outside the allowed set, one refused; an
    // avoided point; fixed shared colours; multicolor sprites only.
    Settings s = sprites_settings(Mode::koalaspr, DitherMethod::pair2);
    // The third pin lies 10 columns and 5 lines from the second, well inside a sprite of 24 x 21,
    // so it is the one refused. The earlier pin keeps its place.
    s.ks.pins = {Pin{.x = 40, .y = 30, .kind = PinKind::hires},
                 Pin{.x = 140, .y = 90, .kind = PinKind::mc, .own = 3},
                 Pin{.x = 150, .y = 95, .kind = PinKind::auto_},
                 Pin{.x = 250, .y = 150, .kind = PinKind::auto_, .own = 9}};
    s.ks.avoid = {Avoid{200, 20}};
    s.ks.d025 = 11;
    s.ks.d026 = 12;
    s.ks.kinds = SpriteKinds::mc;
    // Colour 9 alone is left out, the colour the fourth pin asks for; a pin's own colour is taken
    // all the same, as the check of pinned[3] shows.
    for (std::size_t c = 0; c < 16; ++c) s.allowed[c] = c != 9;
    s = normalize_settings(s).get();
    const Conversion c = convert(photo.picture, s);
    const KoalaSpritesRecord& r = sprites_picture(c).record();
    EXPECT_EQ(r.shared, (SharedColours{11, 12}));
    ASSERT_EQ(r.dropped.size(), 1u);
    EXPECT_EQ(r.dropped[0].pin, 2u);
    EXPECT_EQ(r.dropped[0].reason, "it overlaps another sprite");
    ASSERT_EQ(r.pin_ids.size(), 4u);
    // Keyed by the pin's place in the settings list, so the refused one leaves a gap at 2 and the
    // fourth pin is found under 3.
    std::map<std::size_t, PlacedSprite> pinned;
    for (const PlacedSprite& p : r.sprites) {
        if (p.pin) {
            pinned[*p.pin] = p;
            continue;
        }
        // Pins skip these two checks: the kinds setting and the avoided point are tested on the
        // automatically placed sprites only.
        EXPECT_TRUE(p.multicolor);
        EXPECT_FALSE(sprites_overlap(p.x, p.y, 200, 20)) << p.x << ", " << p.y;
    }
    ASSERT_EQ(pinned.size(), 3u);
    // The first pin asked for hires and stays so although the kinds setting is multicolor.
    EXPECT_FALSE(pinned[0].multicolor);
    EXPECT_TRUE(pinned[1].multicolor);
    EXPECT_EQ(pinned[1].colour, 3);
    EXPECT_EQ(pinned[3].colour, 9);
    EXPECT_TRUE(r.plan.ok);
}

TEST(BitmapSprites, TheViewerShowsEverySpriteAsPlanned) {
    for (const Photo& photo : photos())
        for (const Mode mode : {Mode::hiresspr, Mode::koalaspr}) {
            const Conversion c = convert(photo.picture, sprites_settings(mode, DitherMethod::pair2));
            const KoalaSpritesRecord& r = sprites_picture(c).record();
            const auto program = c.picture->program(c.indexes);
            ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());
            const C64Program& prg = *program;
            // The report measured on a blank picture is the program's own.
            ASSERT_TRUE(r.frame_use.has_value());
            EXPECT_EQ(*r.frame_use, measure_viewer_timing(prg.prg, bitmap_sprites_timing_text(r.plan)));
            for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
                // Each standard gets a run of its own; its border_fetches must be empty, and
                // frames 2 and 3 are compared with the record.
                const testing::Trace trace = testing::run(prg, standard, 4);
                EXPECT_TRUE(trace.border_fetches.empty()) << photo.name;
                for (const std::uint64_t frame : {2u, 3u})
                    testing::check_frame(trace, r, frame,
                                         fmt::format("{} {} on {}", photo.name, static_cast<int>(mode),
                                                     standard == VideoStandard::pal ? "PAL" : "NTSC"));
            }
        }
}

TEST(BitmapSprites, TheTimingTexts) {
    auto sprite = [](std::uint32_t x, std::uint32_t y) { return PlacedSprite{.x = x, .y = y, .colour = 1}; };
    // Eight sprites on the lines from y, so that any further sprite re-uses a slot.
    auto eight_and = [&](std::uint32_t y, std::vector<std::uint32_t> later) {
        std::vector<PlacedSprite> list;
        // The eight stand side by side at x 0, 24 and so on up to 168, so they touch without
        // overlapping and take all eight hardware sprites on their lines.
        for (std::uint32_t i = 0; i < 8; ++i) list.push_back(sprite(24 * i, y));
        for (const std::uint32_t l : later) list.push_back(sprite(250, l));
        return list;
    };
    struct Case {
        std::vector<PlacedSprite> sprites;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{sprite(100, 100)},
         "The raster code: 1 interrupt a frame, the frame start's at line 251, waiting for a line where a write must "
         "come after it."},
        {eight_and(10, {60, 120}),
         "The raster code: 2 interrupts a frame, the frame start's at line 251, the others where the sprites' next uses "
         "are due, waiting for a line where a write must come after it."},
        {eight_and(2, {60}),
         "The raster code: 2 interrupts a frame, the frame start's at line 251, the others where the sprites' next uses "
         "are due, waiting for a line where a write must come after it. On PAL one more at line 40: it turns on the "
         "sprites in the picture's top 6 lines, which the frame start leaves off (their Y would match PAL's last lines "
         "too: fetched again, unseen, in the border)."},
    };
    for (const Case& c : cases) {
        const RasterPlan plan = plan_sprite_raster(c.sprites);
        ASSERT_TRUE(plan.ok);
        EXPECT_EQ(bitmap_sprites_timing_text(plan), c.text);
    }
}

} // namespace
} // namespace vardello
