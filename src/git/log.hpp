#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct CommitEntry {
    std::string hash;
    std::string short_hash; // "short" in JSON
    std::string subject;
    std::string body; // trimmed; empty without one
    std::string author;
    uint64_t time_ms = 0; // committer time
    std::vector<std::string> parents;
    bool pushed = true;
};

using CommitSet = std::unordered_set<std::string>;

// Full id, short id, subject, author, committer time, parents, body: 0x1F between fields, 0x1E
// after each.
inline constexpr std::string_view commit_log_format = "--format=%H%x1f%h%x1f%s%x1f%an%x1f%ct%x1f%P%x1f%b%x1e";

// The entries of a log written in commit_log_format; unreadable records are skipped.
std::vector<CommitEntry> commit_log_parse(std::string_view text, const CommitSet& unpushed);

// The commits of HEAD on no remote-tracking branch; the error is git's (a broken remote ref, ...).
// With `newest`, only the first that many of them in the log's order: enough to mark the newest
// `newest` commits of HEAD, without walking a history that no remote holds.
Result<CommitSet> unpushed_commits(const std::string& repo, std::optional<uint32_t> newest = std::nullopt);

// The newest `count` commits of HEAD, newest first; the error is git's (no commits yet, ...). When
// git cannot tell which are pushed, every entry reads as not pushed and a WARN line says why.
Result<std::vector<CommitEntry>> git_log_read(const std::string& repo, uint32_t count);

Json commit_to_value(const CommitEntry& entry);
