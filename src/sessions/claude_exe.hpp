#pragma once

#include <optional>
#include <string>

// Claude Code's command-line program: `claude` on PATH, else ~/.local/bin/claude when it exists.
std::optional<std::string> find_claude_exe();
