// Commands of parallel tries: compare, diff, take one, remove a worktree, ask Claude to judge.
// The bodies live in src/turns and (judging, a job) src/jobs.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "core/json_fields.hpp"
#include "jobs/judge.hpp"
#include "turns/tries.hpp"

namespace {

// Compares, diffs, applies, removes and judges parallel tries, each handler decoding its arguments
// before its body runs. Comparing and judging take a list of tries, which try_refs checks item by
// item through try_ref_from. Comparing and diffing run in a folder lane, applying and removing in
// a writes lane, each keyed by the argument that holds the folder; renaming that argument means
// changing the table too.
Result<TryRef> try_ref_from(const Json& value, size_t index) {
    // Prefix for the errors of this item, counted from zero: a fault in the third try's path
    // starts with "[2].path".
    std::string at = "[" + std::to_string(index) + "].";
    JsonFields fields = TRY(JsonFields::of(value, at));
    TryRef ref{TRY(fields.text("session")), TRY(fields.text("path"))};
    // A path with a NUL inside would be cut short by system calls, which stop at the first one:
    // "a", NUL, "b" would name "a".
    if (ref.path.find('\0') != std::string::npos)
        return fail(at + "path: a NUL character is not allowed");
    return ref;
}

// Gives all the tries or an error, never a part of the list: the first bad item ends it. An empty
// list is accepted and gives no tries.
Result<std::vector<TryRef>> try_refs(const Args& args) {
    Json list = TRY(args.value("tries"));
    // Checked before the loop, since the items are reached by position, which works on arrays
    // only.
    if (!list.is_array())
        return fail(
            args.invalid("tries", "invalid type: " + json_kind_description(list) + ", expected a list"));
    std::vector<TryRef> refs;
    for (size_t i = 0; i < list.size(); ++i) {
        auto ref = try_ref_from(list[i], i);
        // Wrapped once more so that the message names the "tries" argument as well as the item and
        // field.
        if (!ref)
            return fail(args.invalid("tries", ref.error()));
        refs.push_back(std::move(*ref));
    }
    return refs;
}

Result<Json> tries_compare(AppState&, const Json& json) {
    Args args("tries_compare", json);
    std::string main = TRY(args.c_text("main"));
    std::vector<TryRef> tries = TRY(try_refs(args));
    Json list = Json::array();
    // One summary is added for each one the body returns, in its order.
    for (const TrySummary& summary : tries_compare_body(main, tries))
        list.push_back(try_summary_to_value(summary));
    return list;
}

Result<Json> try_diff(AppState&, const Json& json) {
    Args args("try_diff", json);
    std::string path = TRY(args.c_text("path"));
    std::string base = TRY(args.c_text("base"));
    std::string tree = TRY(args.c_text("tree"));
    std::string file = TRY(args.c_text("file"));
    bool ignore_whitespace = TRY(args.boolean("ignoreWs"));
    return diff_file_to_value(TRY(try_diff_body(path, base, tree, file, ignore_whitespace)));
}

Result<Json> try_apply(AppState& state, const Json& json) {
    Args args("try_apply", json);
    std::string session = TRY(args.text("session"));
    std::string main = TRY(args.c_text("main"));
    std::string base = TRY(args.c_text("base"));
    std::string tree = TRY(args.c_text("tree"));
    std::string label = TRY(args.text("label"));
    // Takes the turn store along with the try, so state.turns must be set; a failure in the body
    // is passed on before there is a result to convert.
    return restore_result_to_value(TRY(try_apply_body(*state.turns, session, main, base, tree, label)));
}

Result<Json> try_remove(AppState&, const Json& json) {
    Args args("try_remove", json);
    std::string main = TRY(args.c_text("main"));
    std::string path = TRY(args.c_text("path"));
    bool force = TRY(args.boolean("force"));
    TRY_VOID(try_remove_body(main, path, force));
    return Json(nullptr);
}

Result<Json> tries_judge(AppState& state, const Json& json) {
    Args args("tries_judge", json);
    std::string main = TRY(args.c_text("main"));
    std::string task = TRY(args.text("task"));
    std::vector<TryRef> tries = TRY(try_refs(args));
    // Works through state.jobs and answers with the value the body returns.
    return Json(TRY(tries_judge_body(state.jobs, main, task, tries)));
}

// Judging snapshots every worktree: on the main thread the window would stand still meanwhile.
const Command commands[] = {
    {"tries_compare", CommandKind::Async, tries_compare, folder_lane("main")},
    {"try_diff", CommandKind::Async, try_diff, folder_lane("path")},
    {"try_apply", CommandKind::Async, try_apply, writes_lane("main")},
    {"try_remove", CommandKind::Async, try_remove, writes_lane("main")},
    {"tries_judge", CommandKind::Async, tries_judge},
};

} // namespace

std::span<const Command> tries_commands() { return commands; }
