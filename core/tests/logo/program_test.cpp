/*
 * Runs the 6502 program that EcmPicture::program builds in an emulator and compares the 320 × 200
 * screen with the letter mask, pixel by pixel. The image `shown` feeds both sides: once as the
 * program's data, once through ecm_letter_mask as the expected pixels. The cases cover both modes,
 * reserved characters and a logo that fills the screen.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logo/glyphs.hpp"
#include "logo/picture.hpp"
#include "logo_fixtures.hpp"
#include "prg/emu.hpp"
#include "vic_char_screen.hpp"

namespace vardello {
namespace {

using testing::mask_of;
using testing::pattern;

// The logo's program, run until it idles in `main`, draws the letter mask in colour 1 on ink 0
// where a VIC-II reading the machine's memory puts it; every other cell is the full glyph.
TEST(EcmPictureProgram, RunsAndShowsTheLetterMask) {
    struct Case {
        EcmMode mode;
        std::uint64_t reserved;
        std::size_t columns, rows;
    };
    const Case cases[] = {{EcmMode::ecm, 0, 7, 3}, {EcmMode::ecm, 20, 40, 25}, {EcmMode::charset, 100, 13, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        std::vector<std::uint64_t> cells;
        // Taking i % 31 leaves at most 31 patterns, so with blank and full no case needs more than
        // 33 glyphs: after 20 reserved ones that is 53 of ECM's 64.
        for (std::size_t i = 0; i < c.columns * c.rows; ++i)
            cells.push_back(i % 5 == 0 ? kBlankGlyph : i % 7 == 0 ? kFullGlyph : pattern(i % 31 * 0x0102040811ull));
        IndexImage shown = mask_of(c.columns, c.rows, cells);
        shown.at(3, 3) = 7; // a hand edit in any colour is letter
        Ecm ecm;
        ecm.mode = c.mode;
        ecm.reserved = c.reserved;
        const EcmPicture picture(shown, {}, {}, ecm_limits(ecm), EcmShape::dark);
        const auto program = picture.program(shown);
        ASSERT_TRUE(program) << engine_error_display(program.error());

        Emu6502 emu = emu_new(VideoStandard::ntsc);
        emu_load_prg(emu, program->prg);
        // The bound on steps makes a program that never idles fail the next assertion instead of
        // hanging the test.
        for (int i = 0; i < 2000000 && !emu_is_idle(emu); ++i) emu_step(emu);
        ASSERT_TRUE(emu_is_idle(emu));
        std::string why;
        const auto screen = testing::render_vic_char_screen(testing::vic_memory_of(emu), &why);
        ASSERT_TRUE(screen) << why;
        EXPECT_EQ(screen->border, 0);
        EXPECT_EQ(emu.vic[0x11] & 0x40, c.mode == EcmMode::ecm ? 0x40 : 0);
        const IndexImage mask = ecm_letter_mask(shown);
        // Halving before multiplying keeps the logo on whole cells: 7 columns leave 33, so it
        // starts at cell 16, pixel 128.
        const std::size_t left = (40 - c.columns) / 2 * 8;
        const std::size_t top = (25 - c.rows) / 2 * 8;
        std::size_t wrong = 0;
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 0; x < 320; ++x) {
                const bool inside = x >= left && x < left + mask.w && y >= top && y < top + mask.h;
                const std::uint8_t expected = inside ? mask.at(x - left, y - top) : 0;
                if (screen->pixels.at(x, y) != expected) ++wrong;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
} // namespace vardello
