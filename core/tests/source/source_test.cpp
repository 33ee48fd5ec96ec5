/*
 * Runs the picture decoder on fixture files, on bytes built or damaged in memory, and on headers
 * that claim huge sizes, then checks the alpha and matte steps that work on a decoded picture.
 * Good files are compared with stored .rgba dumps, while bad input must give an error of a given
 * kind, often with its exact text. The size tests patch a real fixture's header and leave its
 * pixel data alone, so a refusal has to come from the claimed size. The fixtures are read from the
 * folder named by VARDELLO_TEST_DATA.
 */
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "source/source.hpp"

namespace vardello {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

// The closing slash matters twice: file names are appended directly, and the bare path is itself
// opened as a folder in the decode_picture_file test.
const std::string kData = std::string(VARDELLO_TEST_DATA) + "/source/";

// A file that can't be opened fails the test but doesn't stop it: the caller goes on with an empty
// vector. The stream buffer iterator copies raw bytes, where formatted reading would skip white
// space.
Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A success gives "(decoded)", so a test that expects an error text fails with a readable message
// instead of reaching for an error that isn't there.
std::string error_text(const Result<DecodedPicture>& r) {
    return r ? std::string("(decoded)") : engine_error_display(r.error());
}

// Largest difference of any byte; SIZE_MAX when the lengths differ.
std::size_t max_difference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return SIZE_MAX;
    std::size_t most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) most = std::max<std::size_t>(most, a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return most;
}

