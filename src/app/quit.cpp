#include "app/quit.hpp"

#include "app/state.hpp"
#include "core/applog.hpp"
#include "sessions/consoles.hpp"
#include "turns/edits.hpp"

void quit_application(AppState& state, const std::string& reason) {
    if (!reason.empty())
        log_info(reason);
    if (state.pty_sessions)
        kill_all_consoles(*state.pty_sessions);
    // Edits recorded since the last save would be lost otherwise.
    if (state.edits)
        flush_edits(*state.edits);
}
