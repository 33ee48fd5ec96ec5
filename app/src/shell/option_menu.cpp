#include "option_menu.hpp"

#include <gtk/gtk.h>

namespace vardello {

namespace {

// One list on show: WebKit's menu record, the GTK menu standing for it, the row chosen.
struct OpenList {
    WebKitOptionMenu* options;
    GtkWidget* menu;
    gulong close_handler = 0;
    int chosen = -1;
    bool closed_by_page = false;
    bool finishing = false;
};

// The menu hides before its row's "activate" runs: the outcome is told once both are done.
void finish_later(OpenList* list);

// After the menu went away, chosen or not: WebKit hears the choice, then that the list closed.
gboolean finish_list(gpointer p) {
    auto* list = static_cast<OpenList*>(p);
    g_signal_handler_disconnect(list->options, list->close_handler);
    if (!list->closed_by_page) {
        if (list->chosen >= 0) webkit_option_menu_activate_item(list->options, guint(list->chosen));
        webkit_option_menu_close(list->options);
    }
    g_signal_handlers_disconnect_by_data(list->menu, list);
    gtk_widget_destroy(list->menu);
    g_object_unref(list->menu);
    g_object_unref(list->options);
    delete list;
    return G_SOURCE_REMOVE;
}

void finish_later(OpenList* list) {
    if (list->finishing) return;
    list->finishing = true;
    g_idle_add(finish_list, list);
}

// A group's title: bold, and not a row one can choose.
GtkWidget* group_title(const char* text) {
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* label = gtk_label_new(nullptr);
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", text);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(item), label);
    gtk_widget_set_sensitive(item, FALSE);
    return item;
}

GtkWidget* option_row(OpenList* list, guint index, WebKitOptionMenuItem* option) {
    // A plain label: no markup, no mnemonic.
    GtkWidget* item = gtk_check_menu_item_new_with_label(webkit_option_menu_item_get_label(option));
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), webkit_option_menu_item_is_selected(option));
    gtk_widget_set_sensitive(item, webkit_option_menu_item_is_enabled(option));
    if (webkit_option_menu_item_is_group_child(option))
        gtk_widget_set_margin_start(gtk_bin_get_child(GTK_BIN(item)), 12);
    g_object_set_data(G_OBJECT(item), "vardello-index", GUINT_TO_POINTER(index));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* row, gpointer p) {
                         static_cast<OpenList*>(p)->chosen =
                             int(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(row), "vardello-index")));
                     }),
                     list);
    return item;
}

gboolean on_show_option_menu(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event,
                             GdkRectangle* rectangle, gpointer) {
    // Both kept until the outcome is told, whatever happens to the view meanwhile.
    auto* list = new OpenList{WEBKIT_OPTION_MENU(g_object_ref(options)), GTK_WIDGET(g_object_ref_sink(gtk_menu_new()))};
    GtkWidget* menu = list->menu;
    for (guint i = 0, n = webkit_option_menu_get_n_items(options); i < n; ++i) {
        WebKitOptionMenuItem* option = webkit_option_menu_get_item(options, i);
        GtkWidget* item = webkit_option_menu_item_is_group_label(option)
                              ? group_title(webkit_option_menu_item_get_label(option))
                              : option_row(list, i, option);
        if (const char* tip = webkit_option_menu_item_get_tooltip(option); tip && *tip)
            gtk_widget_set_tooltip_text(item, tip);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    gtk_widget_set_size_request(menu, rectangle->width, -1);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(view), nullptr);
    // The page took the list away (its element went, or another list opened).
    list->close_handler = g_signal_connect(options, "close", G_CALLBACK(+[](WebKitOptionMenu*, gpointer p) {
                                               auto* open = static_cast<OpenList*>(p);
                                               open->closed_by_page = true;
                                               gtk_menu_shell_deactivate(GTK_MENU_SHELL(open->menu));
                                               finish_later(open);
                                           }),
                                           list);
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer p) {
                         finish_later(static_cast<OpenList*>(p));
                     }),
                     list);
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(GTK_WIDGET(view)), rectangle,
                           GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
    return TRUE;
}

}  // namespace

void draw_option_menus(WebKitWebView* view) {
    g_signal_connect(view, "show-option-menu", G_CALLBACK(on_show_option_menu), nullptr);
}

}  // namespace vardello