// The fixtures and their RGBA bytes as ImageMagick decodes them (made by make_fixtures.sh).
TEST(DecodePicture, GivesTheBytesImageMagickGives) {
    // The tolerance is per byte. Only the JPEG cases allow 1, since JPEG decoders may round the
    // inverse transform differently; the other formats must match exactly.
    struct Case { const char* file; std::uint32_t w, h; std::size_t tolerance; };
    const Case cases[] = {
        {"png_rgb.png", 32, 24, 0},          {"png_alpha.png", 32, 24, 0},
        {"png_16bit.png", 32, 24, 0},        {"png_grey.png", 48, 32, 0},
        {"png_16bit_interlaced.png", 32, 24, 0},
        {"png_grey_alpha.png", 32, 24, 0},   {"png_palette.png", 48, 32, 0},
        {"png_interlaced.png", 32, 24, 0},   {"jpeg_rgb.jpg", 32, 24, 1},
        {"jpeg_progressive.jpg", 32, 24, 1}, {"jpeg_grey.jpg", 48, 32, 1},
        {"jpeg_cmyk.jpg", 32, 24, 1},
        {"gif.gif", 48, 32, 0},              {"gif_interlaced.gif", 48, 32, 0},
        {"webp_lossless.webp", 32, 24, 0},   {"webp_alpha.webp", 32, 24, 0},
        {"gif_animated.gif", 32, 24, 0},     {"webp_animated.webp", 32, 24, 0},
        {"tiff_rgb.tif", 32, 24, 0},         {"tiff_grey16.tif", 48, 32, 0},
        {"tiff_alpha.tif", 32, 24, 0},       {"tiff_palette.tif", 48, 32, 0},
        {"tiff_palette2.tif", 48, 32, 0},    {"tiff_tiled.tif", 32, 24, 0},
        {"tiff_cmyk.tif", 32, 24, 0},
        {"bmp_rgb24.bmp", 32, 24, 0},        {"bmp_palette4.bmp", 48, 32, 0},
        {"bmp_rle8.bmp", 48, 32, 0},         {"bmp_alpha32.bmp", 32, 24, 0},
        {"bmp_rgb565.bmp", 32, 24, 0},       {"bmp_rgb555.bmp", 32, 24, 0},
        {"bmp_palette1.bmp", 48, 32, 0},     {"bmp_os2.bmp", 32, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto picture = decode_picture(read_bytes(kData + c.file));
        // The lines below dereference the picture, so a failed decode has to end the test here,
        // which also skips the remaining cases.
        ASSERT_TRUE(picture) << error_text(picture);
        EXPECT_EQ(picture->width, c.w);
        EXPECT_EQ(picture->height, c.h);
        const Bytes expected = read_bytes(kData + c.file + ".rgba");
        EXPECT_LE(max_difference(picture->pixels, expected), c.tolerance);
        // The expected flag is worked out from the reference dump, not listed per case: alpha sits
        // at bytes 3, 7, 11 and so on, and a single value below 255 is enough to set it.
        bool translucent = false;
        for (std::size_t i = 3; i < expected.size(); i += 4) translucent |= expected[i] < 255;
        EXPECT_EQ(picture->translucent, translucent);
    }
}

TEST(DecodePicture, TranslucentOnlyWhenSomeAlphaIsBelow255) {
    const auto opaque = decode_picture(read_bytes(kData + "alpha_opaque.png"));
    const auto one = decode_picture(read_bytes(kData + "alpha_254.png"));
    ASSERT_TRUE(opaque && one);
    EXPECT_FALSE(opaque->translucent);
    EXPECT_TRUE(one->translucent);
    // The picture is 4 pixels wide, so this is the alpha of the pixel at x 1, y 1: (1 * 4 + 1) * 4
    // + 3 = byte 23.
    EXPECT_EQ(one->pixels[(1 * 4 + 1) * 4 + 3], 254);
}

// Each tagged picture must come out as ImageMagick turns the untagged one (-flop, -rotate 90, ...).
TEST(DecodePicture, AppliesTheRecordedOrientation) {
    const std::string files[] = {"orient_2.png", "orient_3.png", "orient_4.png", "orient_5.png", "orient_6.png",
                                 "orient_7.png", "orient_8.png", "orient_2.tif", "orient_3.tif", "orient_4.tif",
                                 "orient_5.tif", "orient_6.tif", "orient_7.tif", "orient_8.tif", "orient_6.webp"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // "orient_" has seven characters, so index 7 is the orientation digit. It stays a
        // character: it is compared with '5' below and put into the name of the dump, which the
        // PNG, TIFF and WebP versions share. New files must keep this naming.
        const char o = file[7];
        const auto picture = decode_picture(read_bytes(kData + file));
        ASSERT_TRUE(picture) << error_text(picture);
        // The stored picture is 12 x 8; orientations 5 to 8 swap the sides.
        EXPECT_EQ(picture->width, o >= '5' ? 8u : 12u);
        EXPECT_EQ(picture->height, o >= '5' ? 12u : 8u);
        EXPECT_EQ(picture->pixels, read_bytes(kData + "orient_" + o + ".rgba"));
    }
}

TEST(DecodePicture, TurnsAJpegTaggedForAQuarterTurnUpright) {
    // Stored 400 x 300: red top left, blue top right, green bottom left, yellow bottom right.
    const auto picture = decode_picture(read_bytes(kData + "jpeg_orient6.jpg"));
    ASSERT_TRUE(picture) << error_text(picture);
    // The lambda below indexes with a fixed row length of 300, so the size has to be right before
    // any pixel is read.
    ASSERT_EQ(picture->width, 300u);
    ASSERT_EQ(picture->height, 400u);
    // Colours may be off by 8 because JPEG is lossy, but alpha must be exactly 255. The points
    // tested are the centres of the four 150 x 200 quarters, far from the edges where colours
    // bleed into each other.
    const auto near = [&](std::uint32_t x, std::uint32_t y, int r, int g, int b) {
        const std::uint8_t* p = &picture->pixels[(std::size_t{y} * 300 + x) * 4];
        return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8 && p[3] == 255;
    };
    // A quarter turn clockwise: green top left, red top right, yellow bottom left, blue bottom right.
    EXPECT_TRUE(near(75, 100, 0, 255, 0));
    EXPECT_TRUE(near(225, 100, 255, 0, 0));
    EXPECT_TRUE(near(75, 300, 255, 255, 0));
    EXPECT_TRUE(near(225, 300, 0, 0, 255));
}

TEST(DecodePicture, ToldFromTheContentAlone) {
    struct Case { Bytes bytes; const char* text; };
    const std::string undetermined = "couldn't read the picture: The image format could not be determined";
    const auto unsupported = [](const char* name) {
        return std::string("couldn't read the picture: The image format ") + name + " is not supported";
    };
    // The sv suffix keeps the zero bytes inside these signatures; as plain C strings they would
    // end at the first one. The AVIF literal is split in two because the hex escape would
    // otherwise take the "f" of "ftyp" as another digit.
    const std::pair<std::string_view, const char*> refused[] = {
        {"DDS |\x7c\0\0\0"sv, "Dds"}, {"\0\0\x01\0\x01\0"sv, "Ico"}, {"#?RADIANCE\n"sv, "Hdr"},
        {"\0\0\0\x1c" "ftypavif"sv, "Avif"}, {"\x76\x2f\x31\x01\x02"sv, "OpenExr"}, {"qoif\0\0"sv, "Qoi"},
        {"P1\n1 1\n0"sv, "Pnm"}, {"P4 "sv, "Pnm"}, {"P6\n"sv, "Pnm"}, {"P7\nWIDTH"sv, "Pnm"},
        {"farbfeld\0\0\0\x01"sv, "Farbfeld"},
    };
    for (const auto& [bytes, name] : refused) EXPECT_EQ(error_text(decode_picture(as_bytes(bytes))), unsupported(name)) << name;
    // Mostly near misses: GIF88a instead of 87a or 89a, a RIFF file that isn't WEBP, P8 just past
    // the last PNM number, a PNG signature without its eighth byte, and a TIFF-like start with 43
    // where classic TIFF has 42. A partial match must not name a format.
    const std::string_view unknown[] = {""sv, "hello, world\n"sv, "GIF88a"sv, "RIFF\x10\0\0\0WEBX"sv, "P8\n"sv,
                                        "\x89PNG\r\n\x1a"sv, "MM\0\x2b"sv};
    for (std::string_view bytes : unknown) EXPECT_EQ(error_text(decode_picture(as_bytes(bytes))), undetermined);
    // TGA has no signature at its start, so content alone can't identify it.
    EXPECT_EQ(error_text(decode_picture(read_bytes(kData + "orient_base.tga"))), undetermined);
    // The file name plays no part: a PNG is a PNG under any name, and "BM" starts a BMP.
    const auto bmp = decode_picture(as_bytes("BM this is not a bitmap at all, just rubbish"));
    ASSERT_FALSE(bmp);
    EXPECT_EQ(bmp.error().kind(), EngineError::Kind::Image);
    // Only the start of the message is fixed here; the detail after "damaged: " is free to change.
    EXPECT_TRUE(error_text(bmp).starts_with("couldn't read the picture: The BMP file is damaged: ")) << error_text(bmp);
}

// Damage that each format's own structure reveals: every one must be an Image error.
TEST(DecodePicture, DamagedFilesAreImageErrors) {
    // Each file with a header range whose bytes are inverted: the part that describes the picture.
    // TIFF keeps its directory at the end, so cutting the end only loses tags after the picture's.
    struct File { const char* name; std::size_t first, end; bool pixels_at_end = true; };
    const File files[] = {{"png_rgb.png", 12, 32},        {"png_interlaced.png", 12, 32},
                          {"jpeg_rgb.jpg", 12, 32},       {"jpeg_progressive.jpg", 12, 32},
                          {"gif.gif", 6, 12},             {"gif_interlaced.gif", 6, 12},
                          {"webp_lossless.webp", 12, 32}, {"tiff_rgb.tif", 4, 8, false},
                          {"tiff_grey16.tif", 4, 8, false}, {"tiff_tiled.tif", 4, 8, false},
                          {"bmp_rgb24.bmp", 12, 32},
                          {"bmp_rle8.bmp", 12, 32}};
    // The bytes are passed by value, so each damage works on its own copy. A plain function
    // pointer is enough because the lambdas capture nothing.
    struct Damage { const char* name; Bytes (*apply)(Bytes, const File&); };
    const Damage damages[] = {
        {"cut after 16 bytes", [](Bytes b, const File&) { b.resize(16); return b; }},
        {"cut in half", [](Bytes b, const File&) { b.resize(b.size() / 2); return b; }},
        {"last 8 bytes cut", [](Bytes b, const File&) { b.resize(b.size() - 8); return b; }},
        {"header inverted", [](Bytes b, const File& f) { for (std::size_t i = f.first; i < f.end; ++i) b[i] ^= 0xFF; return b; }},
    };
    for (const File& file : files)
        for (const Damage& d : damages) {
            // This compares pointers, not text, and relies on "last 8 bytes cut" staying at index
            // 2. If the list is reordered, the TIFF files skip the wrong damage.
            if (!file.pixels_at_end && d.name == damages[2].name) continue;
            SCOPED_TRACE(std::string(file.name) + ", " + d.name);
            const auto r = decode_picture(d.apply(read_bytes(kData + file.name), file));
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), EngineError::Kind::Image) << error_text(r);
        }
}

