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
