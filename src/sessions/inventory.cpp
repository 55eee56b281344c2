/*
 * Builds the list of skills, commands and agents for a working folder by scanning `.claude`
 * folders and reading the front matter of the Markdown files in them. session_skills takes the
 * project folders, then the profile, then the enabled plugins, and hands each root to
 * inventory_collect, which appends to one shared vector. Each file goes through front_matter_read,
 * which reads a bounded start of it and uses a name taken from the path when the front matter
 * gives none.
 */
#include "sessions/inventory.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "sessions/folder_walk.hpp"
#include "sessions/mcp.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// A front matter whose closing dashes lie beyond these bytes counts as missing: the item keeps its
// fallback name and has no description.
constexpr size_t FRONT_MATTER_BYTES = 8192;
constexpr size_t DESCRIPTION_CHARS = 300;
// With 3, commands/a/b/c/x.md is still found (depth 3 at commands, 0 at c), but a folder below c
// is not entered.
constexpr int COMMAND_FOLDER_DEPTH = 3;

// The views point into `block`, whose text must outlive them. "a\r\nb\n" gives "a" and "b": a
// final feed adds no empty line.
std::vector<std::string_view> block_lines(std::string_view block) {
    std::vector<std::string_view> lines;
    while (!block.empty()) {
        size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        block.remove_prefix(end + 1);
    }
    return lines;
}

// Strips runs of either quote from both ends without pairing them; a value made of quotes only
// becomes empty.
std::string without_quotes(std::string_view value) {
    auto quote = [](char c) { return c == '"' || c == '\''; };
    while (!value.empty() && quote(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && quote(value.back()))
        value.remove_suffix(1);
    return std::string(value);
}

bool is_block_marker(std::string_view value) {
    return value == "|" || value == ">" || value == "|-" || value == ">-";
}

// A blank line is empty by now, its "\r" already removed, and so ends the block.
bool continues_block(std::string_view line) {
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

std::vector<fs::path> sorted(std::vector<fs::path> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Looks one level down: skills/pdf/SKILL.md is found, skills/a/b/SKILL.md is not.
std::vector<fs::path> skill_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : folder_entries(folder))
        if (fs::path file = entry / "SKILL.md"; is_regular_followed(file))
            files.push_back(std::move(file));
    return files;
}

// Markdown files of the folder and of its subfolders down to `depth` levels; at the last level any
// entry with the extension counts, whatever kind it is.
void md_files_walk(const fs::path& folder, int depth, std::vector<fs::path>& found) {
    for (auto& entry : folder_entries(folder)) {
        // Above the last level a folder is walked even when its own name has the extension, so it
        // does not become an item itself.
        if (depth > 0 && is_folder_followed(entry))
            md_files_walk(entry, depth - 1, found);
        else if (has_md_extension(entry.filename().string()))
            found.push_back(std::move(entry));
    }
}

InventoryItem front_matter_read(const fs::path& path, std::string kind, std::string fallback,
                                std::string group, std::string source) {
    // The cut by bytes can fall inside a character, so the text is made valid UTF-8 before it is
    // parsed.
    FrontMatter front = front_matter_parse(utf8_lossy(read_file_start(path, FRONT_MATTER_BYTES)));
    // The order must follow the fields of InventoryItem: all are strings, so a swap would still
    // compile.
    return {std::move(kind),
            std::move(group),
            front.name.empty() ? std::move(fallback) : std::move(front.name),
            std::move(front.description),
            std::move(source),
            display_path(path)};
}

void inventory_collect(const fs::path& root, const std::string& group, const std::string& source,
                       std::vector<InventoryItem>& items) {
    // Every skill file has the same name, so the fallback is its folder's: skills/pdf/SKILL.md
    // becomes "pdf".
    for (const auto& skill : sorted(skill_files(root / "skills")))
        items.push_back(
            front_matter_read(skill, "skill", display_path(skill.parent_path().filename()), group, source));
    std::vector<fs::path> commands;
    md_files_walk(root / "commands", COMMAND_FOLDER_DEPTH, commands);
    for (const auto& command : sorted(std::move(commands)))
        items.push_back(front_matter_read(command, "command", display_path(command.stem()), group, source));
    std::vector<fs::path> agents;
    // Depth 0: subfolders of agents are not entered.
    md_files_walk(root / "agents", 0, agents);
    for (const auto& agent : sorted(std::move(agents)))
        items.push_back(front_matter_read(agent, "agent", display_path(agent.stem()), group, source));
}

} // namespace

// Reads plain "key: value" lines, not full YAML. Keys are trimmed, so an indented "name:" counts
// too, and the last of several wins. Without the opening or the closing dashes both fields stay
// empty.
FrontMatter front_matter_parse(std::string_view text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    while (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    if (!text.starts_with("---"))
        return {};
    text.remove_prefix(3);
    // The search starts right behind the opening dashes, so "---\n---" closes at 0 and yields no
    // lines.
    size_t close = text.find("\n---");
    if (close == std::string_view::npos)
        return {};
    std::vector<std::string_view> lines = block_lines(text.substr(0, close));

    FrontMatter front;
    for (size_t at = 0; at < lines.size(); ++at) {
        size_t colon = lines[at].find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string key = trim_white_space(lines[at].substr(0, colon));
        // Only the first colon splits: "description: Use when: asked" keeps "Use when: asked".
        std::string value = without_quotes(trim_white_space(lines[at].substr(colon + 1)));
        if (is_block_marker(value)) {
            std::vector<std::string> parts;
            // Advancing `at` here consumes the indented lines, so a colon in them is not taken for
            // a new key. "description: >" followed by "  Reads" and "  files" gives "Reads files".
            while (at + 1 < lines.size() && continues_block(lines[at + 1]))
                parts.push_back(trim_white_space(lines[++at]));
            value = join(parts, " ");
        }
        if (key == "name")
            front.name = std::move(value);
        else if (key == "description")
            front.description = std::move(value);
    }
    front.description = std::string(utf8_prefix(front.description, DESCRIPTION_CHARS));
    return front;
}

std::vector<InventoryItem> session_skills(const fs::path& cwd, const fs::path& profile) {
    std::vector<InventoryItem> items;
    // The profile is collected below as "user"; without the test a working folder under it would
    // list those items twice.
    for (const auto& folder : folder_walk(cwd))
        if (!same_components(folder, profile))
            inventory_collect(folder / ".claude", "project", folder_label(folder), items);
    inventory_collect(profile / ".claude", "user", "all projects", items);
    for (const auto& plugin : enabled_plugin_dirs(profile))
        inventory_collect(plugin.folder, "plugin", plugin.name, items);
    return items;
}

// No items give an empty array, not null.
Json inventory_json(const std::vector<InventoryItem>& items) {
    Json list = Json::array();
    for (const auto& item : items)
        list.push_back({{"kind", item.kind},
                        {"group", item.group},
                        {"name", item.name},
                        {"description", item.description},
                        {"source", item.source},
                        {"path", item.path}});
    return list;
}
