// Exports read back: each converting mode's raw data, its assembly data source in every
// dialect, PNG and PNG screen picture, the FLI and bitmap files, the charset, the CharPad and
// SpritePad projects and the sprite blocks, reopened through the file opener under the names the
// export proposes, give the picture the C64 shows again, in the same mode, with the settings pieces
// the export keeps.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "export/export_target.hpp"
#include "export/fli_files.hpp"
#include "export/options.hpp"
#include "export/picture_data.hpp"
#include "export/png_export.hpp"
#include "export/targets.hpp"
#include "fli/file_formats.hpp"
#include "opening/open_file.hpp"
#include "pipeline/prepared_source.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Converts a photograph in each mode, exports it, opens the exported bytes again under the
// proposed file name and compares the picture and settings that come back. A ModeCase says what to
// convert; converted makes the Conversion and reopened puts the bytes through the file opener. One
// test covers raw data, assembly sources, PNGs and FLI files over the catalogue, one the modes
// whose data must be refused, and one the files meant for other C64 tools. Raw data is held to the
// pixels the C64 shows, PNGs to the converted picture itself.
struct ModeCase {
    Mode mode;
    Clock clock = Clock::mhz64;
    // Colours the conversion may use; empty for all sixteen.
    std::vector<ColourIndex> allowed = {};
};

// The size is taken from the mode's catalogue row, and clock and colours from the case. The
// photograph is prepared with the same normalized settings that the conversion uses.
Conversion converted(const DecodedPicture& photo, const ModeCase& c) {
    Settings s = settings_default();
    s.format = c.mode;
    s.clock = c.clock;
    // An empty list leaves the default choice of colours alone. A list such as 0, 2, 7, 1 first
    // switches every colour off and then just those four on.
    if (!c.allowed.empty()) {
        s.allowed.fill(false);
        for (const ColourIndex i : c.allowed) s.allowed[i] = true;
    }
    s.w = mode_info(c.mode).w;
    s.h = mode_info(c.mode).h;
    s = normalize_settings(s).get();
    const PreparedSource prepared = prepare_source(photo, normalize_settings(s), std::nullopt);
    auto conversion = convert_picture(normalize_settings(s), &prepared);
    EXPECT_TRUE(conversion) << engine_error_display(conversion.error());
    return std::move(*conversion);
}

// Bytes that couldn't be exported or opened are noted as a failure and give an empty OpenedFile,
// so the caller goes on to its other files. The name is passed along with the bytes, as the opener
// takes both.
OpenedFile reopened(const std::string& name, const Result<std::vector<std::uint8_t>>& bytes) {
    EXPECT_TRUE(bytes.has_value()) << name;
    if (!bytes) return {};
    auto opened = open_file_contents(name, *bytes);
    EXPECT_TRUE(opened.has_value()) << name << ": " << (opened ? "" : opened.error().detail());
    return opened ? *opened : OpenedFile{};
}

// The modes whose raw data doesn't come back as their picture, and why.
struct NotReopened {
    Mode mode;
    std::string_view why;
};
constexpr NotReopened kNotReopened[] = {
    {Mode::hiresspr, "its data keeps no sprite placement: refused, below"},
    {Mode::koalaspr, "its data keeps no sprite placement: refused, below"},
    {Mode::hiresfli, "its data keeps no sprite placement: refused, below"},
    {Mode::koalafli, "its data keeps no sprite placement: refused, below"},
};

// Every mode of the catalogue but those, at each clock its row offers.
std::vector<ModeCase> catalogue_cases() {
    std::vector<ModeCase> cases;
    for (std::size_t m = 0; m < kModeCount; ++m) {
        const Mode mode = static_cast<Mode>(m);
        if (std::any_of(std::begin(kNotReopened), std::end(kNotReopened),
                        [&](const NotReopened& n) { return n.mode == mode; }))
            continue;
        const ModeInfo& info = mode_info(mode);
        // A mode without clocks gets one case, with ModeCase's default of 64 MHz, and the loop
        // below adds nothing. A mode that offers clocks gets one case for each and no default one.
        if (info.clock.empty()) cases.push_back({mode});
        for (const std::uint32_t mhz : info.clock) cases.push_back({mode, clock_of_mhz(mhz)});
    }
    return cases;
}

