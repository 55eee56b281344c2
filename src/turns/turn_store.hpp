#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The data folder's "turns" subfolder: one JSON file of turns per session key. The lock serialises
// every read-change-write of any session's file; plain readers take none (files are replaced whole).
// The data folder's "turns" subfolder; whoever changes what is in it does so under its lock.
class TurnsFolder {
public:
    explicit TurnsFolder(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& path() const { return path_; }

    template <typename Job>
    auto with_lock(Job&& job) {
        std::lock_guard guard(lock_);
        return job(path_);
    }

private:
    const std::filesystem::path path_;
    std::mutex lock_;
};

// One file a turn changed.
struct TurnFile {
    std::string status; // git's name-status letter
    std::string path;   // relative to the repository top, "/" separators
};

// What one prompt (or one revert) did to one repository. Open while `after` is absent.
struct Turn {
    std::string id; // decimal digits of started_ms
    std::string session;
    std::string repo;
    std::string kind; // "turn" or "revert"
    std::string label;
    uint64_t started_ms = 0;
    std::optional<uint64_t> ended_ms;
    std::string before;
    std::optional<std::string> after;
    std::vector<TurnFile> files;
    bool lazy = false;
};

// The one reader of a turn file: an array of turns, each an object or an array of its fields in
// order. Any fault anywhere (a missing or mistyped field, a repeated key, trailing text) fails the
// whole file.
Result<std::vector<Turn>> turns_parse(std::string_view text);

// The key with every character other than ASCII letters, digits, '-' and '_' dropped, plus ".json".
std::string session_file_name(std::string_view key);

// The session's turns, oldest first; a missing, unreadable or unparsable file gives none.
std::vector<Turn> load_turns(const TurnsFolder& turns, std::string_view key);

// Up to `max` repository folders the session's newest 40 turns changed files in, newest first, each
// once and only while it still exists.
std::vector<std::string> session_turn_repos(const TurnsFolder& turns, std::string_view key, size_t max);
