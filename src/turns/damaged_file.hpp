#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

// Damaged files of ours are kept, not overwritten: the state files of turns and edits read as empty
// when damaged, and the next save first moves the damaged file aside as "<name>.bad" (or "-2" ...).

// True when anything, even an unreadable entry, is at `path`.
bool entry_exists(const std::filesystem::path& path);

// Renames what is at `path` to "<path><mark>", or to "<path><mark>-2", "-3" ...: the first name that
// nothing holds, so an earlier kept copy is never replaced. The name it now has; none when nothing
// was at `path`. Errors are the system's message.
Result<std::optional<std::filesystem::path>> keep_aside(const std::filesystem::path& path,
                                                        std::string_view mark);

// keep_aside as "<path>.bad"; true when done or nothing was there.
bool move_aside_damaged(const std::filesystem::path& path);
