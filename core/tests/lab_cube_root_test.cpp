// lab_f takes its cube root from a bit-level copy of the C library's algorithm; it must give the
// library's bits (the full 2^32 sweep was run once; this samples every 509th float above the
// linear segment, and the special values).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lab.hpp"

namespace vardello {
namespace {

TEST(LabF, CubeRootMatchesTheLibraryBitForBit) {
    const std::uint32_t first = std::bit_cast<std::uint32_t>(std::nextafter(0.008856f, 1.0f));
    const std::uint32_t last = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max());
    std::uint64_t checked = 0;
    for (std::uint64_t b = first; b <= last; b += 509) {
        const float t = std::bit_cast<float>(static_cast<std::uint32_t>(b));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(lab_f(t)), std::bit_cast<std::uint32_t>(std::cbrt(t))) << t;
        ++checked;
    }
    EXPECT_GT(checked, 1000000u);
    for (const float t : {1.0f, 8.0f, 27.0f, 0.5f, 1e30f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(std::bit_cast<std::uint32_t>(lab_f(t)), std::bit_cast<std::uint32_t>(std::cbrt(t))) << t;
    EXPECT_TRUE(std::isnan(lab_f(std::numeric_limits<float>::quiet_NaN())));
}

} // namespace
} // namespace vardello
