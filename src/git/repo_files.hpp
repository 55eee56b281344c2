#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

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

// A repository is outside input, and git waits for ever on a FIFO among the files it opens in its git
// folders (HEAD, the other *HEAD files, commondir, config, packed-refs, every loose ref and its log,
// the object folders' index files), and reads a device there without end. The repository that holds
// `folder` (the first ".git" above it) is refused, with a sentence naming it and the file, when one
// of these is not a regular file or is absurdly large, so that no git is started on it; outside a
// work tree nothing is refused.
Result<void> check_ref_files(const std::string& folder);

// The same for a git folder named by GIT_DIR (a snapshot store), its loose objects and `index` (the
// GIT_INDEX_FILE of the run, when one is given) included.
Result<void> check_git_folder(const std::filesystem::path& git_dir,
                              const std::optional<std::filesystem::path>& index);
