#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The files the program keeps its own data in (the pages' state, jobs, phones, edits, turns, caches).
// One that cannot be read must survive the save that replaces it, and a second one must not replace
// the first copy kept.

// True when anything, even an unreadable entry, is at `path`.
bool entry_exists(const std::filesystem::path& path);

// Renames what is at `path` (a file or a folder) to "<path><mark>", or to "<path><mark>-2", "-3"…:
// the first name nothing holds, so an earlier kept copy is never replaced. The name it now has; none
// when nothing was at `path`. Errors are the system's message.
Result<std::optional<std::filesystem::path>> keep_aside(const std::filesystem::path& path,
                                                        std::string_view mark);

// keep_aside as "<name>.unreadable-<UTC time>", and a WARN line that names the file, the copy and
// `reason`. True when it was kept or nothing was there.
bool keep_unreadable_aside(const std::filesystem::path& path, std::string_view reason);

// A store file's text, of at most `limit` bytes; none when there is no file. The error is the reason
// it cannot be read, as keep_unreadable_aside takes it.
Result<std::optional<std::string>> read_store_text(const std::filesystem::path& path, size_t limit);

// Reads and parses a store file: none when there is none. One that cannot be read, or whose text
// `parse` refuses (a Result of the value), is kept aside and gives none too.
template <typename Parse>
auto load_store_file(const std::filesystem::path& path, size_t limit, Parse&& parse)
    -> std::optional<typename decltype(parse(std::string_view()))::value_type> {
    auto text = read_store_text(path, limit);
    if (!text) {
        keep_unreadable_aside(path, text.error());
        return std::nullopt;
    }
    if (!*text)
        return std::nullopt;
    auto value = parse(std::string_view(**text));
    if (!value) {
        keep_unreadable_aside(path, value.error());
        return std::nullopt;
    }
    return std::move(*value);
}
