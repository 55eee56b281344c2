#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

// The session that last edited each file.
struct Edit {
    std::string session;
    int64_t ms = 0;
};

class EditsState {
public:
    EditsState(std::filesystem::path path, std::map<std::string, Edit> edits, int64_t loaded_ms)
        : path_(std::move(path)), edits_(std::move(edits)), loaded_ms_(loaded_ms) {}

    const std::filesystem::path& path() const { return path_; }
    int64_t loaded_ms() const { return loaded_ms_; }
    std::map<std::string, Edit> snapshot() const;

private:
    std::filesystem::path path_;
    mutable std::mutex lock_;
    std::map<std::string, Edit> edits_;
    int64_t loaded_ms_;
};

// Reads edits.json: one object from file path to {session, ms}. Any fault gives an empty map.
std::map<std::string, Edit> edits_read(const std::filesystem::path& path);
