#pragma once

#include "core/json.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The skills, slash commands and subagents Claude Code offers in a working folder, each named and
// described by the front matter of its Markdown file.

struct InventoryItem {
    std::string kind;  // "skill", "command" or "agent"
    std::string group; // "project", "user" or "plugin"
    std::string name;
    std::string description; // at most 300 characters
    std::string source;      // the folder's name, "all projects", or the plugin's name
    std::string path;
};

// The `.claude` folders from `cwd` up (the home folder's only as "user"), the user's, then the enabled
// plugins'; neither sorted as a whole nor de-duplicated.
std::vector<InventoryItem> session_skills(const std::filesystem::path& cwd,
                                          const std::filesystem::path& profile);
Json inventory_json(const std::vector<InventoryItem>& items);

// The name and description of the front matter at the top of a file's first 8192 bytes.
struct FrontMatter {
    std::string name;
    std::string description;
};
FrontMatter front_matter_parse(std::string_view text);
