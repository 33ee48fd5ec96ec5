/*
 * Checks that normalize_settings turns arbitrary settings into ones a mode can use, along with the
 * pin numbering and hex colour reading tested beside it. Most tests are tables: each row starts
 * from settings_default, changes a few members, runs the normaliser and compares the result with
 * values written out by hand. Another test compares the sizes with the catalogue, so the two
 * cannot drift apart. The last settings test feeds seeded random settings through the normaliser
 * twice and checks rules that must hold for any input, such as a second pass changing nothing. The
 * tests share only constants and helpers, so they can run in any order.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/catalogue.hpp"
#include "settings/hex_colour.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
// The largest 64-bit size. Rounding up by adding a step before clamping would wrap around to a
// small number here, so the rows using it also check the order of the size arithmetic.
constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

// Default settings with just the mode and the working size replaced. A width or height of 0 asks
// for the mode's own default in that direction, so tests that don't care about size pass 0, 0.
Settings with_size(Mode mode, std::uint64_t w, std::uint64_t h) {
    Settings s = settings_default();
    s.format = mode;
    s.w = w;
    s.h = h;
    return s;
}

TEST(NormalizeSettings, FitsTheWorkingSizeToTheMode) {
    struct Case { Mode mode; std::uint64_t w, h, want_w, want_h; };
    // Sizes round down to the mode's step, stay within its maximum and never fall below one step.
    // For sprites, 100 x 50 becomes 4 * 24 = 96 by 2 * 21 = 42, and a height of 200 becomes 9 * 21
    // = 189. Width 7 in hireschars would round down to 0, so it becomes 8. Mixed has only two
    // widths: everything below 384, even 63, gives 320, and everything from 384 up gives 384.
    // Fixed modes such as koala ignore the request.
    const Case cases[] = {
        {Mode::hireschars, 0, 0, 320, 200},
        {Mode::hireschars, 7, 200, 8, 200},
        {Mode::hireschars, 1000, 200, 320, 200},
        {Mode::hireschars, 320, 199, 320, 192},
        {Mode::sprites, 100, 50, 96, 42},
        {Mode::sprites, 96, 200, 96, 189},
        {Mode::sprites, 0, 0, 96, 42},
        {Mode::mixed, 330, 200, 320, 200},
        {Mode::mixed, 383, 200, 320, 200},
        {Mode::mixed, 384, 200, 384, 200},
        {Mode::mixed, 1000, 200, 384, 200},
        {Mode::mixed, 0, 0, 320, 200},
        {Mode::mixed, 63, 1, 320, 1},
        {Mode::ecm, 0, 0, 320, 64},
        {Mode::ecm, 13, 300, 8, 200},
        {Mode::mcchars, 0, 0, 160, 200},
        {Mode::mcchars, 163, 17, 160, 16},
        {Mode::mcchars, 3, 3, 4, 8},
        {Mode::hires16, 1, 1, 1, 1},
        {Mode::hires16, 383, kHuge, 383, 200},
        {Mode::hires240, 390, 150, 384, 150},
        {Mode::hires240, 7, 0, 8, 200},
        {Mode::koala, 5, 7, 160, 200},
        {Mode::koalaspr, 0, 0, 320, 200},
        {Mode::afli, 320, 200, 296, 200},
        {Mode::fli, 160, 200, 148, 200},
        {Mode::chunky80, 160, 200, 80, 50},
        {Mode::koalascpu, kHuge, kHuge, 160, 200},
    };
    for (const Case& c : cases) {
        // The result is copied into a named Settings, so it doesn't depend on the temporary that
        // normalize_settings returns.
        const Settings n = normalize_settings(with_size(c.mode, c.w, c.h)).get();
        EXPECT_EQ(n.w, c.want_w) << kModeKeys[static_cast<std::size_t>(c.mode)] << " w " << c.w;
        EXPECT_EQ(n.h, c.want_h) << kModeKeys[static_cast<std::size_t>(c.mode)] << " h " << c.h;
    }
}

// The sizes the catalogue lists are the ones normalisation enforces.
TEST(NormalizeSettings, SizesAgreeWithTheCatalogue) {
    // The casts need Mode to run from 0 to kModeCount - 1 without gaps, with kModeKeys in the same
    // order. A mode added to the catalogue is then covered here with no new row.
    for (std::size_t m = 0; m < kModeCount; ++m) {
        const Mode mode = static_cast<Mode>(m);
        const ModeInfo& info = mode_info(mode);
        SCOPED_TRACE(kModeKeys[m]);
        const Settings by_default = normalize_settings(with_size(mode, 0, 0)).get();
        EXPECT_EQ(by_default.w, info.w);
        EXPECT_EQ(by_default.h, info.h);
        // Asking for far too much and for 1 x 1 finds both ends of the range the normaliser
        // allows. Zero can't stand in for the smallest size, because it selects the default
        // instead.
        const Settings largest = normalize_settings(with_size(mode, kHuge, kHuge)).get();
        const Settings smallest = normalize_settings(with_size(mode, 1, 1)).get();
        // A fixed mode must give its default size at both extremes. Any other mode must reach the
        // catalogue's maximum at one end and a single step at the other.
        if (info.size.kind == ModeSize::Kind::fixed) {
            EXPECT_EQ(largest.w, info.w);
            EXPECT_EQ(largest.h, info.h);
            EXPECT_EQ(smallest.w, info.w);
            EXPECT_EQ(smallest.h, info.h);
        } else {
            EXPECT_EQ(largest.w, info.size.max_w);
            EXPECT_EQ(largest.h, info.size.max_h);
            // Mixed is the exception to the one-step minimum: it chooses between whole widths, so
            // a width of 1 gives 320.
            EXPECT_EQ(smallest.w, mode == Mode::mixed ? 320 : info.size.step_w);
            EXPECT_EQ(smallest.h, info.size.step_h);
        }
    }
}

TEST(NormalizeSettings, KeepsTheMixedBandInsideThePicture) {
    struct Case { Chunky chunky; std::uint64_t h, y0, y1, want_y0, want_y1; };
    // Both edges are limited to the height and rounded down to the chunky cell's rows: 4 for c4x4,
    // 2 for c2x2, 1 for c2x1. So 66 to 130 becomes 64 to 128 with c4x4. A lower edge above the
    // upper one is moved to it, leaving an empty band: 130, 66 gives 128, 128. An edge at the
    // picture's height stays there even off the grid: at height 199, 198 to 199 becomes 196 to
    // 199.
    const Case cases[] = {
        {Chunky::c4x4, 200, 66, 130, 64, 128},
        {Chunky::c4x4, 200, 130, 66, 128, 128},
        {Chunky::c4x4, 200, 250, 300, 200, 200},
        {Chunky::c4x4, 200, 250, 10, 200, 200},
        {Chunky::c4x4, 200, 0, 0, 0, 0},
        {Chunky::c4x4, 199, 198, 199, 196, 199},
        {Chunky::c2x2, 200, 65, 131, 64, 130},
        {Chunky::c2x1, 200, 65, 131, 65, 131},
        {Chunky::c2x2, 200, 65, 65, 64, 64},
    };
    for (const Case& c : cases) {
        Settings s = with_size(Mode::mixed, 320, c.h);
        s.mixed = Mixed{c.y0, c.y1, c.chunky};
        const Settings n = normalize_settings(s).get();
        EXPECT_EQ(n.mixed.y0, c.want_y0) << c.y0 << ", " << c.y1;
        EXPECT_EQ(n.mixed.y1, c.want_y1) << c.y0 << ", " << c.y1;
    }
    // Other modes keep the mixed values as they are.
    Settings koala = settings_default();
    // Out of range and reversed on purpose: koala must leave both faults alone, so that the user's
    // band isn't altered while another mode is selected.
    koala.mixed = Mixed{999, 3, Chunky::c4x4};
    EXPECT_EQ(normalize_settings(koala)->mixed, koala.mixed);
}

TEST(NormalizeSettings, FitsTheClockToTheModeAndRestoresTheUsersClock) {
    struct Case {
        Mode mode;
        Clock clock;
        std::optional<Clock> choice;
        Clock want_clock;
        std::optional<Clock> want_choice;
    };
    // clock_choice holds the clock the user wanted while a mode forces the other one. Hires240
    // turns 64 into 48 and stores 64 as the choice. Where the mode allows the stored choice, it
    // becomes the clock again and the choice is cleared, as in the mixed row. If the mode still
    // forces the other clock, the choice is kept, as in the second hires16 row and the koala row.
    // When the clock already suits the mode and no choice is stored, nothing changes.
    const Case cases[] = {
        {Mode::hires240, Clock::mhz64, std::nullopt, Clock::mhz48, Clock::mhz64},
        {Mode::mixed, Clock::mhz48, Clock::mhz64, Clock::mhz64, std::nullopt},
        {Mode::hires16, Clock::mhz48, std::nullopt, Clock::mhz64, Clock::mhz48},
        {Mode::hires16, Clock::mhz64, Clock::mhz48, Clock::mhz64, Clock::mhz48},
        {Mode::chunky80, Clock::mhz48, std::nullopt, Clock::mhz48, std::nullopt},
        {Mode::chunky160, Clock::mhz64, Clock::mhz48, Clock::mhz48, std::nullopt},
        {Mode::koala, Clock::mhz64, Clock::mhz48, Clock::mhz64, Clock::mhz48},
        {Mode::sprites, Clock::mhz48, std::nullopt, Clock::mhz48, std::nullopt},
    };
    for (const Case& c : cases) {
        Settings s = with_size(c.mode, 0, 0);
        s.clock = c.clock;
        s.clock_choice = c.choice;
        const Settings n = normalize_settings(s).get();
        EXPECT_EQ(n.clock, c.want_clock) << kModeKeys[static_cast<std::size_t>(c.mode)];
        EXPECT_EQ(n.clock_choice, c.want_choice) << kModeKeys[static_cast<std::size_t>(c.mode)];
    }
    // Through a one-clock mode and back: the user's 48 MHz survives.
    Settings s = with_size(Mode::chunky160, 0, 0);
    s.clock = Clock::mhz48;
    s = normalize_settings(s).get();
    s.format = Mode::hires16;
    // Each result is fed into the next step because the remembered clock travels inside the
    // settings. Starting again from the original would lose the stored choice and test nothing.
    s = normalize_settings(s).get();
    EXPECT_EQ(s.clock, Clock::mhz64);
    s.format = Mode::mixed;
    s = normalize_settings(s).get();
    EXPECT_EQ(s.clock, Clock::mhz48);
    EXPECT_FALSE(s.clock_choice);
}

TEST(NormalizeSettings, MakesFramingNumbersFiniteAndInRange) {
    // Each row pairs a change to the framing with a check of the result. NaN and infinity go to a
    // default, while finite values are clamped: zoom to 0.001 and 1000, pan to -1 and 2. Rotation
    // is not clamped, so 1e6 survives.
    struct Case { const char* what; std::function<void(FrameSettings&)> change, check; };
    const Case cases[] = {
        {"zoom 0", [](auto& f) { f.zoom = 0.0; }, [](auto& f) { EXPECT_EQ(f.zoom, 0.001); }},
        {"zoom NaN", [](auto& f) { f.zoom = kNan; }, [](auto& f) { EXPECT_EQ(f.zoom, 1.0); }},
        {"zoom big", [](auto& f) { f.zoom = 1e9; }, [](auto& f) { EXPECT_EQ(f.zoom, 1000.0); }},
        {"pan 5", [](auto& f) { f.pan = {5.0, -7.0}; },
         [](auto& f) { EXPECT_EQ(f.pan, (std::array<double, 2>{2.0, -1.0})); }},
        {"pan inf", [](auto& f) { f.pan = {-kInf, kNan}; },
         [](auto& f) { EXPECT_EQ(f.pan, (std::array<double, 2>{0.5, 0.5})); }},
        {"rotate inf", [](auto& f) { f.rotate = kInf; }, [](auto& f) { EXPECT_EQ(f.rotate, 0.0); }},
        {"rotate 1e6", [](auto& f) { f.rotate = 1e6; }, [](auto& f) { EXPECT_EQ(f.rotate, 1e6); }},
        {"place NaN", [](auto& f) { f.place = std::array<double, 4>{0, 0, kNan, 1}; },
         [](auto& f) { EXPECT_FALSE(f.place); }},
        {"place inverted",
         [](auto& f) { f.place = std::array<double, 4>{0.2, 0.2, 0.1, 0.1}; },
         [](auto& f) {
             // The placement is left, top, right, bottom. A right or bottom edge that lies before
             // its opposite is moved to one pixel past it, which is 1/320 across and 1/200 down at
             // this working size.
             EXPECT_EQ(f.place, (std::array<double, 4>{0.2, 0.2, 0.2 + 1.0 / 320, 0.2 + 1.0 / 200}));
         }},
        {"place far",
         [](auto& f) { f.place = std::array<double, 4>{5000, -5000, 5000, -5000}; },
         [](auto& f) {
             // Edges are limited to -1000 and 1000 first, which leaves both x values at 1000 and
             // both y values at -1000. At the upper limit the left edge has to step back a pixel,
             // since the right one has no room to move; at the lower limit the bottom edge moves
             // forward as usual. The expected values repeat the same floating-point sums because
             // the comparison is exact.
             EXPECT_EQ(f.place, (std::array<double, 4>{1000 - 1.0 / 320, -1000, 1000, -1000 + 1.0 / 200}));
         }},
        {"matte upper case", [](auto& f) { f.matte = "#FFAA00"; },
         [](auto& f) { EXPECT_EQ(f.matte, "#ffaa00"); }},
        {"matte spaces", [](auto& f) { f.matte = " #0a0B0c\n"; },
         [](auto& f) { EXPECT_EQ(f.matte, "#0a0b0c"); }},
        {"matte name", [](auto& f) { f.matte = "red"; }, [](auto& f) { EXPECT_EQ(f.matte, "#000000"); }},
    };
    for (const Case& c : cases) {
        Settings s = with_size(Mode::hires, 320, 200);
        c.change(s.frame);
        Settings n = normalize_settings(s).get();
        SCOPED_TRACE(c.what);
        c.check(n.frame);
    }
    // The FLI bug's columns count in the placement's pixel width: afli is 296 + 24 wide.
    Settings afli = with_size(Mode::afli, 0, 0);
    afli.frame.place = std::array<double, 4>{0.5, 0.5, 0.0, 0.0};
    EXPECT_EQ(normalize_settings(afli)->frame.place,
              (std::array<double, 4>{0.5, 0.5, 0.5 + 1.0 / 320, 0.5 + 1.0 / 200}));
}

TEST(NormalizeSettings, ClampsFloatsAndGivesNonFiniteOnesTheirDefaults) {
    struct Case { const char* what; std::function<void(Settings&)> change, check; };
    const Case cases[] = {
        {"clamped", [](Settings& s) {
             // The members are brightness, contrast, gamma, saturation, hue, sharpen and black.
             // Contrast 20 comes down to 10, gamma 0 goes up to 0.05 and black 1 comes down to
             // 0.95.
             s.tone = Tone{-500.0f, 20.0f, 0.0f, 7.0f, 720.0f, -3.0f, 1.0f};
             s.dither.strength = -1.0f;
             s.dither.spread = 5.0f;
             s.edges.protect = 2.0f;
             s.ecm.cut = 0.0f;
             s.ks.blend = 1.7f;
         }, [](Settings& s) {
             // brightness, saturation, hue and sharpen are not clamped.
             EXPECT_EQ(s.tone, (Tone{-500.0f, 10.0f, 0.05f, 7.0f, 720.0f, -3.0f, 0.95f}));
             EXPECT_EQ(s.dither.strength, 0.0f);
             EXPECT_EQ(s.dither.spread, 4.0f);
             EXPECT_EQ(s.edges.protect, 1.0f);
             EXPECT_EQ(s.ecm.cut, 0.01f);
             EXPECT_EQ(s.ks.blend, 1.0f);
         }},
        {"upper bounds", [](Settings& s) {
             s.tone.gamma = 11.0f;
             s.ecm.cut = 1.0f;
         }, [](Settings& s) {
             EXPECT_EQ(s.tone.gamma, 10.0f);
             EXPECT_EQ(s.ecm.cut, 0.99f);
         }},
        {"NaN", [](Settings& s) {
             // NaN compares false with both bounds, so a plain clamp can let it through. Every
             // float here must return to its default instead, including the tone members that have
             // no bounds.
             s.tone = Tone{kNanF, kNanF, kNanF, kNanF, kNanF, kNanF, kNanF};
             s.dither.strength = kNanF;
             s.dither.spread = kNanF;
             s.edges.protect = kNanF;
             s.ecm.cut = kNanF;
             s.ks.blend = kNanF;
         }, [](Settings& s) {
             const Settings d = settings_default();
             EXPECT_EQ(s.tone, d.tone);
             EXPECT_EQ(s.dither, d.dither);
             EXPECT_EQ(s.edges, d.edges);
             EXPECT_EQ(s.ecm, d.ecm);
             EXPECT_EQ(s.ks.blend, d.ks.blend);
         }},
        {"infinities", [](Settings& s) {
             // Infinity counts as a missing value and not as a very large one: dither.strength
             // must return to its default because the input is infinite, not because a limit was
             // reached.
             s.tone = Tone{kInfF, kInfF, -kInfF, kInfF, -kInfF, kInfF, kInfF};
             s.dither.strength = kInfF;
             s.dither.spread = -kInfF;
             s.edges.protect = kInfF;
             s.ecm.cut = -kInfF;
             s.ks.blend = kInfF;
         }, [](Settings& s) {
             const Settings d = settings_default();
             EXPECT_EQ(s.tone, d.tone);
             EXPECT_EQ(s.dither, d.dither);
             EXPECT_EQ(s.edges, d.edges);
             EXPECT_EQ(s.ecm, d.ecm);
             EXPECT_EQ(s.ks.blend, d.ks.blend);
         }},
        {"integers", [](Settings& s) {
             // Only some integers have limits here: grow stops at 8, chars.reserved at 255, and
             // chars.limit stays between 1 and 256. The ecm numbers and ks.auto_ pass through at
             // 5000, so this row would fail if someone added a clamp to them.
             s.edges.grow = 100;
             s.chars.reserved = 300;
             s.chars.limit = 0;
             s.ecm.limit = 5000;
             s.ecm.reserved = 5000;
             s.ks.auto_ = 5000;
         }, [](Settings& s) {
             EXPECT_EQ(s.edges.grow, 8u);
             EXPECT_EQ(s.chars.reserved, 255u);
             EXPECT_EQ(s.chars.limit, 1u);
             EXPECT_EQ(s.ecm.limit, 5000u);
             EXPECT_EQ(s.ecm.reserved, 5000u);
             EXPECT_EQ(s.ks.auto_, 5000u);
         }},
        {"chars limit", [](Settings& s) { s.chars.limit = 1000; },
         [](Settings& s) { EXPECT_EQ(s.chars.limit, 256u); }},
        {"colours", [](Settings& s) {
             // Colours run from 0 to 15, and anything above becomes unset instead of being clamped
             // to a different colour. In ks, a d026 equal to d025 is dropped as a duplicate, while
             // fli may hold the same colour in both.
             s.cells.bg = 16;
             s.cells.reserve = 15;
             s.chars.colors = {0, 16, 255, 7};
             s.ks.d025 = 3;
             s.ks.d026 = 3;
             s.fli.d025 = 3;
             s.fli.d026 = 3;
         }, [](Settings& s) {
             EXPECT_EQ(s.cells.bg, std::nullopt);
             EXPECT_EQ(s.cells.reserve, 15);
             EXPECT_EQ(s.chars.colors, (std::array<OptionalColour, 4>{0, std::nullopt, std::nullopt, 7}));
             EXPECT_EQ(s.ks.d025, 3);
             EXPECT_EQ(s.ks.d026, std::nullopt);
             EXPECT_EQ(s.fli.d025, 3);
             EXPECT_EQ(s.fli.d026, 3);
         }},
        {"d025 dropped first", [](Settings& s) {
             s.ks.d025 = 20;
             s.ks.d026 = 20;
             s.fli.d026 = 16;
         }, [](Settings& s) {
             EXPECT_EQ(s.ks.d025, std::nullopt);
             EXPECT_EQ(s.ks.d026, std::nullopt);
             EXPECT_EQ(s.fli.d026, std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        Settings s = settings_default();
        c.change(s);
        // Taken after the change, so it holds exactly what the normaliser receives.
        const Settings before = s;
        Settings n = normalize_settings(s).get();
        SCOPED_TRACE(c.what);
        c.check(n);
        // Pure: the input is untouched (compared member by member where NaN can't interfere).
        EXPECT_EQ(s.chars, before.chars);
        EXPECT_EQ(s.ks.d026, before.ks.d026);
    }
}

TEST(AssignPinIds, GivesEveryPinAUniqueNonZeroId) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case { std::vector<std::uint32_t> ids, want; };
    // The first pin with a nonzero id keeps it; zeros and later duplicates are renumbered in
    // order, counting on from the largest id present. In 3, 0, 3, 7 the largest is 7, so the zero
    // becomes 8 and the second 3 becomes 9. Starting above the largest avoids taking an id that a
    // later pin already holds.
    const Case cases[] = {
        {{3, 0, 3, 7}, {3, 8, 9, 7}},
        {{}, {}},
        {{0}, {1}},
        {{0, 0, 0}, {1, 2, 3}},
        {{5, 5, 5}, {5, 6, 7}},
        {{1, 2, 3}, {1, 2, 3}},
        // Counting on from the largest id would wrap to 0: the smallest id no pin holds instead.
        {{kMax, 0, kMax, 1}, {kMax, 2, 3, 1}},
        {{kMax - 1, 0, 0, 2}, {kMax - 1, kMax, 1, 2}},
        {{0, kMax, 1, 3}, {2, kMax, 1, 3}},
    };
    for (const Case& c : cases) {
        std::vector<Pin> pins;
        for (std::uint32_t id : c.ids) pins.push_back(Pin{0, 0, PinKind::auto_, std::nullopt, id});
        assign_pin_ids(pins);
        std::vector<std::uint32_t> got;
        for (const Pin& pin : pins) got.push_back(pin.id);
        EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.ids);
        // A second run keeps them.
        assign_pin_ids(pins);
        for (std::size_t i = 0; i < pins.size(); ++i) EXPECT_EQ(pins[i].id, got[i]);
    }
    Settings s = settings_default();
    // The id 0 shows that normalize_settings numbers the pins itself, so callers needn't call
    // assign_pin_ids separately.
    s.ks.pins = {Pin{1, 2, PinKind::mc, 4, 0}};
    EXPECT_EQ(normalize_settings(s)->ks.pins[0].id, 1u);
}

// Settings with members anywhere in their range and beyond, non-finite floats included.
Settings random_settings(std::mt19937_64& rng) {
    // A number from 0 to n - 1. n must be at least 1, since n - 1 would otherwise wrap and give
    // the full 64-bit range.
    auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
    // Draws from several magnitudes. Uniform 64-bit numbers alone would almost always exceed every
    // maximum, and the rounding inside the range would hardly be tried.
    auto size = [&]() -> std::uint64_t {
        switch (pick(4)) {
        case 0: return 0;
        case 1: return pick(500);
        case 2: return pick(50000);
        default: return rng();
        }
    };
    // Three draws in eight are not finite and one is negative zero. One more covers a wide range
    // to hit the clamps, and the rest stay near the ordinary values.
    auto real = [&]() -> double {
        switch (pick(8)) {
        case 0: return kNan;
        case 1: return kInf;
        case 2: return -kInf;
        case 3: return -0.0;
        case 4: return std::uniform_real_distribution<double>(-1e7, 1e7)(rng);
        default: return std::uniform_real_distribution<double>(-3.0, 3.0)(rng);
        }
    };
    auto realf = [&] { return static_cast<float>(real()); };
    // A third are unset. Of the others, a third come from 0 to 255, so most of those are invalid,
    // and the rest are valid colours.
    auto colour = [&]() -> OptionalColour {
        if (pick(3) == 0) return std::nullopt;
        return static_cast<ColourIndex>(pick(3) == 0 ? pick(256) : pick(16));
    };
    Settings s = settings_default();
    s.format = static_cast<Mode>(pick(kModeCount));
    s.w = size();
    s.h = size();
    s.frame.zoom = real();
    s.frame.pan = {real(), real()};
    if (pick(2)) s.frame.place = std::array<double, 4>{real(), real(), real(), real()};
    s.frame.rotate = real();
    const char* mattes[] = {"#AbCdEf", "red", "", " #123456 ", "#12345"};
    s.frame.matte = mattes[pick(5)];
    s.tone = Tone{realf(), realf(), realf(), realf(), realf(), realf(), realf()};
    s.dither.strength = realf();
    s.dither.spread = realf();
    s.edges = Edges{realf(), static_cast<std::uint32_t>(pick(20))};
    s.cells = Cells{colour(), colour()};
    // Edges up to 399 can lie below the picture or be in reverse order, which gives the band rules
    // something to repair.
    s.mixed = Mixed{size() % 400, size() % 400, static_cast<Chunky>(pick(3))};
    s.ecm.cut = realf();
    s.chars.colors = {colour(), colour(), colour(), colour()};
    s.chars.limit = size();
    s.chars.reserved = size();
    s.ks.blend = realf();
    s.ks.d025 = colour();
    // Half the time d026 copies d025, because two independent draws would seldom match and the
    // duplicate rule would go nearly untested. d025 must therefore be set first.
    s.ks.d026 = pick(2) ? s.ks.d025 : colour();
    for (std::uint64_t i = pick(6); i > 0; --i) {
        // A short list of ids makes zeros, duplicates and the largest value frequent among at most
        // five pins, so both ways of numbering are reached.
        const std::uint32_t ids[] = {0, 1, 7, std::numeric_limits<std::uint32_t>::max(),
                                     static_cast<std::uint32_t>(rng())};
        s.ks.pins.push_back(Pin{static_cast<std::int32_t>(rng()), 5, PinKind::hires, colour(), ids[pick(5)]});
    }
    s.fli = Fli{colour(), colour()};
    s.clock = static_cast<Clock>(pick(2));
    if (pick(2)) s.clock_choice = static_cast<Clock>(pick(2));
    return s;
}

// True if no float in the settings is NaN or infinite. The members are listed by hand, so a new
// float member must be added here or the random test won't look at it.
bool all_floats_finite(const Settings& s) {
    bool finite = std::isfinite(s.frame.zoom) && std::isfinite(s.frame.pan[0]) &&
                  std::isfinite(s.frame.pan[1]) && std::isfinite(s.frame.rotate);
    if (s.frame.place)
        for (double v : *s.frame.place) finite = finite && std::isfinite(v);
    // Kept apart from the framing numbers because a braced list in a range loop needs one element
    // type, and those are doubles.
    for (float v : {s.tone.brightness, s.tone.contrast, s.tone.gamma, s.tone.saturation, s.tone.hue,
                    s.tone.sharpen, s.tone.black, s.dither.strength, s.dither.spread, s.edges.protect,
                    s.ecm.cut, s.ks.blend})
        finite = finite && std::isfinite(v);
    return finite;
}

TEST(NormalizeSettings, IsIdempotentAndLeavesNoNonFiniteFloat) {
    // A fixed seed makes a failing case number repeatable with the same standard library; the
    // distributions may give other values under a different one.
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 3000; ++i) {
        const Settings input = random_settings(rng);
        const Settings once = normalize_settings(input).get();
        const Settings twice = normalize_settings(once).get();
        ASSERT_TRUE(all_floats_finite(once)) << "case " << i;
        // A second pass must find nothing left to correct. A step that undoes an earlier one, such
        // as rounding after the final clamp, would show up here.
        ASSERT_TRUE(settings_eq(once, twice))
            << "case " << i << " mode " << kModeKeys[static_cast<std::size_t>(input.format)];
        // An unset placement is valid, since a non-finite edge clears it. One that remains must
        // have positive width and height after clamping, even at the limits.
        if (once.frame.place) {
            const auto& p = *once.frame.place;
            ASSERT_LT(p[0], p[2]) << "case " << i;
            ASSERT_LT(p[1], p[3]) << "case " << i;
        }
        // The band rules apply to this mode alone. The bound is the normalised height, not the one
        // requested, so the height has to be settled before the band is fitted.
        if (once.format == Mode::mixed) {
            ASSERT_LE(once.mixed.y0, once.mixed.y1) << "case " << i;
            ASSERT_LE(once.mixed.y1, once.h) << "case " << i;
        }
    }
}

TEST(ParseHexColour, ReadsHashAndSixDigitsElseBlack) {
    using C = std::array<std::uint8_t, 3>;
    // Either letter case is read, two digits to a channel: FF, 80, 00 gives 255, 128, 0. White
    // space is trimmed at the ends only.
    EXPECT_EQ(parse_hex_colour("#FF8000"), (C{255, 128, 0}));
    EXPECT_EQ(parse_hex_colour(" #ff8000 "), (C{255, 128, 0}));
    EXPECT_EQ(parse_hex_colour("\t#0a1B2c\n"), (C{10, 27, 44}));
    EXPECT_EQ(parse_hex_colour("\u00a0#0a1b2c\u3000"), (C{10, 27, 44})); // Unicode white space is trimmed too
    // Several of these have six characters after the hash and fail only on their content, such as
    // a sign that a general number parser might accept. The accented letters take two bytes each
    // in UTF-8, so three of them pass a check that counts six bytes and must be rejected as
    // digits.
    for (std::string_view text : {"#fff", "ff8000", "#ff80001", "#ff800g", "", "#", "# ff8000", "#ff 8000",
                                  "#\u00e9\u00e9\u00e9", "#-f8000", "#+f8000", "0xff8000"})
        EXPECT_EQ(parse_hex_colour(text), (C{0, 0, 0})) << text;
}

} // namespace
} // namespace vardello
