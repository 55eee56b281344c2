#pragma once

#include "turns/history_config.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// A folder's line-ending settings, read from its own git configuration once per run.
struct EolSettings {
    std::string autocrlf;
    std::string eol;
};

// The shared state of the private file history: the history folder, its settings, the
// line-ending cache and the lock of each snapshot store. Lock order: a store lock before the
// settings lock and the cache lock; only a store lock is ever held while git runs.
class HistoryState {
public:
    // Loads the settings from `folder`; the folder is kept absolute.
    explicit HistoryState(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }

    HistoryConfig config() const;
    // Clamps the days to 1..365, writes config.json (a failure is ignored), then keeps the values.
    void config_save(uint32_t keep_days, bool enabled);

    // Serialises the work on one snapshot store; it guards no data. One store per lock, so that a
    // folder whose git waits (a FIFO among its files) holds up no other folder's history.
    std::mutex& store_lock(const std::filesystem::path& store);

    std::optional<EolSettings> eol_find(std::string_view folder) const;
    void eol_keep(std::string_view folder, EolSettings settings);

private:
    std::filesystem::path folder_;
    mutable std::mutex config_lock_;
    HistoryConfig config_;
    mutable std::mutex eol_lock_;
    std::map<std::string, EolSettings, std::less<>> eol_cache_;
    std::mutex store_locks_lock_;
    std::map<std::filesystem::path, std::unique_ptr<std::mutex>> store_locks_;
};
