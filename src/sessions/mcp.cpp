/*
 * Lists the MCP servers configured for a working folder and reduces each to a row with its
 * transport, target and state. session_mcp first looks up the folder's entry in `.claude.json`,
 * because it holds servers of its own as well as the list that switches servers off by name.
 * Servers from the `.mcp.json` files on the walk take their state from McpjsonChoices instead. The
 * lookup helpers answer null for a missing or mistyped member, so a malformed file adds no rows
 * and does not stop the others.
 */
#include "sessions/mcp.hpp"

#include "core/paths.hpp"
#include "sessions/folder_walk.hpp"
#include "sessions/json_loose.hpp"
#include "sessions/mcp_choices.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// The member when it is an object (or array, or text), else null: a wrong kind counts as absent.
const Json* object_member(const Json* value, const char* key) {
    // Accepting null lets lookups be chained without a test in between.
    if (!value || !value->is_object())
        return nullptr;
    auto found = value->find(key);
    // The pointer leads into the parsed document and is valid only while that document lives.
    return found != value->end() && found->is_object() ? &*found : nullptr;
}

const Json* text_member(const Json& value, const char* key) {
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? &*found : nullptr;
}

// Names must match exactly, including case; elements that are not text are skipped.
bool list_contains(const Json* entry, const char* key, const std::string& name) {
    if (!entry || !entry->is_object())
        return false;
    auto list = entry->find(key);
    if (list == entry->end() || !list->is_array())
        return false;
    return std::any_of(list->begin(), list->end(), [&](const Json& item) {
        return item.is_string() && item.get_ref<const std::string&>() == name;
    });
}

// The first per-folder entry of `.claude.json` whose key names a folder on the walk, nearest first.
const Json* project_entry(const Json* claude_json, const fs::path& cwd) {
    const Json* projects = object_member(claude_json, "projects");
    if (!projects)
        return nullptr;
    // The walk is the outer loop, so the nearest folder wins whatever the order of the keys in the
    // file.
    for (const auto& folder : folder_walk(cwd)) {
        // Both sides are brought to forward slashes, so a key written with backslashes can match
        // as well.
        std::string key = path_forward_slashes(display_path(folder));
        for (const auto& [name, entry] : projects->items())
            if (path_forward_slashes(name) == key)
                return &entry;
    }
    return nullptr;
}

// A null entry or a missing list gives "on": these servers run unless switched off by name.
std::string switched_state(const Json* entry, const std::string& name) {
    return list_contains(entry, "disabledMcpServers", name) ? "off" : "on";
}

std::string url_host(std::string_view url) {
    if (size_t scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    // Must come before the search for "@": one in the path or query would otherwise be taken for
    // the end of the user information.
    url = url.substr(0, url.find_first_of("/?#"));
    // User information before an "@" is never shown.
    if (size_t at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1);
    return std::string(url);
}

// Keeps the last part that is not empty, splitting at both kinds of slash: "/usr/bin/node" and
// "/usr/bin/node/" both give "node". A command of slashes only is returned as it is.
std::string command_program(const std::string& command) {
    std::string program;
    for (size_t start = 0; start <= command.size();) {
        size_t end = command.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = command.size();
        if (end > start)
            program = command.substr(start, end - start);
        start = end + 1;
    }
    return program.empty() ? command : program;
}

} // namespace

// An explicit "type" wins over the guess from "url", and "url" wins over "command" for the target.
// A server that is no object has none of these members and becomes "stdio" with an empty target.
McpServerRow mcp_server_transport(std::string name, const Json& server, std::string group, std::string state,
                                  const fs::path& file) {
    McpServerRow row{std::move(name), std::move(group), "", "", std::move(state), display_path(file)};
    const Json* url = text_member(server, "url");
    if (const Json* type = text_member(server, "type"))
        row.transport = type->get<std::string>();
    else
        row.transport = url ? "http" : "stdio";
    if (url)
        row.target = url_host(url->get_ref<const std::string&>());
    else if (const Json* command = text_member(server, "command"))
        row.target = command_program(command->get_ref<const std::string&>());
    return row;
}

