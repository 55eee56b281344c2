// Commands of the turns each prompt recorded. The bodies live in src/turns.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "turns/turn_list.hpp"
#include "turns/turn_revert.hpp"

namespace {

// Lists the turns a session recorded, shows one file's diff in a turn, and reverts or restores
// from a turn. The handlers share the turn store in state.turns, which must be set before they
// run, and find a turn by session and id. The three commands that work on a single turn use a lane
// keyed by the "session" argument, while listing has none.
Result<Json> turns_list(AppState& state, const Json& json) {
    Args args("turns_list", json);
    std::string session = TRY(args.c_text("session"));
    return turns_list_body(*state.turns, session);
}

Result<Json> turn_diff(AppState& state, const Json& json) {
    Args args("turn_diff", json);
    std::string session = TRY(args.c_text("session"));
    std::string id = TRY(args.text("id"));
    std::string file = TRY(args.c_text("file"));
    bool ignore_whitespace = TRY(args.boolean("ignoreWs"));
    return diff_file_to_value(TRY(turn_diff_body(*state.turns, session, id, file, ignore_whitespace)));
}

Result<Json> turn_revert(AppState& state, const Json& json) {
    Args args("turn_revert", json);
    std::string session = TRY(args.c_text("session"));
    std::string id = TRY(args.text("id"));
    // Left as an optional so that the body can tell "no paths given" from an empty list; filling
    // in an empty list here would lose that difference.
    std::optional<std::vector<std::string>> paths = TRY(args.optional_texts("paths"));
    return restore_result_to_value(TRY(turn_revert_body(*state.turns, session, id, paths)));
}

// Takes no paths, unlike turn_revert: the request names a whole turn. Both answer with the same
// kind of restore result.
Result<Json> turn_restore_before(AppState& state, const Json& json) {
    Args args("turn_restore_before", json);
    std::string session = TRY(args.c_text("session"));
    std::string id = TRY(args.text("id"));
    return restore_result_to_value(TRY(turn_restore_before_body(*state.turns, session, id)));
}

const Command commands[] = {
    // A session's turns run git on its repositories, one of which may make git wait.
    {"turns_list", CommandKind::Async, turns_list},
    {"turn_diff", CommandKind::Async, turn_diff, session_lane("session")},
    {"turn_revert", CommandKind::Async, turn_revert, session_lane("session")},
    {"turn_restore_before", CommandKind::Async, turn_restore_before, session_lane("session")},
};

} // namespace

std::span<const Command> turns_commands() { return commands; }
