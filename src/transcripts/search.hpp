#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every past conversation searched for a word or phrase, letter case ignored: one row per session
// with its first three matching messages. The phone calls the same body with a limit of 20.

struct TranscriptHit {
    std::string role; // "user" or "assistant"
    std::string snippet;
};

struct TranscriptMatch {
    std::string id;
    std::string cwd;
    std::string title;
    uint64_t modified_ms = 0;
    std::vector<TranscriptHit> hits; // the first three, in file order
    uint64_t total = 0;              // matching messages
};

// Newest transcript first, stopping once `limit` sessions matched. A query shorter than 2 characters
// after trimming finds nothing.
std::vector<TranscriptMatch> transcript_search_body(const std::filesystem::path& projects_dir,
                                                    std::string_view query, size_t limit);

// One transcript searched for a query already trimmed and lower-cased; none without a match.
std::optional<TranscriptMatch> transcript_search_file(const std::filesystem::path& path,
                                                      std::string_view query);

Json transcript_match_to_value(const TranscriptMatch& match);
