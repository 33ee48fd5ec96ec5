#pragma once
// The coverage of a request that must draw: a failure is the test's failure, with its text.

#include <gtest/gtest.h>

#include "text/render_text.hpp"

namespace vardello::testing {

inline TextCoverage drawn(const TextRequest& request) {
    Result<TextCoverage> result = render_text(request);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().detail());
    return result.value_or(TextCoverage{});
}

} // namespace vardello::testing
