// hiresfli and koalafli conversion end to end: photographs through the conversion entry, the
// picture object's render and data bytes, read back by the outside layout script.

#include <cstdint>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "external_tool.hpp"
#include "flispr/bands.hpp"
#include "flispr/picture.hpp"
#include "pipeline/prepared_source.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Converts two photographs to the FLI modes with sprites and checks the result three ways: through
// the picture object's own render, through the rule for the columns covered by the sprites, and
// through a Python script that gets the data bytes and the shown pixels. Size and mode come from
// the catalogue row, and convert takes the number of the photograph to use. The thread tests
// repeat a conversion on one thread and on eight and compare the sprite colours as well as the
// pixels and background.
Settings fli_sprites_settings(Mode mode, Quality quality, DitherMethod method) {
    Settings s = settings_default();
    s.format = mode;
    s.w = mode_info(mode).w;
    s.h = mode_info(mode).h;
    s.quality = quality;
    s.dither.method = method;
    return normalize_settings(s).get();
}

// Number 0 is the rose and every other number the wizard. Both are decoded on the first call,
// whichever is asked for.
const DecodedPicture& photo(std::size_t n) {
    static const DecodedPicture rose = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    static const DecodedPicture wizard = testing::decoded_fixture("koalaspr/wizard_100x125.ppm");
    return n == 0 ? rose : wizard;
}

// The thread tests leave the picture number out and so convert the rose.
Conversion convert(const Settings& s, std::size_t picture = 0) {
    const PreparedSource prepared = prepare_source(photo(picture), normalize_settings(s), std::nullopt);
    Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
    if (!c) throw std::runtime_error(engine_error_display(c.error()));
    return std::move(*c);
}

struct Setting {
    Quality quality;
    DitherMethod method;
    std::size_t picture;
};

#if VARDELLO_SANITIZED
constexpr Setting kSettings[] = {{Quality::fast, DitherMethod::pair2, 0}, {Quality::fast, DitherMethod::bayer4, 1}};
#else
// The photograph alternates so that every dither meets both pictures, one at each quality, and
// each picture gets two fast and two best conversions, without doubling the number of runs.
constexpr Setting kSettings[] = {{Quality::fast, DitherMethod::pair2, 0}, {Quality::best, DitherMethod::pair2, 1},
                                 {Quality::fast, DitherMethod::bayer4, 1}, {Quality::best, DitherMethod::bayer4, 0},
                                 {Quality::fast, DitherMethod::floyd, 0},  {Quality::best, DitherMethod::floyd, 1},
                                 {Quality::fast, DitherMethod::none, 1},   {Quality::best, DitherMethod::none, 0}};
#endif

