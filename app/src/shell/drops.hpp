#pragma once
// Files dragged onto a web view: the drag is taken from the view (which would otherwise navigate
// to a dropped file) and reported as "enter" {paths, position}, "over" {position}, "leave" and
// "drop" {paths, position}. Only drags offering text/uri-list are taken; others stay the page's.

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace vardello {

// The local paths of a text/uri-list's addresses; other addresses are left out.
std::vector<std::string> paths_of_uris(const char* const* uris);

class DropTarget {
public:
    using Sink = std::function<void(const nlohmann::json&)>;
    DropTarget(GtkWidget* view, Sink sink);
    ~DropTarget();
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

private:
    enum class Want { nothing, enter, drop };

    static gboolean on_motion(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time, gpointer self);
    static void on_leave(GtkWidget* w, GdkDragContext* c, guint time, gpointer self);
    static gboolean on_drop(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time, gpointer self);
    static void on_data(GtkWidget* w, GdkDragContext* c, gint x, gint y, GtkSelectionData* data,
                        guint info, guint time, gpointer self);
    static gboolean on_leave_idle(gpointer self);

    bool offers_uris(GdkDragContext* context) const;
    void send(const char* type, const std::vector<std::string>* paths, bool with_position);
    void reset();

    GtkWidget* view_;
    Sink sink_;
    bool inside_ = false;    // a drag of ours is over the view
    bool entered_ = false;   // "enter" went out
    bool dropping_ = false;  // the drop came: the leave before it is not a leave
    Want want_ = Want::nothing;
    int outstanding_ = 0;    // data requests of ours not yet answered
    int x_ = 0, y_ = 0;
    guint leave_idle_ = 0;
};

}  // namespace vardello
