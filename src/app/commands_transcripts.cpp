// Commands over Claude Code's transcripts: past sessions and their folders, search, the last reply,
// plans, sessions touching a file, deleting a session.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "sessions/consoles.hpp"
#include "transcripts/last_reply.hpp"
#include "transcripts/past.hpp"
#include "transcripts/plan.hpp"
#include "transcripts/search.hpp"
#include "transcripts/session_delete.hpp"
#include "transcripts/touching.hpp"
#include "transcripts/transcript.hpp"
#include "transcripts/workspaces.hpp"
#include "turns/turn_store.hpp"

namespace {

// Looks through Claude Code's transcripts, with the projects folder as the common root of the
// lookups. The list commands get rows from their bodies and pass them to rows_to_value with a
// converter for one row; it keeps the rows' order and gives an empty array for no rows. Deleting
// is the one command that also needs the application state: the turn store's path and the running
// consoles.
template <typename Row, typename ToValue>
Json rows_to_value(const std::vector<Row>& rows, ToValue to_value) {
    Json array = Json::array();
    for (const Row& row : rows)
        array.push_back(to_value(row));
    return array;
}

Result<Json> past_sessions(const Json& json) {
    Args args("past_sessions", json);
    // The default replaces a missing limit only: no limit gives 300, a limit of 20 stays 20, and
    // an explicit 0 is passed on as 0.
    uint32_t limit = TRY(args.optional_u32("limit")).value_or(300);
    return rows_to_value(past_sessions_body(claude_projects_dir(), limit), past_session_to_value);
}

Result<Json> project_folders(const Json&) {
    Json folders = Json::array();
    for (const std::string& folder : project_folders_body(claude_projects_dir()))
        folders.push_back(folder);
    return folders;
}

Result<Json> transcript_search(const Json& json) {
    Args args("transcript_search", json);
    std::string query = TRY(args.text("query"));
    // Searches start from a smaller default than the list of past sessions: 60 matches when the
    // page names no limit.
    uint32_t limit = TRY(args.optional_u32("limit")).value_or(60);
    return rows_to_value(transcript_search_body(claude_projects_dir(), query, limit),
                         transcript_match_to_value);
}

Result<Json> last_reply_command(const Json& json) {
    Args args("last_reply", json);
    std::string path = TRY(args.text("path"));
    auto reply = last_reply(claude_projects_dir(), path);
    // Finding no reply is not an error: the page gets null and has to tell that apart from a text.
    return reply ? Json(*reply) : Json(nullptr);
}

Result<Json> session_plan_command(const Json& json) {
    Args args("session_plan", json);
    std::string session = TRY(args.text("session"));
    return session_plan_to_value(session_plan(claude_projects_dir(), session));
}

Result<Json> sessions_touching(const Json& json) {
    Args args("sessions_touching", json);
    std::string query = TRY(args.text("query"));
    // Same default as transcript_search, 60 rows, but written separately, so changing one leaves
    // the other as it is.
    uint32_t limit = TRY(args.optional_u32("limit")).value_or(60);
    return rows_to_value(sessions_touching_body(claude_projects_dir(), query, limit), session_touch_to_value);
}

Result<Json> session_delete(AppState& state, const Json& json) {
    Args args("session_delete", json);
    std::string session = TRY(args.text("session"));
    // The body is given the ids of the consoles running right now, so that it can take live
    // sessions into account. The list is a snapshot: a console started after this call is not in
    // it. A refusal by the body reaches the page as the command's error, otherwise the answer is
    // the number it returns.
    uint32_t moved = TRY(session_delete_body(claude_projects_dir(), state.turns->path(),
                                             running_console_ids(*state.pty_sessions), session));
    return Json(moved);
}

const Command commands[] = {
    {"past_sessions", CommandKind::Async, past_sessions},
    {"project_folders", CommandKind::Async, project_folders},
    {"transcript_search", CommandKind::Async, transcript_search},
    {"last_reply", CommandKind::Async, last_reply_command},
    {"session_plan", CommandKind::Async, session_plan_command},
    {"sessions_touching", CommandKind::Async, sessions_touching},
    {"session_delete", CommandKind::Async, session_delete},
};

} // namespace

std::span<const Command> transcripts_commands() { return commands; }
