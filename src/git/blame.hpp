#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>

// Which commit last changed one line of a file, at the working tree or at a revision.
struct BlameInfo {
    std::string hash;
    std::string short_hash; // "short" in JSON: the first 8 characters
    std::string author;
    uint64_t time_ms = 0;
    std::string summary;
    bool uncommitted = false; // git's all-zero id: the line is not committed yet
};

// `rev` absent or empty: the working tree. `line` counts from 1.
Result<BlameInfo> blame_line(const std::string& repo, const std::optional<std::string>& rev,
                             const std::string& file, uint32_t line);

// The record of `git blame --porcelain` output for one line.
Result<BlameInfo> blame_porcelain_parse(std::string_view output);

Json blame_info_to_value(const BlameInfo& info);
