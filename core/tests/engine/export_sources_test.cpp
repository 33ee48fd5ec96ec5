// The sources of every mode's converted picture against the outside assemblers: the ACME viewer
// source builds exactly the "prg" export, its KickAssembler twin says the same line for line,
// and the data source in each dialect assembles (acme, 64tass, ca65 + ld65, xa) to exactly the
// "bin" export and reads back to it; a hand-made bitmap with sprites through the dispatcher.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "bitmap/files.hpp"
#include "colour/palette.hpp"
#include "export/data_source.hpp"
#include "export/export_target.hpp"
#include "export/picture_data.hpp"
#include "export/png_note.hpp"
#include "export/solved_sprites.hpp"
#include "export/targets.hpp"
#include "external_tool.hpp"
#include "koalaspr_fixtures.hpp"
#include "pipeline/prepared_source.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Each Fixture is converted once from the same photograph, and that one Conversion feeds every
// export, so the binary exports serve as the reference for the source exports. The main test
// writes each source into a scratch directory, runs a command line assembler there and compares
// the bytes it leaves. The viewer's KickAssembler text isn't assembled but translated line by line
// and held against the ACME text, which has already built the right program. Files in the scratch
// directory are overwritten from fixture to fixture, so a tool's exit status has to be checked
// before its output is read.
struct Fixture {
    Mode mode;
    Clock clock = Clock::mhz64;
    EcmMode ecm = EcmMode::ecm;
};

// Used for the failure trace only. The 64 MHz clock and the plain ecm variant add nothing, so
// {hires240, mhz48} reads as the mode's key with "-48" after it.
std::string name_of(const Fixture& f) {
    return fmt::format("{}{}{}", kModeKeys[static_cast<std::size_t>(f.mode)], f.clock == Clock::mhz48 ? "-48" : "",
                       f.mode == Mode::ecm && f.ecm == EcmMode::charset ? "-charset" : "");
}

std::vector<Fixture> fixtures() {
    // An entry that gives only a mode takes the clock and ecm defaults of Fixture. Mode::ecm is
    // listed twice because its two variants are converted separately.
    std::vector<Fixture> out = {{Mode::hires}, {Mode::koala}, {Mode::hireschars}, {Mode::mcchars}, {Mode::ecmchars},
                                {Mode::ecm, Clock::mhz64, EcmMode::ecm}, {Mode::ecm, Clock::mhz64, EcmMode::charset},
                                {Mode::afli}, {Mode::fli}, {Mode::hiresfli}, {Mode::koalafli}, {Mode::sprites},
                                {Mode::koalascpu}};
    // The clocks come from the mode's own table, so a raced mode with two clocks gives two
    // fixtures, and a clock added to the table is tested without a change here.
    for (const Mode raced : {Mode::hires16, Mode::mixed, Mode::chunky160, Mode::chunky80, Mode::hires240})
        for (const std::uint32_t mhz : mode_info(raced).clock) out.push_back({raced, clock_of_mhz(mhz)});
#if defined(VARDELLO_SANITIZED)
    // The sanitized build runs one fixture of each kind of program.
    std::erase_if(out, [](const Fixture& f) {
        // The condition names what stays, so a mode added to the list above is dropped from this
        // build unless it is named here too. Mode::ecm keeps both variants, chunky80 only its 48
        // MHz one.
        return !(f.mode == Mode::hires || f.mode == Mode::mcchars || f.mode == Mode::ecm || f.mode == Mode::afli ||
                 f.mode == Mode::sprites || f.mode == Mode::koalafli ||
                 (f.mode == Mode::chunky80 && f.clock == Clock::mhz48));
    });
#endif
    return out;
}

