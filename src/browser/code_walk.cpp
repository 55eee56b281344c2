/*
 * Builds the file listing of a root and caches it. git is asked first, and a walk of the folder
 * steps in when git cannot list it. The cache is keyed by the resolved path, so two spellings of
 * one folder share an entry. Its lock covers lookup and store but not the building, so two threads
 * may build the same listing at once and the later store wins. A finished listing is const and
 * shared: a caller can go on using one after the cache has replaced it.
 */
#include "browser/code_walk.hpp"

#include "browser/code_status.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/runner.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto CODE_CACHE_MAX_AGE = std::chrono::seconds(8);
constexpr size_t CODE_GIT_FILE_LIMIT = 300'000;
constexpr size_t CODE_WALK_FILE_LIMIT = 60'000;
constexpr auto CODE_WALK_BUDGET = std::chrono::seconds(4);

// Keyed by the root's realpath; entries are replaced, never removed.
struct WalkCache {
    std::mutex lock;
    std::unordered_map<std::string, SharedListing> entries;
};

// A local static is built on first use, and the language makes that safe across threads.
WalkCache& walk_cache() {
    static WalkCache cache;
    return cache;
}

std::optional<std::string> canonical_root(const std::string& root) {
    char resolved[PATH_MAX];
    // realpath also fails when the folder does not exist, which code_walk reports as gone.
    if (root.empty() || ::realpath(root.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

SharedListing cached(const std::string& key) {
    WalkCache& cache = walk_cache();
    std::lock_guard guard(cache.lock);
    auto found = cache.entries.find(key);
    // A missing and an expired entry both give null. The expired one stays in the map until a new
    // listing overwrites it.
    if (found == cache.entries.end())
        return nullptr;
    // An instant that seems to lie ahead counts as age 0.
    if (Clock::now() - found->second->built_at >= CODE_CACHE_MAX_AGE)
        return nullptr;
    return found->second;
}

void store(const std::string& key, SharedListing listing) {
    WalkCache& cache = walk_cache();
    std::lock_guard guard(cache.lock);
    cache.entries[key] = std::move(listing);
}

std::vector<std::string> split_nul(std::string_view bytes) {
    std::string text = utf8_lossy(bytes);
    std::vector<std::string> parts;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        // Empty pieces are dropped, so the NUL that ends the last name adds no entry.
        if (end > start)
            parts.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return parts;
}

// Inside a work tree: git's tracked and untracked, not ignored files with their states. None when
// the root is no repository git can list.
std::optional<CodeListing> git_listing(const std::string& root) {
    auto files = git_output(
        root, {"-c", "core.quotepath=off", "ls-files", "-z", "--cached", "--others", "--exclude-standard"});
    // ls-files names paths relative to the root, but status names them from the top of the
    // repository; the prefix lets the two be matched.
    auto prefix = git_run(root, {"rev-parse", "--show-prefix"});
    if (!files || files->code != 0 || files->signal != 0 || !prefix)
        return std::nullopt;

    CodeListing listing;
    listing.git = true;
    listing.files = split_nul(files->stdout);
    // Sorting puts equal paths side by side, which std::unique needs, and makes the limit below
    // keep the first 300,000 in byte order.
    std::sort(listing.files.begin(), listing.files.end());
    // git lists an unmerged file once per stage.
    listing.files.erase(std::unique(listing.files.begin(), listing.files.end()), listing.files.end());
    if (listing.files.size() > CODE_GIT_FILE_LIMIT) {
        listing.files.resize(CODE_GIT_FILE_LIMIT);
        listing.truncated = true;
    }

    auto status = git_output(root, {"-c", "core.quotepath=off", "status", "--porcelain=v1", "-z",
                                    "--untracked-files=all", "--", "."});
    // If status cannot be run, the listing stands without change letters.
    if (status)
        listing.states = code_status_states(status->stdout, trim_white_space(*prefix));
    return listing;
}

bool ignored_dir(std::string_view name) {
    // The names in CODE_IGNORED_DIRS must be lower case for this to work: "Node_Modules" is
    // lowered and then matches.
    std::string lower = to_lower_ascii(name);
    return std::ranges::find(CODE_IGNORED_DIRS, lower) != CODE_IGNORED_DIRS.end();
}

std::string joined(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

// A folder still to visit: its path as the system names it, and as the listing shows it.
struct PendingFolder {
    std::string raw;
    std::string text;
};

// Outside a repository: the folder itself, without links, ignored folders, or more than the limits.
CodeListing plain_walk(const std::string& root) {
    CodeListing listing;
    auto deadline = Clock::now() + CODE_WALK_BUDGET;
    // Starts with one entry whose paths are both empty, which stands for the root itself.
    std::vector<PendingFolder> stack{{}};
    while (!stack.empty() && !listing.truncated) {
        PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        std::string full = folder.raw.empty() ? root : root + "/" + folder.raw;
        DIR* dir = ::opendir(full.c_str());
        // A folder that cannot be opened is left out, and the walk goes on.
        if (dir == nullptr)
            continue;
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            unsigned char type = entry->d_type;
            // Some file systems do not report the type. lstat is used because stat would follow a
            // link and hide that it is one.
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::lstat((full + "/" + std::string(name)).c_str(), &info) != 0)
                    continue;
                type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
            }
            // Skipping links keeps the walk inside the root and free of cycles.
            if (type == DT_LNK)
                continue;
            std::string text = utf8_lossy(name);
            if (type == DT_DIR) {
                if (!ignored_dir(text))
                    stack.push_back({joined(folder.raw, name), joined(folder.text, text)});
                continue;
            }
            listing.files.push_back(replace_all(joined(folder.text, text), "\\", "/"));
            if (listing.files.size() >= CODE_WALK_FILE_LIMIT || Clock::now() > deadline) {
                // The flag also ends the outer loop; `break` leaves only the inner one, so the
                // open folder is still closed.
                listing.truncated = true;
                break;
            }
        }
        ::closedir(dir);
    }
    // readdir returns names in no useful order, while CodeListing promises byte order.
    std::sort(listing.files.begin(), listing.files.end());
    return listing;
}

} // namespace

Result<SharedListing> code_walk(const std::string& root, bool fresh) {
    std::optional<std::string> key = canonical_root(root);
    if (!key)
        return fail("the folder is gone");
    // A fresh call skips the lookup only; its result is still stored for later callers.
    if (!fresh)
        if (SharedListing hit = cached(*key))
            return hit;

    std::optional<CodeListing> listing = git_listing(root);
    if (!listing) {
        // git fails both for a plain folder and for one removed since realpath ran, so this tells
        // the two apart.
        if (!is_directory(root))
            return fail("the folder is gone");
        listing = plain_walk(root);
    }
    // Stamped after the build, so a slow listing still gets its full 8 seconds, and before the
    // listing becomes const.
    listing->built_at = Clock::now();
    auto shared = std::make_shared<const CodeListing>(std::move(*listing));
    store(*key, shared);
    return shared;
}