// Padding before the end marker is harmless; data cut short is not (libjpeg would fill it with grey).
TEST(DecodePicture, JpegPaddingIsHarmlessButMissingDataIsAnError) {
    const Bytes original = read_bytes(kData + "jpeg_rgb.jpg");
    // The file must end with the end-of-image marker FF D9, since the next step removes exactly
    // two bytes and puts the marker back after three zeros.
    ASSERT_EQ(original[original.size() - 2], 0xFF);
    ASSERT_EQ(original[original.size() - 1], 0xD9);
    Bytes padded(original.begin(), original.end() - 2);
    padded.insert(padded.end(), {0x00, 0x00, 0x00, 0xFF, 0xD9});
    const auto picture = decode_picture(padded);
    ASSERT_TRUE(picture) << error_text(picture);
    EXPECT_EQ(picture->pixels, decode_picture(original)->pixels);

    // Forty bytes are the marker and the 38 before it, so picture data is lost as well. libjpeg
    // reports this only as a warning and carries on, yet the decoder has to turn it into an error.
    const Bytes cut(original.begin(), original.end() - 40);
    EXPECT_EQ(error_text(decode_picture(cut)), "couldn't read the picture: The JPEG file is damaged: Premature end of JPEG file");
}

// ImageMagick writes no 4-bit runs, so this small picture is built by hand: 4 x 3, stored bottom up.
TEST(DecodePicture, ReadsBmpFourBitRuns) {
    // The pixel offset is 14 bytes of file header, 40 of info header and 16 palette entries of 4
    // bytes: 54 + 64 = 118.
    Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54 + 64, 0, 0, 0, // file header, pixels at 118
                 40, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 1, 0, 4, 0, 2, 0, 0, 0, // 4 x 3, 4 bits, RLE4
                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint8_t i = 0; i < 16; ++i) bmp.insert(bmp.end(), {i, std::uint8_t(i * 2), std::uint8_t(i * 3), 0}); // B, G, R
    // In a run, the first byte is the pixel count and the second holds two colours used in turn:
    // 04 12 gives 1 2 1 2. A leading 00 is an escape: 00 00 ends the line, 00 01 the picture, 00
    // 02 moves by the next two bytes, and 00 04 copies four literal pixels.
    bmp.insert(bmp.end(), {0x04, 0x12, 0x00, 0x00,        // bottom line: run 1 2 1 2, end of line
                           0x00, 0x04, 0x34, 0x56,        // middle line: 3 4 5 6 as they are
                           0x00, 0x00, 0x00, 0x02, 0x02, 0x00, // end of line, then two pixels right
                           0x02, 0x77, 0x00, 0x01});      // top line: 7 7 at x 2 and 3, end of picture
    const auto picture = decode_picture(bmp);
    ASSERT_TRUE(picture) << error_text(picture);
    ASSERT_EQ(picture->width, 4u);
    ASSERT_EQ(picture->height, 3u);
    // Listed top line first, the reverse of the stored order. The two pixels jumped over in the
    // top line must come out as palette entry 0.
    const int expected[3][4] = {{0, 0, 7, 7}, {3, 4, 5, 6}, {1, 2, 1, 2}};
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < 4; ++x) {
            const std::uint8_t* p = &picture->pixels[(y * 4 + x) * 4];
            const int i = expected[y][x];
            // Entry i is stored as B = i, G = 2i, R = 3i, so index 7 must decode to 21, 14, 7,
            // 255. The extra parentheses keep the commas in the braces from splitting the macro's
            // arguments.
            EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{i * 3, i * 2, i, 255})) << x << "," << y;
        }
    bmp.resize(bmp.size() - 2); // no end-of-picture mark
    EXPECT_EQ(error_text(decode_picture(bmp)), "couldn't read the picture: The BMP file is damaged: the file ends inside its pixels");
}

