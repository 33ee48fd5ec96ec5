// The FLI data layouts and the three FLI files against fixtures that acme lays out from the
// published memory maps, not from our encoder.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "fli/data.hpp"
#include "fli/file_formats.hpp"
#include "fli/render.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;

// The colours the fixtures lay out, as formulas acme evaluates and the test evaluates again.
std::uint8_t screen_upper(std::size_t s, std::size_t r, std::size_t c) { return (s + 3 * r + c) & 15; }
// Takes the screen 0 to 7, the cell row and the column, as screen_upper does. Both must match the
// formulas in kScreens: they are the two nibbles of the same screen byte.
std::uint8_t screen_lower(std::size_t s, std::size_t r, std::size_t c) { return (5 * s + r + 2 * c) & 15; }
std::uint8_t colour_ram_at(std::size_t i) { return (i * 7) & 15; }
// The product alone repeats after 256 bytes. Adding the page number makes the pages differ, so a
// bitmap read from the wrong page shows up.
std::uint8_t bitmap_at(std::size_t i) { return (i * 37 + (i >> 8)) & 255; }
// Backgrounds: 80 lines of 9, 80 of 6, 40 of 3, each with a high nibble the reader must drop.
// 6 and 9 tie: the lower colour wins.
constexpr std::uint8_t kFixtureBackground = 6;

// Eight screens of 1,000 cells, each filled up to 1,024 bytes, run from $4000 to $5FFF, and the
// 8,000 bitmap bytes follow at $6000. The filler isn't zero, so the test can tell whether the
// writer clears it.
constexpr const char* kScreens = R"(
!for s, 0, 7 {
    * = $4000 + $400 * s
    !for r, 0, 24 { !for c, 0, 39 { !byte (((s + 3 * r + c) & 15) << 4) | ((5 * s + r + 2 * c) & 15) } }
    !fill 24, $EE
}
* = $6000
!for i, 0, 7999 { !byte (i * 37 + (i >> 8)) & 255 }
)";

// 1,000 colours and 24 filler bytes take up $3C00 to $3FFF, right below the first screen.
constexpr const char* kColourRam = R"(
* = $3C00
!for i, 0, 999 { !byte (i * 7) & 15 }
!fill 24, $CD
)";

// The parts are added in address order, and the first one sets the load address: $3B00 for bml,
// $3C00 for fli and $4000 for afl. The "cbm" format puts that address in the file's first two
// bytes.
std::string fixture_source(std::string_view key) {
    std::string src = fmt::format("!to \"t.{}\", cbm\n", key);
    if (key == "bml") {
        // 200 background bytes and 56 filler bytes make 256, which ends right at the colour RAM at
        // $3C00.
        src += "* = $3B00\n"
               "!for y, 0, 199 { !if y < 80 { !byte $39 } else { !if y < 160 { !byte $A6 } else { !byte $F3 } } }\n"
               "!fill 56, $AB\n";
    }
    if (key != "afl") src += kColourRam;
    src += kScreens;
    // The 191 bytes after the bitmap end at $7FFE. They bring afl to 2 + 8192 + 8000 + 191 = 16385
    // bytes, while bml stops with its bitmap.
    if (key != "bml") src += "!fill 191, $77\n";
    return src;
}

// Any failure gives an empty file, which the size check in the test then stops on. ADD_FAILURE is
// used because the fatal assertions need a function without a return value.
std::vector<std::uint8_t> assemble_fixture(std::string_view key) {
    ScratchDir dir;
    if (!dir.ok()) return {};
    testing::write_text(dir.file("t.a"), fixture_source(key));
    if (testing::run_in(dir, "acme t.a") != 0) {
        ADD_FAILURE() << "acme failed: " << testing::read_text(dir.file("tool.log"));
        return {};
    }
    return testing::read_bytes(dir.file(fmt::format("t.{}", key)));
}

