// Commands of the consoles: start, input, resize, end, the running list.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "core/applog.hpp"
#include "core/lanes.hpp"
#include "core/runtime.hpp"
#include "phone/mirror/mirror.hpp"
#include "platform/shell.hpp"
#include "sessions/claude_settings.hpp"
#include "sessions/consoles.hpp"
#include "turns/try_exclude.hpp"

#include <algorithm>

namespace {

// Claude makes a `--worktree` session's worktree inside the repository: keep it out of that
// repository's own changes.
void exclude_worktrees_of(AppState& state, const ConsoleRequest& request) {
    if (std::find(request.args.begin(), request.args.end(), "--worktree") == request.args.end())
        return;
    state.runtime->post_in_lane(lane_name(LanePlace::Folder, request.cwd), [cwd = request.cwd] {
        if (auto added = exclude_try_worktrees(cwd); !added)
            log_warn("worktree exclude line: " + added.error());
    });
}

Result<Json> session_spawn(AppState& state, const Json& json) {
    Args args("session_spawn", json);
    ConsoleRequest request;
    request.id = TRY(args.c_text("id"));
    request.cwd = TRY(args.c_text("cwd"));
    request.args = TRY(args.c_texts("args"));
    request.cols = TRY(args.u16("cols"));
    request.rows = TRY(args.u16("rows"));
    // With the hooks in the user's own settings, Claude Code reports every session already.
    std::optional<std::string> settings;
    if (state.session_hooks_file && !global_hooks_present(claude_user_settings_path()))
        settings = state.session_hooks_file->string();
    exclude_worktrees_of(state, request);
    TRY_VOID(spawn_claude_console(state.shell, state.mirror, state.pty_sessions, request, settings));
    return Json(nullptr);
}

Result<Json> session_write(AppState& state, const Json& json) {
    Args args("session_write", json);
    std::string id = TRY(args.c_text("id"));
    std::string data = TRY(args.text("data"));
    TRY_VOID(console_write(*state.pty_sessions, id, data));
    return Json(nullptr);
}

// The page has written this much more of a console's output (xterm's write callback), and says
// whether it has the console in view and, when it can, how many plain lines its terminal keeps.
Result<Json> session_ack(AppState& state, const Json& json) {
    Args args("session_ack", json);
    std::string id = TRY(args.text("id"));
    uint32_t bytes = TRY(args.u32("bytes"));
    std::optional<bool> shown = TRY(args.optional_boolean("shown"));
    std::optional<uint32_t> keep = TRY(args.optional_u32("keep"));
    console_acknowledge(*state.pty_sessions, id, bytes, shown, keep.value_or(0));
    return Json(nullptr);
}

Result<Json> session_resize(AppState& state, const Json& json) {
    Args args("session_resize", json);
    std::string id = TRY(args.c_text("id"));
    uint16_t cols = TRY(args.u16("cols"));
    uint16_t rows = TRY(args.u16("rows"));
    TRY_VOID(console_resize(*state.pty_sessions, *state.mirror, id, cols, rows));
    return Json(nullptr);
}

Result<Json> session_kill(AppState& state, const Json& json) {
    Args args("session_kill", json);
    std::string id = TRY(args.c_text("id"));
    TRY_VOID(console_kill(*state.pty_sessions, id));
    return Json(nullptr);
}

Result<Json> sessions_running(AppState& state, const Json&) {
    Json ids = Json::array();
    for (auto& id : running_console_ids(*state.pty_sessions))
        ids.push_back(id);
    return ids;
}

// The desktop has no system-wide dictation shortcut to press here.
Result<Json> voice_typing(AppState&, const Json&) {
    return fail("voice typing is not available on this system");
}

const Command commands[] = {
    {"session_spawn", CommandKind::Async, session_spawn},
    {"session_write", CommandKind::Sync, session_write},
    {"session_ack", CommandKind::Sync, session_ack},
    {"session_resize", CommandKind::Sync, session_resize},
    {"session_kill", CommandKind::Sync, session_kill},
    {"sessions_running", CommandKind::Sync, sessions_running},
    {"voice_typing", CommandKind::Sync, voice_typing},
};

} // namespace

std::span<const Command> sessions_commands() { return commands; }
