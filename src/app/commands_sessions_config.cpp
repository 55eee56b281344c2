// Commands of what Claude Code loads for a folder (rules, MCP servers, skills) and of Remote Control.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "sessions/folder_walk.hpp"
#include "sessions/inventory.hpp"
#include "sessions/mcp.hpp"
#include "sessions/remote.hpp"
#include "sessions/rules.hpp"
#include "transcripts/transcript.hpp"

namespace {

// Answers four queries about a session or a folder, each handler reading one text argument,
// calling its lookup and turning the result into JSON. The rules, MCP and skills lookups take the
// folder together with the profile folder and keep nothing in the application state. The remote
// lookup instead works on state.remote_states, which outlives the call and has to be set before
// the command runs.
Result<Json> session_remote_command(AppState& state, const Json& json) {
    std::string session = TRY(Args("session_remote", json).text("session"));
    return remote_state_json(session_remote(*state.remote_states, claude_projects_dir(), session));
}

Result<Json> session_rules_command(AppState&, const Json& json) {
    std::string cwd = TRY(Args("session_rules", json).text("cwd"));
    return rule_files_json(session_rules(cwd, profile_dir()));
}

Result<Json> session_mcp_command(AppState&, const Json& json) {
    std::string cwd = TRY(Args("session_mcp", json).text("cwd"));
    return mcp_rows_json(session_mcp(cwd, profile_dir()));
}

Result<Json> session_skills_command(AppState&, const Json& json) {
    std::string cwd = TRY(Args("session_skills", json).text("cwd"));
    return inventory_json(session_skills(cwd, profile_dir()));
}

const Command commands[] = {
    {"session_remote", CommandKind::Async, session_remote_command},
    {"session_rules", CommandKind::Async, session_rules_command},
    {"session_mcp", CommandKind::Async, session_mcp_command},
    {"session_skills", CommandKind::Async, session_skills_command},
};

} // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Command> sessions_config_commands() { return commands; }
