#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The instruction and memory files Claude Code loads for a working folder, from the file system alone.

struct RuleFile {
    std::string group; // "user", "project", "rules" or "memory"
    std::string label;
    std::string path;
    uint64_t bytes = 0;
    uint32_t lines = 0; // 0 for a file above 2 MiB or one that cannot be read
};

// The user's CLAUDE.md, then per folder from `cwd` up to "/" its CLAUDE.md, CLAUDE.local.md,
// .claude/CLAUDE.md and .claude/rules/*.md, then the first non-empty project memory on the walk.
std::vector<RuleFile> session_rules(const std::filesystem::path& cwd, const std::filesystem::path& profile);
Json rule_files_json(const std::vector<RuleFile>& rows);

// The name of a folder's project folder under ~/.claude/projects: every character but an ASCII letter
// or digit becomes "-" ("/home/u/my_app" gives "-home-u-my-app").
std::string claude_project_dir_name(std::string_view path);
