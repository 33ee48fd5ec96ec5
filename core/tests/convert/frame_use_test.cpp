// What the render sends as a picture's raster time and sprite use.

#include <gtest/gtest.h>

#include "convert/frame_use.hpp"
#include "viewers/usage.hpp"

namespace vardello {
namespace {

// Checks where picture_frame_use gets a picture's raster time: computed from the mode, the row
// count and in some modes the clock, or copied from the report given beside the conversion. The
// helper builds a Conversion with just those three inputs set, and the tests compare the JSON that
// comes back. Sprite use is expected to be the report's value, or null when the report has none.
Conversion conversion_of(Mode mode, std::size_t rows, Clock clock = Clock::mhz64) {
    Conversion conversion;
    conversion.settings.format = mode;
    conversion.settings.clock = clock;
    conversion.indexes = IndexImage(4, rows);
    return conversion;
}

TEST(PictureFrameUse, RacedModesAreComputedOthersComeFromTheReport) {
    const nlohmann::json report = {{"frame_use", {{"clock", "1 MHz"}}}, {"sprite_use", {{"most", 3}}}};
    const nlohmann::json raced64 = clock_use_to_value(raced_frame_use(200, Clock::mhz64));

    EXPECT_EQ(picture_frame_use(conversion_of(Mode::hires16, 200), report),
              (nlohmann::json{{"frame", raced64}, {"sprites", {{"most", 3}}}}));
    // The helper leaves the clock at 64 MHz, yet the expected time is the 48 MHz one, so this mode
    // does not follow the clock setting.
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::hires240, 120), nlohmann::json::object())["frame"],
              clock_use_to_value(raced_frame_use(120, Clock::mhz48)));
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::mixed, 64, Clock::mhz48), nullptr)["frame"],
              clock_use_to_value(raced_frame_use(64, Clock::mhz48)));
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::chunky160, 64, Clock::mhz64), nullptr)["frame"],
              clock_use_to_value(raced_frame_use(64, Clock::mhz64)));
    // chunky80's rows are 4 lines each.
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::chunky80, 50, Clock::mhz48), nullptr)["frame"],
              clock_use_to_value(raced_frame_use(200, Clock::mhz48)));
    // 51 rows of 4 lines make 204, past the 200-line limit, so the report's value is used instead.
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::chunky80, 51), report)["frame"], report["frame_use"]);
    // Outside 1..200 lines, and for the other modes, the report's value or null.
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::hires16, 201), report)["frame"], report["frame_use"]);
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::hires16, 0), report)["frame"], report["frame_use"]);
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::koalaspr, 200), report)["frame"], report["frame_use"]);
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::koala, 200), nlohmann::json::object()),
              (nlohmann::json{{"frame", nullptr}, {"sprites", nullptr}}));
    // A report that is an array has no named values to look up and must give nulls, not an error.
    EXPECT_EQ(picture_frame_use(conversion_of(Mode::koala, 200), nlohmann::json::array({1, 2})),
              (nlohmann::json{{"frame", nullptr}, {"sprites", nullptr}}));
}

} // namespace
} // namespace vardello
