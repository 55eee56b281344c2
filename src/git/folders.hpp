#pragma once

#include "core/json.hpp"

#include <string>
#include <vector>

// A subfolder as the new-session dialog offers it.
struct FolderEntry {
    std::string name;
    bool git = false; // holds a ".git" entry
};

// The subfolders of `path` (no links, no hidden or dependency folders; "build" is kept), repositories
// first, each group by lower-cased name. A folder that cannot be listed gives none.
std::vector<FolderEntry> list_dirs_read(const std::string& path);

struct FolderStatus {
    bool is_dir = false;
    bool git = false;     // inside a work tree
    bool trusted = false; // Claude Code's trust dialog was accepted for it or a folder above it
};

// Never fails: whatever cannot be read counts as false.
FolderStatus folder_status_read(const std::string& path);

Json folder_entries_to_value(const std::vector<FolderEntry>& entries);
Json folder_status_to_value(const FolderStatus& status);
