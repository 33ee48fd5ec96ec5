#include <gtest/gtest.h>

#include "loopback_guard.hpp"

namespace {

TEST(LoopbackGuard, HostMustNameTheServer) {
    struct Case { std::optional<std::string_view> host; bool allowed; };
    // The match is exact and needs the port, so even a trailing space fails, and a request without
    // a Host is refused.
    for (Case c : {Case{"127.0.0.1:1430", true}, Case{"localhost:1430", true},
                   Case{std::nullopt, false}, Case{"127.0.0.1", false}, Case{"localhost", false},
                   Case{"127.0.0.1:1431", false}, Case{"evil.example:1430", false},
                   Case{"127.0.0.1.evil.example:1430", false}, Case{"[::1]:1430", false},
                   Case{"127.0.0.1:1430 ", false}, Case{"", false}})
        EXPECT_EQ(vardello::host_allowed(c.host, 1430), c.allowed) << (c.host ? *c.host : "(none)");
}

TEST(LoopbackGuard, OriginMustBeItsOwnPage) {
    struct Case { std::optional<std::string_view> origin; bool allowed; };
    for (Case c : {Case{std::nullopt, true}, Case{"http://127.0.0.1:1430", true},
                   Case{"http://127.0.0.1:1431", false}, Case{"http://localhost:1430", false},
                   Case{"https://127.0.0.1:1430", false}, Case{"null", false},
                   Case{"http://evil.example", false}, Case{"", false}})
        EXPECT_EQ(vardello::origin_allowed(c.origin, "127.0.0.1:1430"), c.allowed)
            << (c.origin ? *c.origin : "(none)");
}

}  // namespace
