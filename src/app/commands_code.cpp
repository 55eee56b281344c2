// Commands of the code browser. Each adapts its arguments to a body in src/browser.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "browser/code.hpp"

namespace {

// Needs no application state, so it takes the JSON alone. The argument name "cwd" is repeated in
// this command's folder_lane below; renaming it means changing both.
Result<Json> code_places_command(const Json& json) {
    Args args("code_places", json);
    return code_places(TRY(args.text("cwd")));
}

Result<Json> code_dir_command(const Json& json) {
    Args args("code_dir", json);
    std::string root = TRY(args.text("root"));
    std::string dir = TRY(args.text("dir"));
    // `fresh` may be left out, which counts as false.
    bool fresh = TRY(args.optional_boolean("fresh")).value_or(false);
    return code_dir(root, dir, fresh);
}

Result<Json> code_files_command(const Json& json) {
    Args args("code_files", json);
    return code_files(TRY(args.text("root")));
}

// The commands that take a root and a path inside it.
template <auto Body>
Result<Json> root_and_path(std::string_view name, const Json& json) {
    // The name goes to the argument reader and has to be the command's own, as in its table row.
    // `root` is read before `path`, so with both missing the failure is about `root`.
    Args args(name, json);
    std::string root = TRY(args.text("root"));
    std::string path = TRY(args.text("path"));
    // Body is a template argument, so each command below fixes its function at compile time; it
    // has to accept the two texts in this order.
    return Body(root, path);
}

Result<Json> code_read_command(const Json& json) { return root_and_path<code_read>("code_read", json); }

Result<Json> code_stat_command(const Json& json) { return root_and_path<code_stat>("code_stat", json); }

Result<Json> code_changes_command(const Json& json) {
    return root_and_path<code_changes>("code_changes", json);
}

Result<Json> code_annotate_command(const Json& json) {
    return root_and_path<code_annotate>("code_annotate", json);
}

Result<Json> code_in_repo_command(const Json& json) {
    return root_and_path<code_in_repo>("code_in_repo", json);
}

Result<Json> code_grep_command(const Json& json) {
    Args args("code_grep", json);
    std::string root = TRY(args.text("root"));
    // Unlike `fresh` of code_dir, the three switches have no default here: the page has to send
    // each one. The query keeps its own copy of the text, and the argument "case" lands in
    // match_case.
    CodeGrepQuery query;
    query.text = TRY(args.text("text"));
    query.regex = TRY(args.boolean("regex"));
    query.match_case = TRY(args.boolean("case"));
    query.word = TRY(args.boolean("word"));
    return code_grep(root, query);
}

// The lane names the argument that holds the folder: "cwd" for code_places, "root" for the other
// rows.
const Command commands[] = {
    {"code_places", CommandKind::Async, code_places_command, folder_lane("cwd")},
    {"code_dir", CommandKind::Async, code_dir_command, folder_lane("root")},
    {"code_files", CommandKind::Async, code_files_command, folder_lane("root")},
    {"code_read", CommandKind::Async, code_read_command, folder_lane("root")},
    {"code_stat", CommandKind::Async, code_stat_command, folder_lane("root")},
    {"code_grep", CommandKind::Async, code_grep_command, folder_lane("root")},
    {"code_in_repo", CommandKind::Async, code_in_repo_command, folder_lane("root")},
    {"code_changes", CommandKind::Async, code_changes_command, folder_lane("root")},
    {"code_annotate", CommandKind::Async, code_annotate_command, folder_lane("root")},
};

} // namespace

// The array has static storage, so the view stays valid after the return.
std::span<const Command> code_commands() { return commands; }