// The full-width picture the fixture shows, worked out from the formulas and the memory map.
std::vector<std::uint8_t> expected_picture(FliKind kind, std::uint8_t background) {
    const bool mc = kind == FliKind::multicolor_fli;
    const std::size_t w = mc ? 160 : 320;
    std::vector<std::uint8_t> out(w * 200);
    for (std::size_t y = 0; y < 200; ++y) {
        const std::size_t line = std::min<std::size_t>(y, 196);
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t c = mc ? x / 4 : x / 8;
            // A row of cells is 320 bytes and a cell 8, one for each line. For hires at x 30, y 9
            // the cell is 3 and the offset 320 + 24 + 1 = 345; the byte there is $DE, bit 1 of it
            // is set, and the pixel gets the upper colour, (1 + 3 + 3) & 15 = 7.
            const std::uint8_t byte = bitmap_at(320 * (y / 8) + 8 * c + y % 8);
            // The leftmost pixel is in the highest bits: bit 7 in hires, bits 7 and 6 in
            // multicolour.
            const std::size_t shift = mc ? 2 * (3 - x % 4) : 7 - x % 8;
            const unsigned v = (byte >> shift) & (mc ? 3u : 1u);
            const std::uint8_t upper = screen_upper(line % 8, line / 8, c);
            const std::uint8_t lower = screen_lower(line % 8, line / 8, c);
            std::uint8_t colour = 0;
            // The first three cells, 24 hires or 12 multicolour pixels, don't take their colours
            // from the screens. In hires they are colour 15 whatever the bitmap holds; in
            // multicolour a set pair gives 15 and an empty one the background.
            if (!mc) colour = x < 24 ? 15 : v ? upper : lower;
            else if (x < 12) colour = v ? 15 : background;
            else colour = std::array<std::uint8_t, 4>{background, upper, lower, colour_ram_at((y / 8) * 40 + c)}[v];
            out[y * w + x] = colour;
        }
    }
    return out;
}

TEST(FliFiles, AcmeFixturesReadAndWriteBack) {
    ASSERT_TRUE(testing::find_tool("acme")) << testing::missing_tool_text("acme", "acme");
    for (const FliFileFormat& format : fli_file_formats()) {
        SCOPED_TRACE(std::string(format.key));
        const std::vector<std::uint8_t> file = assemble_fixture(format.key);
        ASSERT_EQ(file.size(), format.size);
        // An extension that belongs to none of the formats leaves the load address and the exact
        // size to decide.
        EXPECT_EQ(identify_fli_file(file, "xyz"), &format);
        EXPECT_EQ(identify_fli_file(file, format.extension), &format);

        const auto data = read_fli_file(format, file);
        ASSERT_TRUE(data.has_value()) << engine_error_display(data.error());
        const bool mc = format.kind == FliKind::multicolor_fli;
        // The Blackmail file is the only one with backgrounds. Its 200 lines come down to one
        // colour, and the other multicolour format reads as black.
        const std::uint8_t bg = format.key == "bml" ? kFixtureBackground : 0;
        EXPECT_EQ(data->kind, format.kind);
        EXPECT_EQ(data->background, mc ? OptionalColour(bg) : std::nullopt);
        if (mc) {
            ASSERT_TRUE(data->colour_ram.has_value());
            for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ((*data->colour_ram)[i], colour_ram_at(i)) << i;
        } else {
            EXPECT_FALSE(data->colour_ram.has_value());
        }
        // The record holds a pair of colours for each of the 200 lines and 40 cells, so the eight
        // screens are already spread over the lines here, with 196 repeated to the end.
        for (std::size_t y = 0; y < 200; ++y) {
            const std::size_t line = std::min<std::size_t>(y, 196);
            for (std::size_t c = 0; c < 40; ++c) {
                const FliPair expected{screen_upper(line % 8, line / 8, c), screen_lower(line % 8, line / 8, c)};
                ASSERT_EQ(data->screens[y * 40 + c], expected) << "line " << y << " cell " << c;
            }
        }
        EXPECT_EQ(render_fli_layers(*data), expected_picture(format.kind, bg));

        // Written back: the same bytes but for the normalisations.
        std::vector<std::uint8_t> expected = file;
        // FLI Designer files start 256 bytes into the data.
        const std::size_t skip = format.key == "fli" ? 256 : 0;
        // Offsets count from the start of the plain data; the file has two bytes of load address
        // in front. In a FLI Designer file the colour RAM, at data offset 256, is therefore file
        // byte 2.
        auto at = [&](std::size_t data_offset) -> std::uint8_t& { return expected.at(data_offset + 2 - skip); };
        // In multicolour, 256 bytes of backgrounds and 1,024 of colour RAM come before the
        // screens; the hires data starts with them.
        const std::size_t screens = mc ? 1280 : 0;
        if (format.key == "bml") {
            // The single colour that was read goes back to all 200 lines, which also drops the
            // high nibbles, and the filler after them becomes zero.
            for (std::size_t i = 0; i < 200; ++i) at(i) = bg;
            for (std::size_t i = 200; i < 256; ++i) at(i) = 0;
        }
        if (mc)
            for (std::size_t i = 1256; i < 1280; ++i) at(i) = 0;
        for (std::size_t s = 0; s < 8; ++s) {
            for (std::size_t i = 1000; i < 1024; ++i) at(screens + 1024 * s + i) = 0;
            if (s >= 5)
                for (std::size_t c = 0; c < 40; ++c) at(screens + 1024 * s + 960 + c) = at(screens + 1024 * 4 + 960 + c);
        }
        // The 191 bytes after the bitmap aren't picture data and come back as zero; a Blackmail
        // file has none.
        if (format.key != "bml")
            for (std::size_t i = format.size - 191; i < format.size; ++i) expected[i] = 0;
        const std::vector<std::uint8_t> written = write_fli_file(format, *data);
        EXPECT_EQ(written, expected);
        // And the written file reads back to the same record.
        EXPECT_EQ(read_fli_file(format, written), data);
    }
}

