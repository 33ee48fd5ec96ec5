// Byte identity of the dithers: every method, pixel step, wide layout and colour-set kind is run
// over fixed pictures and the index bytes are hashed against values recorded from the plain
// reference code. A faster dither must give exactly these bytes (same float operations, same tie
// order), so any change to a decision shows up here as a changed hash.

#include <bit>
#include <cstdint>
#include <ios>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "ppm_fixture.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/pairmix.hpp"

namespace vardello {
namespace {

struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void byte(std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    void bytes(const std::vector<std::uint8_t>& v) {
        for (std::uint8_t b : v) byte(b);
    }
    void word(std::uint32_t w) {
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(w >> (8 * i)));
    }
};

// A small deterministic generator (the standard distributions differ between libraries).
struct Lcg {
    std::uint32_t s;
    std::uint32_t next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    float unit() { return static_cast<float>(next() & 0xFFFF) / 65535.0f; }
};

RgbImage ramp_picture(const LabPalette& palette) {
    // Ramps with a ripple, and every fifth column of one row exactly a palette colour, so that
    // flat areas, gradients, edges and exact ties all occur.
    RgbImage picture(48, 32);
    for (std::size_t y = 0; y < 32; ++y)
        for (std::size_t x = 0; x < 48; ++x) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            const float ripple = ((x / 6 + y / 6) % 2) != 0 ? 30.0f : 0.0f;
            picture.at(x, y) = {fx * 5.0f + ripple, fy * 7.5f, 255.0f - fx * 2.5f - fy * 3.0f};
        }
    for (std::size_t x = 0; x < 48; x += 3) picture.at(x, 10) = lab_to_srgb(palette[(x / 3) % 16]);
    for (std::size_t x = 0; x < 48; ++x) picture.at(x, 20) = lab_to_srgb(palette[x % 16]);
    return picture;
}

RgbImage noise_picture() {
    RgbImage picture(40, 40);
    Lcg rng{12345};
    for (Rgb& p : picture.pixels)
        for (float& c : p) c = rng.unit() * 255.0f;
    return picture;
}

// Four colours per 8 x 8 block (as a mode's cells give), and some pixels with one, two or no
// colours.
std::vector<ColourSet> restricted_sets(std::size_t w, std::size_t h) {
    std::vector<ColourSet> sets(w * h);
    Lcg rng{777};
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const unsigned cell = static_cast<unsigned>((y / 8) * 40 + x / 8);
            ColourSet set = static_cast<ColourSet>((1u << (cell % 3)) | (1u << (3 + cell % 5)) |
                                                   (1u << (8 + cell % 4)) | (1u << (12 + cell % 4)));
            const std::uint32_t r = rng.next() % 23;
            if (r == 0) set = static_cast<ColourSet>(1u << (x % 16));
            if (r == 1) set = static_cast<ColourSet>((1u << (x % 16)) | (1u << (y % 16)));
            if (r == 2) set = 0;
            if (r == 3) set = static_cast<ColourSet>(rng.next() & 0xFFFF);
            sets[y * w + x] = set;
        }
    return sets;
}

std::vector<std::uint8_t> some_protected(std::size_t n) {
    std::vector<std::uint8_t> protect(n, 0);
    for (std::size_t i = 0; i < n; i += 7) protect[i] = 1;
    return protect;
}

constexpr DitherMethod kMethods[] = {
    DitherMethod::none,    DitherMethod::bayer2,  DitherMethod::bayer4, DitherMethod::bayer8,
    DitherMethod::blue,    DitherMethod::pair2,   DitherMethod::pair4,  DitherMethod::floyd,
    DitherMethod::atkinson, DitherMethod::sierra, DitherMethod::jjn,    DitherMethod::stucki,
    DitherMethod::burkes,  DitherMethod::sierra3, DitherMethod::sierra2};

struct Step {
    unsigned x, y;
};
constexpr Step kSteps[] = {{1, 1}, {2, 1}, {4, 4}};
constexpr DitherWide kWides[] = {DitherWide::diagonal, DitherWide::classic, DitherWide::rows};

struct Picture {
    RgbImage pixels;
    std::vector<ColourSet> sets;
    std::vector<std::uint8_t> protect;
};

std::vector<Picture> pictures(const LabPalette& palette) {
    std::vector<Picture> out;
    for (RgbImage p : {ramp_picture(palette), noise_picture(), testing::read_ppm_fixture("pipeline/rose_96x60.ppm")}) {
        const std::size_t n = p.pixels.size();
        out.push_back(Picture{p, restricted_sets(p.w, p.h), some_protected(n)});
    }
    return out;
}