TEST(OpenRoundTrip, ExportsReopenAsTheirPicture) {
    const DecodedPicture photo = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    std::vector<ModeCase> cases = catalogue_cases();
#if defined(VARDELLO_SANITIZED)
    // The sanitizer build reads back one mode of each reader.
    cases = {{Mode::koala}, {Mode::fli}, {Mode::mcchars}, {Mode::mixed, Clock::mhz48}, {Mode::sprites}};
#endif
    for (const ModeCase& c : cases) {
        const std::string key(kModeKeys[static_cast<std::size_t>(c.mode)]);
        SCOPED_TRACE(key + (c.clock == Clock::mhz48 ? " 48" : ""));
        const Conversion conversion = converted(photo, c);
        const IndexImage& picture = conversion.indexes;
        // The picture may hold pixels the C64 can't show, and the raw data can only bring back the
        // shown ones. The raw data is therefore compared with shown and the PNGs with picture.
        const IndexImage shown = conversion.picture->shown_pixels(picture);

        const auto data = conversion.picture->data(picture);
        ASSERT_TRUE(data.has_value()) << engine_error_display(data.error());
        // The raw data is made before its name because the name is worked out from the data too.
        const auto bin_name = export_file_name(conversion, "bin", "Pic", *data);
        const OpenedFile bin = reopened(bin_name, data);
        EXPECT_EQ(bin.format, c.mode) << bin_name;
        EXPECT_EQ(bin.picture, shown) << bin_name;
        // Mixed data has to bring back its own settings and the clock, at every clock the mode
        // offers.
        if (c.mode == Mode::mixed) {
            EXPECT_EQ(bin.mixed, conversion.settings.mixed);
            EXPECT_EQ(bin.clock, c.clock);
        }
        if (c.mode == Mode::chunky160 || c.mode == Mode::chunky80) {
            // The chunky modes' data names a clock only when it is 48 MHz. At 64 MHz the opened
            // file must leave the clock empty, not say 64.
            EXPECT_EQ(bin.clock, c.clock == Clock::mhz48 ? std::optional(Clock::mhz48) : std::nullopt);
        }
        // The optional is asserted before it is read; its mode must be the one the conversion
        // ended up with.
        if (c.mode == Mode::ecm) {
            ASSERT_TRUE(bin.ecm.has_value());
            EXPECT_EQ(bin.ecm->mode, conversion.settings.ecm.mode);
        }

        ExportOptions options;
        const auto targets = list_export_targets(conversion, picture);
        const bool has_source =
            std::any_of(targets.begin(), targets.end(), [](const ExportTarget& t) { return t.id == "asm"; });
        // A missing source is noted here and the loop skipped, so the PNG and FLI checks below
        // still run.
        EXPECT_TRUE(has_source);
        if (has_source)
            for (const AsmDialect dialect : {AsmDialect::kickass, AsmDialect::acme, AsmDialect::ca65}) {
                options.asm_ = dialect;
                // The dialect isn't passed to the name, so the three sources share one name and
                // the opener has to tell them apart by their contents.
                const std::string name = export_file_name(conversion, "asm", "Pic", {});
                const OpenedFile source = reopened(name, export_target(conversion, picture, "asm", options));
                EXPECT_EQ(source.format, bin.format) << name;
                EXPECT_EQ(source.picture, bin.picture) << name;
                // The source must be recognised as holding the same kind of data as the raw file,
                // so the raw file's description is expected inside its own.
                EXPECT_EQ(source.read_as, "Vardello assembly source (" + bin.read_as + ")");
            }
        // The loop leaves the last dialect in the options, so they are reset before the PNGs.
        options = ExportOptions{};
        for (const bool screen : {false, true}) {
            const auto png_name = export_file_name(conversion, screen ? "png-screen" : "png", "Pic", {});
            const OpenedFile png = reopened(png_name, export_png(conversion, picture, screen, options));
            EXPECT_EQ(png.format, c.mode) << png_name;
            // The screen PNG has to come back as the same picture as the plain one, at the
            // picture's own size.
            EXPECT_EQ(png.picture, picture) << png_name;
            EXPECT_EQ(png.read_as, "PNG");
            if (c.mode == Mode::mixed) {
                EXPECT_EQ(png.mixed, conversion.settings.mixed);
            }
        }

        if (c.mode == Mode::afli || c.mode == Mode::fli)
            for (const FliFileFormat& format : fli_file_formats()) {
                // Formats of kind hires_afli belong to AFLI and the others to FLI. A format is
                // skipped when just one side is true, as for an AFLI picture and a format of
                // another kind.
                if ((format.kind == FliKind::hires_afli) != (c.mode == Mode::afli)) continue;
                const auto name = export_file_name(conversion, format.key, "Pic", {});
                const OpenedFile fli = reopened(name, export_fli_file(conversion, picture, format));
                EXPECT_EQ(fli.format, c.mode) << name;
                EXPECT_EQ(fli.read_as, format.name);
                // Only the width is compared here. The FLI conversion tests check what these files
                // contain against the raw data.
                EXPECT_EQ(fli.picture.w, shown.w);
            }
    }
}

