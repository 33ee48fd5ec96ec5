/*
 * Checks how headerless .bin data is recognised from its length and the tag taken from its file
 * name. There are three outcomes: an opened picture, NotThisKind when neither length nor tag fits,
 * and an error when a tag claims the data but its size or grid is wrong. Keeping the last two
 * apart is what much of this is about. Where a writer exists, the tests pack a picture, open the
 * bytes and compare, so writer and reader must agree on the layout.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <variant>

#include "image/image.hpp"
#include "opening/raw_data.hpp"
#include "opening/size_pair.hpp"
#include "raced/hires240.hpp"
#include "raced/mixed_bands.hpp"

namespace vardello {
namespace {

// A linear congruential generator in 32-bit unsigned arithmetic, where overflow wraps by
// definition. The same seed gives the same bytes on each run, and a shorter pattern is the start
// of a longer one.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed = 7) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

// Returns a reference into the reading, so the reading must outlive its use: a temporary is fine
// inside one EXPECT, but a reference that is kept needs a named result. When nothing was opened,
// the failure is recorded and the static empty file is returned, so the caller's next checks fail
// without touching a missing value.
const OpenedFile& opened(const Result<DataReading>& reading) {
    EXPECT_TRUE(reading.has_value()) << (reading ? "" : reading.error().detail());
    static const OpenedFile none;
    if (!reading || !std::holds_alternative<OpenedFile>(*reading)) {
        ADD_FAILURE() << "not read";
        return none;
    }
    return std::get<OpenedFile>(*reading);
}

// False for an error as well as for an opened file, so a refusal can't pass as "not this kind".
bool not_this_kind(const Result<DataReading>& reading) {
    return reading && std::holds_alternative<NotThisKind>(*reading);
}

std::size_t mixed_size(std::uint64_t y0, std::uint64_t y1, Chunky chunky, std::size_t w, bool mhz48) {
    return mixed_data_size(mixed_band_layout(200, Mixed{y0, y1, chunky}, w, mhz48));
}

TEST(ParseSizePair, AcceptsUnsignedDecimalSidesOnly) {
    using Pair = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // The largest 64-bit value still parses and the next one is refused rather than wrapped to 0.
    // One plus sign per side is allowed; a minus, a second plus, a space or a third side isn't.
    const std::pair<const char*, Pair> cases[] = {
        {"40x25", Pair{{40, 25}}},
        {"+3x+2", Pair{{3, 2}}},
        {"0x0", Pair{{0, 0}}},
        {"18446744073709551615x1", Pair{{18446744073709551615ull, 1}}},
        {"18446744073709551616x1", std::nullopt},
        {"3", std::nullopt},
        {"ax2", std::nullopt},
        {"3x", std::nullopt},
        {"x3", std::nullopt},
        {"3x2x1", std::nullopt},
        {"-3x2", std::nullopt},
        {"++3x2", std::nullopt},
        {" 3x2", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_size_pair(text), expected) << text;
}

TEST(OpenDataFile, ByLength) {
    const auto hires = open_data_file(pattern(9000), "");
    EXPECT_EQ(opened(hires).format, Mode::hires);
    EXPECT_EQ(opened(hires).read_as, "hires data (.bin)");
    EXPECT_EQ(opened(hires).picture.w, 320u);

    auto koala_bytes = pattern(10001);
    // The last byte is the background, and only its low four bits count: 0x3B gives 11.
    koala_bytes.back() = 0x3B;
    const auto koala = open_data_file(koala_bytes, "");
    EXPECT_EQ(opened(koala).format, Mode::koala);
    EXPECT_EQ(opened(koala).bg, ColourIndex{11});
    EXPECT_EQ(opened(koala).picture.w, 160u);

    // SuperCPU data by its length alone, whatever its tag.
    for (const char* tag : {"", "scpu", "koala"}) {
        const auto scpu = open_data_file(pattern(18000), tag);
        EXPECT_EQ(opened(scpu).format, Mode::koalascpu) << tag;
        EXPECT_EQ(opened(scpu).read_as, "SuperCPU multicolor data (.bin)");
        EXPECT_EQ(opened(scpu).picture.w, 160u);
        EXPECT_EQ(opened(scpu).picture.h, 200u);
    }

    EXPECT_TRUE(not_this_kind(open_data_file(pattern(12345), "")));
    EXPECT_TRUE(not_this_kind(open_data_file({}, "")));
    EXPECT_TRUE(not_this_kind(open_data_file({}, "hires")));
}

TEST(OpenDataFile, Hires16AndChunkyTagsAndNotes) {
    const auto image = [] {
        IndexImage picture(320, 200);
        // 320 × 7 is a multiple of 16, so without the i / 320 term each line would start with the
        // same colour and a mix-up of lines could go unseen.
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 320) % 16);
        return picture;
    }();
    const auto packed = pack_pixel_pairs(image);
    ASSERT_EQ(packed.size(), 32000u);

    const auto tagged = open_data_file(packed, "hires16-320x200");
    EXPECT_EQ(opened(tagged).format, Mode::hires16);
    EXPECT_EQ(opened(tagged).picture, image);
    EXPECT_EQ(opened(tagged).note, std::nullopt);

    const auto untagged = open_data_file(packed, "");
    EXPECT_EQ(opened(untagged).picture, image);
    EXPECT_EQ(opened(untagged).note,
              "Read as a 320 × 200 hires-16 picture (32,000 bytes is also a chunky 160 × 200 picture: name it "
              "NAME.chunky160.bin to open it as one).");

    IndexImage chunky(160, 200);
    // One byte per pixel, stored column by column. 160 isn't a multiple of 13, so the lines differ
    // and reading the data row by row would give another picture.
    for (std::size_t i = 0; i < chunky.pixels.size(); ++i) chunky.pixels[i] = static_cast<std::uint8_t>(i % 13);
    const auto as_chunky = open_data_file(index_image_columns(chunky), "chunky160-48");
    EXPECT_EQ(opened(as_chunky).format, Mode::chunky160);
    EXPECT_EQ(opened(as_chunky).picture, chunky);
    EXPECT_EQ(opened(as_chunky).clock, Clock::mhz48);
    EXPECT_EQ(opened(open_data_file(index_image_columns(chunky), "chunky160")).clock, std::nullopt);

    // 80 × 50 at a byte per pixel and 320 × 25 at two pixels per byte are both 4,000 bytes. The
    // untagged file gets a note naming the other reading; the tag settles it and the note goes.
    const auto c80 = open_data_file(pattern(4000), "");
    EXPECT_EQ(opened(c80).format, Mode::chunky80);
    EXPECT_EQ(opened(c80).note, "Read as chunky 80 × 50 (4,000 bytes is also a 320 × 25 hires-16 picture: name it "
                                "NAME.hires16-320x25.bin to open it as one).");
    EXPECT_EQ(opened(open_data_file(pattern(4000), "chunky80")).note, std::nullopt);

    const auto small = open_data_file(pattern(160 * 3), "");
    EXPECT_EQ(opened(small).picture.w, 320u);
    EXPECT_EQ(opened(small).picture.h, 3u);
    EXPECT_EQ(opened(small).note, "Read as a 320 × 3 hires-16 picture.");
    // 192 × 7 = 1,344 isn't a multiple of 160, the bytes in a line of 320, so the width has to be
    // 384, at 192 bytes a line.
    EXPECT_EQ(opened(open_data_file(pattern(192 * 7), "")).picture.w, 384u);

    // The tag doesn't turn this into Mode::afli: 17,472 = 192 × 91 is read as a hires-16 picture
    // 384 wide.
    const auto afli_named = open_data_file(pattern(17472), "afli");
    EXPECT_EQ(opened(afli_named).format, Mode::hires16);
    EXPECT_EQ(opened(afli_named).picture.w, 384u);
    EXPECT_EQ(opened(afli_named).picture.h, 91u);
}

TEST(OpenDataFile, Refusals) {
    const std::string chunky = "the chunky data isn't the size its name says";
    const std::string hires16 = "the hires-16 data isn't the size its name says";
    const std::string sprites = "This is a bitmap + sprites or FLI + sprites picture's data: it doesn't keep where the "
                                "conversion put its sprites, so it can't be opened again. Open its project or its PNG "
                                "instead.";
    const std::string mixed = "the mixed picture's data isn't the size its name says";
    // Each tag here is recognised, so a mismatch is an error and the length isn't tried instead:
    // 32,000 bytes fit 320 × 200, but under a tag saying 320 × 199 they are refused. For ecm-41x1
    // and spr-9x1 the length is wrong too, and the text shows that the grid is judged first. The
    // sprite tags are refused whatever the length.
    const std::tuple<std::size_t, const char*, std::string> cases[] = {
        {4001, "chunky80", chunky},
        {31999, "chunky160-48", chunky},
        {32000, "hires16-320x199", hires16},
        {32000, "hires16-0x200", hires16},
        {32000, "hires16-x", hires16},
        {100, "hires240-8x1", "the Hires 240 data isn't the size its name says"},
        {10, "kfli", sprites},
        {10, "hfli-3", sprites},
        {10, "ks-4", sprites},
        {10, "hs-", sprites},
        {100, "mixed-h0-y0-0-2x2", mixed},
        {100, "mixed-h201-y0-0-2x2", mixed},
        {100, "mixed-h99999999999-y0-0-2x2", mixed},
        {100, "mixed-h200-y64-128-2x2", mixed},
        {100, "ecm-41x1", "The file name's map (41x1) isn't a charset logo's (at most 40 × 25 cells)."},
        {100, "hchars-1x26", "The file name's map (1x26) isn't a screen's (at most 40 × 25 cells)."},
        {100, "spr-9x1", "The file name's grid (9x1) isn't a sprite sheet's (at most 8 across, 9 down)."},
        {100, "spr-2x1", "the sprite sheet's data isn't the size its name says"},
    };
    for (const auto& [size, tag, text] : cases) {
        const auto reading = open_data_file(pattern(size), tag);
        ASSERT_FALSE(reading.has_value()) << tag;
        EXPECT_EQ(reading.error().detail(), text) << tag;
    }
    // Unlike the tags above, fli with an unfitting length gives NotThisKind and no error.
    EXPECT_TRUE(not_this_kind(open_data_file(pattern(16383), "fli")));
    // An element tag whose size doesn't parse is no element tag: the length decides.
    EXPECT_EQ(opened(open_data_file(pattern(9000), "ecm-3")).format, Mode::hires);
}

TEST(OpenDataFile, MixedTags) {
    struct Case {
        const char* tag;
        std::uint64_t y0, y1;
        Chunky chunky;
        bool mhz48;
        std::size_t width;
    };
    // The band's lines are rounded down to the block height: with 4x4, 63 becomes 60 and 129
    // becomes 128. An end above the start is raised to it, so 150 to 20 is the empty band 150 to
    // 150. The tag doesn't give the width, which has to follow from the data's length. Text after
    // -48 is ignored.
    const Case cases[] = {
        {"mixed-h200-y64-128-2x2", 64, 128, Chunky::c2x2, false, 320},
        {"mixed-h200-y64-128-2x2-48", 64, 128, Chunky::c2x2, true, 320},
        {"mixed-h200-y63-129-4x4", 60, 128, Chunky::c4x4, false, 320},
        {"mixed-h200-y64-128-2x1", 64, 128, Chunky::c2x1, false, 384},
        {"mixed-h200-y150-20-2x2-48-extra", 150, 150, Chunky::c2x2, true, 320},
    };
    for (const auto& c : cases) {
        IndexImage picture(c.width, 200);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>((i / 3) % 16);
        const Mixed mixed{c.y0, c.y1, c.chunky};
        // What the export writes, read back: the bytes say the same picture again.
        const auto data = write_mixed_data(picture, mixed, c.mhz48);
        ASSERT_EQ(data.size(), mixed_size(c.y0, c.y1, c.chunky, c.width, c.mhz48)) << c.tag;
        const auto reading = open_data_file(data, c.tag);
        const auto& file = opened(reading);
        EXPECT_EQ(file.format, Mode::mixed) << c.tag;
        EXPECT_EQ(file.mixed, mixed) << c.tag;
        EXPECT_EQ(file.clock, c.mhz48 ? Clock::mhz48 : Clock::mhz64) << c.tag;
        // Compared with a direct read of the same bytes, not with the source picture: what is
        // tested is that the tag and length lead to the same band, width and clock.
        EXPECT_EQ(file.picture, read_mixed_data(data, 200, mixed, c.width, c.mhz48)) << c.tag;
        EXPECT_EQ(file.read_as, "mixed data (.bin)");
    }
    // Not a mixed tag: the length decides.
    EXPECT_EQ(opened(open_data_file(pattern(9000), "mixed-hxyz")).format, Mode::hires);
    EXPECT_EQ(opened(open_data_file(pattern(9000), "mixed-h200-y64-128-3x3")).format, Mode::hires);
    // Only -48 may follow the block size; 64 MHz is what a tag without a suffix means.
    EXPECT_EQ(opened(open_data_file(pattern(9000), "mixed-h200-y64-128-2x2-64")).format, Mode::hires);
}

TEST(OpenDataFile, Hires240ReadsWhatItsLayoutHolds) {
    IndexImage picture(320, 10);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>((i * 5) % 16);
    const auto data = pack_pixel_pairs(pack_hires240(picture));
    // 320 pixels are packed into 240 per line, two to a byte: 120 bytes a line, 10 lines.
    ASSERT_EQ(data.size(), 10u * 120u);
    const auto reading = open_data_file(data, "hires240-320x10");
    EXPECT_EQ(opened(reading).format, Mode::hires240);
    EXPECT_EQ(opened(reading).picture, read_hires240_data(data, 320, 10));
    EXPECT_FALSE(open_data_file(data, "hires240-321x10").has_value());
    // A missing size is an error here, while ecm-3 above falls back to the length.
    EXPECT_FALSE(open_data_file(data, "hires240-").has_value());
}

TEST(OpenDataFile, EveryPrefixGivesAnAnswer) {
    const auto data = pattern(10001);
    for (const char* tag : {"", "mixed-h200-y64-128-2x2", "hires16-320x200", "ecm-40x25", "mchars-40x25", "afli"})
        for (std::size_t n = 0; n <= data.size(); n += (n < 600 ? 1 : 97))
            EXPECT_NO_THROW((void)open_data_file(std::span(data).first(n), tag)) << tag << " " << n;
}

} // namespace
} // namespace vardello
