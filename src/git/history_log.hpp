#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The history viewer's commit list: every branch (or one revision), filtered and paged.

struct LogQuery {
    std::optional<std::string> branch; // a revision; absent or empty: every branch and HEAD
    std::optional<std::string> text;   // words of the message, a fixed string, any case
    std::optional<std::string> author;
    std::optional<uint32_t> since_days;
    std::optional<std::string> path; // a repository-relative path, taken literally
    std::optional<uint64_t> skip;
    std::optional<uint64_t> limit; // 300 when absent, at most 2000
};

struct LogRow {
    std::string hash;
    std::string short_hash; // "short" in JSON
    std::vector<std::string> parents;
    std::string author;
    std::string email;
    uint64_t time_ms = 0; // author time
    std::vector<std::string> refs;
    std::string subject;
    bool pushed = true;
};

inline constexpr uint64_t log_page_default = 300;
inline constexpr uint64_t log_page_max = 2000;

// Hash, short hash, parents, author, e-mail, author time, decorations, subject.
inline constexpr std::string_view log_row_format =
    "--format=%H%x1f%h%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%D%x1f%s%x1e";

// Rows of a log in log_row_format, every one pushed. Never fails.
std::vector<LogRow> log_rows_parse(std::string_view output);

// The names of a "%D" decoration: "HEAD -> main" becomes "HEAD|main".
std::vector<std::string> refs_parse(std::string_view decorations);

// Marks the rows on a local branch or HEAD that no remote-tracking branch holds. Never fails.
void log_pushed_flags(const std::string& repo, std::vector<LogRow>& rows);

// One page of the log; a text that looks like a hash also finds that commit, put first.
Result<std::vector<LogRow>> gv_log_read(const std::string& repo, const LogQuery& query);

Json log_row_to_value(const LogRow& row);
