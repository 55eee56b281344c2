#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The session that last edited each file, keyed by the file's full path in "/" form.
struct Edit {
    std::string session;
    uint64_t ms = 0;
};

using EditMap = std::map<std::string, Edit>;

// The edit records in memory and edits.json behind one lock, which is held while the file is
// written. Unsaved records are written when an edit comes 10 s or more after the last save, at a
// "Stop" or "SessionEnd", and when the application quits.
class EditsState {
public:
    // Reads the file; one that exists but cannot be read starts empty and is kept aside
    // (keep_unreadable_aside), so no save replaces it.
    EditsState(std::filesystem::path path, uint64_t now);

    const std::filesystem::path& path() const { return path_; }
    EditMap snapshot() const;
    // The record of one file, copied under the lock.
    std::optional<Edit> find(const std::string& file) const;

    // Records that `session` edited `file` at `ms`; saves when the last save is 10 s or more ago.
    void record(const std::string& file, const std::string& session, uint64_t ms);
    // Saves when there are unsaved records.
    void flush(uint64_t now);

private:
    void update(uint64_t now);

    std::filesystem::path path_;
    mutable std::mutex lock_;
    EditMap edits_;
    uint64_t last_save_ms_;
    bool dirty_ = false;
};

// The strict reader: one object, each value {session, ms} (or [session, ms]), no repeated key.
Result<EditMap> edits_parse(std::string_view text);
std::string edits_serialize(const EditMap& edits);

// Drops records older than 30 days before `now`, then all below the 4000th newest time.
void edits_prune(EditMap& edits, uint64_t now);

// The hook-event worker's entry points, for "PostToolUse" and for "Stop" and "SessionEnd".
void record_edit(EditsState& edits, const Json& payload, const std::string& key);
void flush_edits(EditsState& edits);
