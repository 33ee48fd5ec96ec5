// AFLI and FLI conversion end to end: a photograph through the conversion entry, its picture
// object's render, data and files.

#include <cstdint>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "export/fli_files.hpp"
#include "export/targets.hpp"
#include "fli/file_formats.hpp"
#include "fli/picture.hpp"
#include "pipeline/prepared_source.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Converts one photograph to AFLI and FLI at several qualities and dithers, and checks that each
// result can be shown and saved as it was solved. Settings are built and normalized first, then
// convert prepares the shared photograph with them and gives a Conversion. Its picture object must
// render the solved indexes unchanged, and the FLI files on its export list must read back to what
// the raw data decodes to. The thread tests convert with the same settings on one thread and on
// eight and compare pixels and background.
Settings fli_settings(Mode mode, Quality quality, DitherMethod method) {
    Settings s = settings_default();
    s.format = mode;
    s.w = mode == Mode::afli ? 296 : 148;
    s.h = 200;
    s.quality = quality;
    s.dither.method = method;
    return normalize_settings(s).get();
}

// The function-local static decodes the photograph on the first call, and later conversions share
// it by reference.
const DecodedPicture& fli_rose() {
    static const DecodedPicture photo = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    return photo;
}

// The settings arrive already unwrapped by get(), so they are normalized again to give
// prepare_source and convert_picture the normalized form. A failed conversion throws with the
// engine's message, which ends the calling test instead of handing it an empty result.
Conversion convert(const Settings& s) {
    const PreparedSource prepared = prepare_source(fli_rose(), normalize_settings(s), std::nullopt);
    Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
    if (!c) throw std::runtime_error(engine_error_display(c.error()));
    return std::move(*c);
}

struct Setting {
    Quality quality;
    DitherMethod method;
};

// The sanitized build converts the same picture (FLI pictures have one size) at fewer settings;
// the refinement's own tests run its paths there on small pictures.
#if VARDELLO_SANITIZED
constexpr Setting kSettings[] = {{Quality::fast, DitherMethod::pair2}, {Quality::fast, DitherMethod::floyd}};
#else
// Four dithers at two qualities make eight conversions for a mode, sixteen over the two tests that
// use the table.
constexpr Setting kSettings[] = {{Quality::fast, DitherMethod::pair2}, {Quality::best, DitherMethod::pair2},
                                 {Quality::fast, DitherMethod::bayer4}, {Quality::best, DitherMethod::bayer4},
                                 {Quality::fast, DitherMethod::floyd},  {Quality::best, DitherMethod::floyd},
                                 {Quality::fast, DitherMethod::none},   {Quality::best, DitherMethod::none}};
#endif

// Every conversion shows as solved: its picture object renders it with no unshown pixel and no
// clash cell, and its FLI files read back to the same data.
void expect_shown_as_solved(Mode mode) {
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(fmt::format("{} {} {}", kModeKeys[static_cast<std::size_t>(mode)],
                                 kQualityKeys[static_cast<std::size_t>(setting.quality)],
                                 kDitherMethodKeys[static_cast<std::size_t>(setting.method)]));
        const Conversion c = convert(fli_settings(mode, setting.quality, setting.method));
        // A conversion without a picture object gives nullptr here, so the assertion below leaves
        // the helper before fli is used.
        const auto* fli = c.picture ? c.picture->as_any<FliPicture>() : nullptr;
        ASSERT_NE(fli, nullptr);
        EXPECT_EQ(c.indexes.w, mode == Mode::afli ? 296u : 148u);
        EXPECT_EQ(c.indexes.h, 200u);
        // FLI has one background colour for the picture and AFLI has none. The next check compares
        // the two optionals, so for AFLI both must be empty.
        EXPECT_EQ(c.background.has_value(), mode == Mode::fli);
        EXPECT_EQ(fli->background(), c.background);
        const RenderedPicture shown = c.picture->render(c.indexes);
        EXPECT_EQ(shown.report.at("unshown"), 0);
        EXPECT_TRUE(shown.clash.empty());
        EXPECT_EQ(shown.picture, c.indexes);

        const auto data = c.picture->data(c.indexes);
        ASSERT_TRUE(data);
        std::size_t files = 0;
        // The list also offers targets that aren't FLI files; an id that is no FLI format's key is
        // passed over.
        for (const ExportTarget& target : list_export_targets(c, c.indexes)) {
            const FliFileFormat* format = fli_file_format_by_key(target.id);
            if (format == nullptr) continue;
            ++files;
            const auto bytes = export_fli_file(c, c.indexes, *format);
            ASSERT_TRUE(bytes) << target.id;
            const auto back = read_fli_file(*format, *bytes);
            ASSERT_TRUE(back);
            // The raw data is decoded as the file's own kind, so both sides of the comparison have
            // the same layout.
            const auto expected = decode_fli_data(*data, format->kind);
            ASSERT_TRUE(expected);
            // FLI Designer files keep no per-line backgrounds.
            EXPECT_EQ(back->pixel_bits, expected->pixel_bits) << target.id;
            EXPECT_EQ(back->screens, expected->screens) << target.id;
            EXPECT_EQ(back->colour_ram, expected->colour_ram) << target.id;
        }
        // Without this count, a list that offered no FLI file would skip the loop's checks and
        // still pass.
        EXPECT_GE(files, 1u);
    }
}

TEST(FliConvert, AfliPhotographsShowAsSolved) { expect_shown_as_solved(Mode::afli); }
TEST(FliConvert, FliPhotographsShowAsSolved) { expect_shown_as_solved(Mode::fli); }

// The result doesn't depend on the number of worker threads.
void expect_same_on_one_thread_and_many(Mode mode, DitherMethod method) {
#if VARDELLO_SANITIZED
    const Quality quality = Quality::fast;
#else
    const Quality quality = Quality::best;
#endif
    const Settings s = fli_settings(mode, quality, method);
    // Each run converts from the start inside with_threads, so preparing the source is covered as
    // well as solving.
    auto run = [&](std::size_t threads) {
        return parallel::with_threads(threads, [&] {
            const Conversion c = convert(s);
            return std::make_tuple(c.indexes, c.background);
        });
    };
    EXPECT_EQ(run(1), run(8));
}

TEST(FliConvert, AfliSameOnOneThreadAndMany) {
    expect_same_on_one_thread_and_many(Mode::afli, DitherMethod::floyd);
#if !VARDELLO_SANITIZED
    expect_same_on_one_thread_and_many(Mode::afli, DitherMethod::bayer4);
#endif
}

TEST(FliConvert, FliSameOnOneThreadAndMany) {
    expect_same_on_one_thread_and_many(Mode::fli, DitherMethod::floyd);
#if !VARDELLO_SANITIZED
    expect_same_on_one_thread_and_many(Mode::fli, DitherMethod::bayer4);
#endif
}

} // namespace
} // namespace vardello