// A plugin counts only when the same key is in both files: true in the settings, and with a usable
// folder in the installed list.
std::vector<PluginDir> enabled_plugin_dirs(const fs::path& profile) {
    // Both documents stay in named locals because `enabled` and `plugins` point into them.
    auto settings = read_json_loose(profile / ".claude" / "settings.json");
    const Json* enabled = object_member(settings ? &*settings : nullptr, "enabledPlugins");
    auto installed = read_json_loose(profile / ".claude" / "plugins" / "installed_plugins.json");
    const Json* plugins = object_member(installed ? &*installed : nullptr, "plugins");
    std::vector<PluginDir> dirs;
    if (!enabled || !plugins)
        return dirs;
    for (const auto& [key, value] : plugins->items()) {
        auto on = enabled->find(key);
        // The kind is tested before the value, since get<bool> throws on anything but a boolean.
        if (on == enabled->end() || !on->is_boolean() || !on->get<bool>())
            continue;
        // The value may be one record or an array of them, of which the first is used; an empty
        // array leaves null and the plugin is skipped.
        const Json* record = &value;
        if (value.is_array())
            record = value.empty() ? nullptr : &value.front();
        if (!record || !record->is_object())
            continue;
        const Json* install = text_member(*record, "installPath");
        if (!install || !is_folder_followed(install->get_ref<const std::string&>()))
            continue;
        // "tools@market" gives "tools"; a key without "@" is kept whole.
        dirs.push_back({key.substr(0, key.find('@')), install->get<std::string>()});
    }
    // Keys that differ only after the "@" give equal names, so the folder decides between them and
    // the order stays fixed.
    std::sort(dirs.begin(), dirs.end(), [](const PluginDir& a, const PluginDir& b) {
        return a.name != b.name ? a.name < b.name : a.folder < b.folder;
    });
    return dirs;
}

// Rows come in the order project, folder, user, plugin. A name defined in several places gives
// several rows, as nothing is merged here.
std::vector<McpServerRow> session_mcp(const fs::path& cwd, const fs::path& profile) {
    fs::path claude_json_path = profile / ".claude.json";
    auto claude_json = read_json_loose(claude_json_path);
    const Json* entry = project_entry(claude_json ? &*claude_json : nullptr, cwd);
    // Read once for `cwd`, so a name has the same state in every `.mcp.json` on the walk.
    McpjsonChoices choices = McpjsonChoices::read(cwd, profile, entry);
    std::vector<McpServerRow> rows;

    for (const auto& folder : folder_walk(cwd)) {
        fs::path file = folder / ".mcp.json";
        auto shared = read_json_loose(file);
        if (const Json* servers = object_member(shared ? &*shared : nullptr, "mcpServers"))
            for (const auto& [name, server] : servers->items())
                rows.push_back(mcp_server_transport(name, server, "project", choices.state_of(name), file));
    }
    if (const Json* servers = object_member(entry, "mcpServers"))
        for (const auto& [name, server] : servers->items())
            rows.push_back(
                mcp_server_transport(name, server, "folder", switched_state(entry, name), claude_json_path));
    // The switch still comes from the folder's entry: a server defined for the user can be off in
    // one folder and on in another.
    if (const Json* servers = object_member(claude_json ? &*claude_json : nullptr, "mcpServers"))
        for (const auto& [name, server] : servers->items())
            rows.push_back(
                mcp_server_transport(name, server, "user", switched_state(entry, name), claude_json_path));
    for (const auto& plugin : enabled_plugin_dirs(profile)) {
        fs::path file = plugin.folder / ".mcp.json";
        auto config = read_json_loose(file);
        if (!config || !config->is_object())
            continue;
        // Without an "mcpServers" object the whole file is taken as the map from names to servers.
        const Json* servers = object_member(&*config, "mcpServers");
        for (const auto& [key, server] : (servers ? *servers : *config).items()) {
            // The list of disabled servers is searched for this full name, not for the bare key.
            std::string name = "plugin:" + plugin.name + ":" + key;
            rows.push_back(mcp_server_transport(name, server, "plugin", switched_state(entry, name), file));
        }
    }
    return rows;
}

Json mcp_rows_json(const std::vector<McpServerRow>& rows) {
    Json list = Json::array();
    for (const auto& row : rows)
        list.push_back({{"name", row.name},
                        {"group", row.group},
                        {"transport", row.transport},
                        {"target", row.target},
                        {"state", row.state},
                        {"path", row.path}});
    return list;
}
