// Commands of the turns each prompt recorded. The bodies live in src/turns.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "turns/turn_list.hpp"

namespace {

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

const Command commands[] = {
    {"turns_list", CommandKind::Async, turns_list},
    {"turn_diff", CommandKind::Async, turn_diff},
};

} // namespace

std::span<const Command> turns_commands() { return commands; }
