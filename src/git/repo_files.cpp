#include "git/repo_files.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "git/git_folder_walk.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace {

// The path a ".git" file or "commondir" names, relative to the folder that holds it.
fs::path named_path(const fs::path& holder, std::string_view text) {
    fs::path named(trim(text));
    return (named.is_absolute() ? named : holder / named).lexically_normal();
}

std::optional<fs::path> own_git_dir(const fs::path& top) {
    fs::path dot = top / ".git";
    struct stat info {};
    if (::stat(dot.c_str(), &info) != 0)
        return std::nullopt;
    if (S_ISDIR(info.st_mode))
        return dot;
    auto text = read_file(dot, ref_file_limit);
    if (!text || !starts_with(*text, "gitdir: "))
        return std::nullopt;
    return named_path(top, std::string_view(*text).substr(8));
}

std::optional<fs::path> common_git_dir(const fs::path& own) {
    fs::path named = own / "commondir";
    struct stat info {};
    if (::lstat(named.c_str(), &info) != 0 && errno == ENOENT)
        return own;
    auto text = read_file(named, ref_file_limit);
    if (!text)
        return std::nullopt;
    return named_path(own, *text);
}

// The folder git takes a repository from: the nearest one above `folder` that holds ".git".
std::optional<fs::path> work_tree_top(const std::string& folder) {
    std::error_code error;
    fs::path at = fs::absolute(folder, error).lexically_normal();
    if (error)
        return std::nullopt;
    for (;; at = at.parent_path()) {
        struct stat info {};
        if (::lstat((at / ".git").c_str(), &info) == 0)
            return at;
        if (at == at.parent_path())
            return std::nullopt;
    }
}

// The branch HEAD names, when it names one by a plain path.
std::optional<std::string> head_branch(const fs::path& own) {
    auto text = read_file(own / "HEAD", ref_file_limit);
    if (!text || !starts_with(*text, "ref: "))
        return std::nullopt;
    std::string branch = trim(std::string_view(*text).substr(5));
    if (!starts_with(branch, "refs/") || branch.find("..") != std::string::npos)
        return std::nullopt;
    return branch;
}

} // namespace

std::optional<GitDirs> git_dirs(const fs::path& top) {
    std::optional<fs::path> own = own_git_dir(top);
    if (!own)
        return std::nullopt;
    std::optional<fs::path> common = common_git_dir(*own);
    if (!common)
        return std::nullopt;
    return GitDirs{std::move(*own), std::move(*common)};
}

std::optional<fs::path> main_work_tree_top(const std::string& folder) {
    std::optional<fs::path> top = work_tree_top(folder);
    if (!top)
        return std::nullopt;
    std::optional<GitDirs> dirs = git_dirs(*top);
    if (!dirs)
        return top;
    fs::path common = dirs->common;
    if (common.filename().empty()) // "…/.git/" as "../.." from a work tree's own folder leaves it
        common = common.parent_path();
    return common.filename() == ".git" ? common.parent_path() : *top;
}

Result<void> check_ref_files(const std::string& folder) {
    std::optional<fs::path> top = work_tree_top(folder);
    if (!top)
        return {};
    // A ".git" that is neither a folder nor a regular file git refuses at once by itself.
    std::optional<fs::path> own = own_git_dir(*top);
    if (!own)
        return {};
    GitFolderWalk walk("the repository " + top->string());
    TRY_VOID(walk.top_files(*own));
    std::optional<fs::path> common = common_git_dir(*own);
    if (!common)
        return {};
    if (*common != *own)
        TRY_VOID(walk.top_files(*common));
    // HEAD's branch before the walk, which has a budget.
    if (std::optional<std::string> branch = head_branch(*own))
        TRY_VOID(walk.file(*common / *branch, ref_file_limit));
    return walk.folders(*own, *common, false);
}

Result<void> check_git_folder(const fs::path& git_dir, const std::optional<fs::path>& index) {
    GitFolderWalk walk("the git folder " + git_dir.string());
    TRY_VOID(walk.top_files(git_dir));
    if (index)
        TRY_VOID(walk.file(*index, no_limit));
    return walk.folders(git_dir, git_dir, true);
}
