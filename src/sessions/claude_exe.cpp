/*
 * Looks up `claude` by name first, so the fixed path under the home folder counts only when that
 * fails.
 */
#include "sessions/claude_exe.hpp"

#include "core/process.hpp"
#include "platform/folders.hpp"

std::optional<std::string> find_claude_exe() {
    if (auto found = find_executable("claude"))
        return found;
    auto home = user_home();
    if (!home)
        return std::nullopt;
    return find_executable((*home / ".local" / "bin" / "claude").string());
}
