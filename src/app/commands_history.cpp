// Commands of the private file history of folders. The bodies live in src/turns.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "turns/history_commands.hpp"
#include "turns/history_state.hpp"

namespace {

// Gives access to the snapshots kept for folders, through the one history object that AppState
// holds. Apart from the configuration, which needs no arguments, requests name a folder, and those
// about an existing snapshot add its id. The handlers dereference state.history without testing
// it, so it has to be set before commands are served. Errors from the bodies end the handler
// through TRY, and deletion answers with null.
Result<Json> history_config(AppState& state, const Json&) {
    return history_config_to_value(state.history->config());
}

Result<Json> history_list(AppState& state, const Json& json) {
    Args args("history_list", json);
    std::string folder = TRY(args.text("folder"));
    Json list = Json::array();
    // The list is read in full before the first row is converted, so a failure never yields a
    // partial list; a folder with no snapshots gives an empty array.
    for (const Snapshot& snapshot : TRY(history_list_body(*state.history, folder)))
        list.push_back(snapshot_to_value(snapshot));
    return list;
}

Result<Json> history_snapshot(AppState& state, const Json& json) {
    Args args("history_snapshot", json);
    std::string folder = TRY(args.text("folder"));
    std::string label = TRY(args.text("label"));
    return snapshot_to_value(TRY(history_snapshot_body(*state.history, folder, label)));
}

Result<Json> history_changes(AppState& state, const Json& json) {
    Args args("history_changes", json);
    std::string folder = TRY(args.text("folder"));
    std::string id = TRY(args.text("id"));
    // Uses changed_files_to_value as gv_files does, so a snapshot's changes and a commit's files
    // reach the client in one shape.
    return changed_files_to_value(TRY(history_snapshot_changes(*state.history, folder, id)));
}

Result<Json> history_diff(AppState& state, const Json& json) {
    Args args("history_diff", json);
    std::string folder = TRY(args.text("folder"));
    std::string id = TRY(args.text("id"));
    std::string file = TRY(args.text("file"));
    bool ignore_whitespace = TRY(args.boolean("ignoreWs"));
    return diff_file_to_value(TRY(history_diff_body(*state.history, folder, id, file, ignore_whitespace)));
}

Result<Json> history_restore(AppState& state, const Json& json) {
    Args args("history_restore", json);
    std::string folder = TRY(args.text("folder"));
    std::string id = TRY(args.text("id"));
    // Stays optional because leaving out "paths" and sending an empty list are different requests:
    // the first arrives as no value, the second as a list of length zero. Defaulting to an empty
    // list would make them the same for history_restore_body.
    std::optional<std::vector<std::string>> paths = TRY(args.optional_texts("paths"));
    return restore_result_to_value(TRY(history_restore_body(*state.history, folder, id, paths)));
}

Result<Json> history_delete(AppState& state, const Json& json) {
    Args args("history_delete", json);
    std::string folder = TRY(args.text("folder"));
    std::string id = TRY(args.text("id"));
    TRY_VOID(history_delete_body(*state.history, folder, id));
    return Json(nullptr);
}

// Reading and changing commands share snapshots_lane here, unlike the git tables, which keep
// separate lanes for reads and writes. The configuration row has no folder and so no lane.
const Command commands[] = {
    {"history_config", CommandKind::Sync, history_config},
    {"history_list", CommandKind::Async, history_list, snapshots_lane("folder")},
    {"history_snapshot", CommandKind::Async, history_snapshot, snapshots_lane("folder")},
    {"history_changes", CommandKind::Async, history_changes, snapshots_lane("folder")},
    {"history_diff", CommandKind::Async, history_diff, snapshots_lane("folder")},
    {"history_restore", CommandKind::Async, history_restore, snapshots_lane("folder")},
    {"history_delete", CommandKind::Async, history_delete, snapshots_lane("folder")},
};

} // namespace

std::span<const Command> history_commands() { return commands; }
