#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "export/picture_data.hpp"
#include "logo/picture.hpp"
#include "pipeline/prepared_source.hpp"
#include "prg/emu.hpp"
#include "settings/normalize.hpp"
#include "vic_char_screen.hpp"

namespace vardello {
namespace {

// A ring drawn opaque on a transparent canvas, the rest of the canvas a colour the alpha hides.
DecodedPicture transparent_ring(std::uint32_t w, std::uint32_t h) {
    return testing::decoded_from(w, h, [&](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
        const double dx = (x + 0.5) / w - 0.5;
        const double dy = ((y + 0.5) / h - 0.5) * h / w;
        const double r = std::sqrt(dx * dx + dy * dy);
        const bool ring = r > 0.08 && r < 0.14;
        return {200, static_cast<std::uint8_t>(x % 256), 40, static_cast<std::uint8_t>(ring ? 255 : 0)};
    });
}

Settings logo_settings(EcmMode mode, double rotate) {
    Settings s = settings_default();
    s.format = Mode::ecm;
    s.w = 160;
    s.h = 64;
    s.ecm.mode = mode;
    s.frame.rotate = rotate;
    return normalize_settings(s).get();
}

// Through the whole conversion: the transparent logo is read by its alpha, its ring is letter
// and its canvas not, and the data and the viewer come out of the conversion's picture.
TEST(EcmLogo, TransparentLogoThroughTheConversion) {
    // Ten source pixels a working pixel: the prepared source is reduced by 2.
    const DecodedPicture source = transparent_ring(1600, 640);
    for (const auto& [mode, rotate] : {std::pair{EcmMode::ecm, 0.0}, std::pair{EcmMode::charset, 30.0}}) {
        SCOPED_TRACE(rotate);
        const Settings s = logo_settings(mode, rotate);
        const PreparedSource prepared = prepare_source(source, normalize_settings(s), std::nullopt);
        const Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
        ASSERT_TRUE(c) << engine_error_display(c.error());
        ASSERT_TRUE(c->picture);
        const auto* logo = c->picture->as_any<EcmPicture>();
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->shape(), EcmShape::alpha);
        EXPECT_TRUE(logo->warnings().empty());
        const RenderedPicture shown = c->picture->render(c->indexes);
        EXPECT_EQ(shown.report["shape"], "alpha");
        // The centre and the corners are canvas; the ring crosses the middle row on both sides
        // (turned, the frame fills the larger turned box, so the ring shows larger).
        EXPECT_EQ(c->indexes.at(80, 32), 0);
        EXPECT_EQ(c->indexes.at(0, 0), 0);
        EXPECT_EQ(c->indexes.at(159, 63), 0);
        const auto row = c->indexes.pixels.begin() + 32 * 160;
        EXPECT_GT(std::count(row, row + 80, 1), 6);
        EXPECT_GT(std::count(row + 80, row + 160, 1), 6);
        if (rotate == 0.0) {
            EXPECT_EQ(c->indexes.at(80, 32 - 17), 1);
        }

        const auto data = c->picture->data(c->indexes);
        ASSERT_TRUE(data) << engine_error_display(data.error());
        EXPECT_EQ(data->size(), (mode == EcmMode::ecm ? 512u : 2048u) + 20u * 8u);
        const auto program = c->picture->program(c->indexes);
        ASSERT_TRUE(program) << engine_error_display(program.error());
        Emu6502 emu = emu_new(VideoStandard::pal);
        emu_load_prg(emu, program->prg);
        for (int i = 0; i < 2000000 && !emu_is_idle(emu); ++i) emu_step(emu);
        ASSERT_TRUE(emu_is_idle(emu));
        const auto screen = testing::render_vic_char_screen(testing::vic_memory_of(emu));
        ASSERT_TRUE(screen);
        for (std::size_t y = 0; y < 64; ++y)
            for (std::size_t x = 0; x < 160; ++x)
                ASSERT_EQ(screen->pixels.at(80 + x, 64 + y), c->indexes.at(x, y)) << x << "," << y;
    }
}

} // namespace
} // namespace vardello
