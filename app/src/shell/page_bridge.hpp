#pragma once
// The shell's side of the page interface: the page global that a document-start user script
// defines in each of our views, and messages handed to it.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace vardello {

// The page global's name; the page knows it runs inside the shell by finding it.
inline constexpr std::string_view page_global = "__vardelloShell";

// The user script defining the global for a view labelled `label`: `label`, `deliver(message)`
// (the shell's way in; messages wait until the page attaches) and `attach(sink)`.
std::string page_global_script(std::string_view label);

// JSON as the shell writes it into the page: ASCII only, so no character can end a script line.
std::string page_json(const nlohmann::json& value);

// Hands a message to the view's page (the global's `deliver`).
void deliver_to_page(WebKitWebView* view, const nlohmann::json& message);

}  // namespace vardello
