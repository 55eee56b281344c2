#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The most a session's turn file is read of: it keeps its newest turns only.
inline constexpr size_t turn_file_limit = 64 << 20;

// The data folder's "turns" subfolder: one JSON file of turns per session key. Whoever changes a
// session's file does so under that file's lock, one read-change-write at a time; plain readers take
// none (files are replaced whole). One lock per file: the git a change runs on one session's
// repository (which may wait on a FIFO there) holds up no other session's turns.
class TurnsFolder {
public:
    explicit TurnsFolder(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& path() const { return path_; }

    template <typename Job>
    auto with_lock(std::string_view key, Job&& job) {
        std::lock_guard guard(file_lock(key));
        return job(path_);
    }

private:
    std::mutex& file_lock(std::string_view key);

    const std::filesystem::path path_;
    std::mutex file_locks_lock_;
    std::map<std::string, std::unique_ptr<std::mutex>> file_locks_;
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

// The exact compact form of the file: every key in field order, absent times and trees as null.
Json turn_to_value(const Turn& turn);
std::string turns_serialize(const std::vector<Turn>& list);

// What a writer holds between reading a session's file and replacing it. Both calls take the folder
// that `TurnsFolder::with_lock` hands its job. A file that exists but cannot be read is kept aside
// at once (keep_unreadable_aside), so one damaged entry does not cost the session's history.
struct TurnsUpdate {
    std::vector<Turn> list;
    bool in_the_way = false; // an unreadable file could not be kept aside: the save leaves it
};
TurnsUpdate load_turns_for_update(const std::filesystem::path& locked_folder, std::string_view key);

// Keeps the newest 100 turns and replaces the file whole; a failed write leaves the old file.
void save_turns(const std::filesystem::path& locked_folder, std::string_view key, TurnsUpdate& update);

// Appends `turn` with `started_ms` now, or one above the last turn's when the clock is not ahead
// of it; `id` is its decimal text.
void append_turn(std::vector<Turn>& list, Turn turn);

// The files that differ from tree `from` to tree `to` of the repository, renames not detected.
Result<std::vector<TurnFile>> turn_files_between(const std::string& repo, const std::string& from,
                                                 const std::string& to);

// Records an undo as an ended turn of kind "revert" and saves the session's file: what changed from
// tree `before` to tree `after` of `repo`, no files when that cannot be listed. Writes that left the
// tree as it was are no turn.
void record_revert_turn(const std::filesystem::path& locked_folder, TurnsUpdate& update,
                        const std::string& session, const std::string& repo, std::string label,
                        const std::string& before, const std::string& after);

// Up to `max` repository folders the session's newest 40 turns changed files in, newest first, each
// once and only while it still exists.
std::vector<std::string> session_turn_repos(const TurnsFolder& turns, std::string_view key, size_t max);
