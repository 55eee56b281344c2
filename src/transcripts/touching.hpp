#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Which sessions read or edited a file: every transcript's Read, Edit, Write, MultiEdit and
// NotebookEdit calls whose path holds the query, counted per session.

struct SessionTouch {
    std::string id;
    std::string cwd;
    std::string title;
    uint64_t modified_ms = 0;
    uint32_t reads = 0;
    uint32_t edits = 0;
    uint64_t last_ms = 0;           // the newest matching call, else modified_ms
    std::vector<std::string> paths; // up to 3 different matching paths, as the calls wrote them
};

// "\" as "/", then full Unicode lower-casing: the form every path is compared in here.
std::string touch_path_key(std::string_view text);

// Most recent `last_ms` first, at most `limit` rows; a query whose key is shorter than 3 characters
// finds nothing.
std::vector<SessionTouch> sessions_touching_body(const std::filesystem::path& projects_dir,
                                                 std::string_view query, size_t limit);

Json session_touch_to_value(const SessionTouch& touch);
