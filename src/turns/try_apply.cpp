// Ending a set of tries: one try's files into the main folder, a try's worktree removed.
#include "core/applog.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/changed_files.hpp"
#include "git/runner.hpp"
#include "turns/snapshots.hpp"
#include "turns/tries.hpp"
#include "turns/try_exclude.hpp"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct Applied {
    RestoreResult result;
    std::string before;
    std::string after;
};

// Sorts each path the try changed by what the main folder holds now. Say base has A and the try B:
// a main folder with A takes B, one with B is skipped as the same, one with C is skipped as
// changed. The comparisons are all done before the first write.
Result<Applied> try_apply_files(const std::string& main, const std::string& base, const std::string& tree) {
    Applied applied;
    std::vector<std::string> taken; // git's bytes of the paths put back
    WorkingFiles working(main);
    for (ChangedFile& change : TRY(revision_changed_files(main, {}, base, tree, false))) {
        auto now = working.entry(change.path);
        std::string text = raw_name_text(change.path);
        if (now == tree_entry(main, base, change.path)) {
            applied.result.reverted.push_back(std::move(text));
            taken.push_back(std::move(change.path));
        } else if (now == tree_entry(main, tree, change.path)) {
            applied.result.skipped.emplace_back(std::move(text), "already the same as this try");
        } else {
            applied.result.skipped.emplace_back(
                std::move(text), "changed in the main folder since the tries started - not touched");
        }
    }
    // Taken just ahead of the writes, so the recorded turn spans the writes and not edits the main
    // folder already had.
    applied.before = TRY(write_tree_snapshot(main));
    if (!taken.empty())
        TRY_VOID(restore_tree_snapshot(main, tree, taken));
    applied.after = TRY(write_tree_snapshot(main));
    return applied;
}

const char* const remove_refusal =
    "only worktrees under .claude/worktrees of this repository can be removed here";

// The canonical worktree folder, when it lies directly in the canonical main folder's
// .claude/worktrees.
Result<fs::path> removable_worktree(const std::string& main, const std::string& path) {
    fs::path given(path);
    // A relative path would be resolved against the process's current folder, not against main.
    if (!given.is_absolute())
        return fail(remove_refusal);
    std::error_code error;
    // canonical resolves links and dot-dot, and fails on a path that does not exist, so a worktree
    // folder already gone is refused too.
    fs::path worktree = fs::canonical(given, error);
    if (error)
        return fail(remove_refusal);
    fs::path repo = fs::canonical(main, error);
    if (error)
        return fail(remove_refusal);
    // With main at /r, /r/.claude/worktrees/a passes, while /r/.claude/worktrees/a/b and
    // /r/.claude/worktrees itself have other parents and fail. The right side is not resolved
    // again, so a link in place of .claude or worktrees leads to a refusal as well.
    if (worktree.parent_path() != repo / ".claude" / "worktrees")
        return fail(remove_refusal);
    return worktree;
}

} // namespace

Result<RestoreResult> try_apply_body(TurnsFolder& turns, const std::string& session, const std::string& main,
                                     const std::string& base, const std::string& tree,
                                     const std::string& label) {
    Applied applied = TRY(try_apply_files(main, base, tree));
    if (!applied.result.reverted.empty()) {
        turns.with_lock(session, [&](const fs::path& folder) {
            TurnsUpdate update = load_turns_for_update(folder, session);
            record_revert_turn(folder, update, session, main, label, applied.before, applied.after);
        });
    }
    log_info("tries " + short_id(session) + " applied: " + std::to_string(applied.result.reverted.size()) +
             " file(s), " + std::to_string(applied.result.skipped.size()) + " left alone");
    return std::move(applied.result);
}

Result<void> try_remove_body(const std::string& main, const std::string& path, bool force) {
    fs::path worktree = TRY(removable_worktree(main, path));
    (void)git_run(main, {"worktree", "unlock", "--", worktree.string()});
    // git refuses to remove a locked worktree even with one --force, hence the unlock ahead of
    // this. That call fails on a worktree that is not locked, so its result is dropped.
    GitArgs remove = {"worktree", "remove"};
    if (force)
        remove.push_back("--force");
    remove.insert(remove.end(), {"--", worktree.string()});
    TRY(git_run(main, remove));
    log_info("tries worktree removed");
    // Comes after the removal because it looks for worktrees still left. The worktree is gone by
    // now, so a failure here is logged and the call still succeeds.
    if (auto dropped = drop_try_worktrees_exclude(main); !dropped)
        log_warn("tries exclude line: " + dropped.error());
    return {};
}
