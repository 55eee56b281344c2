#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HunkLine {
    std::string kind; // "ctx", "del", "add"
    std::optional<uint32_t> old_no;
    std::optional<uint32_t> new_no;
    std::string text;
};

struct Hunk {
    uint32_t index = 0;
    std::string header; // the "@@ " line, sent back to prove the hunk is unchanged
    uint32_t adds = 0;
    uint32_t dels = 0;
    std::vector<HunkLine> lines;
};

// One file's changes on one side: `staged` false is the working tree against the index.
struct FileHunks {
    std::string path;
    bool staged = false;
    std::vector<Hunk> hunks;
    std::optional<std::string> note; // why there are no hunks
};

// The file's diff with three lines of context, raw bytes.
Result<std::string> hunk_diff_read(const std::string& repo, const std::string& file, bool cached);

// The lines before the first "@@ " line, and each hunk from its "@@ " line, byte for byte.
struct SplitDiff {
    std::string_view header;
    std::vector<std::string_view> hunks;
};
SplitDiff diff_hunks_split(std::string_view diff);

// The start line of one side of a hunk header ("-12,3" gives 12); 1 when unreadable.
uint32_t hunk_range_start(std::string_view word);

Result<FileHunks> work_hunks_read(const std::string& repo, const std::string& file, bool staged);

// Stages (or, `staged` true, unstages) the picked hunks; each must still carry the header shown.
Result<void> work_apply_hunks_exec(const std::string& repo, const std::string& file, bool staged,
                                   const std::vector<uint32_t>& picks,
                                   const std::vector<std::string>& headers);

Json file_hunks_to_value(const FileHunks& hunks);
