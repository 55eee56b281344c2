#pragma once

#include "core/time.hpp"
#include "core/utf8.hpp"

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class OutsideFile;

// Where Claude Code keeps its transcripts and how a bounded part of one is read. Transcripts are
// only ever read: Claude Code may append to them while we do.

// `<home>/.claude/projects`; the relative `.claude/projects` when no home folder is known.
std::filesystem::path claude_projects_dir();

// A session id names a transcript only when it is non-empty ASCII letters, digits, "-" and "_",
// so it can never step out of its project folder.
bool is_valid_session_id(std::string_view session_id);

// `<project folder>/<session id>.jsonl` of the first project folder (in listing order) holding
// it as a file; none for a bad id, an unlistable projects folder or no such file.
std::optional<std::filesystem::path> find_transcript(const std::filesystem::path& projects_dir,
                                                     std::string_view session_id);

// True for an existing file whose canonical path lies inside the canonical projects folder and
// whose extension is exactly "jsonl".
bool is_claude_transcript(const std::filesystem::path& path, const std::filesystem::path& projects_dir);

// Transcript lines are read whole up to this; a longer one is passed over.
inline constexpr size_t transcript_line_limit = 64 << 20;

// At most `max_bytes` of the open file from `offset`, invalid UTF-8 replaced by U+FFFD. Never fails:
// what could not be read is simply not there.
std::string read_file_range(const OutsideFile& file, uint64_t offset, uint64_t max_bytes);

// The first and the last `max_bytes` of a file; empty text when it cannot be opened or is not a
// regular file.
std::string read_file_head(const std::filesystem::path& path, uint64_t max_bytes);
std::string read_file_tail(const std::filesystem::path& path, uint64_t max_bytes);

// The lines of a read range, split at "\n" with a "\r" before it dropped. The cut lines at the
// ends of a bounded read come out too; they fail to parse and drop out there.
std::vector<std::string_view> transcript_lines(std::string_view text);

// The record's `timestamp` in ms since the epoch; 0 when missing, not text, unparsable or before 1970.
uint64_t transcript_timestamp_ms(const Json& record);
uint64_t transcript_time_ms(std::string_view timestamp);
