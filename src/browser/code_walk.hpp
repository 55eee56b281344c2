#pragma once

#include "core/result.hpp"

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The files of a code root with their change letters ("A", "M", "D", "R", "C").
struct CodeListing {
    std::vector<std::string> files;               // root-relative, "/" separators, byte order, unique
    std::unordered_map<std::string, char> states; // root-relative path to its letter; empty outside git
    std::chrono::steady_clock::time_point built_at;
    bool git = false;       // listed by git rather than walked
    bool truncated = false; // a limit cut the list short
};

// Cached listings are shared, never copied: a root of 300,000 paths is read folder by folder.
using SharedListing = std::shared_ptr<const CodeListing>;

// The folder names the plain walk never enters and the plain search leaves out (any ASCII case).
inline constexpr std::array<std::string_view, 23> CODE_IGNORED_DIRS = {".git",
                                                                       "node_modules",
                                                                       "bower_components",
                                                                       "target",
                                                                       "dist",
                                                                       "build",
                                                                       "out",
                                                                       "venv",
                                                                       ".venv",
                                                                       "env",
                                                                       "site-packages",
                                                                       "__pycache__",
                                                                       ".mypy_cache",
                                                                       ".pytest_cache",
                                                                       ".tox",
                                                                       "vendor",
                                                                       "pods",
                                                                       "coverage",
                                                                       ".next",
                                                                       ".nuxt",
                                                                       ".gradle",
                                                                       ".idea",
                                                                       ".vs"};

// The root's listing: reused for 8 s unless `fresh`; git's files inside a work tree, else a walk
// under a file limit and a time budget. The only error is "the folder is gone".
Result<SharedListing> code_walk(const std::string& root, bool fresh);
