#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

struct HistoryConfig {
    bool enabled = true;
    uint32_t keep_days = 30;
};

// The history folder, its settings and (later) the open snapshot stores, behind one lock.
class HistoryState {
public:
    explicit HistoryState(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }
    HistoryConfig config() const;

    // Clamps the days to 1..365, writes config.json (a failure is ignored) and keeps the values.
    void config_save(uint32_t keep_days, bool enabled);

private:
    std::filesystem::path folder_;
    mutable std::mutex lock_;
    HistoryConfig config_;
};

// Reads <folder>/config.json; both keys must be present, else the defaults apply.
HistoryConfig history_config_load(const std::filesystem::path& folder);
