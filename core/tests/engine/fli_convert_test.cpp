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

Settings fli_settings(Mode mode, Quality quality, DitherMethod method) {
    Settings s = settings_default();
    s.format = mode;
    s.w = mode == Mode::afli ? 296 : 148;
    s.h = 200;
    s.quality = quality;
    s.dither.method = method;
    return normalize_settings(s);
}

const DecodedPicture& rose() {
    static const DecodedPicture photo = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    return photo;
}

Conversion convert(const Settings& s) {
    const PreparedSource prepared = prepare_source(rose(), s, std::nullopt);
    Result<Conversion> c = convert_picture(s, &prepared);
    if (!c) throw std::runtime_error(engine_error_display(c.error()));
    return std::move(*c);
}

struct Setting {
    Quality quality;
    DitherMethod method;
};

// The sanitized build converts the same picture (FLI pictures have one size) at fewer settings.
#if VARDELLO_SANITIZED
constexpr Setting kSettings[] = {{Quality::fast, DitherMethod::pair2}, {Quality::best, DitherMethod::floyd}};
#else
constexpr Setting kSettings[] = {{Quality::fast, DitherMethod::pair2}, {Quality::best, DitherMethod::pair2},
                                 {Quality::fast, DitherMethod::bayer4}, {Quality::best, DitherMethod::bayer4},
                                 {Quality::fast, DitherMethod::floyd},  {Quality::best, DitherMethod::floyd},
                                 {Quality::fast, DitherMethod::none},   {Quality::best, DitherMethod::none}};
#endif

// Every conversion shows as solved: its picture object renders it with no unshown pixel and no
// clash cell, and its FLI files read back to the same data.
TEST(FliConvert, PhotographsShowAsSolved) {
    for (const Mode mode : {Mode::afli, Mode::fli}) {
        for (const Setting& setting : kSettings) {
            SCOPED_TRACE(fmt::format("{} {} {}", kModeKeys[static_cast<std::size_t>(mode)],
                                     kQualityKeys[static_cast<std::size_t>(setting.quality)],
                                     kDitherMethodKeys[static_cast<std::size_t>(setting.method)]));
            const Conversion c = convert(fli_settings(mode, setting.quality, setting.method));
            const auto* fli = c.picture ? c.picture->as_any<FliPicture>() : nullptr;
            ASSERT_NE(fli, nullptr);
            EXPECT_EQ(c.indexes.w, mode == Mode::afli ? 296u : 148u);
            EXPECT_EQ(c.indexes.h, 200u);
            EXPECT_EQ(c.background.has_value(), mode == Mode::fli);
            EXPECT_EQ(fli->background(), c.background);
            const RenderedPicture shown = c.picture->render(c.indexes);
            EXPECT_EQ(shown.report.at("unshown"), 0);
            EXPECT_TRUE(shown.clash.empty());
            EXPECT_EQ(shown.picture, c.indexes);

            const auto data = c.picture->data(c.indexes);
            ASSERT_TRUE(data);
            std::size_t files = 0;
            for (const ExportTarget& target : list_export_targets(c, c.indexes)) {
                const FliFileFormat* format = fli_file_format_by_key(target.id);
                if (format == nullptr) continue;
                ++files;
                const auto bytes = export_fli_file(c, c.indexes, *format);
                ASSERT_TRUE(bytes) << target.id;
                const auto back = read_fli_file(*format, *bytes);
                ASSERT_TRUE(back);
                const auto expected = decode_fli_data(*data, format->kind);
                ASSERT_TRUE(expected);
                // FLI Designer files keep no per-line backgrounds.
                EXPECT_EQ(back->pixel_bits, expected->pixel_bits) << target.id;
                EXPECT_EQ(back->screens, expected->screens) << target.id;
                EXPECT_EQ(back->colour_ram, expected->colour_ram) << target.id;
            }
            EXPECT_GE(files, 1u);
        }
    }
}

// The result doesn't depend on the number of worker threads.
TEST(FliConvert, SameBytesOnOneThreadAndMany) {
#if VARDELLO_SANITIZED
    const DitherMethod methods[] = {DitherMethod::floyd};
    const Mode modes[] = {Mode::fli};
#else
    const DitherMethod methods[] = {DitherMethod::bayer4, DitherMethod::floyd};
    const Mode modes[] = {Mode::afli, Mode::fli};
#endif
    for (const Mode mode : modes)
        for (const DitherMethod method : methods) {
            const Settings s = fli_settings(mode, Quality::best, method);
            auto run = [&](std::size_t threads) {
                return parallel::with_threads(threads, [&] {
                    const Conversion c = convert(s);
                    return std::make_tuple(c.indexes, c.background);
                });
            };
            EXPECT_EQ(run(1), run(8)) << kModeKeys[static_cast<std::size_t>(mode)] << " "
                                      << kDitherMethodKeys[static_cast<std::size_t>(method)];
        }
}

} // namespace
} // namespace vardello