TEST(FliFiles, Identification) {
    auto file = [](std::size_t size, std::uint16_t load) {
        // Apart from the load address, low byte first, the contents are one repeated value, so
        // size, address and extension are what identification can go by.
        std::vector<std::uint8_t> bytes(size, 0x5A);
        bytes[0] = load & 0xFF;
        bytes[1] = load >> 8;
        return bytes;
    };
    auto key = [](const FliFileFormat* f) { return f ? std::string(f->key) : std::string("none"); };
    struct Case {
        std::size_t size;
        std::uint16_t load;
        const char* ext;
        const char* expected;
    };
    // A format's own extension allows a range of sizes, from the end of the bitmap to 256 bytes
    // over the usual size: 17218 to 17665 for fli, 17474 to 17730 for bml and 16194 to 16641 for
    // afl. With another extension the size must be exact, and a wrong load address rules the
    // format out in either case.
    const Case cases[] = {
        {17409, 0x3C00, "fli", "fli"},  {17409, 0x3C00, "prg", "fli"},  {17409, 0x3C00, "", "fli"},
        {17300, 0x3C00, "fli", "fli"},  {17300, 0x3C00, "bml", "none"}, {17665, 0x3C00, "fli", "fli"},
        {17665, 0x3C00, "prg", "none"}, {17218, 0x3C00, "fli", "fli"},  {17217, 0x3C00, "fli", "none"},
        {17666, 0x3C00, "fli", "none"}, {17474, 0x3B00, "prg", "bml"},  {17500, 0x3B00, "bml", "bml"},
        {17500, 0x3B00, "fli", "none"}, {17730, 0x3B00, "bml", "bml"},  {17731, 0x3B00, "bml", "none"},
        {17400, 0x3B00, "bml", "none"}, {17473, 0x3B00, "bml", "none"}, {16385, 0x4000, "prg", "afl"},
        {16194, 0x4000, "afl", "afl"},  {16194, 0x4000, "prg", "none"}, {16193, 0x4000, "afl", "none"},
        {16641, 0x4000, "afl", "afl"},  {16642, 0x4000, "afl", "none"}, {17409, 0x4000, "fli", "none"},
        {16385, 0x6000, "afl", "none"}, {17474, 0x3C00, "bml", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes at ${:04X}, \"{}\"", c.size, c.load, c.ext));
        EXPECT_EQ(key(identify_fli_file(file(c.size, c.load), c.ext)), c.expected);
    }
    // Files of no bytes and of one byte can't hold a load address, so even a matching extension
    // identifies nothing.
    for (const std::vector<std::uint8_t>& tiny : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0x00}})
        EXPECT_EQ(identify_fli_file(tiny, "afl"), nullptr);

    // A short AFLI file reads with the 191 bytes after its bitmap as zero.
    const FliFileFormat& afl = *fli_file_format_by_key("afl");
    // 16194 bytes are the load address, 8,192 bytes of screens and 8,000 of bitmap, the shortest
    // file that is accepted.
    const auto data = read_fli_file(afl, file(16194, 0x4000));
    ASSERT_TRUE(data.has_value());
    const std::vector<std::uint8_t> bytes = fli_data_bytes(*data);
    ASSERT_EQ(bytes.size(), 16383u);
    EXPECT_EQ(std::count(bytes.end() - 191, bytes.end(), 0), 191);
    // 8192 + 8000 - 1 = 16191 is the bitmap's last byte. It keeps its value, so the zeros start
    // right behind it.
    EXPECT_EQ(bytes[16191], 0x5A);
}

