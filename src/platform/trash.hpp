#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <vector>

// Moves files and folders to the user's trash (the freedesktop trash, through GIO), one after the
// other, so the user can still restore them. Stops at the first that fails; what was moved before it
// stays moved. The error is the system's own text; a file system without a trash fails too.
Result<void> move_to_trash(const std::vector<std::filesystem::path>& paths);
