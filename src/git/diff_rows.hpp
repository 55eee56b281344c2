#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One side of a row: the line's 1-based number in its version of the file, and its text.
struct DiffLine {
    uint32_t no = 0;
    std::string text;
};

// kind is one of "same", "change", "del", "add", "gap".
struct DiffRow {
    std::string kind;
    std::optional<DiffLine> left;
    std::optional<DiffLine> right;
};

// The side-by-side view of one file, as every diff of the application shows it.
struct DiffFile {
    std::string old_path;
    std::string new_path;
    std::string base; // what the left side is ("HEAD", "staged", a hash, ...)
    bool binary = false;
    std::vector<DiffRow> rows;
    std::optional<std::string> note; // why there are no rows
};

// Larger diff texts and untracked files are not shown.
inline constexpr size_t diff_size_limit = 3 * 1024 * 1024;

// Splits at "\n", dropping a "\r" before it; a last line without "\n" counts.
std::vector<std::string_view> diff_split_lines(std::string_view text);

// Rows of one file's full-context unified diff. Never fails: binary, too large, no change and pure
// renames are told by `binary` and `note`.
DiffFile diff_rows_parse(std::string_view diff, std::string old_path, std::string new_path, std::string base);

Json diff_file_to_value(const DiffFile& file);
std::string diff_file_serialize(const DiffFile& file);
