#pragma once

#include "core/result.hpp"
#include "git/changed_files.hpp"
#include "git/diff_rows.hpp"
#include "turns/restore_result.hpp"
#include "turns/snapshot_store.hpp"

#include <optional>
#include <string>
#include <vector>

class HistoryState;

// The bodies of the history commands of a folder's snapshot store. A snapshot is named by its
// commit id; one that no current ref names is "that snapshot no longer exists - refresh".

// Newest first; none, and nothing made, for a folder without a store; an error for a store that
// cannot be read.
Result<std::vector<Snapshot>> history_list_body(HistoryState& history, const std::string& folder);

// A manual snapshot, made whatever the settings say.
Result<Snapshot> history_snapshot_body(HistoryState& history, const std::string& folder,
                                       const std::string& label);

// The files that differ between the snapshot (old side) and the folder now; renames not detected.
Result<std::vector<ChangedFile>> history_snapshot_changes(HistoryState& history, const std::string& folder,
                                                          const std::string& id);

Result<DiffFile> history_diff_body(HistoryState& history, const std::string& folder, const std::string& id,
                                   const std::string& file, bool ignore_whitespace);

// Puts the chosen changed files (all of them without a list) back as they were in the snapshot,
// after a safety snapshot of the folder as it is.
Result<RestoreResult> history_restore_body(HistoryState& history, const std::string& folder,
                                           const std::string& id,
                                           const std::optional<std::vector<std::string>>& paths);

Result<void> history_delete_body(HistoryState& history, const std::string& folder, const std::string& id);
