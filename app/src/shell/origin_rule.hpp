#pragma once
// Which addresses are the application's own pages, and which requests may reach the channel.

#include <string_view>

namespace vardello {

// Whether an address lies on the app scheme's one host: scheme "vardello", host "localhost", no
// user and no port, compared exactly after parsing.
bool is_app_address(std::string_view uri);

// The channel's origin rule. Requests of a custom scheme carry no Origin header, so the rule is
// the web view's: the request must come from one of our views whose page is on the app scheme.
bool call_allowed(bool view_is_ours, std::string_view page_uri);

}  // namespace vardello

namespace vardello {

// Whether the opener may hand an address to the desktop: the product's web pages only, scheme
// "https", host exactly "vardello.org", no user and no port, compared after parsing.
bool is_product_page(std::string_view uri);

}  // namespace vardello