// Any single flipped bit anywhere: an error or a whole picture, never a crash (run under the sanitizers).
TEST(DecodePicture, FlippedBitsNeverCrash) {
    const char* files[] = {"png_palette.png", "jpeg_grey.jpg", "gif_interlaced.gif", "webp_alpha.webp",
                           "tiff_rgb.tif", "bmp_palette4.bmp", "bmp_rle8.bmp", "orient_6.tif", "bmp_alpha32.bmp",
                           "webp_animated.webp", "gif_animated.gif", "png_16bit.png", "tiff_tiled.tif",
                           "tiff_palette2.tif", "tiff_alpha.tif"};
    for (const char* file : files) {
        const Bytes original = read_bytes(kData + file);
        // The step grows with the offset: the first 64 bytes are all tried, then every second one,
        // and near byte 640 every eleventh. Headers get the densest cover while large fixtures
        // stay quick. One bit is flipped per chosen byte, number i % 8.
        for (std::size_t i = 0; i < original.size(); i += 1 + i / 64) {
            Bytes damaged = original;
            damaged[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
            const auto r = decode_picture(damaged);
            if (r) EXPECT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * 4) << file << " byte " << i;
            else EXPECT_EQ(r.error().kind(), EngineError::Kind::Image) << file << " byte " << i;
        }
    }
}

