#pragma once
// The pop-up list of a page's select element, drawn by the shell as a GTK menu. WebKit's own
// pop-up reads an option group's label as Pango markup without escaping it, so a label with "&"
// ("Logos & sprites") failed to draw and showed another row's text; here every label is text.

#include <webkit2/webkit2.h>

namespace vardello {

// Shows `view`'s select lists in the shell's menu from now on.
void draw_option_menus(WebKitWebView* view);

}  // namespace vardello
