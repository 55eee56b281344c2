#include "phone/words/workspace.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "git/find_repos.hpp"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string backslashes_as_slashes(std::string_view text) { return replace_all(text, "\\", "/"); }

// The folder is the root or lies below it, both already in their compared form.
bool lies_in(std::string_view folder, std::string_view root) {
    if (root.empty())
        return false;
    if (folder == root)
        return true;
    if (root == "/")
        return folder.starts_with("/");
    return folder.size() > root.size() && folder.starts_with(root) && folder[root.size()] == '/';
}

bool lies_in_a_root(std::string_view folder, const std::vector<std::string>& roots) {
    for (const std::string& root : roots)
        if (lies_in(folder, path_forward_slashes(root)))
            return true;
    return false;
}

std::optional<std::string> real_path(const std::string& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return real.string();
}

// The folder's real place lies inside the real place of some root, so a link within a root cannot
// lead out of the workspaces.
bool really_lies_in_a_root(const std::string& folder, const std::vector<std::string>& roots) {
    std::optional<std::string> real = real_path(folder);
    if (!real)
        return false;
    for (const std::string& root : roots) {
        std::optional<std::string> real_root = real_path(path_forward_slashes(root));
        if (real_root && lies_in(*real, *real_root))
            return true;
    }
    return false;
}

} // namespace

Result<std::string> WorkspaceRepoCache::find(const std::vector<std::string>& roots, std::string_view repo) {
    std::vector<std::string> repos;
    bool fresh = false;
    {
        std::lock_guard guard(lock_);
        fresh = built_ && clock() - *built_ < fresh_for && roots_ == roots;
        if (fresh)
            repos = repos_;
    }
    // The walk of the workspaces happens outside the lock: a slow folder must not hold every other
    // phone request up. Two requests at once may both walk; the later result is kept.
    if (!fresh) {
        auto walked_at = clock();
        repos = find_git_repos(roots);
        std::lock_guard guard(lock_);
        repos_ = repos;
        roots_ = roots;
        built_ = walked_at;
    }
    std::string wanted = backslashes_as_slashes(repo);
    if (!wanted.empty())
        for (const std::string& found : repos)
            if (backslashes_as_slashes(found) == wanted)
                return found;
    return fail(std::string(phone_not_a_repo));
}

Result<std::string> phone_workspace_folder(const std::vector<std::string>& roots, const std::string& folder) {
    auto refused = [] { return fail(std::string(phone_not_a_folder)); };
    if (folder.find("..") != std::string::npos || !lies_in_a_root(path_forward_slashes(folder), roots))
        return refused();
    std::error_code error;
    if (!fs::is_directory(folder, error) || !really_lies_in_a_root(folder, roots))
        return refused();
    return folder;
}
