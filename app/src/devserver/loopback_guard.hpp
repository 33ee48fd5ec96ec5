#pragma once
// What the browser-mode server lets in: requests addressed to itself by name (so a page of another
// site can't reach it through a rebound host name) and, when a browser says where a request comes
// from, only from its own pages (so another site can't send it commands).

#include <optional>
#include <string_view>

namespace vardello {

// Host must be "127.0.0.1:{port}" or "localhost:{port}", exactly.
bool host_allowed(std::optional<std::string_view> host, unsigned port);

// No Origin, or an Origin equal to "http://" + the request's Host.
bool origin_allowed(std::optional<std::string_view> origin, std::string_view host);

}  // namespace vardello
