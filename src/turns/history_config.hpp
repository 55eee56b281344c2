#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>

// Whether a snapshot is taken before every prompt, and how many days automatic and safety
// snapshots are kept.
struct HistoryConfig {
    bool enabled = true;
    uint32_t keep_days = 30;
};

// Reads <folder>/config.json: an object holding both keys once each, else the defaults (a file that
// holds anything else is kept aside).
HistoryConfig history_config_load(const std::filesystem::path& folder);

// Writes config.json whole; a failure is not reported.
void history_config_write(const std::filesystem::path& folder, const HistoryConfig& config);

// {"enabled":…,"keep_days":…}
Json history_config_to_value(const HistoryConfig& config);
