/*
 * Compares Host and Origin as exact text, so with port 1430 "LOCALHOST:1430" or a bare "localhost"
 * fails; a missing Host is refused too.
 */
#include "loopback_guard.hpp"

#include <string>

namespace vardello {

bool host_allowed(std::optional<std::string_view> host, unsigned port) {
    if (!host) return false;
    std::string suffix = ":" + std::to_string(port);
    return *host == "127.0.0.1" + suffix || *host == "localhost" + suffix;
}

bool origin_allowed(std::optional<std::string_view> origin, std::string_view host) {
    if (!origin) return true;
    return *origin == "http://" + std::string(host);
}

}  // namespace vardello
