// Commands of the git workbench: status and diffs of the working tree.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "git/diff.hpp"
#include "git/status.hpp"

namespace {

Result<Json> work_status(AppState&, const Json& json) {
    Args args("work_status", json);
    std::string repo = TRY(args.c_text("repo"));
    return work_status_to_value(TRY(work_status_read(repo)));
}

Result<Json> work_diff(AppState&, const Json& json) {
    Args args("work_diff", json);
    std::string repo = TRY(args.c_text("repo"));
    std::string file = TRY(args.c_text("file"));
    bool staged = TRY(args.boolean("staged"));
    bool ignore_whitespace = TRY(args.boolean("ignoreWs"));
    return diff_file_to_value(TRY(work_diff_exec(repo, file, staged, ignore_whitespace)));
}

const Command commands[] = {
    {"work_status", CommandKind::Async, work_status, false},
    {"work_diff", CommandKind::Async, work_diff, false},
};

} // namespace

std::span<const Command> git_commands() { return commands; }
