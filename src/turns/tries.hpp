#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "git/diff_rows.hpp"
#include "turns/restore_result.hpp"
#include "turns/turn_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Parallel tries of one task, each a git worktree of one main repository: what each changed since
// the tries started (the merge base of its HEAD and the main folder's), one file of one try, taking
// a try's files into the main folder, and removing a try's worktree.

struct TryRef {
    std::string session;
    std::string path; // the try's worktree folder
};

struct TrySummary {
    std::string session;
    std::string path;
    std::string branch;
    std::string base; // the merge-base commit
    std::string tree; // the worktree's state now
    std::vector<TurnFile> files;
    uint32_t added = 0;
    uint32_t deleted = 0;
    std::optional<std::string> error; // where the summary stopped; the fields after it stay empty
};

Json try_summary_to_value(const TrySummary& summary);

// The main folder's HEAD commit, "" when git cannot name it.
std::string tries_main_head(const std::string& main);

// Never fails as a whole: a failing step lands in `error`.
TrySummary try_summary(const std::string& main_head, const TryRef& ref);

// One summary per try, in the order given.
std::vector<TrySummary> tries_compare_body(const std::string& main, const std::vector<TryRef>& tries);

// One file of a try from its start ("start", the old side) to its tree.
Result<DiffFile> try_diff_body(const std::string& path, const std::string& base, const std::string& tree,
                               const std::string& file, bool ignore_whitespace);

// Writes each file the try changed from `base` to `tree` into the main folder, unless the main
// folder has changed it (its content or its mode) since `base`, and records the writes in the
// session's turns as a "revert" turn labelled `label`.
Result<RestoreResult> try_apply_body(TurnsFolder& turns, const std::string& session, const std::string& main,
                                     const std::string& base, const std::string& tree,
                                     const std::string& label);

// Removes the worktree at `path` through git; only a folder directly in the main repository's
// .claude/worktrees, named by an absolute path. The try's branch stays.
Result<void> try_remove_body(const std::string& main, const std::string& path, bool force);
