#pragma once

#include "core/result.hpp"

#include <string>
#include <vector>

// Starts a program and leaves it running; one short thread waits for its end so it is reaped.
// The error is "<program>: <system's text>".
Result<void> launch_detached(const std::vector<std::string>& argv);

// Opens a file or folder in its default application (the file manager for a folder) with xdg-open.
Result<void> open_in_explorer(const std::string& path);
