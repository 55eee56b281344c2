#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// HEAD, a loose ref, a ".git" file and "commondir" hold a line or two: no more of one is read.
inline constexpr size_t ref_file_limit = 64 << 10;

// The folder of a work tree's HEAD and the one of the refs it shares with other work trees.
struct GitDirs {
    std::filesystem::path own;
    std::filesystem::path common;
};

// The git folders of the work tree whose top is `top`: its ".git" folder, or the folder a ".git"
// file names, and the one its "commondir" names. None when they cannot be read.
std::optional<GitDirs> git_dirs(const std::filesystem::path& top);

// The top of the main work tree of the repository that holds `folder`: for a linked work tree the
// folder of the repository it was added from, else the work tree's own top (also for a work tree of
// a bare repository). None outside a work tree.
std::optional<std::filesystem::path> main_work_tree_top(const std::string& folder);

// A repository is outside input, and git waits for ever on a FIFO where it reads HEAD, HEAD's
// branch, "commondir", "config" or "packed-refs" (and reads a device there without end). The
// repository that holds `folder` (the first ".git" above it) is refused when one of these is there
// but is not a regular file, so that no git is started on it; outside a work tree nothing is refused.
Result<void> check_ref_files(const std::string& folder);
