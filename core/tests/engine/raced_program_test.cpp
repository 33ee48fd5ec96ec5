// The raced modes end to end: a photograph converted in each mode and clock gives its viewer
// program through its picture object, whose picture data reads back as the picture the
// viewer shows, and which runs in the emulator (at 1 MHz) to its wrong-speed message.

#include <cstdint>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "pipeline/prepared_source.hpp"
#include "prg/emu.hpp"
#include "raced/mixed_bands.hpp"
#include "raced/program.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

TEST(RacedProgram, ConvertedPhotographsGiveTheirViewers) {
    const DecodedPicture photo = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    struct Case {
        Mode mode;
        Clock clock;
        bool run; // from the SYS line in the emulator
    };
    const Case cases[] = {
        {Mode::hires16, Clock::mhz64, true},  {Mode::mixed, Clock::mhz64, false},
        {Mode::mixed, Clock::mhz48, false},   {Mode::chunky160, Clock::mhz64, false},
        {Mode::chunky160, Clock::mhz48, false}, {Mode::chunky80, Clock::mhz64, false},
        {Mode::chunky80, Clock::mhz48, false},  {Mode::hires240, Clock::mhz48, true},
    };
    for (const Case& c : cases) {
#if defined(VARDELLO_SANITIZED)
        // Three of the conversions here; the plain build converts them all.
        const bool kept = (c.mode == Mode::mixed && c.clock == Clock::mhz48) ||
                          (c.mode == Mode::chunky80 && c.clock == Clock::mhz64) || c.mode == Mode::hires240;
        if (!kept) continue;
#endif
        SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(c.mode)]) + (c.clock == Clock::mhz48 ? " 48" : " 64"));
        Settings s = settings_default();
        s.format = c.mode;
        s.clock = c.clock;
        s.w = mode_info(c.mode).w;
        s.h = mode_info(c.mode).h;
        s = normalize_settings(s).get();
        ASSERT_EQ(s.clock, c.clock);
        const PreparedSource prepared = prepare_source(photo, normalize_settings(s), std::nullopt);
        const Result<Conversion> conversion = convert_picture(normalize_settings(s), &prepared);
        ASSERT_TRUE(conversion) << engine_error_display(conversion.error());

        const auto program = conversion->picture->program(conversion->indexes);
        ASSERT_TRUE(program) << engine_error_display(program.error());
        const RacedViewerInput input = raced_viewer_input(conversion->settings, conversion->indexes);
        ASSERT_EQ(input.clock, c.clock);
        ASSERT_EQ(program->segments.size(), 3u);
        const auto* data = std::get_if<DataBody>(&program->segments[2].body);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(read_mixed_data(data->bytes, input.picture.h, input.layout, input.picture.w, c.clock == Clock::mhz48),
                  input.picture);

#if defined(VARDELLO_SANITIZED)
        continue; // the raced viewers' own tests run a program from its SYS line in this build too
#endif
        if (!c.run) continue;
        Emu6502 emu = emu_new(VideoStandard::ntsc);
        emu_load_prg(emu, program->prg);
        EXPECT_EQ(emu.pc, 2064);
        for (int steps = 0; !emu_is_idle(emu) && steps < 5'000'000; ++steps) emu_step(emu);
        ASSERT_TRUE(emu_is_idle(emu));
        EXPECT_EQ(emu.ram[0x0346], 2);
        EXPECT_EQ(emu.ram[0x0451], c.clock == Clock::mhz48 ? 52 : 14); // "4", "N"
    }
}

} // namespace
} // namespace vardello
