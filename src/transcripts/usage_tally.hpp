#pragma once

#include "transcripts/usage_cache.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class Emitter;

using FileStateMap = std::unordered_map<std::string, FileState>;

// Tallies what was appended to one transcript since its state's offset into `map`, keyed by the
// path's text. `size` and `mtime_ms` are what the folder listing reported. True when the file
// was read; false when it was unchanged or could not be read.
bool usage_tally_file(FileStateMap& map, const std::filesystem::path& path, uint64_t size, uint64_t mtime_ms,
                      std::string_view session);

// Tallies every main and subagent transcript under the projects folder, holding the state's lock
// throughout, and saves the cache when anything was read. True when anything was read.
bool usage_scan(UsageState& usage, const std::filesystem::path& projects_dir);

// One scan of Claude Code's projects folder; emits "usage-update" with {} when it changed something.
void usage_rescan(Emitter& app, UsageState& usage);

// Runs usage_rescan on a new detached thread holding its own handles (the first rescan at start-up;
// the hook server starts its own thread per "Stop"). Overlapping rescans wait on the state's lock.
void usage_rescan_async(std::shared_ptr<UsageState> usage, std::shared_ptr<Emitter> app);
