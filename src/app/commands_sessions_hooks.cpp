// The application's hooks in Claude Code's user settings.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "sessions/claude_settings.hpp"

namespace {

// Switches the application's hooks in the user's Claude settings on or off and answers with the
// state that the settings call reports back, not with the requested one; a failed change becomes
// the command's error.
Result<Json> global_hooks_set_command(AppState& state, const Json& json) {
    Args args("global_hooks_set", json);
    bool enable = TRY(args.boolean("enable"));
    bool present = TRY(global_hooks_set(claude_user_settings_path(), state.hook_executable, enable));
    return Json(present);
}

const Command commands[] = {
    {"global_hooks_set", CommandKind::Serial, global_hooks_set_command},
};

} // namespace

std::span<const Command> sessions_hooks_commands() { return commands; }
