/*
 * Checks what a solve context and a conversion hold right after they are made.
 */
#include <memory>

#include <gtest/gtest.h>

#include "pipeline/conversion.hpp"

namespace vardello {
namespace {

TEST(ConversionRecords, SolveContextBorrowsAndConversionStartsWithoutAPicture) {
    const NormalizedSettings settings = normalize_settings(settings_default());
    const RgbImage picture(4, 2);
    const Rgb16 palette{};
    const SolveContext context{settings, picture, palette};
    // Equal addresses show that the context refers to the caller's objects instead of copying
    // them, so they must outlive it.
    EXPECT_EQ(&context.settings, &settings);
    EXPECT_EQ(context.picture.floats(), &picture);
    EXPECT_FALSE(context.alpha);
    EXPECT_EQ(context.allowed, 0xFFFF);

    Conversion conversion;
    EXPECT_EQ(conversion.picture, nullptr);
    EXPECT_FALSE(conversion.background);
    EXPECT_FALSE(conversion.edges);
    const std::shared_ptr<const ConvertedPicture> shared = conversion.picture;
    EXPECT_EQ(shared, nullptr);
    EXPECT_EQ(no_background(), std::nullopt);
}

} // namespace
} // namespace vardello
