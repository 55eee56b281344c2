/*
 * Writes a repository's working tree as a git tree, puts chosen paths back from such a tree, and
 * tells a path's mode and id in a tree or on disk. Snapshots go through a private index whose
 * environment accompanies each git call that stages or writes the tree. tree_entry and
 * WorkingFiles::entry answer in the same form, so comparing their results shows whether a path
 * still matches a snapshot. Paths on disk are looked up through EntryBelow, which tells files,
 * links and folders apart before anything is read or deleted.
 */
#include "turns/snapshots.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/runner.hpp"
#include "turns/below_folder.hpp"
#include "turns/private_index.hpp"
#include "turns/put_back.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

GitArgs add_all_but_tries(const std::string& folder, const GitEnv& env) {
    // With -A deletions are staged as well as new and changed files.
    GitArgs args = {"add", "-A", "--", "."};
    bool worktrees = is_directory((std::filesystem::path(folder) / ".claude" / "worktrees").string());
    // check-ignore succeeds only for an ignored path. Any other outcome, a failure included, adds
    // the exclusion, and a missing worktrees folder saves the git call.
    if (!worktrees || !snapshot_git_run(folder, {"check-ignore", "-q", "--", ".claude/worktrees"}, env))
        args.push_back(":(exclude).claude/worktrees");
    return args;
}

Result<std::string> write_tree_snapshot(const std::string& repo) {
    PrivateIndex index = TRY(PrivateIndex::create());
    // Filled before the add, because -A takes an ignored file only when the index lists it
    // already.
    index.fill_from(repo);
    // Without the private index's environment this would stage into the repository's own index.
    TRY(snapshot_git_run(repo, add_all_but_tries(repo, index.env()), index.env()));
    std::string tree = TRY(snapshot_git_run(repo, {"write-tree"}, index.env()));
    return trim_white_space(tree);
}

Result<void> restore_tree_snapshot(const std::string& repo, const std::string& tree,
                                   const std::vector<std::string>& paths) {
    // Has to come first: tree_entry answers none for a revision that fails this check, and the
    // loop below would then mark each path as absent from the tree, to be deleted.
    TRY_VOID(check_revision(tree));
    std::vector<PutBackPath> entries;
    // The flag says whether the tree holds the path, and so whether it is to be written or
    // deleted. It is settled for all paths before any file changes.
    for (const std::string& path : paths)
        entries.push_back({path, tree_entry_id(repo, tree, path).has_value()});
    auto git = [&](const GitArgs& args, const GitEnv& index_env) {
        return snapshot_git_run(repo, args, index_env);
    };
    // Only a file or a link (itself, never what it points to) found below the repository without a
    // link on the way is deleted.
    auto remove = [&](const std::string& path) -> Result<void> {
        auto entry = EntryBelow::open(repo, path);
        if (!entry || (entry->kind() != EntryBelow::Kind::File && entry->kind() != EntryBelow::Kind::Link))
            return {};
        if (auto removed = entry->unlink(); !removed)
            return fail("delete " + path + ": " + removed.error());
        return {};
    };
    // put_back_paths has finished with all paths before the first outcome is looked at, so
    // returning early leaves no path untried.
    for (Result<void>& outcome : put_back_paths(repo, tree, entries, git, remove))
        if (!outcome)
            return outcome;
    return {};
}

std::optional<std::string> git_hash_object(const std::string& repo, const std::string& path) {
    // hash-object would follow a link and hash what it points to, so anything but a regular file
    // is turned away first.
    auto entry = EntryBelow::open(repo, path);
    if (!entry || entry->kind() != EntryBelow::Kind::File)
        return std::nullopt;
    // Given a path, git applies the same content filters as `git add`, such as line-ending
    // conversion. Without -w the blob is not stored.
    auto answer = git_run(repo, {"hash-object", "--", path});
    if (!answer)
        return std::nullopt;
    std::string id = trim_white_space(*answer);
    if (id.empty())
        return std::nullopt;
    return id;
}

std::optional<TreeEntry> tree_entry(const std::string& repo, const std::string& tree,
                                    const std::string& path) {
    if (!check_revision(tree))
        return std::nullopt;
    // "<mode> <type> <id>\t<path>\0"; the path is matched literally, never as a pattern.
    auto answer = git_run(repo, git_pathspec_args({"ls-tree", "-z", "--end-of-options", tree}, {path}));
    if (!answer)
        return std::nullopt;
    std::string_view line(*answer);
    size_t tab = line.find('\t');
    // What follows the first tab must be exactly the path and its zero byte, so an empty answer,
    // another path or a second record gives none.
    if (tab == std::string_view::npos || line.substr(tab + 1) != path + '\0')
        return std::nullopt;
    // Mode, type and id; the type is dropped, as the mode implies it.
    std::vector<std::string> fields = split(line.substr(0, tab), ' ');
    if (fields.size() != 3)
        return std::nullopt;
    return TreeEntry{fields[0], fields[2]};
}

std::optional<std::string> tree_entry_id(const std::string& repo, const std::string& tree,
                                         const std::string& path) {
    auto entry = tree_entry(repo, tree, path);
    if (!entry)
        return std::nullopt;
    return entry->id;
}

// --type=bool turns spellings such as "no" or "0" into "false". An unset key or a failed call
// counts as true, git's default. Read once, so a later change needs a new object.
WorkingFiles::WorkingFiles(std::string repo) : repo_(std::move(repo)) {
    auto answer = git_run(repo_, {"config", "--type=bool", "core.fileMode"});
    exec_bit_counts_ = !answer || trim_white_space(*answer) != "false";
}

std::optional<TreeEntry> WorkingFiles::entry(const std::string& path) const {
    auto found = EntryBelow::open(repo_, path);
    if (!found)
        return std::nullopt;
    switch (found->kind()) {
    case EntryBelow::Kind::File: {
        auto id = git_hash_object(repo_, path);
        if (!id)
            return std::nullopt;
        // Where git ignores the executable bit, the bit on disk could report a mode that a
        // snapshot would not record.
        if (!exec_bit_counts_)
            return TreeEntry{indexed_mode(path), *id};
        return TreeEntry{found->executable() ? "100755" : "100644", *id};
    }
    case EntryBelow::Kind::Link: {
        // git keeps a link as a blob of its target text.
        auto target = found->link_target();
        if (!target)
            return std::nullopt;
        // --no-filters, since git stores a link's target unchanged, while line-ending settings
        // could alter it here.
        auto id = git_run_input(repo_, {"hash-object", "--no-filters", "--stdin"}, {}, *target);
        if (!id || trim_white_space(*id).empty())
            return std::nullopt;
        return TreeEntry{"120000", trim_white_space(*id)};
    }
    // The empty id also keeps this apart from a tree's own folder entry, which has one.
    case EntryBelow::Kind::Folder:
        // git sees the files inside, never one entry that a tree's file or link could equal; an
        // empty folder it does not see at all.
        if (found->folder_holds_entries())
            return TreeEntry{"040000", ""};
        return std::nullopt;
    case EntryBelow::Kind::Missing:
    case EntryBelow::Kind::Other:
        break;
    }
    return std::nullopt;
}

// What `git add` keeps for a file whose executable bit it does not trust.
std::string WorkingFiles::indexed_mode(const std::string& path) const {
    // Each record starts with the mode and a space. A file the index does not list gives no record
    // and falls to "100644", as git would add it.
    auto answer = git_run(repo_, git_pathspec_args({"ls-files", "-s", "-z"}, {path}));
    if (answer && answer->starts_with("100755 "))
        return "100755";
    return "100644";
}
