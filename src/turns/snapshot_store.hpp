#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "git/runner.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HistoryState;

// The private file history of a folder: a bare repository of ours per folder, in the history
// folder, holding one parentless commit of the folder's whole content per snapshot, each named
// by "refs/snap/<15-digit ms>-<kind>". Kinds: "auto" (before a prompt), "manual", "safety"
// (before a restore). Taking a snapshot never changes the folder or its own repository.

struct SnapshotRef {
    std::string refname;
    std::string commit;
    std::string label;
    std::string kind;
    uint64_t time_ms = 0;
};

struct Snapshot {
    std::string id; // the commit
    std::string label;
    std::string kind;
    uint64_t time_ms = 0;
};

Json snapshot_to_value(const Snapshot& snapshot);

// The folder as stores are keyed: "/" separators, no trailing "/", nothing else changed.
std::string history_path_key(std::string_view folder);
// <history folder>/<up to 40 of the last component's [A-Za-z0-9_-]>-<FNV-1a 64 of the key>.git
std::filesystem::path history_store_path(const HistoryState& history, std::string_view folder);
bool history_store_exists(const std::filesystem::path& store);

// Removes the lock files that git commands ended mid-way (by a crash) left in the stores of the
// history folder, which would refuse every later snapshot. Only for start-up: the stores are this
// application's own, and none of its git commands runs yet.
void history_clear_stale_locks(const std::filesystem::path& history_folder);

// GIT_DIR and GIT_WORK_TREE of a store and its folder.
GitEnv history_env(const std::filesystem::path& store, const std::string& folder);

// git on the store with the folder as work tree, and `extra` added to its environment; "add",
// "checkout" and "checkout-index" get the folder's own line-ending settings. The caller holds the
// store's lock.
Result<std::string> history_git(HistoryState& history, const std::string& folder,
                                const std::filesystem::path& store, const GitArgs& args,
                                const GitEnv& extra = {});

// The folder now as a tree of the store (through the store's own index). The caller holds the
// store lock.
Result<std::string> history_snapshot_tree(HistoryState& history, const std::string& folder,
                                          const std::filesystem::path& store);

// Makes the store when it is missing and takes the folder's tree into it. An automatic open gives
// none while history is off, or for a folder without a store whose repository tracks more than
// 30000 files below it.
Result<std::optional<std::string>> history_store_open(HistoryState& history, const std::string& folder,
                                                      bool automatic);
Result<std::optional<std::string>> history_tree_before_prompt(HistoryState& history,
                                                              const std::string& folder);

// Records a snapshot of `tree`, then prunes the store. None when it was skipped: a snapshot other
// than "manual" whose tree equals the newest one's.
Result<std::optional<Snapshot>> history_commit(HistoryState& history, const std::string& folder,
                                               const std::string& tree, std::string_view label,
                                               const std::string& kind);

// Newest first; git's error when the store cannot be read.
Result<std::vector<SnapshotRef>> history_read_refs(HistoryState& history, const std::string& folder,
                                                   const std::filesystem::path& store);
// The same with none for any failure, for what only looks at the newest snapshot.
std::vector<SnapshotRef> history_list_refs(HistoryState& history, const std::string& folder,
                                           const std::filesystem::path& store);
std::vector<SnapshotRef> history_parse_refs(std::string_view text);
