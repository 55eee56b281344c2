#pragma once

#include "core/json.hpp"
#include "git/commit_entry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One row of the repository list.
struct RepoStatus {
    std::string path;
    std::string name;
    std::string branch; // "(detached)" when detached; empty when unknown
    bool detached = false;
    std::optional<std::string> upstream;
    uint32_t ahead = 0;
    uint32_t behind = 0;
    uint32_t changes = 0; // status entries; an untracked folder counts once
    std::optional<CommitEntry> last_commit;
    uint64_t last_change_ms = 0; // newest of the looked-up changed files and the last commit
    bool has_remote = false;
    std::optional<std::string> error; // the status run's error; the other fields are empty then
};

// Never fails: a status that cannot be read is told in `error`.
RepoStatus folder_git_status(const std::string& path);

// find_git_repos, then each repository's status (at most 8 read at once), in discovery order.
std::vector<RepoStatus> git_repos_scan(const std::vector<std::string>& roots);

Json repo_status_to_value(const RepoStatus& status);
