/*
 * Carries out the commands on a folder's snapshots: list, take, compare, restore and delete.
 * Snapshots are commits in a git store of the folder, each found through a ref. The steps that
 * read or change the store run under its lock, which the helpers expect their caller to hold
 * unless they take it themselves. A restore is the long path: it compares, holds the snapshot with
 * a ref, records a safety snapshot and then puts the files back, releasing the lock between these
 * steps.
 */
#include "turns/history_commands.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/diff.hpp"
#include "turns/below_folder.hpp"
#include "turns/history_state.hpp"
#include "turns/put_back.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// A store that cannot be read is said to be so, never shown as one without snapshots.
Result<std::vector<SnapshotRef>> read_store_refs(HistoryState& history, const std::string& folder,
                                                 const fs::path& store) {
    auto refs = history_read_refs(history, folder, store);
    if (!refs)
        return fail("the folder's snapshot store cannot be read: " + refs.error());
    return refs;
}

// Compares the whole commit id with the refs that exist now, so an id from an outdated list ends
// in a request to refresh and not in a git error. The caller holds the store lock, or the answer
// could be out of date at once.
Result<SnapshotRef> history_find_snapshot(HistoryState& history, const std::string& folder,
                                          const fs::path& store, const std::string& id) {
    for (SnapshotRef& ref : TRY(read_store_refs(history, folder, store)))
        if (ref.commit == id)
            return std::move(ref);
    return fail("that snapshot no longer exists - refresh");
}

// A ref of its own on the snapshot being restored, so that the pruning which the safety snapshot
// runs cannot take the snapshot's objects away before its files are back.
class SnapshotHold {
public:
    static Result<SnapshotHold> take(HistoryState& history, const std::string& folder, const fs::path& store,
                                     const std::string& commit) {
        // A random name gives each restore its own ref, so ending one hold leaves another on the
        // same commit in place.
        std::string ref = "refs/hold/" + uuid_v4_simple();
        // Runs under the caller's store lock, unlike the destructor, which takes the lock itself.
        TRY(history_git(history, folder, store, {"update-ref", ref, commit}));
        return SnapshotHold(history, folder, store, std::move(ref));
    }
    SnapshotHold(SnapshotHold&& other) noexcept
        : history_(other.history_), folder_(other.folder_), store_(other.store_),
          ref_(std::move(other.ref_)) {
        // A moved-from string may keep its text, so it is emptied here: the empty name tells the
        // old object's destructor that it no longer owns the ref.
        other.ref_.clear();
    }
    SnapshotHold& operator=(SnapshotHold&&) = delete;
    ~SnapshotHold() {
        if (ref_.empty())
            return;
        // A hold that still owns its ref must therefore end where the thread does not have this
        // lock. A moved-from one returns above without touching it, which lets restore move a hold
        // into place while locked.
        std::lock_guard guard(history_.store_lock(store_));
        (void)history_git(history_, folder_, store_, {"update-ref", "-d", ref_});
    }

private:
    SnapshotHold(HistoryState& history, const std::string& folder, const fs::path& store, std::string ref)
        : history_(history), folder_(folder), store_(store), ref_(std::move(ref)) {}
    HistoryState& history_;
    // Only a reference, so the folder string must outlive the hold.
    const std::string& folder_;
    fs::path store_;
    std::string ref_;
};

std::string first_line_or(const std::string& text, const char* fallback) {
    // The text "fatal: x\r\nhint" becomes "fatal: x". If the first line is empty the fallback is
    // used, even when more text follows.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.empty() ? fallback : line;
}

// A file created since the snapshot goes: a file or a link, never a folder (a nested repository
// is one entry of the snapshot's tree), and only below the folder.
Result<void> remove_created(const std::string& folder, const std::string& path) {
    EntryBelow entry = TRY(EntryBelow::open(folder, path));
    switch (entry.kind()) {
    case EntryBelow::Kind::File:
    case EntryBelow::Kind::Link:
        return entry.unlink();
    case EntryBelow::Kind::Missing:
        return fail(os_error(ENOENT));
    case EntryBelow::Kind::Folder:
        return fail(os_error(EISDIR));
    case EntryBelow::Kind::Other:
        break;
    }
    return fail(os_error(EINVAL));
}

std::vector<ChangedFile> selected_changes(std::vector<ChangedFile> changes,
                                          const std::optional<std::vector<std::string>>& paths) {
    // No list means all changes, while an empty list selects none of them.
    if (!paths)
        return changes;
    // The page's paths are the texts history_changes gave: compared as git's bytes.
    std::vector<std::string> raw = raw_names_bytes(*paths);
    std::erase_if(changes, [&](const ChangedFile& change) {
        return std::find(raw.begin(), raw.end(), change.path) == raw.end();
    });
    return changes;
}

// Returns one entry per change, either under `reverted` or under `skipped` with a reason; a file
// that fails does not turn the whole restore into an error.
RestoreResult put_back(HistoryState& history, const std::string& folder, const fs::path& store,
                       const std::string& id, const std::vector<ChangedFile>& changes) {
    std::vector<PutBackPath> paths;
    for (const ChangedFile& change : changes)
        paths.push_back({change.path, change.status != "A"});
    auto git = [&](const GitArgs& args, const GitEnv& index_env) {
        return history_git(history, folder, store, args, index_env);
    };
    // put_back locks for itself, so it has to be called with the store lock released.
    std::lock_guard guard(history.store_lock(store));
    std::vector<Result<void>> outcomes = put_back_paths(
        folder, id, paths, git, [&](const std::string& path) { return remove_created(folder, path); });
    RestoreResult result;
    // Outcomes are matched to changes by index, which relies on `paths` having been built in the
    // order of `changes`.
    for (size_t i = 0; i < changes.size(); ++i) {
        std::string path = raw_name_text(changes[i].path);
        if (outcomes[i])
            result.reverted.push_back(std::move(path));
        else
            result.skipped.emplace_back(std::move(path),
                                        first_line_or(outcomes[i].error(), "could not be restored"));
    }
    return result;
}

} // namespace