TEST(FliFiles, NamesAndPlainDataSize) {
    EXPECT_EQ(fli_file_format_names(),
              (std::vector<std::string>{"AFLI (.afl)", "FLI Designer (.fli)", "Blackmail FLI (.bml)"}));
    const std::vector<std::uint8_t> short_fli(17000, 0);
    // Plain data has no load address, so the length must cover the whole layout: 256 + 1024 + 8192
    // + 8000 = 17472 for multicolour. For hires it is 8192 + 8191 = 16383, so there the bytes
    // after the bitmap count too.
    const auto fli = decode_fli_data(short_fli, FliKind::multicolor_fli);
    ASSERT_FALSE(fli.has_value());
    EXPECT_EQ(fli.error(), EngineError::message("plain FLI data is 17472 bytes, not 17000"));
    const auto afli = decode_fli_data(std::vector<std::uint8_t>(16382, 0), FliKind::hires_afli);
    ASSERT_FALSE(afli.has_value());
    EXPECT_EQ(afli.error(), EngineError::message("plain FLI data is 16383 bytes, not 16382"));
    // Bytes past the data are ignored.
    EXPECT_TRUE(decode_fli_data(std::vector<std::uint8_t>(17473, 0), FliKind::multicolor_fli).has_value());
}

// The reader checks its own bounds: a file too short to hold a load address gives zero data.
TEST(FliFiles, ReadsTinyFilesWithinTheirBytes) {
    for (const FliFileFormat& format : fli_file_formats()) {
        for (const std::size_t size : {0u, 1u, 2u}) {
            SCOPED_TRACE(fmt::format("{} {}", format.key, size));
            // Filled with $FF, so a load address byte taken for picture data would differ from the
            // zeros expected.
            const std::vector<std::uint8_t> file(size, 0xFF);
            const auto data = read_fli_file(format, file);
            ASSERT_TRUE(data.has_value());
            const std::vector<std::uint8_t> zero(fli_data_size(format.kind), 0);
            // The expected record is made by decoding zeros, so it has the same normalised form as
            // the one read from the file.
            EXPECT_EQ(data, decode_fli_data(zero, format.kind));
        }
    }
}

// FLI Designer has no backgrounds: it reads with black, and a Blackmail file written from it
// has 0 in all 200.
TEST(FliFiles, DesignerToBlackmailKeepsBlack) {
    const FliFileFormat& fli = *fli_file_format_by_key("fli");
    const FliFileFormat& bml = *fli_file_format_by_key("bml");
    // $37 has a nonzero high nibble, which shows that the colour RAM is cut to its low nibble on
    // the way through the record.
    std::vector<std::uint8_t> file(fli.size, 0x37);
    file[0] = 0x00;
    file[1] = 0x3C;
    const auto data = read_fli_file(fli, file);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->background, OptionalColour(0));
    const std::vector<std::uint8_t> out = write_fli_file(bml, *data);
    // The count starts behind the load address and covers the 200 background lines, without the
    // filler after them.
    EXPECT_EQ(std::count(out.begin() + 2, out.begin() + 202, 0), 200);
    EXPECT_EQ(out[2 + 256], 0x07); // the colour RAM's low nibble
}

} // namespace
} // namespace vardello
