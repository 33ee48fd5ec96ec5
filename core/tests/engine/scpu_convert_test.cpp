// SuperCPU multicolor conversion end to end: a photograph through the conversion entry, its
// picture object's render, data and program.

#include <cstddef>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "pipeline/prepared_source.hpp"
#include "scpu/layers.hpp"
#include "scpu/picture.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// One conversion of the test below. Its four fields are copied onto the default settings before
// normalising, so whatever a row leaves out stays at its default.
struct ScpuSetting {
    Quality quality;
    DitherMethod method;
    Vic vic;
    Filter filter;
};

#if VARDELLO_SANITIZED
constexpr ScpuSetting kScpuSettings[] = {{Quality::fast, DitherMethod::pair2, Vic::c64, Filter::lanczos},
                                 {Quality::fast, DitherMethod::floyd, Vic::c64c, Filter::majority}};
#else
// A chosen set, not the full product: between them the six rows take both qualities, both chips,
// both filters and four dither methods. A new row costs one more full conversion.
constexpr ScpuSetting kScpuSettings[] = {{Quality::fast, DitherMethod::pair2, Vic::c64, Filter::lanczos},
                                 {Quality::best, DitherMethod::pair2, Vic::c64c, Filter::lanczos},
                                 {Quality::fast, DitherMethod::bayer4, Vic::c64c, Filter::lanczos},
                                 {Quality::best, DitherMethod::floyd, Vic::c64, Filter::lanczos},
                                 {Quality::fast, DitherMethod::floyd, Vic::c64c, Filter::majority},
                                 {Quality::best, DitherMethod::none, Vic::c64, Filter::majority}};
#endif

// Every conversion shows as solved: no unshown pixel, no clash cell; its data holds the layers
// the picture encodes to and its program carries them.
TEST(ScpuConvert, PhotographsShowAsSolved) {
    const DecodedPicture rose = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    for (const ScpuSetting& setting : kScpuSettings) {
        SCOPED_TRACE(fmt::format("{} {} {} {}", kQualityKeys[static_cast<std::size_t>(setting.quality)],
                                 kDitherMethodKeys[static_cast<std::size_t>(setting.method)],
                                 kVicKeys[static_cast<std::size_t>(setting.vic)],
                                 static_cast<int>(setting.filter)));
        Settings s = settings_default();
        s.format = Mode::koalascpu;
        s.quality = setting.quality;
        s.dither.method = setting.method;
        s.scpu.vic = setting.vic;
        s.frame.filter = setting.filter;
        s = normalize_settings(s).get();
        const PreparedSource prepared = prepare_source(rose, normalize_settings(s), std::nullopt);
        const Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
        ASSERT_TRUE(c) << engine_error_display(c.error());
        // The null check turns a conversion without a picture object into a failed assertion
        // instead of a null dereference.
        const auto* scpu = c->picture ? c->picture->as_any<ScpuPicture>() : nullptr;
        ASSERT_NE(scpu, nullptr);
        EXPECT_EQ(c->indexes.w, 160u);
        EXPECT_EQ(c->indexes.h, 200u);
        // There is no single background colour to report, since the data carries one background
        // per cell and pixel line.
        EXPECT_FALSE(c->background.has_value());
        const RenderedPicture shown = c->picture->render(c->indexes);
        EXPECT_EQ(shown.report.at("unshown"), 0);
        EXPECT_TRUE(shown.clash.empty());
        EXPECT_EQ(shown.picture, c->indexes);

        const auto data = c->picture->data(c->indexes);
        ASSERT_TRUE(data);
        const auto layers = decode_scpu_data(*data);
        ASSERT_TRUE(layers);
        // Round trip: the bytes are decoded to layers and drawn for the same chip the conversion
        // was solved for, and must give back the solved pixels.
        EXPECT_EQ(scpu_render_shown(*layers, setting.vic), c->indexes.pixels);
        const auto program = c->picture->program(c->indexes);
        ASSERT_TRUE(program) << engine_error_display(program.error());
        // The .prg loads the bitmap at $2000 and cell 1's backgrounds at $4000.
        ASSERT_GT(program->prg.size(), 2u + 0x4000 - 0x0801 + 200);
        // A .prg begins with a two-byte load address, here $0801, so address A sits at file offset
        // A - 0x0801 + 2; $2000 is at 6145. The stride of 97 is 12 × 8 + 1, so successive samples
        // move on one byte row within the 8-byte cells.
        for (std::size_t i = 0; i < 8000; i += 97) EXPECT_EQ(program->prg[2 + 0x2000 - 0x0801 + i], (*data)[i]);
        for (std::size_t y = 0; y < 200; ++y)
            EXPECT_EQ(program->prg[2 + 0x4000 - 0x0801 + y], (*data)[10000 + 40 * y + 1]);
    }
}

} // namespace
} // namespace vardello