std::optional<Conversion> converted(const Fixture& f) {
    // Static, so the file is decoded once and shared by all the fixtures.
    static const DecodedPicture photo = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = settings_default();
    s.format = f.mode;
    s.w = mode_info(f.mode).w;
    s.h = mode_info(f.mode).h;
    s.clock = f.clock;
    s.ecm.mode = f.ecm;
    s.quality = Quality::fast;
    // Normalizing comes after the last field is set, so that the mode, size and clock are judged
    // together. The two calls below normalize again because they take the function's result, not
    // bare Settings.
    s = normalize_settings(s).get();
    const PreparedSource prepared = prepare_source(photo, normalize_settings(s), std::nullopt);
    Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value. Any other error text is recorded as a failure, and the caller then passes over the
    // fixture in both cases.
    if (!c) {
        // A mode whose solver hasn't come yet has no program to check.
        EXPECT_NE(c.error().detail().find("can't be converted yet"), std::string::npos) << c.error().detail();
        return std::nullopt;
    }
    return std::move(*c);
}

// A closing newline adds no empty last line, but blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b". The line by line comparison counts on that.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` isn't
    // replaced again. `from` must not be empty, or the search would match at every position.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The header's words, with the tokens in which the two dialects' headers differ made ACME's.
std::string header_words(const std::vector<std::string>& lines, std::size_t end, std::string_view prefix) {
    std::string words;
    for (std::size_t i = 0; i < end; ++i) {
        // The build lines differ as a whole.
        if (lines[i].starts_with(std::string(prefix) + " Build: ")) continue;
        std::istringstream in(lines[i].substr(prefix.size()));
        // Reading word by word drops the line breaks, so the two headers may wrap the same
        // sentences at different places.
        for (std::string w; in >> w;) words += w + " ";
    }
    return words;
}

// A KickAssembler line as the dialect table turns it into ACME's.
std::string as_acme(const std::string& line) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) return line;
    const std::string pad = line.substr(0, indent);
    std::string body = line.substr(indent);
    if (body.starts_with("//")) return pad + ";" + body.substr(2);
    // Takes the five characters after "*= ", a dollar sign and four hex digits, and leaves out
    // whatever follows: `*= $1000 "name"` becomes `* = $1000`.
    if (body.starts_with("*= ")) return "* = " + body.substr(3, 5);
    if (body == ".cpu _6502") return "    !cpu 6510";
    if (body.starts_with(".cpu _6502NoIllegals"))
        return "    !cpu 6502   ; documented opcodes only: a 65816 runs the others as other instructions";
    if (body.starts_with(".label ")) return body.substr(7);
    if (body.starts_with(".errorif ")) {
        // The condition ends at the first comma followed by a quote, and the message keeps its
        // quotes: `.errorif * > $6000, "x"` becomes `!if * > $6000 { !error "x" }`.
        const std::size_t comma = body.find(", \"");
        return pad + "!if " + body.substr(9, comma - 9) + " { !error " + body.substr(comma + 2) + " }";
    }
    // KickAssembler takes the alignment itself, ACME a mask and the value the masked address must
    // have. `.align $100` is 256, less one is 255, so the line becomes `!align $ff, 0, 0`.
    if (body.starts_with(".align $")) return fmt::format("{}!align ${:x}, 0, 0", pad, std::stoul(body.substr(8), nullptr, 16) - 1);
    if (body.starts_with(".byte ")) return pad + "!byte " + body.substr(6);
    if (body.starts_with(".fill ")) return pad + "!fill " + body.substr(6);
    // Only an unindented line is taken as a label; ACME's text has it without the colon.
    if (indent == 0 && body.ends_with(":")) return body.substr(0, body.size() - 1);
    // The forced operand size moves from a suffix to ACME's form: `lda.zp $02` becomes `lda+1
    // $02`, and `.abs` becomes `+2`.
    body = replaced(replaced(body, ".zp ", "+1 "), ".abs ", "+2 ");
    if (body.starts_with("alr")) body = "asr" + body.substr(3);
    return pad + body;
}