// The CRC-32 of PNG chunks, one bit at a time with the lowest bit first. 0u - (crc & 1) is all
// ones when the low bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// PNG numbers are big-endian: 20000 is 0x4E20 and is written 00 00 4E 20. The vector must already
// reach at + 4 bytes.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The fixtures' headers claiming another size.
Bytes png_sized(std::uint32_t w, std::uint32_t h) {
    Bytes png = read_bytes(kData + "png_rgb.png"); // IHDR data at 16, its CRC at 29
    put_be32(png, 16, w);
    put_be32(png, 20, h);
    // The CRC covers the 4 type bytes and 13 data bytes from offset 12, so it has to be computed
    // after both sizes are written. With a stale one, the header itself would count as damaged.
    put_be32(png, 29, crc32(&png[12], 17));
    return png;
}

Bytes bmp_sized(std::uint32_t w, std::uint32_t h) {
    Bytes bmp = read_bytes(kData + "bmp_rgb24.bmp");
    // Width at 18 and height at 22, little-endian: 20000 is written 20 4E 00 00. The file has no
    // checksum to renew.
    for (int i = 0; i < 4; ++i) {
        bmp[18 + i] = static_cast<std::uint8_t>(w >> (8 * i));
        bmp[22 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    }
    return bmp;
}

// TIFF: the width and height entries of the first directory (little-endian LONG or SHORT values).
Bytes tiff_sized(std::uint32_t w, std::uint32_t h) {
    Bytes tiff = read_bytes(kData + "orient_6.tif");
    // The first directory's offset is stored at byte 4. The top byte is widened before its shift,
    // because shifting it by 24 as an int could overflow.
    const std::size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | std::size_t{tiff[7]} << 24;
    const std::size_t entries = tiff[ifd] | tiff[ifd + 1] << 8;
    for (std::size_t e = 0; e < entries; ++e) {
        // A directory is a 2-byte count followed by 12-byte entries: tag at 0, type at 2, count at
        // 4, value at 8. The type is forced to LONG below because a SHORT can't hold sizes such as
        // 16777217.
        std::uint8_t* entry = &tiff[ifd + 2 + e * 12];
        if ((entry[0] == 0x00 || entry[0] == 0x01) && entry[1] == 0x01) { // tags 256 and 257
            entry[2] = 4, entry[3] = 0; // LONG
            const std::uint32_t v = entry[0] == 0x00 ? w : h;
            for (int i = 0; i < 4; ++i) entry[8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    return tiff;
}

// Headers that claim pictures past 512 MiB are refused before their pixels are allocated.
TEST(DecodePicture, RefusesPicturesPastTheAllocationLimit) {
    const std::string limit = " pixels need more than the limit of 512 MiB for one allocation";
    EXPECT_EQ(error_text(decode_picture(png_sized(20000, 20000))),
              "couldn't read the picture: The picture is too large: 20000 \u00d7 20000" + limit);

    Bytes jpeg = read_bytes(kData + "jpeg_rgb.jpg");
    // Looks for the baseline frame header FF C0, starting after the two-byte start marker. Length
    // and precision follow, then height at i + 5 and width at i + 7, both big-endian: EA 60 is
    // 60000. The loop bound keeps the last write, i + 8, inside the file.
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0xEA, jpeg[i + 6] = jpeg[i + 8] = 0x60; // height, width 60000
            break;
        }
    EXPECT_EQ(error_text(decode_picture(jpeg)), "couldn't read the picture: The picture is too large: 60000 \u00d7 60000" + limit);

    Bytes gif = read_bytes(kData + "gif.gif");
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF; // logical screen 65535 x 65535
    EXPECT_EQ(error_text(decode_picture(gif)), "couldn't read the picture: The picture is too large: 65535 \u00d7 65535" + limit);

    Bytes webp = read_bytes(kData + "webp_lossless.webp"); // VP8L: 14-bit width - 1 and height - 1 from byte 21
    webp[21] = webp[22] = webp[23] = 0xFF;
    // The two 14-bit fields fill 28 bits: three whole bytes and the low half of this one. The OR
    // leaves the upper four bits, which aren't part of the size, as they were.
    webp[24] |= 0x0F;
    EXPECT_EQ(error_text(decode_picture(webp)), "couldn't read the picture: The picture is too large: 16384 \u00d7 16384" + limit);

    EXPECT_EQ(error_text(decode_picture(bmp_sized(20000, 20000))),
              "couldn't read the picture: The picture is too large: 20000 \u00d7 20000" + limit);
    EXPECT_EQ(error_text(decode_picture(tiff_sized(20000, 20000))),
              "couldn't read the picture: The picture is too large: 20000 \u00d7 20000" + limit);
}

// A side past 2^24 pixels is refused from the header even where the whole picture would fit the
// allocation limit (JPEG, GIF and WebP headers can't hold such a side; libtiff itself refuses a
// TIFF this tall, its strips not matching).
TEST(DecodePicture, RefusesASideLongerThanTheLimit) {
    const std::string limit = " pixels, more than the limit of 16777216";
    struct Case {
        Bytes (*sized)(std::uint32_t, std::uint32_t);
        std::uint32_t w, h;
        std::string expected;
    };
    // 16777217 x 1 needs only about 64 MiB, and 134217728 x 1 exactly 512 MiB, which is not more
    // than the allocation limit, so the side limit must do the refusing. The TIFF is tagged for a
    // quarter turn, yet the message must name its stored width, not the turned one.
    const Case cases[] = {
        {png_sized, 16777217, 1, "The picture is too wide: 16777217" + limit},
        {png_sized, 134217728, 1, "The picture is too wide: 134217728" + limit},
        {png_sized, 1, 16777217, "The picture is too tall: 16777217" + limit},
        {bmp_sized, 134217728, 1, "The picture is too wide: 134217728" + limit},
        {bmp_sized, 1, 16777217, "The picture is too tall: 16777217" + limit},
        {tiff_sized, 16777217, 1, "The picture is too wide: 16777217" + limit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_text(decode_picture(c.sized(c.w, c.h))), "couldn't read the picture: " + c.expected)
            << c.w << " x " << c.h;
}

TEST(DecodePictureFile, ReadsTheFileOrGivesTheSystemsError) {
    const auto from_file = decode_picture_file(kData + "png_alpha.png");
    const auto from_bytes = decode_picture(read_bytes(kData + "png_alpha.png"));
    ASSERT_TRUE(from_file && from_bytes);
    // Compares the whole pictures, so size and translucency must agree as well as the pixels.
    EXPECT_EQ(*from_file, *from_bytes);

    const auto missing = decode_picture_file(kData + "no such picture.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), EngineError::Kind::Io);
    EXPECT_EQ(engine_error_display(missing.error()), "No such file or directory (os error 2)");
    // On Linux a folder can be opened for reading and fails only when it is read, so this covers a
    // different step from the missing file. The messages carry the Linux error numbers, 2 and 21.
    const auto folder = decode_picture_file(kData);
    ASSERT_FALSE(folder);
    EXPECT_EQ(engine_error_display(folder.error()), "Is a directory (os error 21)");
    const auto text = decode_picture_file(kData + "make_fixtures.sh");
    ASSERT_FALSE(text);
    EXPECT_EQ(engine_error_display(text.error()), "couldn't read the picture: The image format could not be determined");
}

// The flag is false whatever the alpha bytes say. The blending tests below pass such pictures with
// alphas of 0 and 128, so compositing has to go by the pixels and not by the flag. The caller must
// supply w * h * 4 bytes.
DecodedPicture picture_of(std::uint32_t w, std::uint32_t h, Bytes rgba) {
    return DecodedPicture{std::move(rgba), w, h, false};
}

TEST(AlphaPicture, IsTheAlphaAsGreyTriples) {
    const auto alpha = alpha_picture(picture_of(2, 1, {1, 2, 3, 0, 4, 5, 6, 200}));
    EXPECT_EQ(alpha.w, 2u);
    EXPECT_EQ(alpha.h, 1u);
    EXPECT_EQ(alpha.pixels, (std::vector<Rgb>{{0.0f, 0.0f, 0.0f}, {200.0f, 200.0f, 200.0f}}));
}

TEST(CompositeOverMatte, BlendsTheEncodedValues) {
    // The matte is black, so each channel is just the stored value times alpha / 255, with no
    // conversion to linear light: 200 becomes about 100.4. Alpha 255 must keep the pixel exactly,
    // and alpha 0 must give the matte.
    const auto out = composite_over_matte(picture_of(3, 1, {200, 100, 0, 128, 7, 8, 9, 255, 7, 8, 9, 0}), {0, 0, 0});
    const float a = 128.0f / 255.0f;
    EXPECT_EQ(out.pixels[0], (Rgb{200.0f * a, 100.0f * a, 0.0f}));
    EXPECT_EQ(out.pixels[1], (Rgb{7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(out.pixels[2], (Rgb{0.0f, 0.0f, 0.0f}));
    // The matte's channels all differ, so a mix-up between them would show in the fully
    // transparent pixel.
    const auto white = composite_over_matte(picture_of(2, 1, {7, 8, 9, 255, 7, 8, 9, 0}), {255, 128, 1});
    EXPECT_EQ(white.pixels[0], (Rgb{7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(white.pixels[1], (Rgb{255.0f, 128.0f, 1.0f}));
}

TEST(CompositeOverMatte, OneThreadAndManyAgree) {
    // Neither the 203 rows nor the 61103 pixels divide evenly by 8, so the work can't be split
    // into equal shares of either.
    DecodedPicture big = picture_of(301, 203, Bytes(301 * 203 * 4));
    // The values run from 0 to 250, so alpha varies from pixel to pixel and is never fully opaque;
    // the matte therefore enters into every result.
    for (std::size_t i = 0; i < big.pixels.size(); ++i) big.pixels[i] = static_cast<std::uint8_t>(i * 37 % 251);
    const auto one = parallel::with_threads(1, [&] { return composite_over_matte(big, {12, 200, 99}); });
    const auto many = parallel::with_threads(8, [&] { return composite_over_matte(big, {12, 200, 99}); });
    EXPECT_EQ(one, many);
}

} // namespace
} // namespace vardello
