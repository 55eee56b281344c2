/*
 * Answers questions about folders from path text and from stat and readdir calls. Walking up,
 * labelling and comparing work on the text alone, so they resolve no links and accept paths that
 * do not exist. The listing functions do read the disk and turn a failure into false or an empty
 * result. markdown_listing builds on folder_entries and narrows what it returns.
 */
#include "sessions/folder_walk.hpp"

#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "platform/folders.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path profile_dir() { return user_home().value_or(fs::path()); }

namespace {

// The path without trailing "/" (the root stays "/").
fs::path without_trailing_slash(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The leading slash becomes a component of its own, so "/a" gives "/" and "a" and does not equal
// the relative "a"; empty parts from doubled or trailing slashes are dropped.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    const std::string& text = path.native();
    if (!text.empty() && text.front() == '/')
        parts.emplace_back("/");
    for (auto& part : split(text, '/'))
        if (!part.empty())
            parts.push_back(std::move(part));
    return parts;
}

} // namespace

std::vector<fs::path> folder_walk(const fs::path& cwd) {
    std::vector<fs::path> walk{cwd};
    // Without this the parent of "/a/b/" would be "/a/b", and the same folder would be in the walk
    // twice.
    fs::path folder = without_trailing_slash(cwd);
    for (;;) {
        fs::path parent = folder.parent_path();
        // The root is its own parent, and a relative path ends in an empty one: "/a/b" gives
        // "/a/b", "/a" and "/".
        if (parent.empty() || parent == folder)
            break;
        walk.push_back(parent);
        folder = parent;
    }
    return walk;
}

std::string display_path(const fs::path& path) { return utf8_lossy(path.native()); }

std::string folder_label(const fs::path& folder) {
    fs::path name = without_trailing_slash(folder).filename();
    return name.empty() ? display_path(folder) : display_path(name);
}

bool same_components(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool is_regular_followed(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_folder_followed(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool has_md_extension(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    return to_lower_ascii(std::string_view(name).substr(dot + 1)) == "md";
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return entries;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back(folder / name);
    }
    ::closedir(listing);
    return entries;
}

std::vector<fs::path> markdown_listing(const fs::path& folder) {
    std::vector<fs::path> files;
    // The name test comes first, so stat runs only for names that end in md.
    for (auto& entry : folder_entries(folder))
        if (has_md_extension(entry.filename().string()) && is_regular_followed(entry))
            files.push_back(std::move(entry));
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_file_start(const fs::path& path, size_t limit) {
    return read_file_prefix(path, limit).value_or(std::string());
}
