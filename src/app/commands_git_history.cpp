// Commands of the git workbench's shelves, history viewer, merge conflicts and blame. Each adapts its
// arguments to a body in src/git.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "core/json_fields.hpp"
#include "git/blame.hpp"
#include "git/conflicts.hpp"
#include "git/history.hpp"
#include "git/history_log.hpp"
#include "git/shelves.hpp"

namespace {

// Answers requests about shelves, commit history, merge conflicts and blame by reading arguments,
// calling one body from src/git and turning its result into JSON. Handlers carry the suffix
// _command where the body already bears the command's name, which keeps the two apart. No state is
// held here, so a client has to send the repository or path again with each request, along with
// the shelf id or commit hash where one is needed. Bodies that return a Result pass their errors
// on through TRY, and those with nothing to report answer with null.
Result<Json> shelf_list_command(const Json& json) {
    Args args("shelf_list", json);
    std::string repo = TRY(args.c_text("repo"));
    Json shelves = Json::array();
    for (const Shelf& shelf : shelf_list(repo))
        shelves.push_back(shelf_to_value(shelf));
    return shelves;
}

Result<Json> shelf_save_command(const Json& json) {
    Args args("shelf_save", json);
    std::string repo = TRY(args.c_text("repo"));
    std::string name = TRY(args.c_text("name"));
    std::vector<std::string> paths = TRY(args.c_texts("paths"));
    // What shelf_save returns goes back to the client, whereas dropping a shelf answers with null.
    return Json(TRY(shelf_save(repo, name, paths)));
}

Result<Json> shelf_apply_command(const Json& json) {
    Args args("shelf_apply", json);
    std::string repo = TRY(args.c_text("repo"));
    std::string id = TRY(args.c_text("id"));
    // Applying is listed as a write in the table although it also returns a value, since the lane
    // follows the effect on the repository and not the shape of the answer.
    return shelf_applied_to_value(TRY(shelf_apply(repo, id)));
}

Result<Json> shelf_drop_command(const Json& json) {
    Args args("shelf_drop", json);
    std::string repo = TRY(args.c_text("repo"));
    std::string id = TRY(args.c_text("id"));
    TRY_VOID(shelf_drop(repo, id));
    return Json(nullptr);
}

// The query's own keys keep their snake_case names; unknown keys are ignored.
Result<LogQuery> read_log_query(const Args& args) {
    Json value = TRY(args.value("query"));
    // Checked by hand so that a string or a list sent as the query is reported against "query",
    // with the kind of value received, before any of its fields are looked up.
    if (!value.is_object())
        return fail(args.invalid("query", "invalid type: " + json_kind_description(value) +
                                              ", expected struct LogQuery"));
    // A second Args reads the keys inside the query object. It carries the same command name as
    // the outer one, so errors in the fields still belong to gv_log.
    Args fields("gv_log", value);
    LogQuery query;
    // Each field is optional and no default is filled in here. An empty object is therefore a
    // valid query with nothing set, and gv_log_read decides what a missing limit or skip means.
    query.branch = TRY(fields.optional_c_text("branch"));
    query.text = TRY(fields.optional_c_text("text"));
    query.author = TRY(fields.optional_c_text("author"));
    query.since_days = TRY(fields.optional_u32("since_days"));
    query.path = TRY(fields.optional_c_text("path"));
    query.skip = TRY(fields.optional_u64("skip"));
    query.limit = TRY(fields.optional_u64("limit"));
    return query;
}

Result<Json> gv_log(const Json& json) {
    Args args("gv_log", json);
    std::string path = TRY(args.c_text("path"));
    LogQuery query = TRY(read_log_query(args));
    Json rows = Json::array();
    // The whole log is read before the loop starts, so an error replaces the answer; otherwise the
    // rows keep the order in which gv_log_read returned them.
    for (const LogRow& row : TRY(gv_log_read(path, query)))
        rows.push_back(log_row_to_value(row));
    return rows;
}

Result<Json> gv_branches(const Json& json) {
    Args args("gv_branches", json);
    Json branches = Json::array();
    // The inner TRY yields the path and the outer one the branches, both before the first
    // iteration, so either failure ends the handler with no rows built.
    for (const BranchInfo& branch : TRY(gv_branches_read(TRY(args.c_text("path")))))
        branches.push_back(branch_info_to_value(branch));
    return branches;
}

Result<Json> gv_authors(const Json& json) {
    Args args("gv_authors", json);
    // The result converts to JSON directly, so no converter function is needed as it is for
    // branches.
    return Json(TRY(gv_authors_read(TRY(args.c_text("path")))));
}

Result<Json> gv_detail(const Json& json) {
    Args args("gv_detail", json);
    std::string path = TRY(args.c_text("path"));
    std::string hash = TRY(args.c_text("hash"));
    return commit_detail_to_value(TRY(gv_detail_read(path, hash)));
}

Result<Json> gv_files(const Json& json) {
    Args args("gv_files", json);
    std::string path = TRY(args.c_text("path"));
    std::string hash = TRY(args.c_text("hash"));
    return changed_files_to_value(TRY(gv_files_read(path, hash)));
}

Result<Json> gv_diff(const Json& json) {
    Args args("gv_diff", json);
    std::string path = TRY(args.c_text("path"));
    std::string hash = TRY(args.c_text("hash"));
    std::string file = TRY(args.c_text("file"));
    // Kept optional rather than replaced by an empty string, so that gv_diff_read can tell an
    // omitted old name from one that was given.
    std::optional<std::string> old_file = TRY(args.optional_c_text("oldFile"));
    bool ignore_whitespace = TRY(args.boolean("ignoreWs"));
    return diff_file_to_value(TRY(gv_diff_read(path, hash, file, old_file, ignore_whitespace)));
}

Result<Json> conflict_read_command(const Json& json) {
    Args args("conflict_read", json);
    std::string repo = TRY(args.c_text("repo"));
    std::string file = TRY(args.c_text("file"));
    return conflict_view_to_value(TRY(conflict_read(repo, file)));
}

Result<Json> conflict_resolve_command(const Json& json) {
    Args args("conflict_resolve", json);
    std::string repo = TRY(args.c_text("repo"));
    std::string file = TRY(args.c_text("file"));
    // The resolved content arrives already split into lines and is passed on in that form, so this
    // handler chooses no line ending.
    std::vector<std::string> lines = TRY(args.texts("lines"));
    TRY_VOID(conflict_resolve(repo, file, lines));
    return Json(nullptr);
}

Result<Json> conflict_take_command(const Json& json) {
    Args args("conflict_take", json);
    std::string repo = TRY(args.c_text("repo"));
    std::string file = TRY(args.c_text("file"));
    // The side is passed on as text without being compared to a list of names here; conflict_take
    // decides which ones it accepts.
    std::string side = TRY(args.text("side"));
    TRY_VOID(conflict_take(repo, file, side));
    return Json(nullptr);
}

Result<Json> blame_line_command(const Json& json) {
    Args args("blame_line", json);
    std::string repo = TRY(args.c_text("repo"));
    // An omitted revision reaches blame_line as an empty optional, which leaves the choice of a
    // starting point to the body.
    std::optional<std::string> rev = TRY(args.optional_c_text("rev"));
    std::string file = TRY(args.c_text("file"));
    // The number goes on exactly as sent, with no shift between counting from zero and counting
    // from one.
    uint32_t line = TRY(args.u32("line"));
    return blame_info_to_value(TRY(blame_line(repo, rev, file, line)));
}

// The shelf and conflict commands that change something use writes_lane, and the others use
// folder_lane. The key differs by group: the gv_ commands read "path", the rest "repo". Renaming
// an argument in a handler means renaming it in its row too.
const Command commands[] = {
    {"shelf_list", CommandKind::Async, shelf_list_command, folder_lane("repo")},
    {"shelf_save", CommandKind::Async, shelf_save_command, writes_lane("repo")},
    {"shelf_apply", CommandKind::Async, shelf_apply_command, writes_lane("repo")},
    {"shelf_drop", CommandKind::Async, shelf_drop_command, writes_lane("repo")},
    {"gv_log", CommandKind::Async, gv_log, folder_lane("path")},
    {"gv_branches", CommandKind::Async, gv_branches, folder_lane("path")},
    {"gv_authors", CommandKind::Async, gv_authors, folder_lane("path")},
    {"gv_detail", CommandKind::Async, gv_detail, folder_lane("path")},
    {"gv_files", CommandKind::Async, gv_files, folder_lane("path")},
    {"gv_diff", CommandKind::Async, gv_diff, folder_lane("path")},
    {"conflict_read", CommandKind::Async, conflict_read_command, folder_lane("repo")},
    {"conflict_resolve", CommandKind::Async, conflict_resolve_command, writes_lane("repo")},
    {"conflict_take", CommandKind::Async, conflict_take_command, writes_lane("repo")},
    {"blame_line", CommandKind::Async, blame_line_command, folder_lane("repo")},
};

} // namespace

// The span points into the table above, which lives as long as the program, and takes its length
// from the array, so a new row needs no change here.
std::span<const Command> git_history_commands() { return commands; }
