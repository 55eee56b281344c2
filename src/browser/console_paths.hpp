#pragma once

#include <optional>
#include <string>
#include <vector>

// Paths a user clicks in a console. A candidate names a file relative to the session folder, else
// to its repository's top; "~/" starts at the home folder and "/" is absolute. A line suffix
// (app.ts:12) is the page's to cut off: such a candidate names no file.

inline constexpr size_t console_path_limit = 600; // bytes, after trimming

// One entry per candidate: the path of an existing regular file, as built from `cwd`, the repository
// top or the home folder, or none. git runs once per call, whatever the number of candidates.
std::vector<std::optional<std::string>> paths_resolve(const std::string& cwd,
                                                      const std::vector<std::string>& candidates);

// The top folder of the repository holding `cwd`; none outside one.
std::optional<std::string> repo_root_of(const std::string& cwd);
