#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Merge conflicts settled without an editor. A conflict is read from the file's index stages (1 base,
// 2 ours, 3 theirs), merged afresh by `git merge-file` in a private temporary folder, never from the
// markers in the working file.

struct ConflictBlock {
    bool conflict = false;
    std::vector<std::string> lines; // a text block's lines
    std::vector<std::string> ours, base, theirs;
};

struct ConflictView {
    std::string path;
    std::string kind; // "text", "deleted-by-us", "deleted-by-them", "binary"
    std::vector<ConflictBlock> blocks;
    uint32_t conflicts = 0;
};

// The bytes of one index stage of `file` (git's raw path bytes); none when git has no such stage.
std::optional<std::string> conflict_stage_blob(const std::string& repo, const std::string& file, int stage);

// The blocks of `git merge-file` output written with 24-character markers.
std::vector<ConflictBlock> merge_output_parse(std::string_view text);

// `file` below is the path as work_status gave it: its raw bytes go to git and the file system.
Result<ConflictView> conflict_read(const std::string& repo, const std::string& file);

// Writes the chosen lines with the file's own line ending and stages the file.
Result<void> conflict_resolve(const std::string& repo, const std::string& file,
                              const std::vector<std::string>& lines);

// Keeps one side ("ours" or "theirs") whole, deleting the file when that side deleted it.
Result<void> conflict_take(const std::string& repo, const std::string& file, const std::string& side);

Json conflict_view_to_value(const ConflictView& view);
