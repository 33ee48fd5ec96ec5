/*
 * Checks that hires and koala conversions become C64 programs that run, and picture files that
 * read back as the encoder's picture. A conversion made from a fixture or a photograph is turned
 * into a program, loaded into the emulator and stepped until it idles, where the program counter
 * must stand at the label main. The encoder runs separately on the same indexes, and its data and
 * shown picture are what the colour memory, the files and the PNG are compared with. The last test
 * covers a painted picture of the wrong size.
 */
#include <cstdint>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "bitmap/codec.hpp"
#include "bitmap/files.hpp"
#include "bitmap_fixtures.hpp"
#include "colour/palette.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "export/png_export.hpp"
#include "export/png_read.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/prepared_source.hpp"
#include "plain_conversion.hpp"
#include "prg/emu.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// A conversion of the plain bitmap mode without a solved background, `bg` the settings' own.
Conversion conversion_of(Mode mode, const IndexImage& picture, OptionalColour bg = std::nullopt) {
    Settings s;
    s.format = mode;
    s.cells.bg = bg;
    return testing::plain_conversion(s, picture);
}

// Looks the label up in the program's first code segment only; a name missing there throws from
// at(), which fails the test.
std::uint16_t label_address(const C64Program& program, const std::string& name) {
    for (const ProgramSegment& s : program.segments)
        if (const auto* code = std::get_if<CodeBody>(&s.body)) return static_cast<std::uint16_t>(code->code.labels.at(name));
    throw std::runtime_error("no code segment");
}

// Runs the program from its SYS line until it idles in its main loop.
Emu6502 run_to_main(const C64Program& program) {
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu_load_prg(emu, program.prg);
    // The cap of a million steps ends the loop for a program that never idles, so callers must
    // check emu_is_idle before they read the state.
    for (int i = 0; i < 1000000 && !emu_is_idle(emu); ++i) emu_step(emu);
    return emu;
}

TEST(BitmapProgram, HiresAndKoalaViewersRunToTheirMainLoop) {
    for (const bool multicolor : {false, true}) {
        SCOPED_TRACE(multicolor ? "koala" : "hires");
        // A koala conversion without a background takes the settings' one for the encoder.
        const Conversion c = multicolor ? conversion_of(Mode::koala, testing::koala_fixture(0), 2)
                                        : conversion_of(Mode::hires, testing::hires_fixture());
        const auto program = c.picture->program(c.indexes);
        ASSERT_TRUE(program) << engine_error_display(program.error());
        ASSERT_GE(program->prg.size(), 2u);
        // A PRG file opens with its load address, low byte first: 0x01, 0x08 is $0801, the start
        // of BASIC memory.
        EXPECT_EQ(program->prg[0], 0x01);
        EXPECT_EQ(program->prg[1], 0x08);
        const Emu6502 emu = run_to_main(*program);
        ASSERT_TRUE(emu_is_idle(emu));
        EXPECT_EQ(emu.pc, label_address(*program, "main"));

        const EncodedBitmap e = multicolor ? encode_koala_bitmap(c.indexes, 2, std::nullopt, c.palette)
                                           : encode_hires_bitmap(c.indexes, c.palette);
        // Colour registers hold four bits, so the upper ones are masked off. The koala case
        // expects the settings' 2 for both background and border.
        EXPECT_EQ(emu.vic[0x21] & 15, multicolor ? 2 : 0);
        EXPECT_EQ(emu.vic[0x20] & 15, multicolor ? 2 : 0);
        EXPECT_EQ(emu.vic[0x11], 0x3B);
        EXPECT_EQ(emu.vic[0x16] & 0x10, multicolor ? 0x10 : 0);
        if (multicolor) {
            bool colours = true;
            // Colour RAM sits at $D800, offset 0x800 in the I/O area, and in Koala data it follows
            // 8000 bitmap and 1000 screen bytes, hence 9000. It is four bits wide as well.
            for (std::size_t i = 0; i < 1000; ++i) colours = colours && (emu.io[0x800 + i] & 15) == e.data[9000 + i];
            EXPECT_TRUE(colours);
        }
    }
}

// A photograph converted in the mode: its viewer builds and runs to its main loop, every picture
// file of the mode holds what the C64 shows, and its PNG reads back.
TEST(BitmapProgram, ConvertedPhotographs) {
    const DecodedPicture photo = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    for (const Mode mode : {Mode::hires, Mode::koala}) {
        SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(mode)]));
        Settings s = settings_default();
        s.format = mode;
        s.w = mode_info(mode).w;
        s.h = mode_info(mode).h;
        s = normalize_settings(s).get();
        const PreparedSource prepared = prepare_source(photo, normalize_settings(s), std::nullopt);
        const Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
        ASSERT_TRUE(c) << engine_error_display(c.error());

        const auto program = c->picture->program(c->indexes);
        ASSERT_TRUE(program) << engine_error_display(program.error());
        const Emu6502 emu = run_to_main(*program);
        ASSERT_TRUE(emu_is_idle(emu));
        EXPECT_EQ(emu.pc, label_address(*program, "main"));

        const bool multicolor = mode == Mode::koala;
        const EncodedBitmap e = multicolor ? encode_koala_bitmap(c->indexes, c->background, s.cells.reserve, c->palette)
                                           : encode_hires_bitmap(c->indexes, c->palette);
        for (const BitmapFileFormat& f : bitmap_file_formats()) {
            if (f.multicolor != multicolor) continue;
            const auto file = multicolor ? write_multicolor_bitmap_file(f, e, 0) : write_hires_bitmap_file(f, e.data, 0);
            // Identification must give back this very table entry, as addresses are compared, so a
            // file taken for another format fails here.
            const BitmapFileFormat* found = identify_bitmap_file(file, f.extensions.front());
            ASSERT_EQ(found, &f);
            EXPECT_EQ(read_bitmap_file(f, file).picture, e.shown);
        }
        const auto png = export_png(*c, c->indexes, true, {});
        ASSERT_TRUE(png);
        const auto back = read_png(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->picture, e.shown);
        EXPECT_EQ(back->format, mode);
    }
}

TEST(BitmapProgram, Refusals) {
    const Conversion c = conversion_of(Mode::hires, testing::hires_fixture());
    // Two columns short is enough to be refused, and the message names both sizes.
    EXPECT_EQ(engine_error_display(c.picture->program(IndexImage(318, 200)).error()),
              "the painted picture is 318 \u00d7 200, the conversion 320 \u00d7 200");
}

} // namespace
} // namespace vardello
