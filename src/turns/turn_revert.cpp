/*
 * Puts files back to the tree a recorded turn began with, in two ways. One goes through the turn's
 * own files and passes over those edited since; the other takes the paths that differ from that
 * tree now. Both hold the session's lock from loading the turns to saving them and end in the same
 * stage: write the files, snapshot the result, append a revert turn. Such a turn has two trees
 * like other ended turns, so it can be reverted in the same way.
 */
#include "turns/turn_revert.hpp"

#include "core/applog.hpp"
#include "core/text.hpp"
#include "git/changed_files.hpp"
#include "turns/snapshots.hpp"
#include "turns/turn_list.hpp"
#include "turns/turn_store.hpp"

#include <algorithm>
#include <filesystem>

namespace {

// Returns a copy, because recording the revert appends to the list and may trim its front, either
// of which can invalidate a reference into it.
Result<Turn> find_turn(const std::vector<Turn>& list, const std::string& id) {
    auto turn = std::find_if(list.begin(), list.end(), [&](const Turn& t) { return t.id == id; });
    if (turn == list.end())
        return fail("that turn is no longer recorded");
    return *turn;
}

// With a label of "from: x", a count of 1 gives "Reverted 1 file from: x" and 2 gives "Reverted 2
// files from: x".
std::string count_label(const char* verb, size_t count, const std::string& label) {
    return std::string(verb) + " " + std::to_string(count) + " file" + (count == 1 ? "" : "s") + " " + label;
}

// Goes by the turn's files, so a path in `only` that the turn did not change is left out without a
// skip entry. An empty list selects nothing; no list at all selects the whole turn.
std::vector<std::string> selected_paths(const Turn& turn,
                                        const std::optional<std::vector<std::string>>& only) {
    std::vector<std::string> paths;
    for (const TurnFile& file : turn.files)
        if (!only || std::find(only->begin(), only->end(), file.path) != only->end())
            paths.push_back(file.path);
    return paths;
}

// Writes `paths` back from the turn's tree before and records the writes, from the tree `before`
// that was taken just ahead of them, as a "revert" turn.
Result<void> write_back(const std::filesystem::path& folder, TurnsUpdate& update, const std::string& session,
                        const Turn& turn, const std::vector<std::string>& paths, const std::string& before,
                        std::string label) {
    TRY_VOID(restore_tree_snapshot(turn.repo, turn.before, paths));
    std::string after = TRY(write_tree_snapshot(turn.repo));
    record_revert_turn(folder, update, session, turn.repo, std::move(label), before, after);
    return {};
}

} // namespace

Result<RestoreResult> turn_revert_body(TurnsFolder& turns, const std::string& session, const std::string& id,
                                       const std::optional<std::vector<std::string>>& paths) {
    RestoreResult result =
        TRY(turns.with_lock(session, [&](const std::filesystem::path& folder) -> Result<RestoreResult> {
            TurnsUpdate update = load_turns_for_update(folder, session);
            Turn turn = TRY(find_turn(update.list, id));
            if (!turn.after)
                return fail("the turn is still running");
            // Both trees are needed: the later one shows whether a file was edited since, the
            // earlier one is the source of the writes.
            TRY_VOID(turn_snapshot_exists(turn.repo, turn.before));
            TRY_VOID(turn_snapshot_exists(turn.repo, *turn.after));
            RestoreResult outcome;
            WorkingFiles working(turn.repo);
            for (const std::string& path : selected_paths(turn, paths)) {
                // For a turn that made A into B: a file holding B is reverted, one holding A is
                // skipped as already back, one holding C is skipped as changed since.
                auto now = working.entry(path);
                if (now == tree_entry(turn.repo, *turn.after, path))
                    outcome.reverted.push_back(path);
                else if (now == tree_entry(turn.repo, turn.before, path))
                    outcome.skipped.emplace_back(path, "already as it was before this turn");
                else
                    outcome.skipped.emplace_back(path, "changed again since this turn - not touched");
            }
            // Leaves ahead of the snapshot, so a call with nothing to write adds no turn.
            if (outcome.reverted.empty())
                return outcome;
            std::string before = TRY(write_tree_snapshot(turn.repo));
            TRY_VOID(write_back(folder, update, session, turn, outcome.reverted, before,
                                count_label("Reverted", outcome.reverted.size(), "from: " + turn.label)));
            return outcome;
        }));
    log_info("turn  " + short_id(session) + " revert: " + std::to_string(result.reverted.size()) +
             " file(s) restored, " + std::to_string(result.skipped.size()) + " skipped");
    return result;
}

Result<RestoreResult> turn_restore_before_body(TurnsFolder& turns, const std::string& session,
                                               const std::string& id) {
    RestoreResult result =
        TRY(turns.with_lock(session, [&](const std::filesystem::path& folder) -> Result<RestoreResult> {
            TurnsUpdate update = load_turns_for_update(folder, session);
            Turn turn = TRY(find_turn(update.list, id));
            // There is no check for an ended turn, as its later tree plays no part here: an open
            // turn can be restored too.
            TRY_VOID(turn_snapshot_exists(turn.repo, turn.before));
            // One tree does two jobs: compared with the turn's start it yields the paths, and it
            // becomes the revert turn's own `before`.
            std::string now = TRY(write_tree_snapshot(turn.repo));
            RestoreResult outcome;
            for (auto& [status, path] : TRY(revision_changed_paths(turn.repo, turn.before, now)))
                outcome.reverted.push_back(std::move(path));
            if (outcome.reverted.empty())
                return outcome;
            TRY_VOID(
                write_back(folder, update, session, turn, outcome.reverted, now,
                           count_label("Restored", outcome.reverted.size(), "to before: " + turn.label)));
            return outcome;
        }));
    log_info("turn  " + short_id(session) + " restore: " + std::to_string(result.reverted.size()) +
             " file(s) put back");
    return result;
}
