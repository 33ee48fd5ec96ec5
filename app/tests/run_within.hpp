#pragma once
// A test program's shell run with a time limit: the main window opens, and closes by itself when
// the page hasn't ended the run within `seconds`.

#include <glib.h>

#include "shell.hpp"

namespace vardello {

struct TimedRun {
    int status = 0;
    bool timed_out = false;
};

inline TimedRun run_within(Shell& shell, unsigned seconds) {
    TimedRun out;
    struct Watch {
        Shell* shell;
        bool* timed_out;
    };
    Watch watch{&shell, &out.timed_out};
    const guint source = g_timeout_add_seconds(seconds, +[](gpointer p) -> gboolean {
        auto* w = static_cast<Watch*>(p);
        *w->timed_out = true;
        w->shell->destroy_main_window();
        return G_SOURCE_REMOVE;
    }, &watch);
    shell.open_main_window();
    out.status = shell.run();
    if (!out.timed_out) g_source_remove(source);
    return out;
}

} // namespace vardello
