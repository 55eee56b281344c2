/*
 * Lists the instruction and memory files for a working folder with their sizes and line counts.
 * session_rules fills one Rows object in a fixed order: the user's CLAUDE.md, then the CLAUDE.md
 * variants and rules of each folder on the walk, then memory files. Rows::add drops whatever is
 * not a regular file, so callers offer candidate paths without checking them.
 */
#include "sessions/rules.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "sessions/folder_walk.hpp"

#include <algorithm>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A larger file still gets its row and size, but its line count stays 0.
constexpr uint64_t LINES_READ_LIMIT = 2 * 1024 * 1024;

// A last line without a feed counts: "a\nb" and "a\nb\n" both give 2, empty text gives 0.
uint32_t count_lines(std::string_view bytes) {
    auto feeds = static_cast<uint32_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    return bytes.empty() || bytes.back() == '\n' ? feeds : feeds + 1;
}

// The rows made so far, with the paths they were made from (a display path may have lost bytes).
struct Rows {
    // Both vectors grow together in `add`, so equal indexes belong to the same file.
    std::vector<RuleFile> rows;
    std::vector<fs::path> paths;

    // No row for a path that is not a regular file after links.
    void add(std::string group, std::string label, const fs::path& path) {
        struct stat info {};
        // stat follows links: a link to a file is kept, one to a folder or to nothing is dropped.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return;
        RuleFile row{std::move(group), std::move(label), display_path(path),
                     static_cast<uint64_t>(info.st_size), 0};
        if (row.bytes <= LINES_READ_LIMIT) {
            size_t size = 0;
            // The limit is given again because the file may have grown since stat; if the read
            // fails, the count stays 0.
            auto read = read_file_limited(path, LINES_READ_LIMIT, size);
            if (read && *read)
                row.lines = count_lines(**read);
        }
        rows.push_back(std::move(row));
        paths.push_back(path);
    }

    bool has(const fs::path& candidate) const {
        return std::any_of(paths.begin(), paths.end(),
                           [&](const fs::path& path) { return same_components(path, candidate); });
    }
};

bool is_memory_md(const fs::path& file) { return to_lower_ascii(file.filename().string()) == "memory.md"; }

// Only the first folder on the walk that has memory files contributes; those further along are not
// looked at.
void add_memory(Rows& rows, const fs::path& cwd, const fs::path& profile) {
    fs::path projects = profile / ".claude" / "projects";
    for (const auto& folder : folder_walk(cwd)) {
        auto files = markdown_listing(projects / claude_project_dir_name(folder.native()) / "memory");
        if (files.empty())
            continue;
        // Puts memory.md first, in any case of letters, and leaves the others in their listed
        // order, which a plain partition would not promise.
        std::stable_partition(files.begin(), files.end(), is_memory_md);
        for (const auto& file : files)
            rows.add("memory", display_path(file.filename()), file);
        return;
    }
}

} // namespace

std::vector<RuleFile> session_rules(const fs::path& cwd, const fs::path& profile) {
    Rows rows;
    rows.add("user", "CLAUDE.md (all projects)", profile / ".claude" / "CLAUDE.md");
    for (const auto& folder : folder_walk(cwd)) {
        std::string name = folder_label(folder);
        for (std::string_view file : {"CLAUDE.md", "CLAUDE.local.md", ".claude/CLAUDE.md"}) {
            fs::path candidate = folder / file;
            // When the walk reaches the profile folder, its .claude/CLAUDE.md is already there as
            // "user" and gets no second row.
            if (!rows.has(candidate))
                rows.add("project", std::string(file) + " (" + name + ")", candidate);
        }
        for (const auto& rule : markdown_listing(folder / ".claude" / "rules"))
            rows.add("rules", display_path(rule.filename()) + " (" + name + ")", rule);
    }
    add_memory(rows, cwd, profile);
    // A member of a local is not moved on return by itself, so without the explicit move the
    // vector would be copied.
    return std::move(rows.rows);
}

// A "lines" of 0 can mean an empty file or one that was not counted; "bytes" tells them apart.
Json rule_files_json(const std::vector<RuleFile>& rows) {
    Json list = Json::array();
    for (const auto& row : rows)
        list.push_back({{"group", row.group},
                        {"label", row.label},
                        {"path", row.path},
                        {"bytes", row.bytes},
                        {"lines", row.lines}});
    return list;
}

// "/home/me/my.app/" gives "-home-me-my-app". Different paths can share a name: "/a.b" and "/a/b"
// both give "-a-b".
std::string claude_project_dir_name(std::string_view path) {
    std::string text = utf8_lossy(path);
    size_t end = text.find_last_not_of('/');
    // The root keeps its one "-", as Claude Code names the project folder of "/".
    if (end == std::string::npos)
        return text.empty() ? "" : "-";
    text.resize(end + 1);
    std::string name;
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        bool ascii_alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        name.push_back(ascii_alnum ? static_cast<char>(c) : '-');
        // One "-" for a whole character, however many bytes it takes.
        size_t width = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // The minimum keeps `at` from passing the end should the last character have fewer bytes
        // than its first one announces.
        at += std::min(width, text.size() - at);
    }
    return name;
}
