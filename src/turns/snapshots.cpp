#include "turns/snapshots.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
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

Result<std::string> write_tree_snapshot(const std::string& repo) {
    PrivateIndex index = TRY(PrivateIndex::create());
    index.fill_from(repo);
    TRY(snapshot_git_run(repo, {"add", "-A", "--", ".", ":(exclude).claude/worktrees"}, index.env()));
    std::string tree = TRY(snapshot_git_run(repo, {"write-tree"}, index.env()));
    return trim_white_space(tree);
}

Result<void> restore_tree_snapshot(const std::string& repo, const std::string& tree,
                                   const std::vector<std::string>& paths) {
    TRY_VOID(check_revision(tree));
    std::vector<PutBackPath> entries;
    for (const std::string& path : paths)
        entries.push_back({path, tree_entry_id(repo, tree, path).has_value()});
    auto git = [&](const GitArgs& args, const GitEnv& index_env) {
        return snapshot_git_run(repo, args, index_env);
    };
    // Only a regular file found below the repository without a link on the way is deleted.
    auto remove = [&](const std::string& path) -> Result<void> {
        auto entry = EntryBelow::open(repo, path);
        if (!entry || entry->kind() != EntryBelow::Kind::File)
            return {};
        if (auto removed = entry->unlink(); !removed)
            return fail("delete " + path + ": " + removed.error());
        return {};
    };
    for (Result<void>& outcome : put_back_paths(repo, tree, entries, git, remove))
        if (!outcome)
            return outcome;
    return {};
}

std::optional<std::string> git_hash_object(const std::string& repo, const std::string& path) {
    auto entry = EntryBelow::open(repo, path);
    if (!entry || entry->kind() != EntryBelow::Kind::File)
        return std::nullopt;
    auto answer = git_run(repo, {"hash-object", "--", path});
    if (!answer)
        return std::nullopt;
    std::string id = trim_white_space(*answer);
    if (id.empty())
        return std::nullopt;
    return id;
}

std::optional<std::string> tree_entry_id(const std::string& repo, const std::string& tree,
                                         const std::string& path) {
    if (!check_revision(tree))
        return std::nullopt;
    auto answer = git_run(repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", tree + ":" + path});
    if (!answer)
        return std::nullopt;
    std::string id = trim_white_space(*answer);
    if (id.empty())
        return std::nullopt;
    return id;
}
