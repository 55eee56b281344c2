/*
 * Lists the folders to offer for a working folder, each with its path, a display name and a git
 * flag. Inside a repository the only place is its top. Elsewhere the repositories found from the
 * folder come first, sorted by name without regard to case, and the folder itself comes last as a
 * plain one.
 */
#include "browser/code.hpp"

#include "core/utf8.hpp"
#include "git/find_repos.hpp"
#include "git/runner.hpp"

#include <algorithm>

namespace {

// The last component of a path, trailing "/" ignored; the root "/" is named by itself.
std::string path_leaf_name(std::string_view path) {
    std::string_view trimmed = path;
    // Stopping at one character keeps "/" whole; its leaf is then empty and the path itself serves
    // as the name. "/a/b/" gives "b".
    while (trimmed.size() > 1 && trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    size_t slash = trimmed.rfind('/');
    std::string_view leaf = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    return utf8_lossy(leaf.empty() ? path : leaf);
}

Json place(const std::string& path, bool git) {
    return Json{{"path", utf8_lossy(path)}, {"name", path_leaf_name(path)}, {"git", git}};
}

} // namespace

Json code_places(const std::string& cwd) {
    Json places = Json::array();
    if (std::optional<std::string> top = git_toplevel(cwd)) {
        places.push_back(place(*top, true));
        return places;
    }
    std::vector<std::pair<std::string, std::string>> repos; // lower-cased name, path
    // std::move is only a cast here: `repo` is emptied inside emplace_back, after its name has
    // been taken.
    for (std::string& repo : find_git_repos({cwd}))
        repos.emplace_back(unicode_lower(path_leaf_name(repo)), std::move(repo));
    std::stable_sort(repos.begin(), repos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, path] : repos)
        places.push_back(place(path, true));
    places.push_back(place(cwd, false));
    return places;
}
