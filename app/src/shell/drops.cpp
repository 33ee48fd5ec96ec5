/*
 * Turns GTK's drag signals on a view into JSON events for one sink. The first motion of a drag
 * that offers addresses asks for its data, and "enter" goes out once on_data has received it;
 * later motions send "over". A drop asks for the data again, and that answer sends "drop" and
 * finishes the drag. The handlers share the state flags, the purpose of the data asked for and the
 * count of answers still due.
 */
#include "drops.hpp"

#include <string_view>

namespace vardello {

std::vector<std::string> paths_of_uris(const char* const* uris) {
    std::vector<std::string> paths;
    for (; uris && *uris; ++uris) {
        // Only file: addresses of this machine have a local path; anything else is left out.
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(*uris, &host, nullptr);
        if (path && (!host || std::string_view(host) == "localhost")) paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    return paths;
}

namespace {
GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }
}  // namespace

DropTarget::DropTarget(GtkWidget* view, Sink sink) : view_(view), sink_(std::move(sink)) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(&DropTarget::on_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(&DropTarget::on_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&DropTarget::on_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&DropTarget::on_data), this);
}

DropTarget::~DropTarget() {
    // The idle source and the signal handlers hold a bare pointer to this object, so both must go
    // with it; the view must still be alive here.
    if (leave_idle_) g_source_remove(leave_idle_);
    g_signal_handlers_disconnect_by_data(view_, this);
}

bool DropTarget::offers_uris(GdkDragContext* context) const {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
    return false;
}

// Null `paths` leaves the field out of the event, whereas an empty list is sent as an empty list.
void DropTarget::send(const char* type, const std::vector<std::string>* paths, bool with_position) {
    nlohmann::json event = {{"type", type}};
    if (paths) event["paths"] = *paths;
    if (with_position) event["position"] = {{"x", x_}, {"y", y_}};
    sink_(event);
}

void DropTarget::reset() {
    inside_ = entered_ = dropping_ = false;
    want_ = Want::nothing;
}

gboolean DropTarget::on_motion(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time, gpointer p) {
    auto* self = static_cast<DropTarget*>(p);
    if (!self->inside_ && !self->offers_uris(c)) return FALSE;  // the page's own drag
    // Ours from here: the view must not see it, or a drop would navigate to the file.
    g_signal_stop_emission_by_name(w, "drag-motion");
    self->x_ = x;
    self->y_ = y;
    if (self->leave_idle_) {  // a leave and a motion at once: still inside
        g_source_remove(self->leave_idle_);
        self->leave_idle_ = 0;
    }
    if (!self->inside_) {
        self->inside_ = true;
        self->want_ = Want::enter;
        // Counted so that on_data can tell answers to this object's requests from those the view
        // asked for itself.
        ++self->outstanding_;
        gtk_drag_get_data(w, c, uri_list(), time);
    } else if (self->entered_) {
        // Motions before the first data has arrived send nothing, so "over" can't come ahead of
        // "enter".
        self->send("over", nullptr, true);
    }
    gdk_drag_status(c, GDK_ACTION_COPY, time);
    return TRUE;
}

void DropTarget::on_leave(GtkWidget* w, GdkDragContext*, guint, gpointer p) {
    auto* self = static_cast<DropTarget*>(p);
    if (!self->inside_) return;
    g_signal_stop_emission_by_name(w, "drag-leave");
    // The toolkit sends a leave right before a drop: only a leave that no drop follows counts.
    if (!self->leave_idle_) self->leave_idle_ = g_idle_add(&DropTarget::on_leave_idle, self);
}

gboolean DropTarget::on_leave_idle(gpointer p) {
    auto* self = static_cast<DropTarget*>(p);
    self->leave_idle_ = 0;
    if (!self->dropping_) {
        if (self->entered_) self->send("leave", nullptr, false);
        // This clears want_, so if the data for "enter" is still on its way, on_data counts its
        // answer off and reports nothing.
        self->reset();
    }
    return G_SOURCE_REMOVE;
}

gboolean DropTarget::on_drop(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time, gpointer p) {
    auto* self = static_cast<DropTarget*>(p);
    if (!self->inside_ && !self->offers_uris(c)) return FALSE;
    g_signal_stop_emission_by_name(w, "drag-drop");
    self->inside_ = true;
    self->dropping_ = true;
    self->want_ = Want::drop;
    self->x_ = x;
    self->y_ = y;
    ++self->outstanding_;
    gtk_drag_get_data(w, c, uri_list(), time);
    return TRUE;
}

void DropTarget::on_data(GtkWidget* w, GdkDragContext* c, gint, gint, GtkSelectionData* data, guint,
                         guint time, gpointer p) {
    auto* self = static_cast<DropTarget*>(p);
    if (self->outstanding_ == 0) return;  // asked for by the view itself
    --self->outstanding_;
    g_signal_stop_emission_by_name(w, "drag-data-received");
    if (self->want_ == Want::nothing) return;
    std::vector<std::string> paths;
    if (gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr) {
        paths = paths_of_uris(uris);
        g_strfreev(uris);
    }
    if (self->want_ == Want::enter) {
        self->want_ = Want::nothing;
        self->entered_ = true;
        self->send("enter", &paths, true);
        return;
    }
    // A quick drop can overtake the data for "enter". With two answers due, the first finds want_
    // at drop, sends "enter" and "drop" and resets; the second only lowers the count to 0.
    if (!self->entered_) self->send("enter", &paths, true);
    self->send("drop", &paths, true);
    gtk_drag_finish(c, TRUE, FALSE, time);
    self->reset();
}

}  // namespace vardello
