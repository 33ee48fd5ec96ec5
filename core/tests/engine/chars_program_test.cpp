#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "chars/picture.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "pipeline/prepared_source.hpp"
#include "prg/emu.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"
#include "vic_char_screen.hpp"

namespace vardello {
namespace {

constexpr Mode kCharModes[] = {Mode::hireschars, Mode::mcchars, Mode::ecmchars};

// The full screen; the sanitized build converts a smaller picture on the same paths.
Settings chars_settings(Mode mode) {
    Settings s = settings_default();
    s.format = mode;
    const std::uint64_t across = mode == Mode::mcchars ? 2 : 1;
#if VARDELLO_SANITIZED
    s.w = 64 / across;
    s.h = 48;
#else
    s.w = 320 / across;
    s.h = 200;
#endif
    return normalize_settings(s).get();
}

Conversion convert(const Settings& s, const DecodedPicture& photo) {
    const PreparedSource prepared = prepare_source(photo, normalize_settings(s), std::nullopt);
    Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
    if (!c) throw std::runtime_error(engine_error_display(c.error()));
    return std::move(*c);
}

const DecodedPicture& rose() {
    static const DecodedPicture photo = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    return photo;
}

std::uint16_t main_address(const C64Program& program) {
    for (const ProgramSegment& s : program.segments)
        if (const auto* code = std::get_if<CodeBody>(&s.body)) return static_cast<std::uint16_t>(code->code.labels.at("main"));
    throw std::runtime_error("no code segment");
}

// A converted photograph's viewer runs until it idles in `main`, and the VIC-II, reading the
// emulator's memory, draws the picture as the character codec says a C64 shows it, centred, with
// the background around it.
TEST(CharsProgram, ConvertedPhotographsShowOnTheScreen) {
    for (const Mode mode : kCharModes) {
        SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(mode)]));
        const Settings s = chars_settings(mode);
        const Conversion c = convert(s, rose());
        const auto* chars = c.picture ? c.picture->as_any<CharsPicture>() : nullptr;
        ASSERT_NE(chars, nullptr);
        EXPECT_EQ(c.background, OptionalColour(chars->style().colors[0]));
        const auto program = c.picture->program(c.indexes);
        ASSERT_TRUE(program) << engine_error_display(program.error());

        Emu6502 emu = emu_new(VideoStandard::pal);
        emu_load_prg(emu, program->prg);
        for (int i = 0; i < 1000000 && !emu_is_idle(emu); ++i) emu_step(emu);
        ASSERT_TRUE(emu_is_idle(emu));
        EXPECT_EQ(emu.pc, main_address(*program));
        std::string why;
        const auto screen = testing::render_vic_char_screen(testing::vic_memory_of(emu), &why);
        ASSERT_TRUE(screen) << why;

        const IndexImage shown = chars_shown_pixels(*chars, c.indexes);
        const std::size_t across = mode == Mode::mcchars ? 2 : 1;
        const std::size_t columns = shown.w * across / 8;
        const std::size_t rows = shown.h / 8;
        const std::size_t left = (40 - columns) / 2 * 8;
        const std::size_t top = (25 - rows) / 2 * 8;
        const std::uint8_t background = chars->style().colors[0];
        EXPECT_EQ(screen->border, background);
        std::size_t wrong = 0;
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 0; x < 320; ++x) {
                const bool inside = x >= left && x < left + columns * 8 && y >= top && y < top + rows * 8;
                const std::uint8_t expected = inside ? shown.at((x - left) / across, y - top) : background;
                wrong += screen->pixels.at(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(CharsProgram, ConversionSameWithOneThreadAndMany) {
    for (const Mode mode : kCharModes) {
        SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(mode)]));
        Settings s = chars_settings(mode);
#if !VARDELLO_SANITIZED
        s.w /= 2;
        s.h = 96;
#endif
        s.chars.limit = 40; // the fitting has work to do
        s = normalize_settings(s).get();
        const Conversion one = parallel::with_threads(1, [&] { return convert(s, rose()); });
        const Conversion many = parallel::with_threads(8, [&] { return convert(s, rose()); });
        EXPECT_EQ(one.indexes, many.indexes);
        const auto* a = one.picture->as_any<CharsPicture>();
        const auto* b = many.picture->as_any<CharsPicture>();
        EXPECT_EQ(a->style(), b->style());
        EXPECT_EQ(a->changed(), b->changed());
        EXPECT_FALSE(a->changed().empty());
        // The fitted picture keeps to the limit.
        const RenderedPicture r = one.picture->render(one.indexes);
        EXPECT_LE(r.report["glyphs"].get<std::size_t>(), 40u);
    }
}

