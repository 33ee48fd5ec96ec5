/*
 * Decides on addresses by parsing them with GLib and comparing scheme and host whole, so a host
 * that merely starts with the right name fails, and an empty or unparsable address is refused.
 */
#include "origin_rule.hpp"

#include <cstring>
#include <string>

#include <glib.h>

#include "identity.hpp"

namespace vardello {

bool is_app_address(std::string_view uri) {
    if (uri.empty()) return false;
    std::string text(uri);
    // The parser takes a C string and would stop at an embedded NUL, so only the part before it
    // would be judged.
    if (text.find('\0') != std::string::npos) return false;
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    bool ok = scheme && std::strcmp(scheme, identity::app_scheme) == 0 && host &&
              std::strcmp(host, identity::app_host) == 0 && !g_uri_get_userinfo(parsed) &&
              g_uri_get_port(parsed) == -1;
    g_uri_unref(parsed);
    return ok;
}

bool call_allowed(bool view_is_ours, std::string_view page_uri) {
    return view_is_ours && is_app_address(page_uri);
}

}  // namespace vardello

namespace vardello {

bool is_product_page(std::string_view uri) {
    if (uri.empty() || uri.find('\0') != std::string_view::npos) return false;
    std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    // GLib gives port -1 when none is written, so even an explicit ":443" is refused.
    bool ok = scheme && std::strcmp(scheme, "https") == 0 && host &&
              std::strcmp(host, identity::product_host) == 0 && !g_uri_get_userinfo(parsed) &&
              g_uri_get_port(parsed) == -1;
    g_uri_unref(parsed);
    return ok;
}

}  // namespace vardello
