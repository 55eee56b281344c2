#pragma once

#include "core/result.hpp"
#include "git/runner.hpp"

#include <optional>
#include <string>
#include <vector>

// Tree snapshots: a repository's whole working tree (tracked and untracked files, as `git add -A`
// sees them) written into its own object store as a tree, through a private index, so that the
// repository's index, HEAD, refs and files stay as they are; and chosen files written back from
// such a tree. Paths are relative to the repository's top, with "/". Stamps come from core's
// `now_ms`.

// `add -A` of everything below `folder` but the worktrees of parallel tries, for git run with `env`.
// Where the folder's ignore rules leave them out already, naming them even to exclude them makes
// `git add` fail ("paths are ignored"), and `-A` passes over them anyway.
GitArgs add_all_but_tries(const std::string& folder, const GitEnv& env);

// The tree id of the working tree now.
Result<std::string> write_tree_snapshot(const std::string& repo);

// Makes each path equal to its state in `tree`: written from the tree when it holds the path (a
// link as a link), deleted when it does not (a file or a link itself; folders and missing files
// are passed over), the deletions after every write. Every path is tried; the first failure is the answer.
Result<void> restore_tree_snapshot(const std::string& repo, const std::string& tree,
                                   const std::vector<std::string>& paths);

// The blob id the regular file at `path` would have now; none for anything else or when git fails.
std::optional<std::string> git_hash_object(const std::string& repo, const std::string& path);

// A path's entry in a tree: its mode ("100644", "100755", "040000" ...) and object id.
struct TreeEntry {
    std::string mode;
    std::string id;
    bool operator==(const TreeEntry&) const = default;
};

// The entry of `path` inside `tree`; none when the tree lacks it or git fails.
std::optional<TreeEntry> tree_entry(const std::string& repo, const std::string& tree,
                                    const std::string& path);

// The object id of `path` inside `tree`; none when the tree lacks it or git fails.
std::optional<std::string> tree_entry_id(const std::string& repo, const std::string& tree,
                                         const std::string& path);

// The entries a snapshot would give the repository's paths now, as git tells them: a regular file
// by its content and mode (the executable bit, or the index where the repository has git ignore
// that bit: core.fileMode false), a link by its target text ("120000"). A folder with anything in
// it is an entry that equals no file or link of a tree.
class WorkingFiles {
public:
    explicit WorkingFiles(std::string repo);
    // None for what git would not see there (nothing, an empty folder, a device or pipe), or when
    // git fails.
    std::optional<TreeEntry> entry(const std::string& path) const;

private:
    std::string indexed_mode(const std::string& path) const;

    std::string repo_;
    bool exec_bit_counts_;
};