// Every conversion shows as solved: the split of the picture object's render reproduces it with
// no unshown pixel and no clash cell; each bug block is one colour sprite 0 can show there; and
// the outside layout script renders the data bytes to the same picture.
void expect_shown_as_solved(Mode mode) {
    const bool koala = mode == Mode::koalafli;
    // A koalafli pixel is twice as wide on the screen as a hiresfli one, so a block one pixel wide
    // there covers the same width as two pixels here.
    const std::size_t w = koala ? 160 : 320, block = koala ? 1 : 2;
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(fmt::format("{} {} {} picture {}", kModeKeys[static_cast<std::size_t>(mode)],
                                 kQualityKeys[static_cast<std::size_t>(setting.quality)],
                                 kDitherMethodKeys[static_cast<std::size_t>(setting.method)], setting.picture));
        const Conversion c = convert(fli_sprites_settings(mode, setting.quality, setting.method), setting.picture);
        const auto* fli = c.picture ? c.picture->as_any<FliSpritesPicture>() : nullptr;
        ASSERT_NE(fli, nullptr);
        EXPECT_EQ(fli->kind(), koala ? FliSpritesKind::koala : FliSpritesKind::hires);
        // The size is asserted, not just expected, because the block check below computes pixel
        // positions from w and would read the wrong places in a picture of another size.
        ASSERT_EQ(c.indexes.w, w);
        ASSERT_EQ(c.indexes.h, 200u);
        EXPECT_EQ(c.background.has_value(), koala);
        EXPECT_EQ(fli->background(), c.background);

        const RenderedPicture shown = c.picture->render(c.indexes);
        EXPECT_EQ(shown.report.at("unshown"), 0);
        EXPECT_TRUE(shown.clash.empty());
        EXPECT_EQ(shown.picture, c.indexes);

        const BandGrid& grid = band_grid();
        std::size_t wrong_blocks = 0;
        for (std::size_t r = 0; r < kFliSpriteLinePairs; ++r)
            for (std::size_t j = 0; j < kBugBlocksPerLinePair; ++j) {
                const std::uint8_t colour = c.indexes.pixels[2 * r * w + block * j];
                // The colour must be one of the two shared ones or the own colour of the band that
                // the grid gives this pair of lines.
                bool ok = colour == fli->shared()[0] || colour == fli->shared()[1] ||
                          colour == fli->owns()[grid.bug_band[r]];
                // The other pixels of the block must match the first, on both lines.
                for (std::size_t y = 2 * r; y <= 2 * r + 1; ++y)
                    for (std::size_t x = block * j; x < block * (j + 1); ++x) ok = ok && c.indexes.pixels[y * w + x] == colour;
                // Bad blocks are counted and checked once after the loops, so a broken conversion
                // gives one failure with a total instead of one for every block.
                wrong_blocks += ok ? 0 : 1;
            }
        EXPECT_EQ(wrong_blocks, 0u);

        const auto data = c.picture->data(c.indexes);
        ASSERT_TRUE(data);
        ASSERT_EQ(data->size(), koala ? 15'343u : 14'342u);
        const std::string script = VARDELLO_TEST_DATA "/../../../bench/check_fli_sprites_layout.py";
        testing::ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        testing::write_bytes(dir.file("data.bin"), *data);
        testing::write_bytes(dir.file("shown.bin"), shown.picture.pixels);
        // The script has to exit with 0. Its log is read and printed only when it doesn't, and the
        // test needs Python at this fixed path.
        EXPECT_EQ(testing::run_in(dir, "/usr/bin/python3 " + script + " data.bin shown.bin"), 0)
            << testing::read_text(dir.file("tool.log"));
    }
}

TEST(FliSpritesConvert, HiresPhotographsShowAsSolved) { expect_shown_as_solved(Mode::hiresfli); }
TEST(FliSpritesConvert, KoalaPhotographsShowAsSolved) { expect_shown_as_solved(Mode::koalafli); }

// The result doesn't depend on the number of worker threads.
void expect_same_on_one_thread_and_many(Mode mode, DitherMethod method) {
#if VARDELLO_SANITIZED
    const Quality quality = Quality::fast;
#else
    const Quality quality = Quality::best;
#endif
    const Settings s = fli_sprites_settings(mode, quality, method);
    auto run = [&](std::size_t threads) {
        return parallel::with_threads(threads, [&] {
            const Conversion c = convert(s);
            const auto* fli = c.picture->as_any<FliSpritesPicture>();
            // The sprite colours are compared too, since two runs could choose different ones in
            // places where the pixels don't show it.
            return std::make_tuple(c.indexes, c.background, fli->owns(), fli->shared());
        });
    };
    EXPECT_EQ(run(1), run(8));
}

TEST(FliSpritesConvert, HiresSameOnOneThreadAndMany) {
    expect_same_on_one_thread_and_many(Mode::hiresfli, DitherMethod::floyd);
#if !VARDELLO_SANITIZED
    expect_same_on_one_thread_and_many(Mode::hiresfli, DitherMethod::bayer4);
#endif
}

TEST(FliSpritesConvert, KoalaSameOnOneThreadAndMany) {
    // The dithers are in the opposite order to the hires test, so the sanitized build, which runs
    // only the first of each test, still covers both.
    expect_same_on_one_thread_and_many(Mode::koalafli, DitherMethod::bayer4);
#if !VARDELLO_SANITIZED
    expect_same_on_one_thread_and_many(Mode::koalafli, DitherMethod::floyd);
#endif
}

} // namespace
} // namespace vardello
