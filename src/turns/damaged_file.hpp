#pragma once

#include <filesystem>

// The state files of turns and edits read as empty when damaged, but are kept, not overwritten:
// the next save first moves the damaged file aside as "<name>.bad".

// True when anything, even an unreadable entry, is at `path`.
bool entry_exists(const std::filesystem::path& path);

// Renames `path` to "<path>.bad" (replacing an older one); true when done or nothing was there.
bool move_aside_damaged(const std::filesystem::path& path);
