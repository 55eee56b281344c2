// Work handed to the window's main thread from any thread.
#include "platform/shell/parts.hpp"

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
    (*static_cast<Task*>(data))();
    // Ends the source after one run; GLib then calls forget_task, which frees the closure.
    return G_SOURCE_REMOVE;
}

void forget_task(gpointer data) { delete static_cast<Task*>(data); }

} // namespace

void post_to_main(std::function<void()> task, guint delay_ms) {
    auto* boxed = new Task(std::move(task));
    // G_PRIORITY_DEFAULT replaces the lower usual idle priority, so undelayed tasks don't wait
    // behind redraws.
    if (delay_ms == 0)
        g_idle_add_full(G_PRIORITY_DEFAULT, run_task, boxed, forget_task);
    else
        g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run_task, boxed, forget_task);
}