// Returns void because it uses fatal assertions. Such a failure leaves this function only, and the
// calling test goes on.
void expect_dialects_agree(const std::string& kick, const std::string& acme) {
    std::vector<std::string> k = lines_of(kick), a = lines_of(acme);
    const auto header_end = [](const std::vector<std::string>& lines, std::string_view prefix) {
        std::size_t i = 0;
        while (i < lines.size() && lines[i].starts_with(prefix)) ++i;
        return i;
    };
    const std::size_t hk = header_end(k, "//"), ha = header_end(a, ";");
    std::string kw = header_words(k, hk, "//");
    // The phrases are replaced after the words are joined, so one that a line break splits in the
    // header is still found.
    for (const auto& [from, to] : {std::pair{"for KickAssembler", "for ACME"}, std::pair{"(.abs, .zp)", "(+2, +1)"},
                                   std::pair{"The .errorif lines", "The !if ... !error lines"}})
        kw = replaced(kw, from, to);
    const std::string aw = header_words(a, ha, ";");
    EXPECT_EQ(kw, aw);

    // The code part, line for line, apart from the BASIC line and ACME's closing check.
    std::vector<std::string> kc(k.begin() + static_cast<std::ptrdiff_t>(hk), k.end());
    std::vector<std::string> ac(a.begin() + static_cast<std::ptrdiff_t>(ha), a.end());
    std::erase_if(kc, [](const std::string& l) { return l.starts_with("    BasicUpstart("); });
    const auto basic = std::find_if(ac.begin(), ac.end(), [](const std::string& l) { return l.starts_with("    !word basic_next"); });
    ASSERT_NE(basic, ac.end());
    // Drops the `!word basic_next` line and the six after it, ACME's spelled-out form of what
    // BasicUpstart says in one line. If the viewer source writes that part with more or fewer
    // lines, this count has to follow.
    ac.erase(basic, basic + 7);
    ASSERT_GE(ac.size(), 2u);
    EXPECT_TRUE(ac.back().starts_with("!if ") && ac.back().find("the BASIC line's SYS") != std::string::npos);
    // The closing check and the line before it go together, as KickAssembler's text has no
    // counterpart for them.
    ac.resize(ac.size() - 2);
    ASSERT_EQ(kc.size(), ac.size());
    for (std::size_t i = 0; i < kc.size(); ++i) {
        const std::string mapped = as_acme(kc[i]);
        // KickAssembler writes dop and top as nop.
        if (kc[i].starts_with("    nop") && (ac[i].starts_with("    dop") || ac[i].starts_with("    top"))) continue;
        if (mapped != ac[i]) {
            ADD_FAILURE() << "line " << i << ":\n" << kc[i] << "\n" << ac[i];
            // Stops at the first difference, since one shifted line would make all the later ones
            // differ too.
            return;
        }
    }
}

// A byte put into the source before `before` makes acme fail with the check's message: the FLI
// screens grown into the bitmap, a raced viewer's page-aligned table moved off its page.
void expect_checks_fail(const testing::ScratchDir& dir, const std::string& source, Mode mode) {
    struct Mutation {
        Mode mode;
        std::string_view before;
        std::string_view message;
    };
    // For fli the byte goes right before the check itself. The check asks for more than $6000, so
    // a single byte trips it only because the screens end exactly there: the address becomes
    // $6001. For the raced modes the byte goes before the `mx_row` label and shifts what follows
    // by one.
    constexpr Mutation mutations[] = {
        {Mode::fli, "!if * > $6000 { !error \"screens runs into bitmap at $6000\" }\n",
         "screens runs into bitmap at $6000"},
        {Mode::hires240, "\nmx_row\n", "the line loop's and routines' indexed reads must not cross a page"},
        {Mode::chunky80, "\nmx_row\n", "the line loop's and routines' indexed reads must not cross a page"},
    };
    for (const Mutation& m : mutations) {
        if (m.mode != mode) continue;
        std::string broken = source;
        const std::size_t at = broken.find(m.before);
        ASSERT_NE(at, std::string::npos) << m.before;
        // A `before` that opens with a newline pins the label to the start of a line. Adding 1
        // steps over that newline, so the byte gets a line of its own.
        broken.insert(at + (m.before.starts_with('\n') ? 1 : 0), "    !byte $00\n");
        testing::write_text(dir.file("m.asm"), broken);
        // Both the failing status and the message are checked, because a mere syntax error would
        // fail as well. The separate names m.asm and m.prg leave the viewer's files alone.
        EXPECT_NE(testing::run_in(dir, "acme -f cbm -o m.prg --strict-segments m.asm"), 0);
        const std::string log = testing::read_text(dir.file("tool.log"));
        EXPECT_NE(log.find(m.message), std::string::npos) << log;
    }
}

