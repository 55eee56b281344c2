#include "sessions/json_loose.hpp"

#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "sessions/folder_walk.hpp"

namespace fs = std::filesystem;

// `.claude.json` keeps every project's history and grows large; nothing Claude Code writes is larger.
constexpr size_t claude_file_limit = 64 << 20;

std::optional<Json> read_json_loose(const fs::path& path) {
    // A link to a device or a FIFO in a cloned repository must not be read (or waited on).
    if (!is_regular_followed(path))
        return std::nullopt;
    size_t size = 0;
    auto read = read_file_limited(path, claude_file_limit, size);
    if (!read || !*read || !is_valid_utf8(**read))
        return std::nullopt;
    std::string_view text = **read;
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    while (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    auto parsed = json_parse(text);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}
