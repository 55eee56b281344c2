#pragma once

#include "core/result.hpp"

#include <string>
#include <vector>

// Hands things to the user's default applications (xdg-open) and starts the user's editors; never
// waits for them: the reaper collects each once it ends.

// Starts a program in a session of its own and leaves it running; `argv[0]` without a "/" is looked
// up on PATH. The error is "<program>: <system's text>".
Result<void> launch_program(const std::vector<std::string>& argv);

// Only "mailto:", "tel:", "http:" and "https:" addresses are opened; any other is refused.
bool url_may_be_opened(const std::string& url);
Result<void> open_url(const std::string& url);

// Opens a file or folder in its default application.
Result<void> open_path(const std::string& path);

// Shows a file in the file manager: opens the folder that holds it.
Result<void> reveal_path(const std::string& path);