TEST(ExportSources, EveryModeAgainstTheOutsideAssemblers) {
    for (const char* tool : {"acme", "64tass", "ca65", "ld65", "xa"})
        ASSERT_TRUE(testing::find_tool(tool)) << testing::missing_tool_text(tool, tool);
    testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(name_of(f));
        const std::optional<Conversion> c = converted(f);
        if (!c) continue;
        ExportOptions acme_options;
        acme_options.asm_ = AsmDialect::acme;
        acme_options.file = "v.asm";
        const auto prg = export_target(*c, c->indexes, "prg", {});
        ASSERT_TRUE(prg) << engine_error_display(prg.error());
        const auto viewer = export_target(*c, c->indexes, "viewer-asm", acme_options);
        ASSERT_TRUE(viewer) << engine_error_display(viewer.error());
        testing::write_bytes(dir.file("v.asm"), *viewer);
        ASSERT_EQ(testing::run_in(dir, "acme -f cbm -o v.prg --strict-segments v.asm"), 0)
            << testing::read_text(dir.file("tool.log"));
        EXPECT_EQ(testing::read_bytes(dir.file("v.prg")), *prg);
        expect_checks_fail(dir, std::string(viewer->begin(), viewer->end()), f.mode);
        // Options left at their defaults give the KickAssembler dialect.
        const auto kick = export_target(*c, c->indexes, "viewer-asm", {});
        ASSERT_TRUE(kick);
        expect_dialects_agree(std::string(kick->begin(), kick->end()), std::string(viewer->begin(), viewer->end()));

        // A sprite sheet's PNG note carries the settings of its solved colour roles.
        if (f.mode == Mode::sprites) {
            const SolvedSpriteSettings solved = pins_from_solved_sprites(*c);
            EXPECT_TRUE(solved.sheet.has_value());
            EXPECT_FALSE(solved.ks.has_value());
            const auto png = export_target(*c, c->indexes, "png", {});
            ASSERT_TRUE(png);
            const std::optional<Meta> note = read_png_note(*png);
            ASSERT_TRUE(note);
            EXPECT_EQ(note->sheet, solved.sheet);
        }

        const auto bin = export_target(*c, c->indexes, "bin", {});
        ASSERT_TRUE(bin) << engine_error_display(bin.error());
        // The file tag may begin with dots, while the kind read back from the source is compared
        // without them.
        std::string kind = data_file_tag(*c, *bin);
        while (kind.starts_with('.')) kind.erase(0, 1);
        struct Build {
            AsmDialect dialect;
            std::string command;
        };
        // The data source carries no origin for ACME or xa, so a small wrapper or a leading line
        // sets $1000. 64tass builds the ca65 text as well, and `--nostart` keeps the load address
        // out, as `-f plain` does for ACME. The doubled backslashes leave `\n` for the shell's
        // printf.
        const Build builds[] = {
            {AsmDialect::acme, "printf '* = $1000\\n!source \"d.asm\"\\n' >w.asm && acme -f plain -o d.bin w.asm"},
            {AsmDialect::ca65, "64tass --quiet --nostart -o d.bin d.asm"},
            {AsmDialect::ca65, "ca65 -o d.o d.asm && ld65 -t none -S 0 -D __STACKSTART__=0x10000 -D __STACKSIZE__=0 -o d.bin d.o"},
            {AsmDialect::kickass, "(printf '*=$1000\\n'; cat d.asm) >x.s && xa -o d.bin x.s"},
        };
        for (const Build& b : builds) {
            SCOPED_TRACE(b.command);
            ExportOptions o;
            o.asm_ = b.dialect;
            const auto source = export_target(*c, c->indexes, "asm", o);
            ASSERT_TRUE(source);
            testing::write_bytes(dir.file("d.asm"), *source);
            // Without this, a tool that reports success but writes nothing would be compared by
            // the output of the build before it.
            std::filesystem::remove(dir.file("d.bin"));
            ASSERT_EQ(testing::run_in(dir, b.command), 0) << testing::read_text(dir.file("tool.log"));
            EXPECT_EQ(testing::read_bytes(dir.file("d.bin")), *bin);
            // Reads the source text itself, apart from the assemblers, and must get the same bytes
            // and kind in each dialect.
            const auto back = read_data_source(*source);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->bytes, *bin);
            EXPECT_EQ(back->kind, kind);
        }
    }
}

