#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// The file-system reading shared by the views of what Claude Code loads for a working folder: the
// folders it looks in, how they are named, and which Markdown files a folder holds.

// The user's home folder, or the empty path when none is known (user-level paths are then relative).
std::filesystem::path profile_dir();

// The folder as given (not canonicalised), then each parent up to "/".
std::vector<std::filesystem::path> folder_walk(const std::filesystem::path& cwd);

// A path as the pages show it: its bytes, invalid UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// A folder's last component as text; "/" for the root, the whole path when it has no name.
std::string folder_label(const std::filesystem::path& folder);

// Equal component by component, each as exact text ("/a//b/" equals "/a/b").
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// stat() after links: a regular file, a folder.
bool is_regular_followed(const std::filesystem::path& path);
bool is_folder_followed(const std::filesystem::path& path);

// The name's extension is "md" in any letter case (".md" alone has none).
bool has_md_extension(const std::string& name);

// The folder's direct entries that are regular files after links with an "md" extension, sorted by
// path; empty when the folder cannot be listed.
std::vector<std::filesystem::path> markdown_listing(const std::filesystem::path& folder);

// The folder's direct entries in listing order; empty when it cannot be listed.
std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder);

// At most `limit` bytes from the start of a regular file in one read; empty for anything else (a FIFO
// or a device is never waited on).
std::string read_file_start(const std::filesystem::path& path, size_t limit);
