/*
 * Lists the subfolders of a folder and tells whether a path is a directory, lies in a git work
 * tree and is trusted. The first two answers come from the file system, the work tree from a git
 * command, and trust from a JSON file in the user's home that is read anew for each status. A
 * folder that cannot be listed, a failed command or an unusable JSON file ends as an empty list or
 * false.
 */
#include "git/folders.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "git/runner.hpp"
#include "platform/folders.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Claude Code keeps its projects' history in this file too: it can grow large, but not this large.
constexpr size_t claude_json_limit = 64 << 20;

// Whole names are compared, so "dist2" is still listed.
bool skipped_name(std::string_view name) {
    static constexpr std::array<std::string_view, 5> skipped = {"venv", "dist", "target", "__pycache__",
                                                                "node_modules"};
    return name.starts_with('.') || std::find(skipped.begin(), skipped.end(), name) != skipped.end();
}

// stat follows links, so a link to a folder counts as a folder.
bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Accepts an entry of any kind, because ".git" is a plain file in linked work trees and
// submodules.
bool path_exists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The folders whose trust dialog was accepted, as keys of "projects" in ~/.claude.json.
std::vector<std::string> trusted_folders() {
    auto home = user_home();
    // When no home folder is known, the current folder stands in for it.
    auto text = read_file((home ? *home : fs::current_path()) / ".claude.json", claude_json_limit);
    if (!text)
        return {};
    auto document = json_parse(*text);
    if (!document || !document->is_object())
        return {};
    // Each level is checked to be an object before its members are looked up, so a file of another
    // shape gives no trusted folders.
    auto projects = document->find("projects");
    if (projects == document->end() || !projects->is_object())
        return {};
    std::vector<std::string> folders;
    for (const auto& [key, value] : projects->items()) {
        if (!value.is_object())
            continue;
        auto accepted = value.find("hasTrustDialogAccepted");
        // Only the boolean true counts; a missing key, a number or the text "true" does not.
        if (accepted != value.end() && accepted->is_boolean() && accepted->get<bool>())
            folders.push_back(path_forward_slashes(key));
    }
    return folders;
}

// Compares path text alone, after the same slash conversion on both sides; links and ".." are not
// resolved here.
bool trusted(const std::string& path) {
    std::string asked = path_forward_slashes(path);
    for (const std::string& folder : trusted_folders()) {
        if (asked == folder)
            return true;
        // The closing slash limits the match to whole folder names: "/w/app" covers "/w/app/src"
        // but not "/w/app2". A folder that already ends in "/" gets no second one.
        std::string prefix = folder.ends_with('/') ? folder : folder + "/";
        if (asked.starts_with(prefix))
            return true;
    }
    return false;
}

} // namespace

std::vector<FolderEntry> list_dirs_read(const std::string& path) {
    // Keeps the lower-cased name beside the entry, so that it is computed once and not at each
    // comparison of the sort.
    struct Listed {
        FolderEntry entry;
        std::string key;
    };
    std::vector<Listed> listed;
    std::error_code error;
    fs::directory_iterator listing(path, error);
    for (fs::directory_iterator end; !error && listing != end; listing.increment(error)) {
        const fs::directory_entry& entry = *listing;
        std::string name = entry.path().filename().string();
        std::error_code kind_error;
        // The link test is needed beside is_directory, which would accept a link to a folder.
        if (skipped_name(name) || entry.is_symlink(kind_error) || !entry.is_directory(kind_error))
            continue;
        // The name is made valid UTF-8 for output, while ".git" is looked up through the path as
        // the file system gave it.
        FolderEntry folder{utf8_lossy(name), path_exists(entry.path() / ".git")};
        listed.push_back({folder, unicode_lower(folder.name)});
    }
    // When just one of the two is a repository, that one comes first. Names that differ only in
    // case, such as "App" and "app", have equal keys and keep the order of the listing.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.entry.git != b.entry.git)
            return a.entry.git;
        return a.key < b.key;
    });
    std::vector<FolderEntry> entries;
    for (Listed& item : listed)
        entries.push_back(std::move(item.entry));
    return entries;
}

FolderStatus folder_status_read(const std::string& path) {
    FolderStatus status;
    status.is_dir = is_folder(path);
    // git is run only in a folder that exists.
    if (status.is_dir) {
        auto inside = git_run(path, {"rev-parse", "--is-inside-work-tree"});
        // The command can succeed and print "false", as it does inside a ".git" folder, so its
        // text is tested too, without the line end.
        status.git = inside && trim_white_space(*inside) == "true";
    }
    // Needs no existing folder: a path that is gone can still be reported as trusted.
    status.trusted = trusted(path);
    return status;
}

Json folder_entries_to_value(const std::vector<FolderEntry>& entries) {
    Json list = Json::array();
    for (const FolderEntry& entry : entries)
        list.push_back(Json{{"name", entry.name}, {"git", entry.git}});
    return list;
}

Json folder_status_to_value(const FolderStatus& status) {
    return Json{{"is_dir", status.is_dir}, {"git", status.git}, {"trusted", status.trusted}};
}
