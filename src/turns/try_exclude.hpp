#pragma once

#include "core/result.hpp"

#include <string>

// The worktrees of parallel tries live inside their repository (.claude/worktrees/<name>), so that
// repository would list them as new files. One line of its .git/info/exclude keeps them out: a line
// of ours, marked so, added once and removed with the last of those worktrees. A line the user
// wrote is never touched.

// Adds the line to the exclude file of the repository holding `folder`, unless it is there.
Result<void> exclude_try_worktrees(const std::string& folder);

// Removes the line once no worktree of the repository at `main` is left in its .claude/worktrees.
Result<void> drop_try_worktrees_exclude(const std::string& main);
