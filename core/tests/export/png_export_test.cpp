/*
 * Sends pictures out through export_png or write_png, brings them back through read_png,
 * read_png_note or guess_png_mode, and compares what returns with what went in. A tEXt chunk with
 * the keyword Vardello carries the format, size, palette and options; without it the reader has to
 * find the format and palette from the pixels. Helpers split a PNG into chunks, or build a chunk
 * and insert it, so a note can be wrong, damaged or misplaced while the picture around it stays
 * valid. ImageMagick and pngcheck act as independent judges, and the tests that use them fail
 * where they aren't installed.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "bitmap_fixtures.hpp"
#include "colour/palette.hpp"
#include "export/options.hpp"
#include "export/png_export.hpp"
#include "export/png_read.hpp"
#include "export/png_write.hpp"
#include "external_tool.hpp"
#include "pipeline/conversion.hpp"
#include "plain_conversion.hpp"
#include "settings/catalogue.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;

// The first palette of the table, the one whose sixteen colours kKoalaNote spells out; a reader
// that recognises the colours has to return this same table.
const Rgb16& colodore() { return palette_table()[0].rgb; }

// A conversion as the mode's solver makes it; the picture object only for the plain bitmaps and
// raced modes.
Conversion conversion_of(const Settings& settings, const IndexImage& picture, OptionalColour background = std::nullopt) {
    // The family decides how much is built: plain bitmaps and raced modes go through the shared
    // fixture, while for the others the fields set below are enough and the picture pointer stays
    // null.
    const ModeFamily family = mode_info(settings.format).exports.family;
    if (family == ModeFamily::plain_bitmap || family == ModeFamily::raced)
        return testing::plain_conversion(settings, picture, background, colodore());
    Conversion c;
    c.settings = settings;
    // The size comes from the picture and overrides the settings copied just above, so callers may
    // leave w and h unset and the two still agree.
    c.settings.w = picture.w;
    c.settings.h = picture.h;
    c.indexes = picture;
    c.palette = colodore();
    c.background = background;
    return c;
}

// For tests that care only about the mode: the other settings keep their defaults.
Conversion conversion_of(Mode mode, const IndexImage& picture, OptionalColour background = std::nullopt) {
    Settings s;
    s.format = mode;
    return conversion_of(s, picture, background);
}

// A picture whose every pixel may be any colour.
IndexImage any_colours(std::size_t w, std::size_t h) {
    IndexImage p(w, h);
    // Mixes column, row and a step of eleven so that neighbours differ and small cells overflow
    // with colours. At w = 320, pixels 0 and 1 give 0 and 8, and pixel 320, the first of the
    // second row, gives (2240 + 3 + 1) % 16 = 4: three colours already within one 8 x 8 cell.
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / w * 3 + i % 11) % 16);
    return p;
}

// One PNG chunk without its framing: the length is implied by the data and the CRC is dropped.
struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// Walks the chunks in file order. It trusts the lengths it reads, so it is meant for PNGs that
// export_png has just written, not for damaged ones.
std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& png) {
    std::vector<Chunk> out;
    // The first chunk follows the 8-byte signature. A chunk takes at least 12 bytes even when
    // empty, so a shorter remainder ends the walk.
    for (std::size_t p = 8; p + 12 <= png.size();) {
        const std::size_t n = std::size_t{png[p]} << 24 | std::size_t{png[p + 1]} << 16 | std::size_t{png[p + 2]} << 8 | png[p + 3];
        out.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(p + 4), png.begin() + static_cast<std::ptrdiff_t>(p + 8)),
                       {png.begin() + static_cast<std::ptrdiff_t>(p + 8), png.begin() + static_cast<std::ptrdiff_t>(p + 8 + n)}});
        // 12 is the length, type and CRC at four bytes each. IHDR holds 13 bytes, so the second
        // chunk starts at 8 + 12 + 13 = 33, the offset the tests below use to insert a note right
        // behind IHDR.
        p += 12 + n;
    }
    return out;
}

// Builds a complete chunk: big-endian length, type, data, CRC. The length counts the data alone.
std::vector<std::uint8_t> chunk_bytes(const std::string& type, const std::string& data) {
    std::vector<std::uint8_t> out;
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, hence the start at byte 4. With a
    // wrong CRC the tests would be exercising chunk damage instead of the note's contents.
    const uLong crc = crc32(0L, out.data() + 4, static_cast<uInt>(out.size() - 4));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
    return out;
}

// Takes the PNG by value, so the caller's bytes stay intact and one plain file can serve for many
// variants. The offset has to fall on a chunk boundary for the result to remain a readable PNG.
std::vector<std::uint8_t> insert_at(std::vector<std::uint8_t> png, std::size_t at, const std::vector<std::uint8_t>& bytes) {
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return png;
}

// Compared byte for byte with the exported chunk, so the order of the members and the absence of
// spaces matter. NoteChecksAndDamage also cuts its palette out of this text, between "palette" and
// ",\"mixed\"", and relies on those two members being neighbours.
const std::string kKoalaNote =
    R"({"format":"koala","w":160,"h":200,"bg":0,"view":"native","palette":[[0,0,0],[255,255,255],[129,51,56],)"
    R"([117,206,200],[142,60,151],[86,172,77],[46,44,155],[237,241,113],[142,80,41],[85,56,0],[196,108,113],)"
    R"([74,74,74],[123,123,123],[169,255,159],[112,109,235],[178,178,178]],"mixed":null})";

TEST(PngExport, KoalaFileHasExactlyItsFourChunksAndTheNote) {
    const Conversion k = conversion_of(Mode::koala, testing::koala_fixture(0), 0);
    auto png = export_png(k, k.indexes, false, {});
    ASSERT_TRUE(png);
    const auto chunks = chunks_of(*png);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "tEXt");
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_EQ(chunks[3].type, "IEND");
    // In a tEXt chunk a zero byte parts the keyword from the text.
    EXPECT_EQ(std::string(chunks[1].data.begin(), chunks[1].data.end()), std::string("Vardello") + '\0' + kKoalaNote);
    // Looks at the raw file, independently of chunks_of: the note's type stands four bytes into
    // the chunk at 33, ahead of the pixel data.
    EXPECT_EQ(std::memcmp(png->data() + 33 + 4, "tEXt", 4), 0);

    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    testing::write_bytes(dir.file("k.png"), *png);
    ASSERT_TRUE(testing::find_tool("pngcheck")) << testing::missing_tool_text("pngcheck", "pngcheck");
    EXPECT_EQ(testing::run_in(dir, "pngcheck -vt k.png"), 0);
    const std::string log = testing::read_text(dir.file("tool.log"));
    std::vector<std::string> listed;
    // pngcheck prints "chunk " and then the type for each chunk; the 6 skips that word and the 4
    // takes the type.
    for (std::size_t at = log.find("chunk "); at != std::string::npos; at = log.find("chunk ", at + 1))
        listed.push_back(log.substr(at + 6, 4));
    EXPECT_EQ(listed, (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"})) << log;
    EXPECT_NE(log.find("keyword: Vardello\n    " + kKoalaNote + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("No errors detected"), std::string::npos) << log;
}

// Optional members are left out of the JSON when unset, except "mixed", which is written as null.
// The order of the members is fixed as well, with "reserve" behind "sheet".
TEST(PngExport, NoteMembersOnlyWhenSet) {
    Meta m;
    m.format = Mode::koala;
    m.view = "screen";
    m.w = 160;
    m.h = 200;
    m.reserve = 6;
    m.sheet = sprite_sheet_default();
    const std::string text = png_note_text(m);
    EXPECT_EQ(text.find("\"clock\""), std::string::npos);
    EXPECT_EQ(text.find("\"chars\""), std::string::npos);
    EXPECT_LT(text.find("\"mixed\":null"), text.find("\"sheet\""));
    EXPECT_LT(text.find("\"sheet\""), text.find("\"reserve\":6"));
    EXPECT_TRUE(text.ends_with(",\"reserve\":6}"));
    // Read back in object and array form.
    EXPECT_EQ(json::from_json_text<Meta>(text), m);
    Meta mixed = m;
    mixed.reserve.reset();
    mixed.sheet.reset();
    mixed.mixed = Mixed{60, 128, Chunky::c4x4};
    mixed.clock = Clock::mhz48;
    // Every member set, through a file and back.
    Meta all = mixed;
    // Values that a careless writer would lose: a negative pin position, pins and character
    // colours with an empty optional, and 0.3f, which has no exact decimal or binary form in
    // common and must still return as the same float.
    all.bg = 6;
    all.reserve = 2;
    all.sheet = sprite_sheet_default();
    all.ks = KoalaSprites{};
    all.ks->pins = {Pin{-3, 40, PinKind::mc, 7, 12}, Pin{5, 6, PinKind::auto_, std::nullopt, 13}};
    all.ks->avoid = {Avoid{1, 2}};
    all.ks->blend = 0.3f;
    all.chars = Chars{};
    all.chars->colors = {0, 11, std::nullopt, std::nullopt};
    // 2 x 1 pixels of three bytes each need exactly these six bytes; the picture is only a carrier
    // for the note.
    const auto file = write_png(2, 1, std::vector<std::uint8_t>(6, 9), all);
    ASSERT_TRUE(file);
    EXPECT_EQ(read_png_note(*file), all);
    // The comparison runs to the end of the text, so it also proves that the cleared reserve and
    // sheet leave nothing behind the clock.
    EXPECT_EQ(png_note_text(mixed).substr(png_note_text(mixed).find("\"mixed\"")),
              R"("mixed":{"y0":60,"y1":128,"chunky":"4x4"},"clock":"48"})");
}

TEST(PngExport, ScreenSizes) {
    struct Case {
        Mode mode;
        std::size_t w, h, across, down, scale;
        Aspect aspect;
        std::uint32_t out_w, out_h;
    };
    // Width is w * across * scale, then narrowed by the aspect; height is h * down * scale and is
    // not touched by it. Koala at scale 2 gives 160 * 2 * 2 = 640 by 400. Hires at scale 3 is 960
    // wide before PAL narrows it to 899, not to three times the 300 of scale 1, so rounding
    // happens once, on the enlarged width. Scale 0 counts as 1.
    const Case cases[] = {
        {Mode::koala, 160, 200, 2, 1, 2, Aspect::square, 640, 400}, {Mode::koala, 160, 200, 2, 1, 1, Aspect::pal, 300, 200},
        {Mode::koala, 160, 200, 2, 1, 1, Aspect::ntsc, 240, 200},   {Mode::chunky80, 80, 50, 4, 4, 1, Aspect::square, 320, 200},
        {Mode::hires, 320, 200, 1, 1, 3, Aspect::pal, 899, 600},    {Mode::hires, 320, 200, 1, 1, 0, Aspect::square, 320, 200},
    };
    for (const Case& c : cases) {
        const RgbPixels px = render_screen_pixels(any_colours(c.w, c.h), colodore(), c.across, c.down, c.scale, c.aspect);
        EXPECT_EQ(px.w, c.out_w);
        EXPECT_EQ(px.h, c.out_h);
        EXPECT_EQ(px.bytes.size(), std::size_t{px.w} * px.h * 3);
    }
    // The encoder refuses a picture without pixels.
    const auto empty = write_png(0, 5, {}, std::nullopt);
    ASSERT_FALSE(empty);
    EXPECT_TRUE(engine_error_display(empty.error()).starts_with("The PNG encoder refused the picture: ")) << engine_error_display(empty.error());
    // Scale 0 and 20 through the export: 1 and 8.
    const Conversion k = conversion_of(Mode::koala, testing::koala_fixture(0), 0);
    // A Koala pixel is two screen pixels wide, so scale 1 gives 160 * 2 = 320 columns and scale 8
    // gives 2560.
    for (const auto& [scale, width] : {std::pair<std::uint64_t, std::size_t>{0, 320}, {20, 2560}}) {
        ExportOptions o;
        o.scale = scale;
        const auto png = export_png(k, k.indexes, true, o);
        ASSERT_TRUE(png);
        const auto reading = read_png(*png);
        ASSERT_TRUE(reading);
        // IHDR starts with the width as four big-endian bytes, so bytes 2 and 3 hold its lower
        // half: 2560 is 10 and 0, 320 is 1 and 64.
        EXPECT_EQ(chunks_of(*png)[0].data[3], width & 0xFF);
        EXPECT_EQ(chunks_of(*png)[0].data[2], width >> 8);
    }
}

// ImageMagick's reading of the PNG: width, height and the RGB bytes.
struct Decoded {
    // Stays 0 x 0 without bytes when the conversion fails, so the caller's size checks report it.
    std::size_t w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
};
Decoded imagemagick_decode(const ScratchDir& dir, const std::vector<std::uint8_t>& png) {
    testing::write_bytes(dir.file("x.png"), png);
    Decoded d;
    // The size is printed to the tool's log, which is read back below, and the pixels go to a
    // headerless file of three 8-bit samples each.
    if (testing::run_in(dir, "convert x.png -print '%w %h' -depth 8 rgb:x.rgb") != 0) return d;
    std::sscanf(testing::read_text(dir.file("tool.log")).c_str(), "%zu %zu", &d.w, &d.h);
    d.rgb = testing::read_bytes(dir.file("x.rgb"));
    return d;
}

TEST(PngExport, ScreenPngsReadByImageMagickAndBackExactly) {
    ASSERT_TRUE(testing::find_tool("convert")) << testing::missing_tool_text("convert", "imagemagick");
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Conversion pictures[] = {
        conversion_of(Mode::koala, testing::koala_fixture(0), 0),
        conversion_of(Mode::hires, testing::hires_fixture()),
        conversion_of(Mode::hires16, any_colours(320, 200)),
        conversion_of(Mode::chunky80, any_colours(80, 50)),
        conversion_of(Mode::chunky160, any_colours(160, 200)),
    };
    for (const Conversion& c : pictures) {
        for (const Aspect aspect : {Aspect::square, Aspect::pal, Aspect::ntsc})
            for (const std::uint64_t scale : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(c.settings.format)]) + " " +
                             std::string(kAspectKeys[static_cast<std::size_t>(aspect)]) + " x" + std::to_string(scale));
                ExportOptions o;
                o.scale = scale;
                o.aspect = aspect;
                const auto png = export_png(c, c.indexes, true, o);
                ASSERT_TRUE(png);
                const auto reading = read_png(*png);
                ASSERT_TRUE(reading) << engine_error_display(reading.error());
                // NTSC at 1x gives a 320-column picture 240 PNG columns: three pixels can't
                // carry four columns, so only the size comes back.
                const bool lossy = aspect == Aspect::ntsc && scale == 1 && c.settings.w == 320;
                if (lossy) {
                    EXPECT_EQ(reading->picture.w, c.indexes.w);
                    EXPECT_EQ(reading->picture.h, c.indexes.h);
                } else {
                    EXPECT_EQ(reading->picture, c.indexes);
                }
                EXPECT_EQ(reading->format, c.settings.format);
                EXPECT_EQ(reading->palette, c.palette);
                // Only the Koala picture was given a background, so the other formats must come
                // back without one.
                EXPECT_EQ(reading->bg, c.settings.format == Mode::koala ? OptionalColour(0) : std::nullopt);
                const auto scale_px = c.settings.format == Mode::chunky80 ? 4u
                                      : (c.settings.format == Mode::koala || c.settings.format == Mode::chunky160) ? 2u : 1u;
                // The expected pixels come from the project's own renderer, so comparing them with
                // ImageMagick's tests the encoding and the export's choice of pixel size. The
                // square case below checks the renderer itself.
                const RgbPixels expected = render_screen_pixels(c.indexes, c.palette, scale_px,
                                                                c.settings.format == Mode::chunky80 ? 4 : 1, scale, aspect);
                const Decoded d = imagemagick_decode(dir, *png);
                EXPECT_EQ(d.w, expected.w);
                EXPECT_EQ(d.h, expected.h);
                EXPECT_TRUE(d.rgb == expected.bytes);
                if (aspect == Aspect::square) {
                    // A plain enlargement: every output pixel is its picture pixel's palette colour.
                    const std::size_t ex = scale_px * scale, ey = (c.settings.format == Mode::chunky80 ? 4 : 1) * scale;
                    // One flag stops both loops at the first difference and gives a single failure
                    // instead of one per pixel.
                    bool same = true;
                    for (std::size_t y = 0; y < d.h && same; ++y)
                        for (std::size_t x = 0; x < d.w && same; ++x) {
                            const auto& col = c.palette[c.indexes.at(x / ex, y / ey)];
                            same = std::memcmp(d.rgb.data() + (y * d.w + x) * 3, col.data(), 3) == 0;
                        }
                    EXPECT_TRUE(same);
                }
            }
        const auto native = export_png(c, c.indexes, false, {});
        ASSERT_TRUE(native);
        const auto reading = read_png(*native);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->picture, c.indexes);
        EXPECT_EQ(reading->format, c.settings.format);
        EXPECT_FALSE(reading->note.has_value());
    }
}

TEST(PngExport, PiecesOfTheNoteComeBack) {
    IndexImage picture = any_colours(320, 200);
    Settings mixed;
    mixed.format = Mode::mixed;
    mixed.mixed = {60, 128, Chunky::c4x4};
    mixed.clock = Clock::mhz48;
    const Conversion m = conversion_of(mixed, picture);
    const auto png = export_png(m, picture, false, {});
    ASSERT_TRUE(png);
    const auto r = read_png(*png);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mixed, m.settings.mixed);
    EXPECT_EQ(r->clock, Clock::mhz48);
    Settings reserved;
    reserved.format = Mode::koala;
    reserved.cells.reserve = 9;
    // No background is passed here, so the one read back has to be derived from the picture.
    const Conversion k = conversion_of(reserved, testing::koala_fixture(3));
    const auto kpng = export_png(k, k.indexes, false, {});
    ASSERT_TRUE(kpng);
    const auto kr = read_png(*kpng);
    ASSERT_TRUE(kr);
    EXPECT_EQ(kr->bg, 3); // the Koala encoder's background: the most frequent colour
    EXPECT_EQ(kr->reserve, 9);
}

TEST(PngExport, NoteLessEnlargementByImageMagickReadsAsTheC64Picture) {
    ASSERT_TRUE(testing::find_tool("convert")) << testing::missing_tool_text("convert", "imagemagick");
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const IndexImage hires = testing::hires_fixture();
    const Conversion h = conversion_of(Mode::hires, hires);
    testing::write_bytes(dir.file("h.png"), *export_png(h, hires, false, {}));
    // -strip removes the note, and -scale by a whole factor repeats pixels without blending them,
    // so the palette colours stay exact and 320 x 200 becomes 1280 x 800 in 4 x 4 blocks.
    ASSERT_EQ(testing::run_in(dir, "convert h.png -strip -scale 400% big.png"), 0);
    const auto big = testing::read_bytes(dir.file("big.png"));
    // Makes sure the note is really gone; otherwise the checks below would pass without any
    // guessing.
    ASSERT_FALSE(read_png_note(big).has_value());
    const auto r = read_png(big);
    ASSERT_TRUE(r) << engine_error_display(r.error());
    EXPECT_EQ(r->picture, hires);
    EXPECT_EQ(r->format, Mode::hires);
    EXPECT_EQ(r->palette, colodore());
    EXPECT_FALSE(r->bg.has_value());

    // A Koala picture 2x2 enlarged (640 x 400) reads as koala with its background.
    const IndexImage koala = testing::koala_fixture(6);
    testing::write_bytes(dir.file("k.png"), *write_png(160, 200, index_image_to_rgb(koala, colodore()), std::nullopt));
    // 160 * 4 by 200 * 2 is 640 x 400: each Koala pixel becomes a block of 4 x 2, as wide pixels
    // look on a screen enlarged twice.
    ASSERT_EQ(testing::run_in(dir, "convert k.png -scale 400%x200% wide.png"), 0);
    const auto kr = read_png(testing::read_bytes(dir.file("wide.png")));
    ASSERT_TRUE(kr);
    EXPECT_EQ(kr->picture, koala);
    EXPECT_EQ(kr->format, Mode::koala);
    EXPECT_EQ(kr->bg, 6);
}

TEST(PngRead, NoteChecksAndDamage) {
    const IndexImage hires = testing::hires_fixture();
    const auto plain = *write_png(320, 200, index_image_to_rgb(hires, colodore()), std::nullopt);
    // The zero byte is added as a character because a string literal with it inside would be cut
    // off there when made into a std::string.
    auto note_chunk = [](const std::string& json) { return chunk_bytes("tEXt", std::string("Vardello") + '\0' + json); };
    const std::string pal = kKoalaNote.substr(kKoalaNote.find("\"palette\""), kKoalaNote.find(",\"mixed\"") - kKoalaNote.find("\"palette\""));
    // Leaves out "bg", "mixed" and the other optional members, so these notes also show that a
    // reader doesn't need them.
    auto note = [&](int w, int h) { return "{\"format\":\"hires\",\"view\":\"native\",\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) + "," + pal + "}"; };

    // One row more than the PNG has. The next two try a width of zero and one far beyond the
    // PNG's.
    const auto too_high = insert_at(plain, 33, note_chunk(note(320, 201)));
    EXPECT_EQ(engine_error_display(read_png(too_high).error()), "The PNG's Vardello note doesn't match its size.");
    EXPECT_FALSE(read_png(insert_at(plain, 33, note_chunk(note(0, 200)))));
    EXPECT_FALSE(read_png(insert_at(plain, 33, note_chunk(note(100000, 200)))));

    // A note of 160 x 200 on a 320-wide PNG reads each column from the left pixel of its pair.
    const auto half = read_png(insert_at(plain, 33, note_chunk(note(160, 200))));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->picture, shrink_blocks(hires, 2, 1));

    // Damaged JSON: read as note-less (hires guessed). So is a second note after a damaged first.
    const auto damaged = insert_at(plain, 33, note_chunk("{\"format\":"));
    ASSERT_TRUE(read_png(damaged));
    EXPECT_EQ(read_png(damaged)->format, Mode::hires);
    // The damaged chunk is 12 + 9 + 10 = 31 bytes long (framing, keyword with its zero, ten
    // characters of JSON), so the good note goes in at 64, directly behind it. The first note
    // counts even when it can't be read.
    const auto two = insert_at(damaged, 33 + note_chunk("{\"format\":").size(), note_chunk(note(160, 200)));
    EXPECT_FALSE(read_png_note(two).has_value());
    // A note anywhere before IEND is found; one after IEND is not.
    const std::size_t iend = plain.size() - 12;
    EXPECT_TRUE(read_png_note(insert_at(plain, iend, note_chunk(note(320, 200)))).has_value());
    EXPECT_FALSE(read_png_note(insert_at(plain, plain.size(), note_chunk(note(320, 200)))).has_value());
    // The array form with all twelve members.
    const std::string array = "[\"hires\",\"native\",320,200," + pal.substr(10) + ",null,null,null,null,null,null,null]";
    EXPECT_TRUE(read_png_note(insert_at(plain, 33, note_chunk(array))).has_value());
    // Not a PNG at all.
    const std::vector<std::uint8_t> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const auto bad = read_png(junk);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), EngineError::Kind::Image);
}

TEST(PngRead, ModeGuesses) {
    struct Case {
        IndexImage picture;
        Mode mode;
        std::size_t w, h;
        OptionalColour bg;
        const char* note;
    };
    IndexImage doubled = shrink_blocks(any_colours(320, 200), 1, 1);
    // Each odd column repeats the even one to its left, so the picture is really 160 wide, but its
    // cells still have too many colours for Koala.
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; x += 2) doubled.at(x + 1, y) = doubled.at(x, y);
    IndexImage chunky(160, 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 160; ++x) chunky.at(x, y) = static_cast<std::uint8_t>((x / 2 + y / 4 * 3) % 16);
    // The remark is set only where the guess is a fallback: too many colours in the cells, or a
    // size that no format has. A picture that fits its format opens without one.
    const Case cases[] = {
        {testing::hires_fixture(), Mode::hires, 320, 200, std::nullopt, ""},
        {any_colours(320, 200), Mode::hires16, 320, 200, std::nullopt, "Its cells have more colors than hires gives: opened as hires-16."},
        {doubled, Mode::chunky160, 160, 200, std::nullopt, "Its cells have more colors than Koala gives: opened as chunky 160 \u00d7 200."},
        {testing::koala_fixture(12), Mode::koala, 160, 200, 12, ""},
        {chunky, Mode::chunky80, 80, 50, std::nullopt, ""},
        {any_colours(80, 50), Mode::chunky80, 80, 50, std::nullopt, ""},
        {any_colours(300, 150), Mode::hires16, 300, 150, std::nullopt, "A 300 \u00d7 150 picture: opened as hires-16."},
    };
    for (const Case& c : cases) {
        const auto g = guess_png_mode(c.picture);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->format, c.mode);
        EXPECT_EQ(g->picture.w, c.w);
        EXPECT_EQ(g->picture.h, c.h);
        EXPECT_EQ(g->bg, c.bg);
        EXPECT_EQ(g->note.value_or(""), c.note);
    }
    // Unlike the odd but smaller 300 x 150 above, a picture of this size is refused.
    EXPECT_EQ(engine_error_display(guess_png_mode(IndexImage(400, 300)).error()),
              "A 400 \u00d7 300 picture isn't a C64 format's size: open it as a source picture to convert it instead.");
    // Pepto's colours pick the pepto palette.
    const IndexImage k = testing::koala_fixture(0);
    // The same indexes in other colours: the reader has to choose the palette that matches, or the
    // indexes would come back changed.
    const auto r = read_png(*write_png(160, 200, index_image_to_rgb(k, palette_table()[1].rgb), std::nullopt));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->palette, palette_table()[1].rgb);
    EXPECT_EQ(r->picture, k);
}

TEST(ExportOptions, JsonDefaultsAndForms) {
    // A failed parse never equals a value, so this also checks that an empty object is accepted.
    EXPECT_EQ(json::from_json_text<ExportOptions>("{}"), ExportOptions{});
    const auto o = json::from_json_text<ExportOptions>(R"({"scale":20,"aspect":"ntsc","border":3,"asm":"ca65","file":"x.prg"})");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->scale, 20u);
    // Parsing keeps the scale as written, 20; only clamped_png_scale brings it into the range of 1
    // to 8.
    EXPECT_EQ(clamped_png_scale(o->scale), 8u);
    EXPECT_EQ(clamped_png_scale(0), 1u);
    EXPECT_EQ(o->aspect, Aspect::ntsc);
    EXPECT_EQ(o->border, 3);
    // The JSON member is "asm"; the field needs the underscore because asm is a C++ keyword.
    EXPECT_EQ(o->asm_, AsmDialect::ca65);
    EXPECT_EQ(o->file, "x.prg");
    // The array form goes by position, scale first and aspect second, and may stop early.
    EXPECT_EQ(json::from_json_text<ExportOptions>(R"([1,"pal"])")->aspect, Aspect::pal);
}

} // namespace
} // namespace vardello
