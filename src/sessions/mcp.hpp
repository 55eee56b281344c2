#pragma once

#include "core/json.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The MCP servers Claude Code would start in a working folder, from its own configuration files. Only
// names, transports and hosts leave here: a server's arguments, environment and headers never do.

struct McpServerRow {
    std::string name;
    std::string group; // "project", "folder", "user" or "plugin"
    std::string transport;
    std::string target; // the host (and port) of a URL, the program of a command, or empty
    std::string state;  // "on", "off" or "asks on first use"
    std::string path;
};

std::vector<McpServerRow> session_mcp(const std::filesystem::path& cwd, const std::filesystem::path& profile);
Json mcp_rows_json(const std::vector<McpServerRow>& rows);

McpServerRow mcp_server_transport(std::string name, const Json& server, std::string group, std::string state,
                                  const std::filesystem::path& file);

struct PluginDir {
    std::string name; // the plugin key up to its "@"
    std::filesystem::path folder;
};

// The plugins switched on in the user's settings that are installed in an existing folder, by name.
std::vector<PluginDir> enabled_plugin_dirs(const std::filesystem::path& profile);