// One hash per method and colour-set kind, over two palettes, the three pictures, every step
// and wide layout, two strength/spread settings, with and without a protect mask, and the
// square entry.
std::uint64_t method_hash(DitherMethod method, bool restricted) {
    Fnv fnv;
    for (std::size_t pal : {std::size_t{0}, std::size_t{3}}) {
        const LabPalette palette = palette_to_lab(palette_table()[pal].rgb);
        for (const Picture& pic : pictures(palette)) {
            const std::span<const ColourSet> sets =
                restricted ? std::span<const ColourSet>(pic.sets) : std::span<const ColourSet>();
            for (int variant = 0; variant < 2; ++variant) {
                Dither dither;
                dither.method = method;
                if (variant == 1) {
                    dither.strength = 0.6f;
                    dither.spread = 0.0f;
                    dither.serpentine = false;
                }
                const std::span<const std::uint8_t> protect =
                    variant == 1 ? std::span<const std::uint8_t>(pic.protect) : std::span<const std::uint8_t>();
                for (const Step step : kSteps)
                    for (const DitherWide wide : kWides) {
                        dither.wide = wide;
                        fnv.bytes(dither_indexes(pic.pixels, palette, dither, sets, protect, step.x, step.y));
                    }
                fnv.bytes(dither_indexes_square(pic.pixels, palette, dither, sets, protect));
            }
        }
    }
    return fnv.h;
}

struct Expected {
    DitherMethod method;
    std::uint64_t all16;
    std::uint64_t restricted;
};

// Recorded from the reference code.
constexpr Expected kExpected[] = {
    {DitherMethod::none, 0xd252e3a64a6ec72dull, 0xedd4ebc911b9c8b5ull},
    {DitherMethod::bayer2, 0x45d661d7f540c7b9ull, 0x9d7f32aeb92702d8ull},
    {DitherMethod::bayer4, 0xd297748ade3863ecull, 0xa93e735230ecd5e1ull},
    {DitherMethod::bayer8, 0xf77da6946602a362ull, 0x6d941da502d1e83bull},
    {DitherMethod::blue, 0x454d2396776bf38aull, 0x44c51cd2023b0567ull},
    {DitherMethod::pair2, 0xc8d18a9cf8961a25ull, 0x5c0f125d876ee8a9ull},
    {DitherMethod::pair4, 0x5b7b2aafe6e95ec6ull, 0x783bd594984c4c45ull},
    {DitherMethod::floyd, 0xe637ff247b6331d5ull, 0x3f37928322cfc2c8ull},
    {DitherMethod::atkinson, 0x971af1d682b4641bull, 0x2f4ea46c8b79787cull},
    {DitherMethod::sierra, 0x9d94e38ad6e04ad2ull, 0xb8298065cd6c6d1eull},
    {DitherMethod::jjn, 0xfd935ac15955274cull, 0x966c9f36f9b9ea48ull},
    {DitherMethod::stucki, 0xaf8a2673b311a0c8ull, 0x5525217746927632ull},
    {DitherMethod::burkes, 0xccc6b9a89b3e22a9ull, 0x9c41d4dbf505f34eull},
    {DitherMethod::sierra3, 0xfc0b414ad5f29638ull, 0xfa09ae7eb21e41a8ull},
    {DitherMethod::sierra2, 0x6d63a01c00eac71aull, 0x3385c491242f7553ull},
};

class DitherIdentity : public ::testing::TestWithParam<Expected> {};

TEST_P(DitherIdentity, GivesTheRecordedBytes) {
    const Expected& e = GetParam();
    const std::uint64_t all16 = method_hash(e.method, false);
    const std::uint64_t restricted = method_hash(e.method, true);
    EXPECT_EQ(all16, e.all16) << std::hex << "all 16 colours: 0x" << all16;
    EXPECT_EQ(restricted, e.restricted) << std::hex << "restricted sets: 0x" << restricted;
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, DitherIdentity, ::testing::ValuesIn(kExpected),
                         [](const ::testing::TestParamInfo<Expected>& param) {
                             return std::string(kDitherMethodKeys[static_cast<std::size_t>(param.param.method)]);
                         });

// The pair choice itself (level, colours and cost bits) is read by the cell solvers, so it must
// stay identical too, for several level counts, both biases and spreads.
TEST(PairChoiceIdentity, GivesTheRecordedValues) {
    Fnv fnv;
    const LabPalette palette = palette_to_lab(palette_table()[0].rgb);
    Lcg rng{99};
    for (unsigned n : {1u, 2u, 4u, 16u})
        for (float bias : {0.0f, 0.3f}) {
            const PairMixTable table = pair_mix_table(palette, n, bias);
            for (int i = 0; i < 400; ++i) {
                const Rgb rgb{rng.unit() * 255.0f, rng.unit() * 255.0f, rng.unit() * 255.0f};
                const Lab p = i % 17 == 0 ? palette[static_cast<std::size_t>(i) % 16] : srgb_to_lab(rgb);
                const ColourSet set = i % 3 == 0 ? kAllColours : static_cast<ColourSet>(rng.next() & 0xFFFF);
                for (float spread : {0.0f, 0.15f, 1.0f, 4.0f}) {
                    const PairChoice c = choose_pair_mix(table, p, set, spread);
                    fnv.word(c.level);
                    fnv.byte(c.a);
                    fnv.byte(c.b);
                    fnv.word(std::bit_cast<std::uint32_t>(c.cost));
                }
            }
        }
    EXPECT_EQ(fnv.h, 0xbbcad4ddc85370f7ull) << std::hex << "0x" << fnv.h;
}

} // namespace
} // namespace vardello
