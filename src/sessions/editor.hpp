#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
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

Result<void> open_in_editor(const EditorRequest& request);

// The words of a custom command line: blanks split outside double quotes, quotes only group.
std::vector<std::string> split_custom_command(std::string_view command);

// The existing files a pattern with one "*" in one component names.
std::vector<std::filesystem::path> expand_wildcard_path(const std::string& pattern);
