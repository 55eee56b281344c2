// Which session made a commit and which owns each uncommitted change. The bodies live in src/turns:
// both read the turn files, without the turns folder's lock.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "transcripts/transcript.hpp"
#include "turns/change_owners.hpp"
#include "turns/commit_origin.hpp"
#include "turns/edits.hpp"
#include "turns/turn_store.hpp"

namespace {

Result<Json> commit_origin_command(AppState& state, const Json& json) {
    Args args("commit_origin", json);
    std::string repo = TRY(args.c_text("repo"));
    std::string hash = TRY(args.c_text("hash"));
    return commit_origin_to_value(TRY(commit_origin(state.turns->path(), claude_projects_dir(), repo, hash)));
}

Result<Json> work_owners_command(AppState& state, const Json& json) {
    Args args("work_owners", json);
    std::string repo = TRY(args.c_text("repo"));
    std::vector<std::string> paths = TRY(args.texts("paths"));
    return file_owners_to_value(work_owners(state.turns->path(), *state.edits, repo, paths));
}

const Command commands[] = {
    {"commit_origin", CommandKind::Async, commit_origin_command, folder_lane("repo")},
    {"work_owners", CommandKind::Async, work_owners_command, folder_lane("repo")},
};

} // namespace

std::span<const Command> owners_commands() { return commands; }
