#pragma once

#include "core/result.hpp"

#include <string>
#include <vector>

// Starts a program that nobody waits for: in a session of its own, with stdin, stdout and stderr on
// /dev/null, this process's environment and `cwd` as its folder. It outlives the application; while
// the application runs, its "reaper" thread collects it once it ends. The error is the system's
// reason (a missing program, a folder that cannot be entered).
Result<void> start_detached(const std::vector<std::string>& argv, const std::string& cwd);
