#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Earlier Claude Code sessions, each summed up by its working folder, a title and its first prompt.

struct PastSession {
    std::string id;
    std::string cwd;          // the first non-empty `cwd` read
    std::string title;        // the custom title, else the AI title, else the first prompt
    std::string first_prompt; // the first prompt the user typed, at most 160 characters
    uint64_t modified_ms = 0;
    uint64_t size = 0;
};

// The summary from the first 128 KiB and the last 256 KiB of one transcript; none when the file
// cannot be read, its time is not after 1970, or no `cwd` lies in the part read.
std::optional<PastSession> transcript_titles(const std::filesystem::path& path);

// The newest `limit` transcripts summed up, newest first; those without a summary drop out and are
// not made up for by older ones.
std::vector<PastSession> past_sessions_body(const std::filesystem::path& projects_dir, size_t limit);

Json past_session_to_value(const PastSession& session);
