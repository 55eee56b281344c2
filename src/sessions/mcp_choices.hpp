#pragma once

#include "core/json.hpp"

#include <filesystem>
#include <string>
#include <vector>

// Whether Claude Code starts a server of a folder's `.mcp.json`: the user's choices as Claude Code
// keeps them, in the local settings of the repository's main folder and of the folder, the folder's
// shared settings and the user's settings, and in `.claude.json`'s folder entry (where older versions
// kept them; Claude Code moves them into the local settings on its next run).
class McpjsonChoices {
public:
    // `entry` is the folder's entry of `.claude.json`, or null.
    static McpjsonChoices read(const std::filesystem::path& cwd, const std::filesystem::path& profile,
                               const Json* entry);

    // "off" when any list switches it off, else "on" when a list or the switch for all turns it on,
    // else "asks on first use".
    std::string state_of(const std::string& name) const;

private:
    std::vector<std::string> enabled_;
    std::vector<std::string> disabled_;
    bool all_enabled_ = false;
};
