#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class EditsState;

// The session that made one uncommitted change: a turn of the repository, or the last edit of the
// file when it is not older than that turn's start (then `turn` and `label` are empty).
struct FileOwner {
    std::string path;
    std::string session;
    std::string turn;
    std::string label;
    uint64_t ms = 0;
    uint64_t started_ms = 0;
};

Json file_owners_to_value(const std::vector<FileOwner>& owners);

// Rows from turns in path order, then rows from edits alone in the order asked; a path with no
// owner has no row. Worktree turns and revert turns never own a change.
std::vector<FileOwner> work_owners(const std::filesystem::path& turns_folder, const EditsState& edits,
                                   const std::string& repo, const std::vector<std::string>& paths);