// Every dither method gives a picture whose cells keep to the mode's rules (no cell needs the
// fallback recolouring) and whose charset keeps to the limit.
TEST(CharsProgram, EveryDitherKeepsToTheCellRules) {
    for (const Mode mode : kCharModes) {
        for (std::size_t d = 0; d < kDitherMethodKeys.size(); ++d) {
            SCOPED_TRACE(fmt::format("{} {}", kModeKeys[static_cast<std::size_t>(mode)], kDitherMethodKeys[d]));
            Settings s = settings_default();
            s.format = mode;
#if VARDELLO_SANITIZED
            s.w = mode == Mode::mcchars ? 24 : 48;
            s.h = 32;
#else
            s.w = mode == Mode::mcchars ? 48 : 96;
            s.h = 64;
#endif
            s.dither.method = static_cast<DitherMethod>(d);
            s.chars.limit = 30;
            s = normalize_settings(s).get();
            const Conversion c = convert(s, rose());
            const auto* chars = c.picture->as_any<CharsPicture>();
            const CharLayout layout = chars_build_charset(chars->style(), c.palette, c.indexes);
            EXPECT_EQ(std::count(layout.fallback.begin(), layout.fallback.end(), 1), 0);
            EXPECT_TRUE(chars->warnings().empty());
            EXPECT_LE(chars_glyph_table(chars->style(), layout.cells).glyphs.size(), 30u);
        }
    }
}

TEST(CharsProgram, SettingsThatShapeTheConversion) {
    // Without reduce nothing is fitted, so no cell is listed as changed.
    Settings loose = chars_settings(Mode::hireschars);
    loose.chars.reduce = false;
    loose.chars.limit = 2;
    const Conversion unfitted = convert(normalize_settings(loose).get(), rose());
    EXPECT_TRUE(unfitted.picture->as_any<CharsPicture>()->changed().empty());

    // A limit of 10 under 20 reserved characters leaves room for the blank glyph alone.
    Settings tight = chars_settings(Mode::hireschars);
    tight.chars.limit = 10;
    tight.chars.reserved = 20;
    const Conversion blank = convert(normalize_settings(tight).get(), rose());
    const auto* chars = blank.picture->as_any<CharsPicture>();
    EXPECT_EQ(chars->limits(), (CharsLimits{256, 20, 21}));
    EXPECT_EQ(blank.indexes, IndexImage(blank.indexes.w, blank.indexes.h, chars->style().colors[0]));

    // The majority filter maps pixels to their nearest colour: the dither method makes no difference.
    for (const Mode mode : kCharModes) {
        SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(mode)]));
        // The majority vote costs much at full size: a small picture takes the same road.
        Settings s = chars_settings(mode);
        s.w = mode == Mode::mcchars ? 48 : 96;
        s.h = 64;
        s.frame.filter = Filter::majority;
        s.dither.method = DitherMethod::bayer4;
        const Conversion ordered = convert(normalize_settings(s).get(), rose());
        s.dither.method = DitherMethod::floyd;
        const Conversion diffused = convert(normalize_settings(s).get(), rose());
        EXPECT_EQ(ordered.indexes, diffused.indexes);
        EXPECT_FALSE(ordered.edges.has_value());
    }
}

} // namespace
} // namespace vardello
