/*
 * Checks the base helpers: saturating casts, error texts, the parallel loops and the grouping of
 * digits by thousands. The cast, error and digit tests compare results with fixed values, mostly
 * at the edges of a type or a digit group. The parallel tests compare a run on one thread with a
 * run on eight, or the outcome with what a plain loop would give, so a result that depends on
 * scheduling shows up as a difference.
 */
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "base/saturate.hpp"
#include "base/thousands.hpp"

namespace vardello {
namespace {

TEST(Saturate, TruncatesClampsAndMapsNanToZero) {
    // The expected values are 64 bits wide so that one table serves both target types: -1.9 gives
    // 0 as u8 but -1 as i32.
    struct Case { double in; std::int64_t u8, i32; };
    const Case cases[] = {
        {0.0, 0, 0}, {1.9, 1, 1}, {-1.9, 0, -1}, {255.5, 255, 255}, {300.0, 255, 300},
        {-1e300, 0, std::numeric_limits<std::int32_t>::min()},
        {1e300, 255, std::numeric_limits<std::int32_t>::max()},
        {2147483647.0, 255, 2147483647}, {2147483648.0, 255, 2147483647},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), 255, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturate_cast<std::uint8_t>(c.in), c.u8) << c.in;
        EXPECT_EQ(saturate_cast<std::int32_t>(c.in), c.i32) << c.in;
    }
    // This double is exactly 2^64, one above the largest uint64, which a double can't hold; a
    // limit converted to double rounds up to the same number.
    EXPECT_EQ(saturate_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturate_cast<std::int64_t>(-9.3e18), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturate_cast<std::uint32_t>(std::nanf("")), 0u);
}

TEST(EngineErrorText, EachKindShowsItsText) {
    EXPECT_EQ(engine_error_display(EngineError::message("No picture is open.")), "No picture is open.");
    EXPECT_EQ(engine_error_display(EngineError::image("The image format could not be determined")),
              "couldn't read the picture: The image format could not be determined");
    // The text and number are those of Linux, where ENOENT is 2.
    EXPECT_EQ(engine_error_display(EngineError::io(ENOENT)), "No such file or directory (os error 2)");
    EXPECT_EQ(engine_error_display(EngineError::json("expected value", 1, 11)),
              "expected value at line 1 column 11");
    // Without a position the text ends after the message, with no line or column.
    EXPECT_EQ(engine_error_display(EngineError::json("bad")), "bad");
    EXPECT_THROW(internal_error("broken"), InternalError);
}

TEST(Parallel, OneThreadAndManyGiveTheSameSlots) {
    auto run = [] {
        // Each value depends on its index alone (slot 100 holds 10000 % 977 = 230), so a result
        // put in the wrong slot makes the vectors differ.
        return parallel::map(10000, [](std::size_t i) { return static_cast<std::uint64_t>(i * i % 977); });
    };
    const auto one = parallel::with_threads(1, run);
    const auto many = parallel::with_threads(8, run);
    EXPECT_EQ(one, many);
    // 1003 is no multiple of 10, so the range can't be cut into full chunks only. The counters are
    // plain ints, which is sound only while no two chunks overlap.
    std::vector<int> hit(1003, 0);
    parallel::for_each_chunk(hit.size(), 10, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) hit[i] += 1;
    });
    EXPECT_EQ(std::accumulate(hit.begin(), hit.end(), 0), 1003);
}

// Items that share an account conflict; each folds its number into both of its accounts in a way
// whose result depends on the order. Conflicting items must never run at once, and the accounts
// must end as a plain loop in index order leaves them, on one thread and on many.
TEST(Parallel, ConflictOrderGivesTheIndexOrdersOutcome) {
    constexpr std::size_t kItems = 600;
    constexpr std::size_t kAccounts = 20;
    // The first account lies in 0 to 12, the second in 13 to 19, so an item's two always differ;
    // item 100 has 9 and 13.
    const auto accounts_of = [](std::size_t i) { return std::array<std::size_t, 2>{i % 13, 13 + (i / 13) % 7}; };
    // Long enough that the workers really run items side by side.
    const auto fold = [](std::uint64_t value, std::size_t i) {
        // Multiplying before adding makes the order count: in a single step each from 0, items 0
        // then 1 give 1000005, items 1 then 0 give 2000007. Unsigned overflow wraps, so the result
        // stays defined.
        for (int k = 0; k < 20000; ++k) value = value * 1000003u + i + 1;
        return value;
    };
    std::array<std::uint64_t, kAccounts> expected{};
    for (std::size_t i = 0; i < kItems; ++i)
        for (const std::size_t a : accounts_of(i)) expected[a] = fold(expected[a], i);
    // Reports earlier and later items alike, but never the item itself. Comparing like positions
    // is enough, as the two account ranges don't meet.
    const auto conflicts = [&](std::size_t i, auto&& visit) {
        const auto mine = accounts_of(i);
        for (std::size_t j = 0; j < kItems; ++j) {
            const auto theirs = accounts_of(j);
            if (j != i && (mine[0] == theirs[0] || mine[1] == theirs[1])) visit(j);
        }
    };
    for (const std::size_t threads : {1, 8}) {
        SCOPED_TRACE(threads);
        std::array<std::uint64_t, kAccounts> values{};
        std::array<std::atomic<int>, kAccounts> busy{};
        std::atomic<int> overlaps = 0;
        parallel::with_threads(threads, [&] {
            parallel::for_each_in_conflict_order(kItems, conflicts, [&](std::size_t i) {
                // An item marks both accounts before folding and clears them after; a mark that
                // was already set means a conflicting item is running now.
                for (const std::size_t a : accounts_of(i)) overlaps += busy[a].exchange(1) != 0 ? 1 : 0;
                for (const std::size_t a : accounts_of(i)) values[a] = fold(values[a], i);
                for (const std::size_t a : accounts_of(i)) busy[a].store(0);
            });
        });
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(values, expected);
    }
}

TEST(Thousands, GroupsOfThreeFromTheRight) {
    // 999 and 1000 lie on either side of the first comma; the last value is the largest uint64,
    // with a leading group of two digits.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {3969, "3,969"}, {8000, "8,000"},
        {100000, "100,000"}, {1234567, "1,234,567"},
        {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_thousands(value), text);
}

TEST(FormatThousands, ExactProductsOfAnySize) {
    struct Case {
        std::vector<std::uint64_t> factors;
        const char* text;
    };
    // No factors give 1, the empty product, and a zero anywhere gives 0. The larger products
    // exceed 64 bits: 2^32 * 2^32 * 13 is already 13 * 2^64, and the last one has 58 digits.
    const Case cases[] = {
        {{}, "1"},
        {{0}, "0"},
        {{18446744073709551615u, 0, 7}, "0"},
        {{3, 2, 13}, "78"},
        {{100, 10, 13}, "13,000"},
        {{1000000000, 1}, "1,000,000,000"},
        {{4294967296, 4294967296, 13}, "239,807,672,958,224,171,008"},
        {{18446744073709551615u, 18446744073709551615u, 17},
         "5,784,800,237,655,953,878,250,179,027,833,934,839,825"},
        // Nine-digit groups with zeros inside: 10^18 * 10^18.
        {{1000000000000000000u, 1000000000000000000u}, "1,000,000,000,000,000,000,000,000,000,000,000,000"},
        {{18446744073709551615u, 18446744073709551615u, 18446744073709551615u},
         "6,277,101,735,386,680,762,814,942,322,444,851,025,767,571,854,389,858,533,375"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_thousands_product(c.factors), c.text);
}

} // namespace
} // namespace vardello
