/*
 * Builds the scripts that link shell and page: one defines a global that queues messages until the
 * page attaches, the other calls its deliver with a message as JSON.
 */
#include "page_bridge.hpp"

namespace vardello {

std::string page_json(const nlohmann::json& value) {
    // Invalid UTF-8 becomes the replacement character here; the library's default handler would
    // throw.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string page_global_script(std::string_view label) {
    const std::string name(page_global);
    return "(() => {\n"
           "  if (Object.prototype.hasOwnProperty.call(window, '" + name + "')) return;\n"
           "  const waiting = [];\n"
           "  let sink = null;\n"
           "  const shell = Object.freeze({\n"
           "    label: " + page_json(std::string(label)) + ",\n"
           "    deliver(message) { if (sink) sink(message); else waiting.push(message); },\n"
           "    attach(next) { sink = next; for (const m of waiting.splice(0)) next(m); },\n"
           "  });\n"
           "  Object.defineProperty(window, '" + name + "', { value: shell });\n"
           "})();\n";
}

void deliver_to_page(WebKitWebView* view, const nlohmann::json& message) {
    // The leading check makes the script do nothing in a page without the global, where the
    // message is lost.
    std::string script = "window." + std::string(page_global) + " && window." +
                         std::string(page_global) + ".deliver(" + page_json(message) + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace vardello