// FLI with sprites keeps no sprite placement in its data: the raw data and its sources are
// refused with a sentence that says what to open instead, and the PNG reopens as the picture.
TEST(OpenRoundTrip, FliSpritesDataIsRefusedAndThePngReopens) {
    const DecodedPicture photo = testing::decoded_fixture("pipeline/rose_96x60.ppm");
#if defined(VARDELLO_SANITIZED)
    const Mode modes[] = {Mode::koalafli};
#else
    const Mode modes[] = {Mode::hiresfli, Mode::koalafli};
#endif
    for (const Mode mode : modes) {
        const std::string key(kModeKeys[static_cast<std::size_t>(mode)]);
        SCOPED_TRACE(key);
        const Conversion conversion = converted(photo, {mode});
        const IndexImage& picture = conversion.indexes;
        const auto data = conversion.picture->data(picture);
        ASSERT_TRUE(data.has_value()) << engine_error_display(data.error());
        EXPECT_EQ(data->size(), mode == Mode::hiresfli ? 14'342u : 15'343u);
        const std::string bin_name = export_file_name(conversion, "bin", "Pic", *data);
        // The file name carries the mode's tag, hfli or kfli, and is one of the two things the
        // opener gets to go by.
        EXPECT_EQ(bin_name, mode == Mode::hiresfli ? "Pic.hfli.bin" : "Pic.kfli.bin");
        ExportOptions options;
        options.asm_ = AsmDialect::acme;
        const auto source = export_target(conversion, picture, "asm", options);
        ASSERT_TRUE(source.has_value());
        // Both ways the data leaves the program must be refused: the raw file and the same data as
        // an ACME source.
        for (const auto& [name, bytes] : {std::pair{bin_name, *data},
                                          std::pair{export_file_name(conversion, "asm", "Pic", {}), *source}}) {
            const auto opened = open_file_contents(name, bytes);
            ASSERT_FALSE(opened.has_value()) << name;
            // Only the advice is searched for, so the rest of the message can change without
            // breaking the test.
            EXPECT_NE(opened.error().detail().find("Open its project or its PNG instead."), std::string::npos)
                << opened.error().detail();
        }
        for (const bool screen : {false, true}) {
            const auto png_name = export_file_name(conversion, screen ? "png-screen" : "png", "Pic", {});
            const OpenedFile png = reopened(png_name, export_png(conversion, picture, screen, options));
            // The PNG brings back the mode as well as the pixels, which is what makes it good
            // advice for a refused data file.
            EXPECT_EQ(png.format, mode) << png_name;
            EXPECT_EQ(png.picture, picture) << png_name;
        }
    }
}

