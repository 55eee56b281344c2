#include "app/quit.hpp"

#include "app/state.hpp"
#include "core/applog.hpp"
#include "core/ended_at_quit.hpp"
#include "sessions/consoles.hpp"
#include "turns/edits.hpp"
#include "turns/hook_worker.hpp"

#include <chrono>

namespace {

// How long the quit waits for hook events the server has accepted but the worker not yet handled.
constexpr auto hook_events_wait = std::chrono::seconds(3);

} // namespace

void quit_application(AppState& state, const std::string& reason) {
    if (!reason.empty())
        log_info(reason);
    if (state.pty_sessions)
        kill_all_consoles(*state.pty_sessions);
    // Nothing the program started for itself stays behind: a git that waits on a FIFO, a job's run.
    end_children_at_quit();
    // Edits recorded since the last save would be lost otherwise, those still queued too.
    wait_for_hook_events(state.hook_events, hook_events_wait);
    if (state.edits)
        flush_edits(*state.edits);
}
