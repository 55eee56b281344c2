#include "git/git_folder_walk.hpp"

#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Entries looked at per walk. A repository with more loose refs than this is checked this far and
// left to git (and the deadline of its command) past it: the walk runs before every git command.
constexpr size_t walk_budget = 20000;
// Folders nested deeper than this (refs/remotes/origin/feature/x is 4) are not entered.
constexpr int deepest = 24;
// git parses its configuration whole; a larger one is no configuration.
constexpr uint64_t config_limit = 64 << 20;

// What git reads as a ref: a line or two.
bool is_ref_like(std::string_view name) {
    return (name.ends_with("HEAD") && name != "FETCH_HEAD") || name == "commondir" || name == "gitdir";
}

uint64_t top_file_limit(std::string_view name) {
    if (is_ref_like(name))
        return ref_file_limit;
    if (name == "config" || name == "config.worktree")
        return config_limit;
    return no_limit;
}

} // namespace

Result<void> GitFolderWalk::refuse(const fs::path& path, const std::string& why) const {
    return fail(path.string() + " " + why + ", so git is not run on " + where_);
}

Result<void> GitFolderWalk::entry(const fs::path& path, const struct stat& info, uint64_t limit, int depth) {
    if (S_ISREG(info.st_mode)) {
        if (static_cast<uint64_t>(info.st_size) > limit)
            return refuse(path, "is larger than " + std::to_string(limit) +
                                    " bytes, far more than git keeps there");
        return {};
    }
    if (S_ISDIR(info.st_mode))
        return depth > 0 ? tree(path, limit, depth - 1) : Result<void>();
    if (S_ISSOCK(info.st_mode))
        return {};
    return refuse(path, "is not a regular file (a FIFO, a device or a link to one)");
}

Result<void> GitFolderWalk::file(const fs::path& path, uint64_t limit) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {}; // missing, or a link to nothing: git finds no file there either
    return entry(path, info, limit, 0);
}

Result<void> GitFolderWalk::tree(const fs::path& folder, uint64_t limit, int depth) {
    DIR* listing = ::opendir(folder.c_str()); // O_DIRECTORY: anything but a folder fails at once
    if (!listing)
        return {};
    Result<void> result;
    while (dirent* item = ::readdir(listing)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        if (++seen_ > walk_budget)
            break;
        // The listing's type spares a stat for every file of no size limit, as loose objects are.
        if (item->d_type == DT_REG && limit == no_limit)
            continue;
        if (item->d_type == DT_SOCK)
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), item->d_name, &info, 0) != 0)
            continue;
        if (result = entry(folder / name, info, limit, depth); !result)
            break;
    }
    ::closedir(listing);
    return result;
}

Result<void> GitFolderWalk::top_files(const fs::path& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return {};
    Result<void> result;
    while (dirent* item = ::readdir(listing)) {
        std::string_view name = item->d_name;
        if (name == "." || name == ".." || item->d_type == DT_DIR || item->d_type == DT_SOCK)
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), item->d_name, &info, 0) != 0 || S_ISDIR(info.st_mode))
            continue;
        if (result = entry(folder / name, info, top_file_limit(name), 0); !result)
            break;
    }
    ::closedir(listing);
    return result;
}

Result<void> GitFolderWalk::folders(const fs::path& own, const fs::path& common, bool loose_objects) {
    std::vector<fs::path> git_dirs = {own};
    if (common != own)
        git_dirs.push_back(common);
    for (const fs::path& git_dir : git_dirs) {
        TRY_VOID(tree(git_dir / "refs", ref_file_limit, deepest));
        TRY_VOID(tree(git_dir / "logs", no_limit, deepest));
        TRY_VOID(tree(git_dir / "info", config_limit, 1));
    }
    // The state of a rebase, cherry-pick or revert under way, which every status reads.
    for (const char* state : {"rebase-merge", "rebase-apply", "sequencer"})
        TRY_VOID(tree(own / state, config_limit, 1));
    if (loose_objects)
        TRY_VOID(tree(common / "objects", no_limit, 2));
    else
        for (const char* below : {"info", "pack"})
            TRY_VOID(tree(common / "objects" / below, no_limit, 1));
    // git reads every linked work tree's HEAD to tell which branches are checked out.
    DIR* listing = ::opendir((common / "worktrees").c_str());
    if (!listing)
        return {};
    Result<void> result;
    while (dirent* item = ::readdir(listing)) {
        std::string_view name = item->d_name;
        if (name != "." && name != ".." && ++seen_ <= walk_budget)
            if (result = top_files(common / "worktrees" / name); !result)
                break;
    }
    ::closedir(listing);
    return result;
}
