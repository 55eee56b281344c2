#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "git/commit_entry.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Full id, short id, subject, author, committer time, parents, body: 0x1F between fields, 0x1E
// after each.
inline constexpr std::string_view commit_log_format = "--format=%H%x1f%h%x1f%s%x1f%an%x1f%ct%x1f%P%x1f%b%x1e";

// The entries of a log written in commit_log_format; unreadable records are skipped.
std::vector<CommitEntry> commit_log_parse(std::string_view text, const CommitSet& unpushed);

// The newest `count` commits of HEAD, newest first; the error is git's (no commits yet, ...). When
// git cannot tell which are pushed, every entry reads as not pushed and a WARN line says why.
Result<std::vector<CommitEntry>> git_log_read(const std::string& repo, uint32_t count);

Json commit_to_value(const CommitEntry& entry);
