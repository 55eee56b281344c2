/*
 * Searches folder trees for git repositories, depth first. Each branch of the walk ends at a
 * folder with a ".git" entry or when its budget of levels is spent. The finds of all roots go into
 * one list, from which repeats are dropped at the end.
 */
#include "git/find_repos.hpp"

#include "core/paths.hpp"

#include <array>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// The root is visited with 3, its subfolders with 2, and folders three levels down with 0: those
// are still tested but not listed.
constexpr int depth_budget = 3;

bool skipped_name(std::string_view name) {
    static constexpr std::array<std::string_view, 6> skipped = {"venv",   "dist",        "build",
                                                                "target", "__pycache__", "node_modules"};
    if (name.starts_with('.'))
        return true;
    for (std::string_view word : skipped)
        if (name == word)
            return true;
    return false;
}

// The test keeps a root of "/" from giving "//src".
std::string joined(const std::string& folder, std::string_view name) {
    if (folder.ends_with('/'))
        return folder + std::string(name);
    return folder + "/" + std::string(name);
}

// A file or a folder (worktrees and submodules have a ".git" file); links followed.
bool holds_git_entry(const std::string& folder) {
    struct stat info {};
    return ::stat(joined(folder, ".git").c_str(), &info) == 0;
}

void walk(const std::string& folder, int budget, std::vector<std::string>& found) {
    // Comes before the budget test, so that a repository at the deepest level is still found.
    if (holds_git_entry(folder)) {
        found.push_back(folder);
        return;
    }
    if (budget <= 0)
        return;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    // A failed open or step sets `error` and ends the loop without an exception; what was found
    // until then stays.
    for (fs::directory_iterator end; !error && listing != end; listing.increment(error)) {
        const fs::directory_entry& entry = *listing;
        std::string name = entry.path().filename().string();
        std::error_code kind_error;
        // is_directory follows links, so links need their own test; skipping them also keeps the
        // walk out of link cycles.
        if (skipped_name(name) || entry.is_symlink(kind_error) || !entry.is_directory(kind_error))
            continue;
        walk(joined(folder, name), budget - 1, found);
    }
}

} // namespace

std::vector<std::string> find_git_repos(const std::vector<std::string>& roots) {
    std::vector<std::string> found;
    // An empty root is passed over, since joined() would turn it into a look at "/.git".
    for (const std::string& root : roots)
        if (!root.empty())
            walk(root, depth_budget, found);
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    // Overlapping roots such as "/w" and "/w/a" can find the same folder twice. The first find is
    // kept, in its own spelling; the converted path serves only for comparing.
    for (std::string& folder : found)
        if (seen.insert(path_forward_slashes(folder)).second)
            unique.push_back(std::move(folder));
    return unique;
}
