#pragma once

#include "transcripts/usage_cache.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Emitter;

using FileStateMap = std::unordered_map<std::string, FileState>;

// Tallies what was appended to one transcript since its state's offset into `map`, keyed by the
// path's text. `size` and `mtime_ms` are what the folder listing reported. True when the file
// was read; false when it was unchanged or could not be read.
bool usage_tally_file(FileStateMap& map, const std::filesystem::path& path, uint64_t size, uint64_t mtime_ms,
                      std::string_view session);

// Called with each folder a scan lists (the projects folder, project, session and subagents folders).
using FolderVisitor = std::function<void(const std::filesystem::path& folder)>;

// Tallies every main and subagent transcript under the projects folder into `cache`; the caller
// owns it. Only regular files are read: a FIFO or a device named *.jsonl is passed over.
UsageChanges usage_scan_into(Cache& cache, const std::filesystem::path& projects_dir,
                             const FolderVisitor& visited = {});

// The project folders of the projects folder (links are not), in listing order; none when it cannot
// be listed.
std::vector<std::filesystem::path> usage_project_folders(const std::filesystem::path& projects_dir);

// The same for one project folder of the projects folder.
UsageChanges usage_scan_project(Cache& cache, const std::filesystem::path& project_dir,
                                const FolderVisitor& visited = {});

// usage_scan_into on the state's cache, holding its lock throughout, then saves what changed. True
// when anything was read. (The rescan worker scans without holding the lock.)
bool usage_scan(UsageState& usage, const std::filesystem::path& projects_dir);

// One scan of Claude Code's projects folder; emits "usage-update" with {} when it changed something.
void usage_rescan(Emitter& app, UsageState& usage);
