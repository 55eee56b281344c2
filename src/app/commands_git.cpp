// Commands of the git workbench. Each adapts its arguments to a body in src/git, which the phone
// dispatcher calls as well.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "git/actions.hpp"
#include "git/commit.hpp"
#include "git/diff.hpp"
#include "git/folders.hpp"
#include "git/hunks.hpp"
#include "git/log.hpp"
#include "git/repo_list.hpp"
#include "git/status.hpp"

namespace {

// Answers requests about working trees, commits and folders by reading typed arguments, calling
// one git body and converting what it returns to JSON. The handlers keep no state and take no
// AppState, so a request depends on its arguments and what the body finds. Arguments are read
// before the body is called, which means a bad one is refused before any git work starts. The
// table at the end pairs the handlers with their names and separates reading from writing through
// the lane it gives them.
constexpr uint32_t default_log_count = 30;

Result<Json> work_status(const Json& json) {
    Args args("work_status", json);
    std::string repo = TRY(args.c_text("repo"));
    return work_status_to_value(TRY(work_status_read(repo)));
}

Result<Json> work_diff(const Json& json) {
    Args args("work_diff", json);
    std::string repo = TRY(args.c_text("repo"));
    std::string file = TRY(args.c_text("file"));
    bool staged = TRY(args.boolean("staged"));
    bool ignore_whitespace = TRY(args.boolean("ignoreWs"));
    return diff_file_to_value(TRY(work_diff_exec(repo, file, staged, ignore_whitespace)));
}

// The scan returns plain rows rather than a Result, so the error path here is a bad "roots"
// argument. Starting from an array makes a scan without rows answer with an empty list.
Result<Json> git_repos(const Json& json) {
    Args args("git_repos", json);
    std::vector<std::string> roots = TRY(args.texts("roots"));
    Json rows = Json::array();
    for (const RepoStatus& row : git_repos_scan(roots))
        rows.push_back(repo_status_to_value(row));
    return rows;
}

Result<Json> git_log(const Json& json) {
    Args args("git_log", json);
    std::string path = TRY(args.text("path"));
    // The default of 30 fills in just for an absent count; an explicit 0 is passed on as 0.
    uint32_t count = TRY(args.optional_u32("n")).value_or(default_log_count);
    Json entries = Json::array();
    // TRY runs once, before the first iteration, so a failed read returns its error and not a
    // partly filled list.
    for (const CommitEntry& entry : TRY(git_log_read(path, count)))
        entries.push_back(commit_to_value(entry));
    return entries;
}

Result<Json> list_dirs(const Json& json) {
    Args args("list_dirs", json);
    // TRY covers the argument alone, because list_dirs_read hands back its entries without an
    // error channel.
    return folder_entries_to_value(list_dirs_read(TRY(args.text("path"))));
}

Result<Json> folder_status(const Json& json) {
    Args args("folder_status", json);
    return folder_status_to_value(folder_status_read(TRY(args.text("path"))));
}

Result<Json> work_stage(const Json& json) {
    Args args("work_stage", json);
    std::string repo = TRY(args.text("repo"));
    std::vector<std::string> paths = TRY(args.texts("paths"));
    bool staged = TRY(args.boolean("staged"));
    TRY_VOID(work_stage_exec(repo, paths, staged));
    // Staging has no data to report, so success is a JSON null and a failure has already left
    // through TRY_VOID.
    return Json(nullptr);
}

Result<Json> work_commit(const Json& json) {
    Args args("work_commit", json);
    std::string repo = TRY(args.text("repo"));
    std::string message = TRY(args.text("message"));
    bool push = TRY(args.boolean("push"));
    // The commit and the optional push go to the body as one call, so a single request in the
    // writes lane covers both.
    return Json(TRY(work_commit_exec(repo, message, push)));
}

Result<Json> git_action(const Json& json) {
    Args args("git_action", json);
    std::string path = TRY(args.text("path"));
    std::string action = TRY(args.text("action"));
    // Hash and message are optional in the request but plain strings for the body, which therefore
    // sees an omitted value and an empty one alike.
    std::string hash = TRY(args.optional_text("hash")).value_or("");
    std::string message = TRY(args.optional_text("message")).value_or("");
    return Json(TRY(git_action_exec(path, action, hash, message)));
}

Result<Json> work_hunks(const Json& json) {
    Args args("work_hunks", json);
    std::string repo = TRY(args.text("repo"));
    std::string file = TRY(args.text("file"));
    bool staged = TRY(args.boolean("staged"));
    return file_hunks_to_value(TRY(work_hunks_read(repo, file, staged)));
}

Result<Json> work_apply_hunks(const Json& json) {
    Args args("work_apply_hunks", json);
    std::string repo = TRY(args.text("repo"));
    std::string file = TRY(args.text("file"));
    bool staged = TRY(args.boolean("staged"));
    std::vector<uint32_t> picks = TRY(args.u32s("picks"));
    std::vector<std::string> headers = TRY(args.texts("headers"));
    // Picks and headers are checked here for their types alone; how the two lists relate is left
    // to the body.
    TRY_VOID(work_apply_hunks_exec(repo, file, staged, picks, headers));
    return Json(nullptr);
}

// Commands that change a repository use writes_lane and those that read one folder use
// folder_lane, so a new command has to be sorted by what it does. The lane's key must be the one
// the handler reads, "repo" or "path". git_repos takes a list of roots and has no single folder to
// name.
const Command commands[] = {
    {"work_status", CommandKind::Async, work_status, folder_lane("repo")},
    {"work_diff", CommandKind::Async, work_diff, folder_lane("repo")},
    {"git_repos", CommandKind::Async, git_repos},
    {"git_log", CommandKind::Async, git_log, folder_lane("path")},
    {"list_dirs", CommandKind::Async, list_dirs, folder_lane("path")},
    {"folder_status", CommandKind::Async, folder_status, folder_lane("path")},
    {"work_stage", CommandKind::Async, work_stage, writes_lane("repo")},
    {"work_commit", CommandKind::Async, work_commit, writes_lane("repo")},
    {"git_action", CommandKind::Async, git_action, writes_lane("path")},
    {"work_hunks", CommandKind::Async, work_hunks, folder_lane("repo")},
    {"work_apply_hunks", CommandKind::Async, work_apply_hunks, writes_lane("repo")},
};

} // namespace

std::span<const Command> git_commands() { return commands; }
