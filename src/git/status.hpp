#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct StatusFile {
    std::string path;
    std::optional<std::string> old_path; // renamed or copied entries
    std::string staged;                  // git's X letter, empty for "."
    std::string unstaged;                // git's Y letter, empty for "."; "?" when untracked
    bool conflict = false;
};

struct WorkStatus {
    std::string repo;
    std::string branch;
    bool detached = false;
    std::optional<std::string> upstream;
    uint32_t ahead = 0;
    uint32_t behind = 0;
    bool has_remote = false;
    std::optional<std::string> operation; // "rebase", "merge", "cherry-pick", "revert"
    std::vector<StatusFile> files;
};

// The working-tree status of the repository in `repo`; the error is the status run's, unchanged.
Result<WorkStatus> work_status_read(const std::string& repo);

// The multi-step operation under way in the repository, if any.
std::optional<std::string> git_operation_in_progress(const std::string& repo);

Json work_status_to_value(const WorkStatus& status);

// The records of `git status --porcelain=v2 -z --branch` read into `status` (branch and files).
void work_status_parse(std::string_view output, WorkStatus& status);