// A bitmap-with-sprites picture made by hand: the export reaches it through its interface alone.
Conversion koalaspr_picture(std::vector<PlacedSprite> sprites) {
    // No conversion runs here: the fields are filled by hand, and the picture has to be set before
    // its indexes can be asked for.
    Conversion c;
    c.settings = settings_default();
    c.settings.format = Mode::koalaspr;
    c.settings.w = mode_info(Mode::koalaspr).w;
    c.settings.h = mode_info(Mode::koalaspr).h;
    c.palette = palette_table()[0].rgb;
    c.picture = std::make_shared<const KoalaSpritesPicture>(
        testing::sprites_record(false, testing::filled_picture(1), std::move(sprites), {4, 11}, 6));
    c.indexes = c.picture->indexes();
    c.background = 6;
    return c;
}

TEST(ExportDispatch, BitmapWithSprites) {
    // Without sprites the picture is a plain Koala picture, written from its own data.
    const Conversion bare = koalaspr_picture({});
    const auto koala = export_target(bare, bare.indexes, "koala", {});
    ASSERT_TRUE(koala) << engine_error_display(koala.error());
    const auto data = export_target(bare, bare.indexes, "bin", {});
    ASSERT_TRUE(data);
    // A Koala picture is 8000 bytes of bitmap, 1000 of screen, 1000 of colour RAM and one
    // background colour, 10001 in all. The file made from these bytes must equal the export.
    const EncodedBitmap encoded = koala_data_picture(std::span(*data).first(10'001));
    EXPECT_EQ(*koala, write_multicolor_bitmap_file(*bitmap_format_by_key("koala"), encoded, encoded.background));

    const Conversion with = koalaspr_picture({testing::placed(40, 30, 5, true), testing::placed(100, 60, 2)});
    const auto refused = export_target(with, with.indexes, "koala", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail(), "koala isn't an export this picture can have");

    // Its viewer source builds its program, sprites, raster interrupts and all.
    const auto acme = testing::find_tool("acme");
    // Looked for only now, so the checks above run even where acme isn't installed.
    ASSERT_TRUE(acme) << testing::missing_tool_text("acme", "acme");
    testing::ScratchDir dir;
    ExportOptions o;
    o.asm_ = AsmDialect::acme;
    const auto source = export_target(with, with.indexes, "viewer-asm", o);
    ASSERT_TRUE(source) << engine_error_display(source.error());
    testing::write_bytes(dir.file("v.asm"), *source);
    ASSERT_EQ(testing::run_in(dir, "acme -f cbm -o v.prg --strict-segments v.asm"), 0)
        << testing::read_text(dir.file("tool.log"));
    EXPECT_EQ(testing::read_bytes(dir.file("v.prg")), *export_target(with, with.indexes, "prg", {}));
    const auto asm_ = export_target(with, with.indexes, "asm", {});
    ASSERT_TRUE(asm_);
    // The `//` fits the default dialect, and the newline in the searched text keeps a longer tag
    // such as ks-20 from matching.
    EXPECT_NE(std::string(asm_->begin(), asm_->end()).find("// Vardello layout: ks-2\n"), std::string::npos);
}

} // namespace
} // namespace vardello
