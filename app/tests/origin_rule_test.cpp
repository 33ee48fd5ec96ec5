// The channel's origin rule and the navigation rule share the test of an app address.

#include <gtest/gtest.h>

#include "origin_rule.hpp"

namespace {

TEST(OriginRule, ViewAndPageAddress) {
    struct Case {
        // Whether the calling view is one the shell made. When false, even an address that passes
        // for the shell's own view is refused.
        bool ours;
        const char* page;
        bool allowed;
    };
    const Case cases[] = {
        {true, "vardello://localhost/index.html", true},
        {true, "vardello://localhost/index.html?preview=1", true},
        {true, "vardello://localhost/", true},
        {true, "vardello://localhost/nope#x", true},
        {false, "vardello://localhost/index.html", false},  // a view the shell didn't make
        {true, "", false},                                  // no page yet
        {true, "about:blank", false},
        {true, "https://example.invalid/", false},
        {true, "http://localhost/index.html", false},
        {true, "vardello://localhost.example/index.html", false},
        {true, "vardello://evil/index.html", false},
        {true, "vardello://user@localhost/index.html", false},
        {true, "vardello://localhost:80/index.html", false},
        {true, "vardello:localhost/index.html", false},
        {true, "vardello:///index.html", false},
        {true, "file:///index.html", false},
        {true, "data:text/html,<p>x</p>", false},
        {true, "vardellox://localhost/", false},
    };
    // The flag prints as 1 or 0, which tells the two rows with the plain index.html address apart
    // in a failure.
    for (const Case& c : cases)
        EXPECT_EQ(vardello::call_allowed(c.ours, c.page), c.allowed) << c.ours << " " << c.page;
}

}  // namespace
