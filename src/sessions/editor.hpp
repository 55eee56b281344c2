#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Opening a file in the editor the user picked: VS Code, PyCharm, IntelliJ IDEA, a custom command
// line, or "auto" (the first editor installed, else the default application for the file).
struct EditorRequest {
    std::string editor; // "auto" or "", "vscode", "idea", "pycharm", "custom"; anything else: default app
    std::string custom; // the custom command line, "{file}", "{line}" and "{col}" filled in
    std::string file;
    std::optional<uint32_t> line;
    std::optional<uint32_t> col;
};

// The editors' desktop entries found so far, by the text their name holds. Only finds are kept,
// and each only while its program is still there: an editor installed, moved or removed after the
// start is seen at the next open.
class EditorShortcuts {
public:
    // The program of the first desktop entry whose name holds `needle` and whose program file is
    // named `program` (letter case aside).
    std::optional<std::filesystem::path> find(std::string_view needle, std::string_view program);

private:
    std::mutex lock_;
    std::map<std::string, std::filesystem::path, std::less<>> found_;
};

Result<void> open_in_editor(const EditorRequest& request, EditorShortcuts& shortcuts);

// The words of a custom command line: blanks split outside double quotes, quotes only group.
std::vector<std::string> split_custom_command(std::string_view command);

// The existing files a pattern with one "*" in one component names.
std::vector<std::filesystem::path> expand_wildcard_path(const std::string& pattern);