// The other files a user takes to other C64 tools, read back as they were written.
TEST(OpenRoundTrip, StandardFilesReopenAsWritten) {
    const DecodedPicture photo = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    // The character modes with few colours keep one colour a character, which CharPad's files need.
    std::vector<ModeCase> cases = {
        {Mode::hires},   {Mode::koala},   {Mode::ecm},       {Mode::hireschars},
        {Mode::mcchars}, {Mode::ecmchars}, {Mode::sprites},  {Mode::koalascpu},
        {.mode = Mode::hireschars, .allowed = {0, 1}},       {.mode = Mode::mcchars, .allowed = {0, 2, 7, 1}},
        {.mode = Mode::ecmchars, .allowed = {0, 1}},
    };
#if defined(VARDELLO_SANITIZED)
    // The shorter list keeps one case with limited colours, so the CharPad check at the end still
    // runs in this build.
    cases = {{Mode::koala}, {Mode::ecm}, {.mode = Mode::mcchars, .allowed = {0, 2, 7, 1}}, {Mode::sprites},
             {Mode::koalascpu}};
#endif
    for (const ModeCase& c : cases) {
        const std::string key(kModeKeys[static_cast<std::size_t>(c.mode)]);
        SCOPED_TRACE(key);
        const Conversion conversion = converted(photo, c);
        const IndexImage& picture = conversion.indexes;
        const IndexImage shown = conversion.picture->shown_pixels(picture);
        const ExportOptions options;
        std::vector<std::string> read_back;
        for (const ExportTarget& target : list_export_targets(conversion, picture)) {
            // These targets hold a complete picture. The raw data counts only for koalascpu; other
            // raw files, sources and PNGs are left to the first test, and a lone charset gets its
            // own check below.
            const bool whole = target.kind == ExportKind::standardfile || target.id == "sprite-blocks" ||
                               (c.mode == Mode::koalascpu && target.id == "bin");
            if (!whole && target.id != "charset") continue;
            const auto bytes = export_target(conversion, picture, target.id, options);
            // Raw data may be unavailable for a conversion that still offers other files; the name
            // is then made from an empty span.
            const auto data = conversion.picture->data(picture);
            const std::string name =
                export_file_name(conversion, target.id, "Pic", data ? std::span<const std::uint8_t>(*data)
                                                                     : std::span<const std::uint8_t>{});
            const OpenedFile opened = reopened(name, bytes);
            read_back.push_back(target.id);
            if (target.id == "charset") {
                // A charset alone has no map: its glyphs come back in order, 40 to a row, set bits black.
                ASSERT_TRUE(bytes.has_value());
                const std::size_t glyphs = bytes->size() / 8;
                // Each glyph is eight bytes. With 100 glyphs the picture is 40 across, 320 pixels
                // wide, and (100 + 39) / 40 = 3 rows or 24 pixels high, the last row partly
                // filled.
                const std::size_t across = std::min<std::size_t>(glyphs, 40);
                EXPECT_EQ(opened.format, Mode::ecm);
                EXPECT_EQ(opened.read_as, "a charset (.chr)");
                ASSERT_EQ(opened.picture.w, across * 8);
                ASSERT_EQ(opened.picture.h, (glyphs + across - 1) / across * 8);
                for (std::size_t g = 0; g < glyphs; ++g)
                    for (std::size_t y = 0; y < 8; ++y)
                        for (std::size_t x = 0; x < 8; ++x) {
                            // The highest bit is the leftmost pixel. Glyph 45 starts at x = 40, y
                            // = 8: column 5 of the second row. A set bit must be colour 0 and a
                            // clear one colour 1.
                            const bool set = ((*bytes)[g * 8 + y] >> (7 - x)) & 1u;
                            ASSERT_EQ(opened.picture.at(g % across * 8 + x, g / across * 8 + y), set ? 0 : 1)
                                << name << " glyph " << g;
                        }
                // A charset comes back as an ecm picture of its glyphs whatever mode it was made
                // in, so the comparisons with the conversion below don't apply.
                continue;
            }
            EXPECT_EQ(opened.format, c.mode) << name;
            if (c.mode == Mode::sprites) {
                // The sheet data carries the colours the conversion chose; the projects keep them too,
                // a .spr only each sprite's own colour, the shared ones falling back to the defaults.
                const auto data_name = export_file_name(conversion, "bin", "Pic", *data);
                // The raw sheet data is opened as the reference for the colours, because the
                // conversion may have chosen others than the settings began with.
                const OpenedFile sheet_data = reopened(data_name, data);
                ASSERT_TRUE(opened.sheet.has_value() && sheet_data.sheet.has_value()) << name;
                const SpriteSheet& was = *sheet_data.sheet;
                const SpriteSheet& now = *opened.sheet;
                // The sprites' own colours have to survive in every one of these files.
                EXPECT_EQ(now.owns, was.owns) << name;
                // A SpritePad project keeps the shared colours as well, so its whole picture can
                // be compared directly.
                if (target.id == "spritepad") {
                    EXPECT_EQ(now.colors, was.colors) << name;
                    EXPECT_EQ(opened.picture, shown) << name;
                    continue;
                }
                // The other sprite files lose the shared colours, so those must equal a default
                // sheet's. Index 2 isn't checked because the own colour of each sprite column
                // takes that role below.
                const SpriteSheet defaults;
                EXPECT_EQ(now.colors[0], defaults.colors[0]);
                EXPECT_EQ(now.colors[1], defaults.colors[1]);
                EXPECT_EQ(now.colors[3], defaults.colors[3]);
                ASSERT_EQ(opened.picture.w, shown.w);
                ASSERT_EQ(opened.picture.h, shown.h);
                for (std::size_t y = 0; y < shown.h; ++y)
                    for (std::size_t x = 0; x < shown.w; ++x) {
                        // Roles are listed in the order of the sheet's colours, with the column's
                        // own colour in place of index 2. A column is 12 pixels wide, so x = 30
                        // uses owns[2]. The second list gives the same roles in the colours read
                        // back.
                        const std::array<ColourIndex, 4> roles = {was.colors[0], was.colors[1], was.owns[x / 12],
                                                                  was.colors[3]};
                        const std::array<ColourIndex, 4> back = {now.colors[0], now.colors[1], now.owns[x / 12],
                                                                 now.colors[3]};
                        const ColourIndex seen = shown.at(x, y);
                        // Only a colour that plays one role in its column says which role the pixel had.
                        if (std::count(roles.begin(), roles.end(), seen) != 1) continue;
                        // With roles 0, 6, 6, 1 a pixel of colour 6 was skipped above, as it could
                        // be either of two roles. A pixel of colour 1 has role 3 and must reopen
                        // as back[3], whatever colour that now is.
                        const auto role = std::find(roles.begin(), roles.end(), seen) - roles.begin();
                        ASSERT_EQ(opened.picture.at(x, y), back[role]) << name << " at " << x << ", " << y;
                    }
                continue;
            }
            EXPECT_EQ(opened.picture, shown) << name;
            // A CharPad file made from an ecm picture must also bring back which ecm mode it was
            // made in.
            if (c.mode == Mode::ecm && target.id == "charpad") {
                ASSERT_TRUE(opened.ecm.has_value());
                EXPECT_EQ(opened.ecm->mode, conversion.settings.ecm.mode);
            }
        }
        // Every mode here has at least one file of its own besides its PNGs.
        EXPECT_FALSE(read_back.empty());
        if (!c.allowed.empty()) {
            // The limited colours are there to make a CharPad file possible. Without this check, a
            // conversion that no longer offered one would pass on its other files.
            EXPECT_NE(std::find(read_back.begin(), read_back.end(), "charpad"), read_back.end());
        }
    }
}

} // namespace
} // namespace vardello