Result<std::vector<Snapshot>> history_list_body(HistoryState& history, const std::string& folder) {
    fs::path store = history_store_path(history, folder);
    std::lock_guard guard(history.store_lock(store));
    // A folder that never had a snapshot has no store. That is an empty list, and must be told
    // apart before read_store_refs, where a failed read is an error.
    if (!history_store_exists(store))
        return std::vector<Snapshot>{};
    std::vector<Snapshot> list;
    for (SnapshotRef& ref : TRY(read_store_refs(history, folder, store)))
        list.push_back({std::move(ref.commit), std::move(ref.label), std::move(ref.kind), ref.time_ms});
    return list;
}

Result<Snapshot> history_snapshot_body(HistoryState& history, const std::string& folder,
                                       const std::string& label) {
    std::optional<std::string> tree = TRY(history_store_open(history, folder, false));
    // The caller asked for a snapshot and expects one back, so a missing tree or commit is turned
    // into an error here, where the safety snapshot of a restore simply goes on.
    if (!tree)
        return fail("the folder's snapshot store could not be opened");
    std::optional<Snapshot> snapshot = TRY(history_commit(history, folder, *tree, label, "manual"));
    if (!snapshot)
        return fail("the snapshot was not recorded");
    return std::move(*snapshot);
}

Result<std::vector<ChangedFile>> history_snapshot_changes(HistoryState& history, const std::string& folder,
                                                          const std::string& id) {
    fs::path store = history_store_path(history, folder);
    std::lock_guard guard(history.store_lock(store));
    // Only the check matters and the found ref is dropped: an unknown id stops here, before a tree
    // of the folder is made.
    TRY(history_find_snapshot(history, folder, store, id));
    std::string tree = TRY(history_snapshot_tree(history, folder, store));
    // The snapshot is the old side and the folder's tree the new one; put_back depends on this
    // direction when it reads "A" as created since.
    return revision_changed_files(folder, history_env(store, folder), id, tree, false);
}

Result<DiffFile> history_diff_body(HistoryState& history, const std::string& folder, const std::string& id,
                                   const std::string& file, bool ignore_whitespace) {
    fs::path store = history_store_path(history, folder);
    std::lock_guard guard(history.store_lock(store));
    TRY(history_find_snapshot(history, folder, store, id));
    std::string tree = TRY(history_snapshot_tree(history, folder, store));
    // The same name is given for both sides, so the file is compared with itself at the snapshot.
    return revision_file_diff(folder, history_env(store, folder), id, tree, file, file, ignore_whitespace,
                              "snapshot");
}

Result<RestoreResult> history_restore_body(HistoryState& history, const std::string& folder,
                                           const std::string& id,
                                           const std::optional<std::vector<std::string>>& paths) {
    // history_snapshot_changes takes the store lock itself, so it runs before the lock below.
    std::vector<ChangedFile> changes =
        selected_changes(TRY(history_snapshot_changes(history, folder, id)), paths);
    fs::path store = history_store_path(history, folder);
    SnapshotRef snapshot;
    std::optional<SnapshotHold> hold;
    {
        // Under the lock, so that no pruning runs between finding the snapshot and holding it.
        std::lock_guard guard(history.store_lock(store));
        // Looked up a second time because the lock was free since the comparison, and the snapshot
        // may have been deleted meanwhile.
        snapshot = TRY(history_find_snapshot(history, folder, store, id));
        // With nothing to put back, neither a hold nor a safety snapshot is made, and the result
        // is empty.
        if (!changes.empty())
            hold.emplace(TRY(SnapshotHold::take(history, folder, store, snapshot.commit)));
    }
    RestoreResult result;
    if (!changes.empty()) {
        // An error here or in the commit below returns before any file is touched; the hold's
        // destructor then removes its ref.
        std::optional<std::string> tree = TRY(history_store_open(history, folder, false));
        if (tree)
            TRY(history_commit(history, folder, *tree, "Before restoring: " + snapshot.label, "safety"));
        result = put_back(history, folder, store, id, changes);
    }
    log_info("hist  restore: " + std::to_string(result.reverted.size()) + " file(s) put back, " +
             std::to_string(result.skipped.size()) + " skipped");
    return result;
}

Result<void> history_delete_body(HistoryState& history, const std::string& folder, const std::string& id) {
    fs::path store = history_store_path(history, folder);
    std::lock_guard guard(history.store_lock(store));
    // The lookup supplies the ref's name, since a snapshot is deleted by its ref and not by its
    // commit id.
    SnapshotRef snapshot = TRY(history_find_snapshot(history, folder, store, id));
    // Without its ref the commit can be collected by the gc that follows, unless another ref, such
    // as the hold of a running restore, still reaches it. The gc result is ignored because the
    // snapshot is already gone from the list.
    TRY(history_git(history, folder, store, {"update-ref", "-d", snapshot.refname}));
    (void)history_git(history, folder, store, {"gc", "-q", "--prune=now"});
    return {};
}
