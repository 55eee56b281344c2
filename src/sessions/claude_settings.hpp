#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

struct HookEvent {
    std::string_view name;
    bool takes_matcher;
};

// The Claude Code hook events the application registers, in the order it writes them.
inline constexpr std::array<HookEvent, 10> HOOK_EVENTS = {{
    {"SessionStart", false},
    {"UserPromptSubmit", false},
    {"PreToolUse", true},
    {"PostToolUse", true},
    {"Notification", false},
    {"Stop", false},
    {"SubagentStart", true},
    {"SubagentStop", true},
    {"SessionEnd", false},
    {"PermissionRequest", true},
}};

// The command Claude Code runs for every hook: the executable quoted for /bin/sh, then " --hook".
std::string hook_command_line(const std::filesystem::path& exe);

// One hook group: {"hooks": [{"type": "command", "command": …, "timeout": 5}]}, plus "matcher": "*".
Json make_hook_entry(const std::string& command, bool takes_matcher);

// ~/.claude/settings.json (relative when the home folder is unknown).
std::filesystem::path claude_user_settings_path();

// A Claude Code JSON settings file: absent or blank gives an empty object.
Result<Json> claude_settings_read(const std::filesystem::path& path);

// True when the file holds the application's hooks for every registered event but PermissionRequest.
bool global_hooks_present(const std::filesystem::path& path);

// Installs (`enable`) or removes the application's hooks in the settings file, keeping the user's
// content and key order, after a one-time backup. The result is global_hooks_present afterwards.
Result<bool> global_hooks_set(const std::filesystem::path& settings, const std::filesystem::path& exe,
                              bool enable);
