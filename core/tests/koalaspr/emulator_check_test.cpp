// The raster plan, the viewer and the timing emulator together: seeded random sprite lists that
// the plan accepts, made into pictures, run as programs on PAL and NTSC; every sprite's
// registers and pointer must hold its values from the start of the line its Y matches to the
// end of its last line, and no sprite may be fetched in the border below the picture.

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "koalaspr/picture.hpp"
#include "koalaspr_fixtures.hpp"
#include "prg/emu.hpp"
#include "sprite_viewer_check.hpp"

namespace vardello {
namespace {

using testing::check_frame;
using testing::placed;
using testing::run;
using testing::Trace;

#if defined(VARDELLO_SANITIZED)
constexpr unsigned kSeeds = 4;
#else
constexpr unsigned kSeeds = 48;
#endif

// Eight lanes of sprites at least 23 lines apart (so slot assignment always succeeds), some
// lanes starting in the top border, then thinned out to a random count and fitted to the plan
// by dropping the sprite it blames (or the last one). Clustered lists start their lanes within
// a few lines of each other, so that many slots are due for re-use at once and the plan keeps
// what its timing just allows.
std::vector<PlacedSprite> random_sprites(std::mt19937& random, bool clustered) {
    std::uniform_int_distribution<int> coin(0, 1), colour(0, 15), start(0, 12), jitter(0, 3), gap(0, 24);
    std::uniform_int_distribution<std::uint32_t> column(0, 148), right(115, 148);
    const int common = start(random);
    std::vector<PlacedSprite> sprites;
    for (int lane = 0; lane < 8; ++lane) {
        // Tight lanes re-use their slot every 23 lines; loose ones leave gaps.
        const bool tight = clustered || coin(random) == 0;
        const int first = clustered ? std::min(common + jitter(random), 18) : start(random);
        for (std::uint32_t y = static_cast<std::uint32_t>(first); y <= 179;
             y += 23 + (tight ? 0 : static_cast<std::uint32_t>(gap(random)))) {
            // Half of them far right, where X reaches 256 and $D010 takes the bit.
            const std::uint32_t x = 2 * (coin(random) == 0 ? right(random) : column(random));
            sprites.push_back(placed(x, y, static_cast<ColourIndex>(colour(random)), coin(random) == 0));
        }
    }
    std::shuffle(sprites.begin(), sprites.end(), random);
    std::uniform_int_distribution<std::size_t> count(1, sprites.size());
    if (!clustered) sprites.resize(count(random));
    for (;;) {
        const RasterPlan plan = plan_sprite_raster(sprites);
        if (plan.ok) return sprites;
        sprites.erase(sprites.begin() + static_cast<std::ptrdiff_t>(plan.blamed.value_or(sprites.size() - 1)));
    }
}

TEST(SpriteMultiplexer, EverySpriteHoldsItsRegistersInTheEmulator) {
    std::size_t most = 0, top_border = 0, x_bit = 0, lists = 0;
    // Seed 0 is the full 64.
    for (unsigned seed = 0; seed <= kSeeds; ++seed) {
        std::mt19937 random(seed);
        const std::vector<PlacedSprite> sprites =
            seed == 0 ? testing::sixty_four_sprites() : random_sprites(random, seed % 4 < 2);
        const bool hires = seed % 2 == 0;
        std::uniform_int_distribution<int> colour(0, 15);
        const SharedColours shared{static_cast<ColourIndex>(colour(random)), static_cast<ColourIndex>(colour(random))};
        const auto background = static_cast<ColourIndex>(colour(random));
        const int reserve = seed % 3 == 0 ? colour(random) : -1;
        const KoalaSpritesPicture picture(
            testing::sprites_record(hires, testing::random_picture(random), sprites, shared, background, reserve));
        const KoalaSpritesRecord& record = picture.record();
        ASSERT_TRUE(record.plan.ok);
        const auto program = picture.program(picture.indexes());
        ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());

        ++lists;
        most = std::max(most, sprites.size());
        top_border += std::ranges::count_if(sprites, [](const PlacedSprite& s) { return s.y < 6; }) > 0;
        x_bit += std::ranges::count_if(sprites, [](const PlacedSprite& s) { return s.x + 24 >= 256; }) > 0;
        for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
            const Trace trace = run(*program, standard, 4);
            // Sprites starting in the top border are held off until the PAL wake: none is
            // fetched again in the frame's last lines.
            EXPECT_TRUE(trace.border_fetches.empty())
                << "seed " << seed << ": a sprite is fetched on line " << trace.border_fetches.front() % 312;
            for (const std::uint64_t frame : {2u, 3u})
                check_frame(trace, record, frame,
                            fmt::format("seed {} ({}, {} sprites) on {}", seed, hires ? "hires" : "koala", sprites.size(),
                                        standard == VideoStandard::pal ? "PAL" : "NTSC"));
        }
        if (HasFailure()) break;
    }
#if !defined(VARDELLO_SANITIZED)
    // The lists reach the cases the multiplexer must get right.
    EXPECT_GE(most, 40u);
    EXPECT_GE(top_border, lists / 4);
    EXPECT_GE(x_bit, lists / 2);
#endif
}

} // namespace
} // namespace vardello
